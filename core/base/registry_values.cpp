#include "core/base/registry_values.h"

#include <cwchar>
#include <vector>

#include "core/base/scoped_handles.h"

namespace tav {
namespace {

// Opens root\subKey for reading, or borrows root when there is no subKey.
HKEY OpenForQuery(HKEY root, const wchar_t* subKey, REGSAM view, unique_hkey& opened) {
  if (subKey == nullptr || *subKey == L'\0') return root;
  if (RegOpenKeyExW(root, subKey, 0, KEY_QUERY_VALUE | view, opened.put()) != ERROR_SUCCESS) return nullptr;
  return opened.get();
}

// A value of exactly four bytes, of type REG_DWORD unless anyType.
std::optional<DWORD> ReadFourByteValue(HKEY root, const wchar_t* subKey, const wchar_t* name, REGSAM view,
                                       bool anyType) {
  unique_hkey opened;
  HKEY key = OpenForQuery(root, subKey, view, opened);
  if (key == nullptr) return std::nullopt;
  DWORD value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      (!anyType && type != REG_DWORD) || size != sizeof(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<DWORD> ReadRegDword(HKEY root, const wchar_t* subKey, const wchar_t* name, REGSAM view) {
  return ReadFourByteValue(root, subKey, name, view, false);
}

std::optional<DWORD> ReadRegFourBytes(HKEY root, const wchar_t* subKey, const wchar_t* name, REGSAM view) {
  return ReadFourByteValue(root, subKey, name, view, true);
}

std::optional<std::wstring> ReadRegString(HKEY root, const wchar_t* subKey, const wchar_t* name, size_t maxChars,
                                          RegStringTypes types, REGSAM view) {
  // Room for maxChars characters and a stored terminator; anything longer fails the query.
  const ULONGLONG bytes = (static_cast<ULONGLONG>(maxChars) + 1) * sizeof(wchar_t);
  if (bytes > MAXDWORD) return std::nullopt;
  unique_hkey opened;
  HKEY key = OpenForQuery(root, subKey, view, opened);
  if (key == nullptr) return std::nullopt;
  // One character more than the query may fill, so the text always ends inside the buffer.
  std::vector<wchar_t> data(maxChars + 2, L'\0');
  DWORD type = REG_NONE;
  DWORD size = static_cast<DWORD>(bytes);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const bool typeAccepted =
      type == REG_SZ || (types == RegStringTypes::kSzOrExpandSz && type == REG_EXPAND_SZ);
  if (!typeAccepted) return std::nullopt;
  const size_t length = wcsnlen(data.data(), size / sizeof(wchar_t));
  if (length > maxChars) return std::nullopt;
  return std::wstring(data.data(), length);
}

std::string ReadRegAsciiOr(HKEY root, const wchar_t* subKey, const wchar_t* name, size_t minChars, size_t maxChars,
                           const char* fallback) {
  const auto value = ReadRegString(root, subKey, name, maxChars);
  if (!value || value->size() < minChars) return fallback;
  std::string ascii;
  for (wchar_t c : *value) {
    if (c < 0x20 || c > 0x7E) return fallback;
    ascii.push_back(static_cast<char>(c));
  }
  return ascii;
}

}  // namespace tav
