#include "core/app_state/app_state.h"

#include <shlwapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include <atlconv.h>
#include <tinyxml.h>

#include "core/folders/text_files.h"
#include "core/xml_guard/xml_guard.h"

namespace {

constexpr char kHistoryRoot[] = "SearchHistory";
constexpr char kHistoryItem[] = "item";
constexpr char kHistoryKey[] = "key";
// The file holds this many of the newest searches; loading takes as many.
constexpr int kHistoryFileItems = 4;

// The history holds four flat items: a file larger or deeper than this is no history file.
constexpr XML_FILE_LIMITS kHistoryFileLimits = {64 * 1024, 8};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using unique_file = std::unique_ptr<FILE, FileCloser>;

enum class HistoryFile { kMissing, kParsed, kUnparsable };

// Loads the file at path into doc. A file the XML guard refuses counts as missing; one TinyXML
// cannot parse leaves in doc whatever TinyXML read before it stopped.
HistoryFile LoadHistoryDocument(const CString& path, TiXmlDocument& doc) {
  std::string text;
  if (!PathFileExistsW(path) || !ReadGuardedXmlFile(path, kHistoryFileLimits, text)) return HistoryFile::kMissing;
  doc.Parse(text.c_str());
  return doc.Error() ? HistoryFile::kUnparsable : HistoryFile::kParsed;
}

}  // namespace

CAppState* CAppState::Instance() {
  static CAppState state;
  return &state;
}

CAppState::CAppState() {
  if (!InitializeCriticalSectionAndSpinCount(&m_lock, 0)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CAppState lock");
  }
}

CAppState::~CAppState() { DeleteCriticalSection(&m_lock); }

void CAppState::Lock() { EnterCriticalSection(&m_lock); }

void CAppState::Unlock() { LeaveCriticalSection(&m_lock); }

void CAppState::SetSearchHistoryPath(const CString& path) {
  Lock();
  m_historyPath = path;
  Unlock();
}

void CAppState::LoadSearchHistory() {
  Lock();
  m_searchHistory.clear();
  TiXmlDocument doc;
  if (!m_historyPath.IsEmpty() && LoadHistoryDocument(m_historyPath, doc) == HistoryFile::kParsed) {
    if (TiXmlElement* root = doc.FirstChildElement(kHistoryRoot)) {
      int taken = 0;
      for (TiXmlElement* item = root->FirstChildElement(); item && taken < kHistoryFileItems;
           item = item->NextSiblingElement(), ++taken) {
        const char* key = item->Attribute(kHistoryKey);
        CUtf8ToWide text(key ? key : "");
        m_searchHistory.emplace_back(text.Get() ? text.Get() : L"");
      }
    }
  }
  Unlock();
}

void CAppState::AddSearchHistory(const wchar_t* text) {
  if (!text || !*text) return;
  Lock();
  bool known = false;
  for (const CString& entry : m_searchHistory) {
    if (entry == text) {
      known = true;
      break;
    }
  }
  if (!known) {
    m_searchHistory.emplace_back(text);
    SaveSearchHistory(CW2A(text, CP_UTF8));
  }
  Unlock();
}

void CAppState::SaveSearchHistory(const char* utf8Text) {
  if (m_historyPath.IsEmpty()) return;
  TiXmlDocument doc;
  TiXmlElement* root = nullptr;
  // A file TinyXML cannot parse is written back as far as it was read, with the new item.
  if (LoadHistoryDocument(m_historyPath, doc) != HistoryFile::kMissing) {
    root = doc.FirstChildElement(kHistoryRoot);
    if (root) {
      int count = 0;
      for (TiXmlElement* item = root->FirstChildElement(); item; item = item->NextSiblingElement()) {
        ++count;
      }
      for (int excess = count - (kHistoryFileItems - 1); excess > 0; --excess) {
        root->RemoveChild(root->FirstChildElement());
      }
    } else {
      root = doc.LinkEndChild(new TiXmlElement(kHistoryRoot))->ToElement();
    }
  } else {
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    root = doc.LinkEndChild(new TiXmlElement(kHistoryRoot))->ToElement();
  }
  auto* item = new TiXmlElement(kHistoryItem);
  item->SetAttribute(kHistoryKey, utf8Text);
  root->LinkEndChild(item);

  // Text mode, as the file was always written; TinyXML adds the byte-order mark only when the
  // file it read began with one.
  unique_file file(_wfopen(m_historyPath, L"w"));
  if (!file) return;
  doc.SaveFile(file.get());
}

void CAppState::ClearSearchHistory() {
  Lock();
  m_searchHistory.clear();
  if (!m_historyPath.IsEmpty() && PathFileExistsW(m_historyPath)) DeleteFileW(m_historyPath);
  Unlock();
}

BOOL CAppState::GetSearchHistoryItem(int index, CString& out) {
  Lock();
  const bool found = index >= 0 && static_cast<size_t>(index) < m_searchHistory.size();
  if (found) out = m_searchHistory[static_cast<size_t>(index)];
  Unlock();
  return found ? TRUE : FALSE;
}

int CAppState::GetSearchHistoryCount() {
  Lock();
  const int count = static_cast<int>(m_searchHistory.size());
  Unlock();
  return count;
}

BOOL CAppState::GetRecommendSearch(int index, CString& out) {
  Lock();
  const bool found = index >= 0 && static_cast<size_t>(index) < m_recommendSearches.size();
  if (found) out = m_recommendSearches[static_cast<size_t>(index)];
  Unlock();
  return found ? TRUE : FALSE;
}

int CAppState::GetRecommendSearchCount() {
  Lock();
  const int count = static_cast<int>(m_recommendSearches.size());
  Unlock();
  return count;
}

void CAppState::SetRecommendSearches(std::vector<CString> searches) {
  Lock();
  m_recommendSearches.swap(searches);
  Unlock();
}

void CAppState::GetRecommendItem(int index, RecommendItem& out) {
  Lock();
  if (index >= 0 && static_cast<size_t>(index) < m_recommendItems.size()) {
    out = m_recommendItems[static_cast<size_t>(index)];
  }
  Unlock();
}
