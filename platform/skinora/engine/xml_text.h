#pragma once

// Reading the engine's XML files: the file opened by its wide path, attributes as wide text.

#include <windows.h>

#include <string>

#include <tinyxml.h>

#include "core/xml_guard/xml_guard.h"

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

// What a theme or layout file may be: larger or more deeply nested files are no theme or layout
// (the product's nest a few levels), and TinyXML's recursion must not reach the thread's stack end.
inline constexpr XML_FILE_LIMITS kSkinXmlFileLimits = {4 * 1024 * 1024, 64};

// Parses the UTF-8 file at path; false with a reason when it is missing, too large, too deeply
// nested or malformed.
inline bool LoadXmlFile(const std::wstring& path, TiXmlDocument& document, std::wstring* error) {
  std::string text;
  if (!ReadGuardedXmlFile(path.c_str(), kSkinXmlFileLimits, text)) {
    *error = L"cannot read, too large or nested too deeply: " + path;
    return false;
  }
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) {
    *error = L"malformed XML: " + Widen(document.ErrorDesc() ? document.ErrorDesc() : "");
    return false;
  }
  return true;
}

}  // namespace skinora
