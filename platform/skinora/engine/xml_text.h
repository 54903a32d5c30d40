#pragma once

// Reading the engine's XML files: the file opened by its wide path, attributes as wide text.

#include <windows.h>

#include <cstdio>
#include <string>

#include <tinyxml.h>

namespace skinora {

inline std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(length > 0 ? length : 0, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  return wide;
}

// The attribute's text, empty when absent.
inline std::wstring XmlAttribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value ? Widen(value) : std::wstring();
}

// Files larger than this are no theme or layout.
inline constexpr long kMaxXmlFileBytes = 4 * 1024 * 1024;

// Parses the UTF-8 file at path; false with a reason when it is missing, too large or malformed.
inline bool LoadXmlFile(const std::wstring& path, TiXmlDocument& document, std::wstring* error) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) {
    *error = L"cannot open " + path;
    return false;
  }
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  fseek(file, 0, SEEK_SET);
  if (size < 0 || size > kMaxXmlFileBytes) {
    fclose(file);
    *error = L"file too large";
    return false;
  }
  const bool parsed = document.LoadFile(file, TIXML_ENCODING_UTF8);
  fclose(file);
  if (!parsed) {
    *error = L"malformed XML: " + Widen(document.ErrorDesc() ? document.ErrorDesc() : "");
    return false;
  }
  return true;
}

}  // namespace skinora
