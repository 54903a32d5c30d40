#include "webhost/draw/xml_helper.h"

#include <windows.h>

#include <string>

bool CXmlHelper::LoadFile(const wchar_t* path) {
  if (path == nullptr) return false;
  BOOL lossy = FALSE;
  const int size = ::WideCharToMultiByte(CP_THREAD_ACP, 0, path, -1, nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return false;
  std::string narrow(static_cast<size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_THREAD_ACP, 0, path, -1, &narrow[0], size, nullptr, nullptr) != size) return false;
  return m_document.LoadFile(narrow.c_str());
}

CString CXmlHelper::Utf8ToWide(const char* text) {
  if (text == nullptr || *text == 0) return CString();
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 1) return CString();
  CString wide;
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.GetBuffer(size), size);
  wide.ReleaseBuffer();
  return wide;
}

CString CXmlHelper::GetElementName(const TiXmlElement* element) {
  return element != nullptr ? Utf8ToWide(element->Value()) : CString();
}

std::vector<TiXmlElement*> CXmlHelper::GetChildElements(TiXmlElement* element) {
  std::vector<TiXmlElement*> children;
  if (element == nullptr) return children;
  for (TiXmlElement* child = element->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
    children.push_back(child);
  }
  return children;
}

CString CXmlHelper::GetAttribute(const TiXmlElement* element, const char* name) {
  return element != nullptr ? Utf8ToWide(element->Attribute(name)) : CString();
}
