#pragma once

// The main window's drop-down menu: clear the viewing history, feedback, updates and settings.
// Main thread only.
//
// The menu posts its owner's (the main window's) private messages. Clearing the history and the
// update dialog run through handlers the owner gives (none: nothing happens).

#include <windows.h>

#include <functional>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <skinora/skinora.h>

#include "shell/skin/skinned_window.h"

// Element ids of "DropMenuWnd.xml".
enum DropMenuElement : int {
  IDC_DROP_CLEAR_HISTORY = 1466,
  IDC_DROP_CLEAR_HISTORY_TEXT = 1472,
  IDC_DROP_EMPTY_AREA = 1530,
  IDC_DROP_FEEDBACK = 1467,
  IDC_DROP_UPDATE = 1468,
  IDC_DROP_SETTINGS = 1469,
};

using CDropMenuDlgTraits = ATL::CWinTraits<WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW>;

class CDropMenuDlg : public ATL::IDispEventSimpleImpl<1, CDropMenuDlg, &DIID_ISkinora_events>,
                     public ATL::CWindowImpl<CDropMenuDlg, ATL::CWindow, CDropMenuDlgTraits> {
 public:
  DECLARE_WND_CLASS(L"TzoReelcastDropMenu")

  CDropMenuDlg();
  ~CDropMenuDlg() override;
  CDropMenuDlg(const CDropMenuDlg&) = delete;
  CDropMenuDlg& operator=(const CDropMenuDlg&) = delete;

  BEGIN_SINK_MAP(CDropMenuDlg)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CDropMenuDlg::OnCommand, &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  BEGIN_MSG_MAP(CDropMenuDlg)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
  END_MSG_MAP()

  // Engine event DISPID 1: the items' clicks.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

  // Whether item 1466 acts, with its cursor, text style and background to match.
  void SetClearHistoryEnabled(BOOL enabled);
  BOOL ClearHistoryEnabled() const { return m_clearHistoryEnabled; }
  // What clearing the history does once the user confirmed (the library page's script).
  void SetClearHistoryHandler(std::function<void()> handler) { m_clearHistory = std::move(handler); }
  // How the menu runs the update dialog.
  void SetUpdateDialogHandler(std::function<void()> handler) { m_showUpdateDialog = std::move(handler); }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  void ConfirmClearHistory();

  SkinObjects m_skin;
  CSkinConnections m_connections;
  // Items 1466, 1530, 1467, 1468, 1469 in this order.
  CComPtr<ISkinoraPanel> m_items[5];
  BOOL m_clearHistoryEnabled = TRUE;
  HSKINORAIMAGE m_enabledImage = nullptr;
  HSKINORAIMAGE m_disabledImage = nullptr;
  CComPtr<ISkinoraTextStyle> m_enabledStyle;
  CComPtr<ISkinoraTextStyle> m_disabledStyle;
  std::function<void()> m_clearHistory;
  std::function<void()> m_showUpdateDialog;
};
