#pragma once

// The main program's process-wide state shared by its windows: install flag, web mode, owner
// window, the search history with its file, the recommendation lists, the main skin's engine
// objects, and the table of known video portals.
//
// Threading: the plain fields belong to the main thread; the history and the lists may be used
// from any thread through the operations below, which hold the state's lock.

#include <windows.h>

#include <vector>

#include <atlbase.h>
#include <atlstr.h>
#include <skinora/skinora.h>

// One recommendation record: its title first and its address last; the middle two are not read.
struct RecommendItem {
  CString m_title;
  CString m_second;
  CString m_third;
  CString m_url;
};

class CAppState {
 public:
  // The one instance, built on first use and destroyed at process exit.
  static CAppState* Instance();

  CAppState(const CAppState&) = delete;
  CAppState& operator=(const CAppState&) = delete;

  // Sets the full path of the search-history file; an empty path turns the file off.
  void SetSearchHistoryPath(const CString& path);
  // Replaces the history with the file's first four entries (empty when the file is unusable).
  void LoadSearchHistory();
  // Records one search: empty and already-known texts are ignored; a new one is appended and saved.
  void AddSearchHistory(const wchar_t* text);
  // Empties the history and deletes its file.
  void ClearSearchHistory();
  // Copies history entry index (oldest first); FALSE when index is out of range.
  BOOL GetSearchHistoryItem(int index, CString& out);
  // Number of history entries.
  int GetSearchHistoryCount();
  // Copies recommended search index; FALSE when index is out of range.
  BOOL GetRecommendSearch(int index, CString& out);
  // Number of recommended searches.
  int GetRecommendSearchCount();
  // Replaces the recommended searches (nothing in the program supplies them yet).
  void SetRecommendSearches(std::vector<CString> searches);
  // Copies recommendation record index; out is left empty when index is out of range.
  void GetRecommendItem(int index, RecommendItem& out);

  // Holds the state's lock (recursive), for readers that walk the lists in several calls.
  void Lock();
  // Releases what Lock took.
  void Unlock();

  // The site key of the first known video portal whose domain text occurs in url (case-sensitive);
  // FALSE with siteKey empty when none does.
  static BOOL MatchVideoSite(const CString& url, CString& siteKey);

  // 1 when the maker's software manager installed the program; written once at start-up.
  int m_installFlag = 0;
  // TRUE while the main window is in web mode.
  BOOL m_webMode = FALSE;
  // The main window, once created.
  HWND m_ownerWindow = nullptr;
  // The main window's skin objects, shared with the windows that draw with them.
  CComPtr<ISkinoraTheme> m_theme;
  CComPtr<ISkinoraImageList> m_imageList;

 private:
  CAppState();
  ~CAppState();

  // Appends utf8Text to the file, keeping the three newest items before it.
  void SaveSearchHistory(const char* utf8Text);

  std::vector<CString> m_recommendSearches;
  std::vector<CString> m_searchHistory;
  std::vector<RecommendItem> m_recommendItems;
  CRITICAL_SECTION m_lock;
  // Kept wide so that a profile folder outside the ANSI code page still reaches its file.
  CString m_historyPath;
};
