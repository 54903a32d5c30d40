/*
 * Reads and writes the host's INI settings. Ludvane.ini and webapp.ini live in the data folder,
 * and each game folder has its own config.ini. Text reads all go through ReadIniText with a
 * bounded buffer, and writes go through WriteDataIni, which makes the data folder first.
 */
#include "webhost/common/ini_settings.h"

#include <vector>

#include "core/product_names.h"
#include "webhost/common/directory_tree.h"
#include "webhost/common/webhost_paths.h"

namespace {

CString ReadIniText(const wchar_t* section, const wchar_t* key, DWORD maxChars, const CString& file) {
  // A maxChars of 0 still gets a one-character buffer, so the result is then always empty. The
  // profile API cuts longer values to size - 1 characters and falls back to "" when the key is
  // absent.
  std::vector<wchar_t> value(maxChars > 0 ? maxChars : 1);
  ::GetPrivateProfileStringW(section, key, L"", value.data(), static_cast<DWORD>(value.size()), file);
  return value.data();
}

// Writes into an INI file of the data folder.
BOOL WriteDataIni(const wchar_t* file, const wchar_t* section, const wchar_t* key, const wchar_t* value) {
  // Nothing else makes the data folder, and the profile functions do not: without it every
  // setting written would be lost.
  CreateDirectoryTree(GetDataPath(L""));
  return ::WritePrivateProfileStringW(section, key, value, GetDataPath(file));
}

}  // namespace

// With a 256-character buffer, at most 255 characters of the path come back.
CString ReadGameInstallSetting() { return ReadLudvaneSetting(kIniSectionSetting, kIniKeyGameInstallPath, 256); }

BOOL WriteLudvaneSetting(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
  return WriteDataIni(kLudvaneIniFile, section, key, value);
}

BOOL WriteWebAppSetting(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
  return WriteDataIni(kWebAppIniFile, section, key, value);
}

UINT ReadWebAppInt(const wchar_t* section, const wchar_t* key, int defaultValue) {
  // Absent keys, and values that do not start with digits, yield defaultValue or 0 as the profile
  // API decides.
  return ::GetPrivateProfileIntW(section, key, defaultValue, GetDataPath(kWebAppIniFile));
}

CString ReadLudvaneSetting(const wchar_t* section, const wchar_t* key, DWORD maxChars) {
  return ReadIniText(section, key, maxChars, GetLudvaneIniPath());
}

CString ReadAppConfig(const CString& gameFolder, const wchar_t* section, const wchar_t* key) {
  CString file = gameFolder;
  // An empty gameFolder leaves a bare "config.ini", which is resolved by the profile API rather
  // than taken from a game folder.
  if (!file.IsEmpty() && file[file.GetLength() - 1] != L'\\') file += L'\\';
  return ReadIniText(section, key, MAX_PATH, file + L"config.ini");
}
