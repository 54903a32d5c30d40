#pragma once

// The suggestion list below the main window's search box: a list box whose rows stand for
// search-history entries by index. The main window moves its selection with the arrow keys; a
// click on the selected row searches for its entry. Main thread only.

#include <windows.h>

#include <memory>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <skinora/skinora.h>

#include "shell/dialogs/search_recmd_dlg.h"
#include "shell/skin/skinned_window.h"

// Element ids of "SearchTipsBox.xml".
enum SearchTipsElement : int {
  IDC_SEARCH_TIPS_LIST = 1218,
  IDC_SEARCH_TIPS_AREA = 1220,
};

// The list box and the element around it.
class CSearchTipsList {
 public:
  CSearchTipsList(ISkinoraListBox* listBox, ISkinoraElement* container, HWND owner)
      : m_listBox(listBox), m_container(container), m_owner(owner) {}
  virtual ~CSearchTipsList() = default;
  CSearchTipsList(const CSearchTipsList&) = delete;
  CSearchTipsList& operator=(const CSearchTipsList&) = delete;

 private:
  CComPtr<ISkinoraListBox> m_listBox;
  CComPtr<ISkinoraElement> m_container;
  HWND m_owner;
};

class CSearchTipsDlg : public ATL::IDispEventSimpleImpl<1, CSearchTipsDlg, &DIID_ISkinora_events>,
                       public ATL::CWindowImpl<CSearchTipsDlg, ATL::CWindow, CSearchDropDownTraits> {
 public:
  DECLARE_WND_CLASS_EX(L"TzoReelcastSearchTips", 0, COLOR_WINDOW)

  CSearchTipsDlg();
  ~CSearchTipsDlg() override;
  CSearchTipsDlg(const CSearchTipsDlg&) = delete;
  CSearchTipsDlg& operator=(const CSearchTipsDlg&) = delete;

  BEGIN_SINK_MAP(CSearchTipsDlg)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CSearchTipsDlg::OnCommand,
                    &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  BEGIN_MSG_MAP(CSearchTipsDlg)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
  END_MSG_MAP()

  // Engine event DISPID 1: the list box's notifications.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

  // VK_UP: one row up, from the top (or none) to the last of at most eight history rows.
  void MoveSelectionUp();
  // VK_DOWN: one row down, from the last of at most eight history rows back to the first.
  void MoveSelectionDown();
  // Selects row index of the list box (none when it has no such row) and redraws it.
  void SelectRow(int index);
  int SelectedIndex() const { return m_selectedIndex; }
  // The list box, for what fills its rows (nothing in the program does yet).
  ISkinoraListBox* ListBox() const { return m_listBox; }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  // A notification of the list box about one of its rows; E_ABORT keeps the engine from
  // selecting the row itself.
  LONG OnNotify(ISkinoraElement* row, const NMHDR& header);

  SkinObjects m_skin;
  CSkinConnections m_connections;
  CComPtr<ISkinoraListBox> m_listBox;
  CComPtr<ISkinoraElement> m_area;
  std::unique_ptr<CSearchTipsList> m_list;
  int m_selectedIndex = -1;
  BOOL m_skipActivate = FALSE;
  // The text last handed to the parent; it outlives the sent message.
  CString m_text;
};
