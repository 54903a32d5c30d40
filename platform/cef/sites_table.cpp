/*
 * Looks up what loading a URL yields in the INI file named by the sites setting, where each URL
 * has its own section and every key is optional. With no such setting, the entry is the URL as its
 * title plus the struct's defaults. A missing section or key falls back to those same values one
 * field at a time.
 */
#include "sites_table.h"

#include <windows.h>

#include <optional>

#include "standin/standin_setting.h"
#include "testing/cef_standin_control.h"

namespace cef_standin {
namespace {

std::wstring ReadText(const std::wstring& file, const std::wstring& section, const wchar_t* key,
                      const std::wstring& fallback) {
  // Values longer than the buffer come back cut to its size.
  wchar_t value[2048] = {};
  ::GetPrivateProfileStringW(section.c_str(), key, fallback.c_str(), value, static_cast<DWORD>(std::size(value)),
                             file.c_str());
  return value;
}

int ReadNumber(const std::wstring& file, const std::wstring& section, const wchar_t* key, int fallback) {
  // An empty or unparsable value gives the fallback; a number outside int range is narrowed by the
  // cast.
  const std::optional<long long> number = ParseStandinNumber(ReadText(file, section, key, L""));
  return number ? static_cast<int>(*number) : fallback;
}

}  // namespace

SiteEntry LookUpSite(const std::wstring& url) {
  SiteEntry entry;
  entry.title = url;
  const std::optional<std::wstring> file = StandinSetting(kCefSitesVariable);
  if (!file) return entry;
  entry.title = ReadText(*file, url, L"title", url);
  entry.status = ReadNumber(*file, url, L"status", 200);
  entry.error = ReadNumber(*file, url, L"error", 0);
  entry.errorText = ReadText(*file, url, L"errortext", L"");
  entry.subFrames = ReadNumber(*file, url, L"subframes", 0);
  entry.popup = ReadText(*file, url, L"popup", L"");
  entry.download = ReadText(*file, url, L"download", L"");
  return entry;
}

}  // namespace cef_standin
