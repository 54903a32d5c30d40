#pragma once

// The theme file's reader: a TinyXML document with wide-text accessors.

#include <atlstr.h>

#include <vector>

#include <tinyxml.h>

class CXmlHelper {
 public:
  CXmlHelper() = default;
  virtual ~CXmlHelper() = default;
  CXmlHelper(const CXmlHelper&) = delete;
  CXmlHelper& operator=(const CXmlHelper&) = delete;

  // Parses the file at path (named in the thread's ANSI code page); false when the path cannot be
  // converted or the file does not parse.
  bool LoadFile(const wchar_t* path);
  // The document's first element, or null.
  TiXmlElement* RootElement() { return m_document.RootElement(); }

  // UTF-8 text as wide text; empty for null.
  static CString Utf8ToWide(const char* text);
  static CString GetElementName(const TiXmlElement* element);
  // The element's child elements in document order.
  static std::vector<TiXmlElement*> GetChildElements(TiXmlElement* element);
  // The attribute's value; empty when absent.
  static CString GetAttribute(const TiXmlElement* element, const char* name);

 private:
  TiXmlDocument m_document;
};
