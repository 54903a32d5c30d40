#pragma once

// The main window of the program. Main thread only.
//
// A skinned top-level window (layout MainWnd.xml) with its caption row, tab bar, search box and
// window buttons. Child windows of parts not built yet (tray menu, settings dialog, drop-downs,
// popups, bubble, feedback and address bar) and the page objects stay null, and every handler
// that would use them does nothing until they exist; a window whose skin failed runs every
// handler without touching a missing element.
//
// Pointers in wParam: the messages of kMainWindowPointerMessages are honoured only when sent from
// this thread; posted copies are dropped by the message filter unless the pointer is one this
// window handed out, and copies sent from another thread or process are refused.

#include <atlapp.h>
#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>
#include <shellapi.h>

#include <set>

#include <skinora/skinora.h>

#include "core/base/scoped_handles.h"
#include "core/shared_windows.h"
#include "shell/dialogs/main_window_dialogs.h"
#include "shell/skin/skinned_window.h"

using CMainDlgTraits = ATL::CWinTraits<0x860A0000, 0x40100>;

// Element ids of the main window's layout.
enum MainWindowElement : int {
  IDC_MAIN_CAPTION_ROW = 1169,
  IDC_MAIN_TAB_BAR = 1150,
  IDC_MAIN_PAGE_PANEL = 1686,
  IDC_MAIN_CLOSE = 1170,
  IDC_MAIN_MAXIMIZE = 1171,
  IDC_MAIN_MINIMIZE = 1172,
  IDC_MAIN_HISTORY = 1222,
  IDC_MAIN_SEARCH = 1287,
  IDC_MAIN_CAPTION = 1285,
  IDC_MAIN_SEARCH_HINT = 1604,
  IDC_MAIN_SEARCH_EDIT = 1286,
  IDC_MAIN_HISTORY_PAGE = 1724,
  IDC_MAIN_VIDEO_EDITOR = 1753,
  IDC_PLAY_TAB_CLOSE = 5046,
};

// Timers of the main window.
enum MainWindowTimer : UINT_PTR {
  kTimerLocalVideo = 1007,
  kTimerRecommendation = 1009,
  kTimerStart = 2000,
  kTimerFirstRunEnd = 2002,
  kTimerRestored = 2020,
};

class CMainDlg : public ATL::IDispEventSimpleImpl<1, CMainDlg, &DIID_ISkinora_events>,
                 public ATL::CWindowImpl<CMainDlg, ATL::CWindow, CMainDlgTraits>,
                 public WTL::CMessageFilter {
 public:
  DECLARE_WND_CLASS(kMainWindowClass)

  CMainDlg();
  ~CMainDlg() override;
  CMainDlg(const CMainDlg&) = delete;
  CMainDlg& operator=(const CMainDlg&) = delete;

  BEGIN_SINK_MAP(CMainDlg)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CMainDlg::OnCommand, &kSkinoraMessageEventInfo)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidStateChanged, &CMainDlg::OnSearchBoxEvent,
                    &kSkinoraStateEventInfo)
  END_SINK_MAP()

  BOOL PreTranslateMessage(MSG* msg) override;

  BEGIN_MSG_MAP(CMainDlg)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    MESSAGE_HANDLER(WM_COPYDATA, OnCopyDataMessage)
    MESSAGE_HANDLER(WM_SYNCPAINT, OnSyncPaint)
    MESSAGE_HANDLER(WM_KEYDOWN, OnNothing)
    MESSAGE_HANDLER(WM_IME_COMPOSITION, OnImeComposition)
    MESSAGE_HANDLER(WM_SYSCOMMAND, OnSysCommand)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnNothing)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnNothing)
    MESSAGE_HANDLER(WM_MOVING, OnMoving)
    MESSAGE_HANDLER(WM_HOTKEY, OnNothing)
    MESSAGE_HANDLER(WM_MAIN_CLEAR_SEARCH, OnClearSearch)
    MESSAGE_HANDLER(WM_MAIN_SET_SEARCH_TEXT, OnSetSearchText)
    MESSAGE_HANDLER(WM_MAIN_PLAY_TITLE, OnPlayTitle)
    MESSAGE_HANDLER(WM_MAIN_SET_WEB_MODE, OnSetWebMode)
    MESSAGE_HANDLER(WM_MAIN_TOGGLE_MAXIMIZE, OnToggleMaximize)
    MESSAGE_HANDLER(WM_MAIN_WEBVIEW_LOAD_END, OnWebViewLoadEnd)
    MESSAGE_HANDLER(WM_MAIN_TRAY_NOTIFY, OnTrayNotify)
    MESSAGE_HANDLER(WM_MAIN_EXIT, OnExit)
    MESSAGE_HANDLER(WM_MAIN_POPUP_SHOWN, OnPopupShown)
    MESSAGE_HANDLER(WM_MAIN_SHOW_SETTINGS, OnShowSettings)
    MESSAGE_HANDLER(WM_MAIN_POPUP_BUTTON, OnPopupButton)
    MESSAGE_HANDLER(WM_MAIN_SHOW_FEEDBACK, OnNothing)
    // The messages whose handling belongs to parts still to come, and the numbers no one sends:
    // handled, result 0.
    MESSAGE_RANGE_HANDLER(WM_MAIN_NEW_WINDOW_URL, WM_MAIN_EDITOR_WND_CLOSED, OnPendingMessage)
    MESSAGE_HANDLER(WM_MAIN_VIEW_LOAD_STATE, OnPendingMessage)
    MESSAGE_RANGE_HANDLER(WM_MAIN_TAB_TITLE, WM_MAIN_SET_AUTO_PLAY_NEXT, OnPendingMessage)
    MESSAGE_RANGE_HANDLER(WM_VIEW_PROCESS_CRASH, WM_MAIN_OPEN_LINK, OnPendingMessage)
  END_MSG_MAP()

  // Engine event DISPID 1: element clicks (WM_COMMAND) and notifications (WM_NOTIFY).
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);
  // Engine event DISPID 2: state bits of the search box.
  LONG __stdcall OnSearchBoxEvent(UINT gained, UINT lost, IDispatch* source);

  // Answers a WM_COPYDATA request by its code.
  LRESULT OnCopyData(const COPYDATASTRUCT* data);
  // Every quitting path ends here: the process ends with exit code 0. Does not return.
  [[noreturn]] void Quit();
  // Maximises, or restores a maximised window (button 1171, message 4145, caption double-click).
  void ToggleMaximize();
  // Records a pointer this window hands to a message it posts to itself; the filter lets that
  // one posted message through once.
  void HandOut(const void* pointer) { m_handedOut.insert(pointer); }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnCopyDataMessage(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnSyncPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnImeComposition(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSysCommand(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMoving(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClearSearch(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetSearchText(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnPlayTitle(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnSetWebMode(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnToggleMaximize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnWebViewLoadEnd(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTrayNotify(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnExit(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPopupShown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowSettings(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPopupButton(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNothing(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnPendingMessage(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

  // The text a pointer message carries, or null when its pointer must not be read here.
  const wchar_t* TrustedText(WPARAM wParam) const;
  // Skin set-up of OnCreate (step 6): false when any step fails, the window then has no skin.
  bool SetUpSkin();
  void BindElements();
  void PrepareSearchBox();
  void AdviseElements();
  // Brings the window to the front; it stays topmost when the BringToFront setting says so.
  void Activate();
  // Sizes the window for the monitor it is on.
  void ApplySizeRule();
  // Invalidates the page views and the window (WM_SYNCPAINT, WM_MOVING).
  void RepaintViews();
  // Opens the drop-down menu below the history button.
  void ShowDropMenu();
  // Puts text into the search box; its change notice is the program's own.
  void SetSearchBoxText(const wchar_t* text);

  SkinObjects m_skin;
  CSkinConnections m_connections;
  CComPtr<ISkinoraButton> m_historyButton;
  CComPtr<ISkinoraTabBar> m_tabBar;
  CComPtr<ISkinoraPanel> m_pagePanel;
  CComPtr<ISkinoraLabel> m_playTabCaption;
  CComPtr<ISkinoraButton> m_playTabClose;
  CComPtr<ISkinoraPanel> m_playTabThird;
  CComPtr<ISkinoraPanel> m_libraryTabSecond;
  CComPtr<ISkinoraButton> m_closeButton;
  CComPtr<ISkinoraButton> m_minimizeButton;
  CComPtr<ISkinoraButton> m_maximizeButton;
  CComPtr<ISkinoraButton> m_searchButton;
  CComPtr<ISkinoraPanel> m_captionPanel;
  CComPtr<ISkinoraLabel> m_searchHint;
  CComPtr<ISkinoraRichEdit> m_searchBox;
  CComPtr<ISkinoraButton> m_historyPageButton;
  CComPtr<ISkinoraElement> m_captionRow;
  CComPtr<ISkinoraElement> m_editorButton;

  NOTIFYICONDATAW m_trayData = {};
  int m_bossKeyId = 0;
  BOOL m_quitForReal = FALSE;
  BOOL m_ignoreNextChange = FALSE;
  BOOL m_pausedByMinimize = FALSE;
  tav::unique_handle m_popupShownEvent;
  tav::unique_handle m_requestEvent;
  // The library page's view window and its player page's (null until the pages exist).
  HWND m_libraryView = nullptr;
  HWND m_playerView = nullptr;
  std::set<const void*> m_handedOut;
  // The tray menu, the drop-down menu, the popup and the settings dialog.
  CMainWindowDialogs m_dialogs;
};
