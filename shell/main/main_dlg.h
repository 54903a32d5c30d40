#pragma once

// The main window of the program. Main thread only.
//
// A skinned top-level window (layout MainWnd.xml) with its caption row, tab bar, search box and
// window buttons. Its small windows (menus, dialogs, search drop-downs, popup, bubble, feedback
// form and address bar) live in CMainWindowDialogs; a window or page object that could not be made
// stays null and every handler that would use it does nothing; a window whose skin failed runs
// every handler without touching a missing element.
//
// Pointers in wParam: the messages of kMainWindowPointerMessages are honoured only when sent from
// this thread; posted copies are dropped by a message hook of the thread, in every message loop
// (modal ones too), unless the install window's end names the install window kept (only compared),
// and copies sent from another thread or process are refused.

#include <atlapp.h>
#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>
#include <shellapi.h>

#include <memory>
#include <vector>

#include <skinora/skinora.h>

#include "core/base/scoped_handles.h"
#include "core/shared_windows.h"
#include "shell/dialogs/main_window_dialogs.h"
#include "shell/skin/skinned_window.h"

class CPopupRecord;
class CVarWebPage;
class CVideoLibPage;

// <product folder>\PopupRecord.xml.
CString PopupRecordPath();
// The library page's address for a search of text: its UTF-8 bytes form-encoded as the title.
CString SearchAddress(const wchar_t* text);

// Posted by the start to the main window once it is shown: complete the start (no parameters).
constexpr UINT kCompleteStartMessage = WM_APP + 1;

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
  kTimerPlayTabLoading = 1002,
  kTimerPlayTabLoadingRuns = 1004,
  kTimerLocalVideo = 1007,
  kTimerRecommendation = 1009,
  kTimerHourWindowPopup = 1010,
  kTimerHourWindow = 1011,
  kTimerStart = 2000,
  kTimerFirstRunEnd = 2002,
  kTimerEditorWindow = 2010,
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
    MESSAGE_HANDLER(kCompleteStartMessage, OnCompleteStart)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    MESSAGE_HANDLER(WM_COPYDATA, OnCopyDataMessage)
    MESSAGE_HANDLER(WM_SYNCPAINT, OnSyncPaint)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    MESSAGE_HANDLER(WM_IME_COMPOSITION, OnImeComposition)
    MESSAGE_HANDLER(WM_SYSCOMMAND, OnSysCommand)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnNothing)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnNothing)
    MESSAGE_HANDLER(WM_MOVING, OnMoving)
    MESSAGE_HANDLER(WM_HOTKEY, OnHotKey)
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
    MESSAGE_HANDLER(WM_MAIN_SHOW_FEEDBACK, OnShowFeedback)
    // Page traffic.
    MESSAGE_HANDLER(WM_MAIN_PLAY_VIDEO, OnPlayVideo)
    MESSAGE_HANDLER(WM_MAIN_SEARCH, OnSearch)
    MESSAGE_HANDLER(WM_MAIN_OPEN_LINK, OnOpenLink)
    MESSAGE_HANDLER(WM_MAIN_NEW_WINDOW_URL, OnNewWindowUrl)
    MESSAGE_HANDLER(WM_MAIN_OPEN_RECOMMENDATION, OnOpenRecommendation)
    MESSAGE_HANDLER(WM_MAIN_VIEW_LOAD_STATE, OnViewLoadStateMessage)
    MESSAGE_HANDLER(WM_MAIN_WEBVIEW_CREATED, OnWebViewCreatedMessage)
    MESSAGE_HANDLER(WM_MAIN_WEBVIEW_LOADING, OnWebViewLoadingMessage)
    MESSAGE_HANDLER(WM_MAIN_TAB_TITLE, OnTabTitle)
    MESSAGE_HANDLER(WM_MAIN_PLAY_TAB_LOADING, OnPlayTabLoading)
    MESSAGE_HANDLER(WM_MAIN_SET_AUTO_PLAY_NEXT, OnSetAutoPlayNext)
    // Closing, quitting and outside requests.
    MESSAGE_HANDLER(WM_VIEW_PROCESS_CRASH, OnViewProcessCrashMessage)
    MESSAGE_HANDLER(WM_MAIN_HELPER_CLOSE, OnHelperClose)
    MESSAGE_HANDLER(WM_MAIN_EDITOR_WND_CLOSED, OnEditorWindowClosed)
    MESSAGE_HANDLER(WM_MAIN_RUN_VIDEO_EDITOR, OnRunVideoEditor)
    MESSAGE_HANDLER(WM_MAIN_OPEN_UPDATE, OnOpenUpdate)
    MESSAGE_HANDLER(WM_MAIN_INSTALL_4158, OnSoftwareManagerRequest)
    MESSAGE_HANDLER(WM_MAIN_INSTALL_2074, OnSoftwareManagerRequest)
    MESSAGE_HANDLER(WM_MAIN_INSTALL_2077, OnSoftwareManagerRequest)
    // Timers' popup requests and the popup record.
    MESSAGE_HANDLER(WM_MAIN_QUEUE_POPUP, OnQueuePopup)
    MESSAGE_HANDLER(WM_MAIN_WRITE_POPUP_RECORD, OnWritePopupRecord)
    // The numbers of the ranges no one sends: handled, result 0.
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

  // Page traffic (tabs, playing, searching, page notices).
  void SwitchTab(int index);
  void PlayVideo(const wchar_t* address);
  void SearchFromBox();
  void SearchFor(const wchar_t* text);
  void SetSearchText(const wchar_t* text);
  void ClearSearchBox();
  // Opens address in the library page; fromSearch constructs a missing library page.
  void OpenInLibrary(const CString& address, bool fromSearch);
  void ShowHistoryPage();
  void OpenNewWindow(const wchar_t* address);
  void OpenInWebTab(const CString& address, const CString& caption);
  void OpenRecommendation(int index);
  void OnViewLoadState(DWORD viewId, int state);
  void OnWebViewCreated(HWND window);
  void OnWebViewLoading(HWND window);
  void ShowPlayTitle(const wchar_t* text);
  void ResetPlayTab();
  void ShowPlayTabLoading();
  void SetAutoPlayNext(WPARAM value);
  // Closing: hides to the tray or quits, as CloseDo says.
  void CloseMainWindow();
  void OnCloseButton();
  void RegisterBossKey(int a, int b);
  void OnViewProcessCrash(DWORD processId);
  // Starts the security suite's software manager for id; nothing when it is not installed.
  void RunSoftwareManager(int id);
  // Runs the part of the start that the first paint does not need (icons, the kept dialogs, the
  // network DLL, the browser-process window and the library view, the schedules, the tray icon),
  // once. The start posts kCompleteStartMessage for it after showing the window; a message from
  // outside the thread that comes first runs it before it is answered.
  void CompleteStart();

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCompleteStart(UINT, WPARAM, LPARAM, BOOL&);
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
  LRESULT OnShowFeedback(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEditorWindowClosed(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnRunVideoEditor(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnOpenUpdate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNothing(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnHotKey(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnPlayVideo(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnSearch(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnOpenLink(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnNewWindowUrl(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnOpenRecommendation(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnViewLoadStateMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnWebViewCreatedMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnWebViewLoadingMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnTabTitle(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnPlayTabLoading(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetAutoPlayNext(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnViewProcessCrashMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnHelperClose(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnSoftwareManagerRequest(UINT message, WPARAM, LPARAM, BOOL&);
  LRESULT OnQueuePopup(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnWritePopupRecord(UINT, WPARAM wParam, LPARAM, BOOL&);

  // Engine WM_NOTIFY events: the search box's edit notices and the tab bar's selection notices.
  void OnNotify(WPARAM wParam, LPARAM lParam, IDispatch* source);
  // Makes the player and library pages on the skin (set-up step 2) and binds their elements.
  void CreatePages();
  // A library or player page on the main window's engine objects.
  std::unique_ptr<CVideoLibPage> MakeVideoLibPage();
  // Opens address in page: its host is made on first use (and then told the address again).
  void OpenInVideoLibPage(CVideoLibPage* page, const CString& address);
  // Gives the tab item at index (its caption) the theme's text style name.
  void SetTabCaptionStyle(int index, const wchar_t* styleName);
  int SelectedTab() const;
  void SelectTab(int index);
  // The search box's text, empty without a box.
  CString SearchBoxText() const;
  // Sends message through the search box's text services.
  void SendToSearchBox(UINT message, WPARAM wParam, LPARAM lParam);
  // Runs script in the player page (nothing without the page or its host).
  void RunPlayerScript(const wchar_t* script);
  // Places the search drop-down under the search box, fills it and shows it when it has entries.
  void ShowSearchRecommendations();
  // Appends a request record and sets the request event.
  void QueueRequest(int first, int second, int kind);
  // A timer of the popup schedule or of the editor window.
  void OnScheduleTimer(UINT_PTR id);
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

  // WH_GETMESSAGE of the window's thread: completes a pending start before any posted message is
  // handled; empties posted pointer messages.
  static LRESULT CALLBACK DropPostedPointers(int code, WPARAM wParam, LPARAM lParam);
  // WH_CALLWNDPROC of the window's thread while the start is incomplete: a message sent from
  // another thread completes it first.
  static LRESULT CALLBACK CompleteStartFirst(int code, WPARAM wParam, LPARAM lParam);

  SkinObjects m_skin;
  tav::unique_hhook m_pointerGuard;
  tav::unique_hhook m_startBarrier;
  bool m_startPending = false;
  bool m_skinReady = false;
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
  std::unique_ptr<CVideoLibPage> m_playerPage;
  std::unique_ptr<CVideoLibPage> m_libraryPage;
  std::unique_ptr<CVarWebPage> m_webPage;
  // The windows whose loading notice was taken last, so that a repeated notice changes nothing.
  HWND m_libraryLoadingWindow = nullptr;
  HWND m_playerLoadingWindow = nullptr;
  // Popup and search-tip requests: three integers, the third the kind.
  struct Request {
    int m_first = 0;
    int m_second = 0;
    int m_kind = 0;
  };
  std::vector<Request> m_requests;
  std::unique_ptr<CPopupRecord> m_popupRecord;
  // The tray menu, the drop-down menu, the popup, the settings dialog, the feedback form, the
  // search drop-downs, the bubble and the video editor's install window.
  CMainWindowDialogs m_dialogs;
};
