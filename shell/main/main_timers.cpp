#include "shell/main/main_timers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <tinyxml.h>

#include "core/xml_guard/xml_guard.h"

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using unique_file = std::unique_ptr<FILE, FileCloser>;

// The first element of the document at path (whatever its name) as parsed into doc, or null.
TiXmlElement* LoadRoot(const CString& path, TiXmlDocument& doc) {
  std::string text;
  if (!ReadGuardedXmlFile(path, kSmallXmlFileLimits, text)) return nullptr;
  doc.Parse(text.c_str());
  return doc.FirstChildElement();
}

CString Utf8ToWide(const char* text) {
  if (!text || !*text) return CString();
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (chars <= 1) return CString();
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), chars);
  return CString(wide.c_str());
}

std::string WideToAnsi(const CString& text) {
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), bytes, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(bytes - 1));
  return narrow;
}

CString ReadMd5(const CString& path, const char* element) {
  TiXmlDocument doc;
  TiXmlElement* root = LoadRoot(path, doc);
  TiXmlElement* box = root ? root->FirstChildElement(element) : nullptr;
  return box ? Utf8ToWide(box->Attribute("md5")) : CString();
}

// The named child of parent, appended when missing.
TiXmlElement* FindOrAppend(TiXmlElement* parent, const char* name) {
  if (TiXmlElement* found = parent->FirstChildElement(name)) return found;
  return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

}  // namespace

std::optional<UINT> HourWindowDelay(const SYSTEMTIME& now, DWORD hours, int r) {
  const unsigned begin = LOWORD(hours);
  const unsigned end = HIWORD(hours);
  if (now.wHour < begin || now.wHour >= end) return std::nullopt;
  // 64-bit: an end hour up to 65535 makes these products overflow an int.
  const long long seconds =
      (static_cast<long long>(end) - now.wHour) * 3600 - static_cast<long long>(now.wMinute) * 60 - now.wSecond;
  const long long window = (seconds + 60) * 1000;
  const long long random = r < 0 ? 0 : r;
  return static_cast<UINT>(random % window);
}

CString ReadSmallboxMd5(const CString& path) { return ReadMd5(path, "smallbox"); }

CString ReadBigboxMd5(const CString& path) { return ReadMd5(path, "bigbox"); }

DWORD ReadBigboxHours(const CString& path) {
  TiXmlDocument doc;
  TiXmlElement* root = LoadRoot(path, doc);
  TiXmlElement* box = root ? root->FirstChildElement("bigbox") : nullptr;
  if (!box) return 0;
  const char* begin = box->Attribute("begaintime");
  const char* end = box->Attribute("endtime");
  return MAKELONG(begin ? std::atoi(begin) : 0, end ? std::atoi(end) : 0);
}

CPopupRecord::CPopupRecord() = default;
CPopupRecord::~CPopupRecord() = default;

void CPopupRecord::Load(const CString& path) {
  if (m_document) return;
  m_document = std::make_unique<TiXmlDocument>();
  m_path = path;
  std::string text;
  if (ReadGuardedXmlFile(path, kSmallXmlFileLimits, text)) {
    // An unparsable file keeps whatever TinyXML read before it stopped.
    m_document->Parse(text.c_str());
    return;
  }
  m_document->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
}

int CPopupRecord::Update(int type, const CString& configPath, ULONGLONG time) {
  if (!m_document) return 0;
  TiXmlElement* root = m_document->FirstChildElement();
  if (!root) root = m_document->LinkEndChild(new TiXmlElement("PopupRecord"))->ToElement();
  char timeText[24] = {};
  _ui64toa(time, timeText, 10);
  if (type == kPopupBingoWatch) {
    TiXmlElement* element = FindOrAppend(root, "BingoWatch");
    if (element->Attribute("time")) element->SetAttribute("time", timeText);
  } else if (type == kPopupRecommand || type == kPopupMiniRecom) {
    TiXmlElement* element = FindOrAppend(root, type == kPopupRecommand ? "Recommand" : "MiniRecom");
    const CString md5 = type == kPopupRecommand ? ReadBigboxMd5(configPath) : ReadSmallboxMd5(configPath);
    element->SetAttribute("md5", WideToAnsi(md5).c_str());
    element->SetAttribute("time", timeText);
  }
  // Opened by its wide path: a profile outside the code page keeps its file.
  unique_file file(_wfopen(m_path, L"w"));
  if (file) m_document->SaveFile(file.get());
  return 1;
}

ULONGLONG LocalFileTimeNow() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  FILETIME local = {};
  SystemTimeToFileTime(&now, &local);
  return (static_cast<ULONGLONG>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
}
