#pragma once

// The search drop-down below the main window's search box: recent searches (newest first, with
// the recent-search icon) and numbered recommended searches, two per line, and a button that
// clears the history after a confirmation. Main thread only.
//
// A click on an entry reaches the drop-down as a notice naming the row by its serial number, never
// as a pointer; the drop-down copies the row's text and sends WM_MAIN_SEARCH with that copy to
// its parent, which reads it during the call.

#include <windows.h>

#include <memory>
#include <vector>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <skinora/skinora.h>

#include "core/shared_windows.h"
#include "shell/skin/skinned_window.h"

// Element ids of "SearchRecmdWnd.xml".
enum SearchRecmdElement : int {
  IDC_SEARCH_RECENT_HEADING = 1271,
  IDC_SEARCH_SECTION_PANEL = 1273,
  IDC_SEARCH_ROW_TEMPLATE = 1278,
  IDC_SEARCH_ROW_LABEL = 1279,
  IDC_SEARCH_CLEAR_HISTORY = 1364,
  IDC_SEARCH_RECENT_ROWS = 1609,
  IDC_SEARCH_RECOMMENDED_ROWS = 1610,
};

// One row of a drop-down list: its own event sink on its row element. Owned by its list.
class CSearchRecmdListItem : public ATL::IDispEventSimpleImpl<1, CSearchRecmdListItem, &DIID_ISkinora_events> {
 public:
  // text: the entry; number: shown as "n. text" (0: none); image: the label's icon (null: none);
  // serial: how the row names itself to owner.
  CSearchRecmdListItem(const CString& text, int number, HSKINORAIMAGE image, UINT serial, HWND owner);
  virtual ~CSearchRecmdListItem();
  CSearchRecmdListItem(const CSearchRecmdListItem&) = delete;
  CSearchRecmdListItem& operator=(const CSearchRecmdListItem&) = delete;

  BEGIN_SINK_MAP(CSearchRecmdListItem)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CSearchRecmdListItem::OnCommand,
                    &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  // Makes the row from the template, appends it to container and connects its events; false
  // (nothing appended) when the engine cannot make it.
  bool Create(ISkinoraElement* rowTemplate, ISkinoraElement* container);
  // Disconnects the row's events.
  void Disconnect() { m_connections.UnadviseAll(); }

  // Engine event DISPID 1: a click on the row posts WM_MAIN_SEARCH (wParam the serial) to the owner.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

  const CString& Text() const { return m_text; }
  UINT Serial() const { return m_serial; }

 private:
  CString m_text;
  int m_number;
  HSKINORAIMAGE m_image;
  UINT m_serial;
  HWND m_owner;
  CComPtr<ISkinoraElement> m_row;
  CSkinConnections m_connections;
};

// The rows of one container; owns them and frees them when cleared.
class CSearchRecmdList {
 public:
  CSearchRecmdList(ISkinoraElement* container, ISkinoraElement* rowTemplate, HWND owner);
  virtual ~CSearchRecmdList();
  CSearchRecmdList(const CSearchRecmdList&) = delete;
  CSearchRecmdList& operator=(const CSearchRecmdList&) = delete;

  // Disconnects and frees every row and empties the container.
  void Clear();
  // Adds a row "number. text".
  void AddNumbered(const CString& text, int number, UINT serial);
  // Adds a row "text" with the icon image.
  void AddWithIcon(const CString& text, HSKINORAIMAGE image, UINT serial);
  // The text of the row with that serial; null when no row of this list has it.
  const CString* FindText(UINT serial) const;
  size_t Count() const { return m_items.size(); }

 private:
  void Add(const CString& text, int number, HSKINORAIMAGE image, UINT serial);

  CComPtr<ISkinoraElement> m_container;
  CComPtr<ISkinoraElement> m_template;
  HWND m_owner;
  std::vector<std::unique_ptr<CSearchRecmdListItem>> m_items;
};

using CSearchDropDownTraits = ATL::CWinTraits<WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW>;

// Sends text as WM_MAIN_SEARCH to the window's parent (its owner); the copy outlives the call.
void ForwardSearch(HWND window, const CString& text);
// What WM_CLOSE of a drop-down does: hides it and asks its parent (the main window) to quit
// through WM_MAIN_EXIT, so that the tray icon and the page processes are ended with the program.
void CloseDropDown(HWND window);

class CSearchRecmdDlg : public ATL::IDispEventSimpleImpl<1, CSearchRecmdDlg, &DIID_ISkinora_events>,
                        public ATL::CWindowImpl<CSearchRecmdDlg, ATL::CWindow, CSearchDropDownTraits> {
 public:
  DECLARE_WND_CLASS_EX(L"TzoReelcastSearchRecmd", 0, COLOR_WINDOW)

  CSearchRecmdDlg();
  ~CSearchRecmdDlg() override;
  CSearchRecmdDlg(const CSearchRecmdDlg&) = delete;
  CSearchRecmdDlg& operator=(const CSearchRecmdDlg&) = delete;

  BEGIN_SINK_MAP(CSearchRecmdDlg)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CSearchRecmdDlg::OnCommand,
                    &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  BEGIN_MSG_MAP(CSearchRecmdDlg)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
    MESSAGE_HANDLER(WM_MAIN_SEARCH, OnRowClicked)
  END_MSG_MAP()

  // Engine event DISPID 1: the clear button.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

  // Rebuilds both sections from the application state; TRUE only when there is at least one
  // recommended search (the window then grew to hold them).
  BOOL Fill();
  // Hides the drop-down and clears the search history once the user confirms.
  void OnClearHistory();

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL&);
  // The rows' notice WM_MAIN_SEARCH: wParam a row's serial, never a pointer; other values are ignored.
  LRESULT OnRowClicked(UINT, WPARAM, LPARAM, BOOL&);

  SkinObjects m_skin;
  CSkinConnections m_connections;
  HSKINORAIMAGE m_recentImage = nullptr;
  CComPtr<ISkinoraElement> m_clearButton;
  CComPtr<ISkinoraElement> m_recommendedRows;
  CComPtr<ISkinoraElement> m_recentRows;
  CComPtr<ISkinoraElement> m_rowTemplate;
  std::unique_ptr<CSearchRecmdList> m_recommendedList;
  std::unique_ptr<CSearchRecmdList> m_recentList;
  UINT m_nextSerial = 1;
};
