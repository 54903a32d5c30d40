// Before any header that brings windows.h: the HTTP client's headers need winsock2.h first.
#include <winsock2.h>

#include "shell/main/main_dlg.h"

#include <commctrl.h>
#include <imm.h>
#include <richedit.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/app_state/app_state.h"
#include "core/base/registry_values.h"
#include "core/cmdline/cmd_line_parser.h"
#include "core/folders/folders.h"
#include "core/hosts/browser_process_wnd.h"
#include "core/net/curl_table.h"
#include "core/product_names.h"
#include "core/startup/startup.h"
#include "shell/dialogs/update_wnd.h"
#include "shell/history/client_history.h"
#include "shell/main/main_timers.h"
#include "shell/main/run_main_dialog.h"
#include "shell/pages/var_web_page.h"
#include "shell/pages/video_lib_page.h"
#include "shell/settings/setting.h"
#include "shell/skin/dpi.h"
#include "shell/skin/skin_archive.h"
#include "shell/skin/skin_engine.h"

namespace {

// Used as the window caption and, cut to fit szTip, as the tray tooltip.
constexpr wchar_t kWindowTitle[] = L"Tavimeroka";
constexpr int kIconWindow = 128;
constexpr int kIconTray = 203;
// Period of the timer started only when the command line carries a local video and a player page
// exists.
constexpr UINT kLocalVideoTimerMs = 200;
// Style bits the window adds to itself at creation; the engine gives them no meaning.
constexpr LONG kCreateStyleBits = 0xC000;
// Characters the search box accepts, applied through LimitText once the box is bound.
constexpr int kSearchBoxLimit = 50;
// In pixels; PrepareSearchBox turns it into hundredths of a millimetre at the screen's vertical
// DPI.
constexpr int kSearchBoxTopInset = 6;

// True when message appears anywhere in kMainWindowPointerMessages; the search is linear, so the
// list's order is free.
bool IsPointerMessage(UINT message) {
  return std::find(std::begin(tav::shared_windows::kMainWindowPointerMessages),
                   std::end(tav::shared_windows::kMainWindowPointerMessages),
                   message) != std::end(tav::shared_windows::kMainWindowPointerMessages);
}

// The main window whose posted pointer messages the thread's hook empties.
CMainDlg* s_pointerGuarded = nullptr;

// The first child window of window, or null.
HWND FirstChild(HWND window) { return window ? GetWindow(window, GW_CHILD) : nullptr; }

}  // namespace

CMainDlg::CMainDlg() = default;

// Unhooks before clearing the static, so the hook can no longer reach this window; the static is
// cleared only while it still names this window. The connections made by AdviseElements are
// dropped before the skin is released.
CMainDlg::~CMainDlg() {
  m_pointerGuard.reset();
  if (s_pointerGuarded == this) s_pointerGuarded = nullptr;
  m_connections.UnadviseAll();
  m_skin.Release();
}

// ---- Creation ---------------------------------------------------------------------------------

LRESULT CMainDlg::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // Gives PreTranslateMessage each message of the main loop; with no mainLoop, no filtering
  // happens.
  if (mainLoop) mainLoop->AddMessageFilter(this);
  // The static hooks find the window only through this pointer, so it is set before either hook is
  // installed.
  s_pointerGuarded = this;
  // A GetMessage hook on this thread sees every message this thread retrieves from its queue.
  m_pointerGuard.reset(SetWindowsHookExW(WH_GETMESSAGE, &CMainDlg::DropPostedPointers, nullptr, GetCurrentThreadId()));

  // The tray icon's data; the icon is added once the window has been shown.
  m_trayData.cbSize = sizeof(m_trayData);
  // Icon notifications come back to this window as WM_MAIN_TRAY_NOTIFY, which OnTrayNotify
  // handles.
  m_trayData.hWnd = m_hWnd;
  m_trayData.uID = 0;
  m_trayData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
  m_trayData.uCallbackMessage = WM_MAIN_TRAY_NOTIFY;
  m_trayData.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconTray));
  lstrcpynW(m_trayData.szTip, kWindowTitle, ARRAYSIZE(m_trayData.szTip));
  m_trayData.dwInfoFlags = NIIF_INFO;

  SetWindowLongW(GWL_STYLE, GetWindowLongW(GWL_STYLE) | kCreateStyleBits);
  SetWindowText(kWindowTitle);

  // Read again once the settings dialog has written its defaults; the home page is not one.
  CSetting::Instance().Load();
  CAppState::Instance()->m_ownerWindow = m_hWnd;

  // Kept so that CompleteStart loads the network DLL only when the skin was set up; when setup
  // fails, no pages are created and no elements are bound.
  m_skinReady = SetUpSkin();

  // Sized before CenterWindow, so the centring uses the final size.
  ApplySizeRule();
  CenterWindow();

  if (m_tabBar) m_tabBar->SelectItem(CSetting::Instance().m_homePage);
  SetFocus();

  // The rest of the start serves no part of the first paint; it runs once the window has been
  // shown, and before anything from outside this thread is answered.
  m_startPending = true;
  // WH_CALLWNDPROC sees each message sent to this thread's windows. m_startPending is set first,
  // so the hook finishes the start as soon as it fires.
  m_startBarrier.reset(SetWindowsHookExW(WH_CALLWNDPROC, &CMainDlg::CompleteStartFirst, nullptr, GetCurrentThreadId()));
  return 1;
}

// The start runs once. m_startPending is cleared first, so a call from a hook while the start
// itself sends messages returns at once. Dropping m_startBarrier removes the send hook; the
// GetMessage hook stays for the pointer filter.
void CMainDlg::CompleteStart() {
  if (!m_startPending) return;
  m_startPending = false;
  m_startBarrier.reset();

  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
  // Registers the common bar control classes before any dialog that may use them is made.
  InitCommonControlsEx(&controls);

  // The window's icons are no part of its client area.
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconWindow));
  SendMessageW(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

  // Before the settings are read: the settings dialog writes their defaults as it is made.
  m_dialogs.Create(m_hWnd);
  m_dialogs.SetUpdateDialogHandler([] { ShowUpdateDialog(); });
  // The handlers look up m_libraryPage when they run, so a page missing then is skipped.
  m_dialogs.SetClearHistoryHandler([this] {
    if (m_libraryPage) m_libraryPage->ClearWebHistory();
  });
  m_dialogs.SetAutoPlayNextHandler([this](int state) {
    if (m_libraryPage) m_libraryPage->SetWebAutoPlayNext(state != 0);
  });
  CSetting::Instance().Load();

  // Needs both a skin and the DLL file in the bin folder; without either, the DLL is not loaded.
  if (m_skinReady && PathFileExistsW(GetBinDir() + L"\\Tzonetbase.dll")) LoadNetBaseDll();

  // The install value is deleted right away, so the bubble shows only on the first start after an
  // install.
  if (CAppState::Instance()->m_installFlag) {
    SHDeleteValueW(HKEY_CURRENT_USER, kCommonKey, kValueInstallAppName);
    m_dialogs.ShowBubble();
  }

  m_popupRecord = std::make_unique<CPopupRecord>();
  m_popupRecord->Load(PopupRecordPath());
  m_popupShownEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Ten minutes, in milliseconds.
  SetTimer(kTimerRecommendation, 600000);

  CBrowserProcessWnd* browser = CBrowserProcessWnd::Instance();
  browser->SetMainWindow(m_hWnd);
  browser->SetSkinFileReader([](const wchar_t* name) { return ReadSkinFile(name); });
  RECT none = {};
  // The parent is HWND_MESSAGE, so this is a message-only window with no position or size; it is
  // created before the library page's view host.
  browser->Create(HWND_MESSAGE, none, nullptr, 0, 0);
  if (m_libraryPage) m_libraryPage->CreateViewHost(m_libraryPage->GetAddress());

  // The path is set before the load that reads from it.
  CAppState::Instance()->SetSearchHistoryPath(GetAppDataProductDir() + L"\\" + kSearchHistoryFile);
  CAppState::Instance()->LoadSearchHistory();
  m_dialogs.CreateSearchDropDowns();

  m_requestEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  DisableProcessWindowsGhosting();

  if (!GetCmdLine().GetLocalVideoUrl().IsEmpty() && m_playerPage) SetTimer(kTimerLocalVideo, kLocalVideoTimerMs);
  SetTimer(kTimerStart, 300);
  // On a first run a 20 s timer is set, and OnWebViewLoadEnd may end the process sooner.
  if (firstRun) SetTimer(kTimerFirstRunEnd, 20000);

  // Last: while the tray host takes the icon, this thread answers other threads' messages.
  if (!firstRun) Shell_NotifyIconW(NIM_ADD, &m_trayData);
}

// A posted request to finish the start; once the start has run, it does nothing.
LRESULT CMainDlg::OnCompleteStart(UINT, WPARAM, LPARAM, BOOL&) {
  CompleteStart();
  return 0;
}

// Order matters: theme and image list are shared before the pages are made, and elements are bound
// before they are advised. The pages' AdviseEvents calls check for no null, so CreatePages must
// make both pages.
bool CMainDlg::SetUpSkin() {
  if (!SetUpSkinnedWindow(L"MainWnd.xml", m_hWnd, kSkinoraAttachWindow, m_skin)) return false;
  CAppState::Instance()->m_theme = m_skin.m_theme;
  CAppState::Instance()->m_imageList = m_skin.m_imageList;
  CreatePages();
  BindElements();
  PrepareSearchBox();
  AdviseElements();
  m_playerPage->AdviseEvents();
  m_libraryPage->AdviseEvents();
  return true;
}

// Each element is found by ID; one absent from the skin stays null and is skipped by later checks.
void CMainDlg::BindElements() {
  ISkinoraElement* root = m_skin.m_root;
  m_historyButton = FindSkinElement<ISkinoraButton>(root, IDC_MAIN_HISTORY, IID_ISkinoraButton);
  m_tabBar = FindSkinElement<ISkinoraTabBar>(root, IDC_MAIN_TAB_BAR, IID_ISkinoraTabBar);
  m_pagePanel = FindSkinElement<ISkinoraPanel>(root, IDC_MAIN_PAGE_PANEL, IID_ISkinoraPanel);
  if (m_pagePanel) m_pagePanel->ModifyStyle(0, kSkinoraStyleVisible);
  if (m_tabBar) {
    // Tab 1 is the play tab and tab 0 the library tab; 1 is selected first, then the play tab's
    // own selected style is cleared. OnCreate later selects the home page's tab.
    m_tabBar->SelectItem(1);
    CComPtr<ISkinoraElement> playTab;
    CComPtr<ISkinoraElement> libraryTab;
    m_tabBar->GetItem(1, &playTab);
    m_tabBar->GetItem(0, &libraryTab);
    if (playTab) {
      playTab->ModifyStyle(kSkinoraStyleSelected, 0);
      // Children by index: 0 a label, 1 a button, 2 a panel; a missing child or a different
      // interface leaves the member null.
      m_playTabCaption = GetSkinChild<ISkinoraLabel>(playTab, 0, IID_ISkinoraLabel);
      m_playTabClose = GetSkinChild<ISkinoraButton>(playTab, 1, IID_ISkinoraButton);
      m_playTabThird = GetSkinChild<ISkinoraPanel>(playTab, 2, IID_ISkinoraPanel);
      if (m_playTabClose) {
        // Clicks come back as IDC_PLAY_TAB_CLOSE, which OnCommand sends to ResetPlayTab.
        m_playTabClose->SetCommandId(IDC_PLAY_TAB_CLOSE);
        m_playTabClose->ModifyStyle(0, kSkinoraStyleVisible);
      }
      if (m_playTabThird) m_playTabThird->ModifyStyle(0, kSkinoraStyleVisible);
    }
    if (libraryTab) m_libraryTabSecond = GetSkinChild<ISkinoraPanel>(libraryTab, 1, IID_ISkinoraPanel);
  }
  m_closeButton = FindSkinElement<ISkinoraButton>(root, IDC_MAIN_CLOSE, IID_ISkinoraButton);
  m_minimizeButton = FindSkinElement<ISkinoraButton>(root, IDC_MAIN_MINIMIZE, IID_ISkinoraButton);
  m_maximizeButton = FindSkinElement<ISkinoraButton>(root, IDC_MAIN_MAXIMIZE, IID_ISkinoraButton);
  m_searchButton = FindSkinElement<ISkinoraButton>(root, IDC_MAIN_SEARCH, IID_ISkinoraButton);
  m_captionPanel = FindSkinElement<ISkinoraPanel>(root, IDC_MAIN_CAPTION, IID_ISkinoraPanel);
  m_searchHint = FindSkinElement<ISkinoraLabel>(root, IDC_MAIN_SEARCH_HINT, IID_ISkinoraLabel);
  m_searchBox = FindSkinElement<ISkinoraRichEdit>(root, IDC_MAIN_SEARCH_EDIT, IID_ISkinoraRichEdit);
  if (m_searchBox) m_searchBox->LimitText(kSearchBoxLimit);
  m_historyPageButton = FindSkinElement<ISkinoraButton>(root, IDC_MAIN_HISTORY_PAGE, IID_ISkinoraButton);
  // The caption row and the editor button are used by the layout code and the advise list.
  m_captionRow = FindSkinElement<ISkinoraElement>(root, IDC_MAIN_CAPTION_ROW, IID_ISkinoraElement);
  m_editorButton = FindSkinElement<ISkinoraElement>(root, IDC_MAIN_VIDEO_EDITOR, IID_ISkinoraElement);
}

void CMainDlg::PrepareSearchBox() {
  if (!m_searchBox) return;
  // Makes the box single-line with horizontal auto-scroll: ES_MULTILINE is removed and
  // ES_AUTOHSCROLL added.
  m_searchBox->ModifyEditStyle(ES_AUTOHSCROLL, ES_MULTILINE);
  HDC screen = ::GetDC(nullptr);
  // The screen DC is used only for its DPI, and 96 is taken when no DC is available.
  const int dpiX = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  const int dpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  // 2540 hundredths of a millimetre per inch: 6 px at 96 DPI is 6*2540/96 = 158.75, which MulDiv
  // rounds to 159.
  RECT inset = {0, MulDiv(kSearchBoxTopInset, 2540, dpiY > 0 ? dpiY : 96), 0, 0};
  (void)dpiX;
  m_searchBox->SetInset(&inset);
  // Asks the box for change notifications only.
  SendToSearchBox(EM_SETEVENTMASK, 0, ENM_CHANGE);
}

// Every listed element reports to the one sink; null elements are skipped. m_connections keeps
// each link for UnadviseAll in the destructor.
void CMainDlg::AdviseElements() {
  IDispatch* sink = static_cast<ATL::IDispEventSimpleImpl<1, CMainDlg, &DIID_ISkinora_events>*>(this);
  IUnknown* elements[] = {m_playTabClose, m_minimizeButton, m_maximizeButton, m_closeButton,  m_searchButton,
                          m_historyButton, m_searchBox,     m_tabBar,         m_historyPageButton, m_captionRow,
                          m_editorButton};
  for (IUnknown* element : elements)
    if (element) m_connections.Advise(element, sink);
}

// Chooses 1365 x 800 when the monitor is wider than 1440 logical pixels, otherwise 1020 x 680,
// both DPI-scaled and capped by the monitor width and the work-area height. factor is
// ScaleByDpiCached(10000)/10000: if that call gives 20000, factor is 2, and a 2880-pixel monitor
// is 1440 logical, which is not large.
void CMainDlg::ApplySizeRule() {
  HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  // Without monitor information, the window keeps its size.
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return;
  const int width = info.rcMonitor.right - info.rcMonitor.left;
  const float factor = static_cast<float>(ScaleByDpiCached(10000)) / 10000.0f;
  const int logical = static_cast<int>(static_cast<float>(width) / factor);
  const bool large = logical > 1440;
  const int w = std::min(width, ScaleByDpiCached(large ? 1365 : 1020));
  const int h = std::min(static_cast<int>(info.rcWork.bottom - info.rcWork.top), ScaleByDpiCached(large ? 800 : 680));
  // Sets only the size; CenterWindow places the window afterwards.
  SetWindowPos(nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOMOVE);
}

// ---- Events -------------------------------------------------------------------------------------

LONG __stdcall CMainDlg::OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source) {
  // Element notifications go to OnNotify. Otherwise only WM_COMMAND with notification code 0 is
  // dispatched, by the control ID in the low word.
  if (message == WM_NOTIFY && source) {
    OnNotify(wParam, lParam, source);
    return 0;
  }
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case IDC_MAIN_MAXIMIZE:
      ToggleMaximize();
      break;
    case IDC_MAIN_MINIMIZE:
      // Hides the install window. When the setting asks for a pause on minimize, it marks the
      // pause and tells the player page that it left the play tab; OnSysCommand resumes on
      // SC_RESTORE.
      m_dialogs.HideInstallWindow(false);
      if (CSetting::Instance().m_minPause) {
        m_pausedByMinimize = TRUE;
        RunPlayerScript(L"ZmrInvWeb_NotifySwitchOutPlayTab()");
      }
      ShowWindow(SW_MINIMIZE);
      break;
    case IDC_MAIN_CLOSE:
      OnCloseButton();
      break;
    case IDC_MAIN_SEARCH:
      SearchFromBox();
      break;
    case IDC_MAIN_HISTORY_PAGE:
      ShowHistoryPage();
      break;
    case IDC_PLAY_TAB_CLOSE:
      ResetPlayTab();
      break;
    case IDC_MAIN_HISTORY:
      ShowDropMenu();
      break;
    case IDC_MAIN_VIDEO_EDITOR:
      OpenVideoEditor(CString(), m_dialogs);
      break;
    default:
      break;
  }
  return 0;
}

// The button image shows the next action: the max image after a restore, the recovery image after
// a maximize. A timer follows each restore.
void CMainDlg::ToggleMaximize() {
  CComPtr<ISkinoraImageList> images = m_skin.m_imageList;
  if (IsZoomed()) {
    if (m_maximizeButton && images) m_maximizeButton->SetImage(images->GetImage(L"IDI_SYS_MAX"));
    ShowWindow(SW_SHOWNORMAL);
    SetTimer(kTimerRestored, 333);
  } else {
    if (m_maximizeButton && images) m_maximizeButton->SetImage(images->GetImage(L"IDI_SYS_RECOVERY"));
    ShowWindow(SW_MAXIMIZE);
  }
}

// ---- The message filter -------------------------------------------------------------------------

BOOL CMainDlg::PreTranslateMessage(MSG* msg) {
  // Returns TRUE only for the double click it handles: a non-client double click on this window,
  // more than 560 DPI-scaled pixels from the left, outside the caption panel and the buttons.
  // Every other message goes on to normal dispatch.
  if (!msg || !msg->hwnd) return FALSE;
  if (msg->message == WM_NCLBUTTONDBLCLK && msg->hwnd == m_hWnd) {
    // The coordinates are signed 16-bit; the short cast keeps negative values on monitors left of
    // or above the primary one.
    POINT point = {static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
    ScreenToClient(&point);
    if (point.x <= ScaleByDpiCached(560)) return FALSE;
    ISkinoraElement* excluded[] = {m_captionPanel, m_historyButton, m_minimizeButton, m_maximizeButton,
                                   m_closeButton,  m_searchButton,  m_historyPageButton};
    for (ISkinoraElement* element : excluded)
      if (IsPointInControl(element, point)) return FALSE;
    ToggleMaximize();
    return TRUE;
  }
  if (msg->message == WM_MOUSEWHEEL || msg->message == WM_MOUSEHWHEEL) {
    // Wheel messages are also posted to the library view's first child; the original still reaches
    // its own target.
    if (HWND child = FirstChild(m_libraryView)) ::PostMessageW(child, msg->message, msg->wParam, msg->lParam);
    return FALSE;
  }
  return FALSE;
}

// On each message removed from the queue (peeks with PM_NOREMOVE are skipped), a pending start is
// finished first. Then a listed message posted to the main window becomes WM_NULL and is
// dispatched as nothing. The one exception is WM_MAIN_EDITOR_WND_CLOSED whose wParam is the
// current, non-null install window. The hook chain always continues.
LRESULT CALLBACK CMainDlg::DropPostedPointers(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  CMainDlg* window = s_pointerGuarded;
  // A posted message is answered only by a window whose start is complete.
  if (code == HC_ACTION && wParam == PM_REMOVE && window && window->m_startPending) window->CompleteStart();
  if (code == HC_ACTION && wParam == PM_REMOVE && msg && window && msg->hwnd == window->m_hWnd &&
      IsPointerMessage(msg->message)) {
    // Posted: from another process, or from this one through no path of ours. The install window's
    // end names the install window, which its handler only compares.
    const bool installWindowEnd = msg->message == WM_MAIN_EDITOR_WND_CLOSED && msg->wParam != 0 &&
                                  msg->wParam == reinterpret_cast<WPARAM>(window->m_dialogs.InstallWindow());
    if (!installWindowEnd) msg->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// For WH_CALLWNDPROC, wParam is nonzero only for a send from the current thread, so sends from
// other threads or processes finish the start before they are handled.
LRESULT CALLBACK CMainDlg::CompleteStartFirst(int code, WPARAM wParam, LPARAM lParam) {
  // Sent from another thread or process: answered only by a window whose start is complete.
  CMainDlg* window = s_pointerGuarded;
  if (code == HC_ACTION && !wParam && window && window->m_startPending) window->CompleteStart();
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// InSendMessage is true while handling a send from another thread or process; then null is
// returned and each caller does nothing. Posted messages and same-thread sends get wParam back as
// text.
const wchar_t* CMainDlg::TrustedText(WPARAM wParam) const {
  // Sent from another thread or process: the pointer is not ours to read.
  if (InSendMessage()) return nullptr;
  return reinterpret_cast<const wchar_t*>(wParam);
}

// ---- Window messages ----------------------------------------------------------------------------

LRESULT CMainDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  m_dialogs.Destroy();
  // Whatever destroyed the window, the program ends as an exit does: no tray icon and no page
  // process outlives it.
  Shell_NotifyIconW(NIM_DELETE, &m_trayData);
  CBrowserProcessWnd::Instance()->Stop();
  if (mainLoop) mainLoop->RemoveMessageFilter(this);
  // Ends the message loop with exit code 1.
  PostQuitMessage(1);
  return 0;
}

// Each page resizes its own view, and absent pages are skipped.
LRESULT CMainDlg::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_playerPage) m_playerPage->ResizeView();
  if (m_libraryPage) m_libraryPage->ResizeView();
  if (m_webPage) m_webPage->Resize();
  return 0;
}

// Passes the loss of focus on to the search box only when the skin reports it as the focused
// element; default processing always follows.
LRESULT CMainDlg::OnKillFocus(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (m_searchBox && m_skin.m_skin) {
    CComPtr<ISkinoraElement> focused;
    if (m_skin.m_skin->GetFocusElement(&focused) == S_OK && focused.IsEqualObject(m_searchBox))
      SendToSearchBox(WM_KILLFOCUS, 0, 0);
  }
  return DefWindowProc(message, wParam, lParam);
}

LRESULT CMainDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  CloseMainWindow();
  return 0;
}

// While maximized the minimum is a fixed 800 x 600; otherwise it is the DPI-scaled 1020 x 680 that
// ApplySizeRule uses for smaller monitors.
LRESULT CMainDlg::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  if (!info) return 0;
  if (GetStyle() & WS_MAXIMIZE) {
    info->ptMinTrackSize = {800, 600};
  } else {
    info->ptMinTrackSize = {ScaleByDpiCached(1020), ScaleByDpiCached(680)};
  }
  return 0;
}

// For each existing visible view, invalidates up to three levels of first children, then the view,
// then this whole window, all without erasing.
void CMainDlg::RepaintViews() {
  for (HWND view : {m_libraryView, m_playerView}) {
    if (!view || !::IsWindow(view) || !::IsWindowVisible(view)) continue;
    // Deepest first; a missing child ends the walk, so no null window (the desktop) is invalidated.
    HWND chain[3] = {};
    HWND child = FirstChild(view);
    // For view → A → B, with no child under B, chain becomes {A, B, null} and the walk stops.
    for (int depth = 0; depth < 3 && child; ++depth, child = FirstChild(child)) chain[depth] = child;
    for (int depth = 2; depth >= 0; --depth)
      if (chain[depth]) ::InvalidateRect(chain[depth], nullptr, FALSE);
    ::InvalidateRect(view, nullptr, FALSE);
  }
  InvalidateRect(nullptr, FALSE);
}

LRESULT CMainDlg::OnSyncPaint(UINT, WPARAM, LPARAM, BOOL&) {
  RepaintViews();
  return 0;
}

// With full-window drag on, the views are repainted while the window sticks out past the work
// area, that is, when its intersection with the work area differs from the window. The default
// processing runs, and TRUE marks the message as handled.
LRESULT CMainDlg::OnMoving(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  BOOL fullDrag = FALSE;
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &fullDrag, 0);
  RECT window = {};
  GetWindowRect(&window);
  MONITORINFO info = {sizeof(info)};
  if (fullDrag && GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info)) {
    RECT common = {};
    if (IntersectRect(&common, &window, &info.rcWork) && !EqualRect(&common, &window)) RepaintViews();
  }
  DefWindowProc(message, wParam, lParam);
  return TRUE;
}

// Pins the IME composition window at the search box's left edge, 20 pixels above its bottom; the
// default processing still follows.
LRESULT CMainDlg::OnImeComposition(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (m_searchBox) {
    RECT box = {};
    m_searchBox->GetRect(&box);
    if (HIMC context = ImmGetContext(m_hWnd)) {
      COMPOSITIONFORM form = {};
      form.dwStyle = CFS_FORCE_POSITION;
      form.ptCurrentPos = {box.left, box.bottom - 20};
      ImmSetCompositionWindow(context, &form);
      ImmReleaseContext(m_hWnd, context);
    }
  }
  DefWindowProc(message, wParam, lParam);
  return 0;
}

LRESULT CMainDlg::OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const bool pauses = CSetting::Instance().m_minPause != 0;
  // 0xFFF0 clears the low four bits of wParam, which the system uses internally. Resume is sent
  // only when this window paused on minimize and the setting is still on.
  if ((wParam & 0xFFF0) == SC_MINIMIZE) m_dialogs.HideInstallWindow(false);
  if ((wParam & 0xFFF0) == SC_MINIMIZE && pauses) {
    m_pausedByMinimize = TRUE;
    RunPlayerScript(L"ZmrInvWeb_NotifySwitchOutPlayTab()");
  } else if ((wParam & 0xFFF0) == SC_RESTORE && pauses && m_pausedByMinimize) {
    m_pausedByMinimize = FALSE;
    RunPlayerScript(L"ZmrInvWeb_NotifySwitchToPlayTab()");
  }
  // Every system command ends in the default processing.
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
  OnScheduleTimer(wParam);
  return 0;
}

LRESULT CMainDlg::OnClearSearch(UINT, WPARAM, LPARAM, BOOL&) {
  ClearSearchBox();
  return 0;
}

LRESULT CMainDlg::OnSetSearchText(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (const wchar_t* text = TrustedText(wParam)) SetSearchText(text);
  return 0;
}

LRESULT CMainDlg::OnPlayTitle(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (const wchar_t* text = TrustedText(wParam)) ShowPlayTitle(text);
  return 0;
}

LRESULT CMainDlg::OnSetWebMode(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Any nonzero wParam turns web mode on.
  CAppState::Instance()->m_webMode = static_cast<BOOL>(wParam);
  return 0;
}

LRESULT CMainDlg::OnToggleMaximize(UINT, WPARAM, LPARAM, BOOL&) {
  ToggleMaximize();
  return 0;
}

LRESULT CMainDlg::OnWebViewLoadEnd(UINT, WPARAM, LPARAM, BOOL&) {
  // On a first run, the process ends with code 0 once the web view has loaded, with no window
  // cleanup.
  if (firstRun) TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}

LRESULT CMainDlg::OnTrayNotify(UINT, WPARAM, LPARAM lParam, BOOL&) {
  m_dialogs.OnTrayNotify(lParam);
  return 0;
}

LRESULT CMainDlg::OnExit(UINT, WPARAM, LPARAM, BOOL&) { Quit(); }

LRESULT CMainDlg::OnPopupShown(UINT, WPARAM, LPARAM, BOOL&) {
  // Signals the auto-reset event, which releases one waiter.
  if (m_popupShownEvent) SetEvent(m_popupShownEvent.get());
  return 0;
}

LRESULT CMainDlg::OnShowSettings(UINT, WPARAM, LPARAM, BOOL&) {
  m_dialogs.ShowSettings(false);
  return 0;
}

// Unlike OnShowSettings, this restores and raises the window first, then shows the settings with
// true.
LRESULT CMainDlg::OnPopupButton(UINT, WPARAM, LPARAM, BOOL&) {
  ShowWindow(SW_SHOWNORMAL);
  BringWindowToTop();
  m_dialogs.ShowSettings(true);
  return 0;
}

LRESULT CMainDlg::OnShowFeedback(UINT, WPARAM, LPARAM, BOOL&) {
  m_dialogs.ShowFeedback();
  return 0;
}

LRESULT CMainDlg::OnEditorWindowClosed(UINT, WPARAM wParam, LPARAM, BOOL&) {
  m_dialogs.OnEditorWindowClosed(wParam);
  return 0;
}

LRESULT CMainDlg::OnRunVideoEditor(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Without local text, neither the editor nor its timer starts.
  const wchar_t* text = TrustedText(wParam);
  if (!text) return 0;
  OpenVideoEditor(text, m_dialogs);
  // Brings the editor's window forward once it appears.
  SetTimer(kTimerEditorWindow, 300);
  return 0;
}

LRESULT CMainDlg::OnOpenUpdate(UINT, WPARAM, LPARAM, BOOL&) {
  ShowUpdateDialog();
  return 0;
}

// Opens the menu under the history button, in screen coordinates; without the button or its
// rectangle, no menu opens.
void CMainDlg::ShowDropMenu() {
  RECT button = {};
  if (!m_historyButton || FAILED(m_historyButton->GetRect(&button))) return;
  ClientToScreen(&button);
  // The clear-history item is enabled when the pages keep more than an empty list.
  wchar_t history[kClientHistoryBufferLength + 10] = {};
  // A read of -1 (lock not taken) or 0 also leaves the clear item disabled.
  m_dialogs.ShowDropMenu(button, ReadClientHistory(history) > 2 ? TRUE : FALSE);
}

// ---- Requests of other programs -----------------------------------------------------------------

LRESULT CMainDlg::OnCopyDataMessage(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  // A null lParam is answered with 0.
  return data ? OnCopyData(data) : 0;
}

// Activate, quit-for-update and the no-effect codes are decided by dwData alone. The rest must
// carry exactly two INT32 values, which are copied out of lpData.
LRESULT CMainDlg::OnCopyData(const COPYDATASTRUCT* data) {
  switch (data->dwData) {
    case COPYDATA_ACTIVATE:
      Activate();
      return TRUE;
    case COPYDATA_QUIT_FOR_UPDATE: {
      DWORD one = 1;
      // The update flag is stored before quitting.
      SHSetValueW(HKEY_CURRENT_USER, kCommonKey, kValueUpdate, REG_DWORD, &one, sizeof(one));
      Quit();
    }
    case COPYDATA_NO_EFFECT_11:
    case COPYDATA_NO_EFFECT_12:
    case COPYDATA_NO_EFFECT_13:
    case COPYDATA_NO_EFFECT_14:
    case COPYDATA_NO_EFFECT_17:
      return TRUE;
    default:
      break;
  }
  // The two-integer requests; their results are FALSE whatever they do.
  if (data->cbData != 2 * sizeof(INT32) || !data->lpData) return FALSE;
  INT32 values[2] = {};
  memcpy(values, data->lpData, sizeof(values));
  // COPYDATA_SHOW with {1, 1} shows the window and pins it topmost, {1, 2} shows it and unpins it,
  // and any other pair does nothing.
  if (data->dwData == COPYDATA_SHOW && values[0] == 1) {
    if (values[1] == 1 || values[1] == 2) {
      ShowWindow(SW_SHOWNORMAL);
      SetWindowPos(values[1] == 1 ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    }
  } else if (data->dwData == COPYDATA_BOSS_KEY) {
    RegisterBossKey(values[0], values[1]);
  }
  return FALSE;
}

// Topmost then not-topmost lifts the window above the others without leaving it pinned. It stays
// topmost only when the bring-to-front value exists and is nonzero.
void CMainDlg::Activate() {
  ShowWindow(SW_SHOWNORMAL);
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  const auto bringToFront = tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, kValueBringToFront);
  if (bringToFront && *bringToFront) SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}
