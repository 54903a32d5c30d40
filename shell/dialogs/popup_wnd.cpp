#include "shell/dialogs/popup_wnd.h"

#include <algorithm>

#include "core/hosts/child_process_host.h"
#include "core/shared_windows.h"
#include "shell/dialogs/menu_items.h"
#include "shell/skin/dpi.h"

namespace {

// Above this many dots per inch (125 %) the record's sizes are scaled.
constexpr int kUnscaledMaxDpi = 120;
// Style bits the window adds to itself at creation; the engine gives them no meaning.
constexpr LONG kCreateStyleBits = 0xC000;

// The record SendClientInfo is handing to a popup on this thread (null: none).
thread_local const ClientInfoRecord* g_handedRecord = nullptr;

}  // namespace

SIZE PopupContentSize(int width, int height, int logPixelsX, const std::function<int(int)>& scale) {
  if (logPixelsX > kUnscaledMaxDpi && scale) return {scale(width), scale(height)};
  return {width, height};
}

POINT PlacePopup(const RECT& desktop, const RECT& taskbar, SIZE size, int left, int up) {
  const LONG desktopWidth = desktop.right - desktop.left;
  const LONG desktopHeight = desktop.bottom - desktop.top;
  POINT corner = {desktopWidth - size.cx, desktopHeight - size.cy};
  if (taskbar.top > 0) {
    corner.y -= taskbar.bottom - taskbar.top;
  } else if (taskbar.left > 0) {
    corner.x -= taskbar.right - taskbar.left;
  }
  corner.x -= left;
  corner.y -= up;
  return corner;
}

UINT PopupTimerPeriod(int seconds) {
  const long long period = static_cast<long long>(seconds) * 1000;
  return static_cast<UINT>(std::clamp<long long>(period, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
}

CPopupWnd::CPopupWnd() = default;

CPopupWnd::~CPopupWnd() {
  m_connections.UnadviseAll();
  m_skin.Release();
}

LRESULT CPopupWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  SetWindowLongW(GWL_STYLE, GetWindowLongW(GWL_STYLE) | kCreateStyleBits);
  if (SetUpSkinnedWindow(L"DPopupWnd.xml", m_hWnd, kSkinoraAttachWindow, m_skin)) {
    ISkinoraElement* root = m_skin.m_root;
    m_titleBar = FindSkinElement<ISkinoraPanel>(root, IDC_POPUP_TITLE_BAR, IID_ISkinoraPanel);
    m_closeButton = FindSkinElement<ISkinoraButton>(root, IDC_POPUP_CLOSE, IID_ISkinoraButton);
    m_content = FindSkinElement<ISkinoraPanel>(root, IDC_POPUP_CONTENT, IID_ISkinoraPanel);
    m_title = FindSkinElement<ISkinoraLabel>(root, IDC_POPUP_TITLE, IID_ISkinoraLabel);
    m_titlePane = FindSkinElement<ISkinoraHostPane>(root, IDC_POPUP_TITLE_PANE, IID_ISkinoraHostPane);
    m_actionButton = FindSkinElement<ISkinoraButton>(root, IDC_POPUP_ACTION, IID_ISkinoraButton);
    IDispatch* sink = static_cast<ATL::IDispEventSimpleImpl<1, CPopupWnd, &DIID_ISkinora_events>*>(this);
    if (m_closeButton) m_connections.Advise(m_closeButton, sink);
    if (m_actionButton) m_connections.Advise(m_actionButton, sink);
  }
  DisableProcessWindowsGhosting();
  return 1;
}

LRESULT CPopupWnd::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  HideAndCloseView();
  return 0;
}

LRESULT CPopupWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (wParam == kTimerPopupClose) {
    KillTimer(kTimerPopupClose);
    HideAndCloseView();
  }
  return 0;
}

LRESULT CPopupWnd::OnShowClientInfo(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Only the record handed over on this thread is read: a posted copy or one from elsewhere may
  // point anywhere.
  const auto* record = reinterpret_cast<const ClientInfoRecord*>(wParam);
  if (!record || record != g_handedRecord || InSendMessage()) return 0;
  return ShowClientInfo(*record);
}

LONG __stdcall CPopupWnd::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case IDC_POPUP_CLOSE:
      HideAndCloseView();
      break;
    case IDC_POPUP_ACTION:
      if (m_owner) ::PostMessageW(m_owner, WM_MAIN_POPUP_BUTTON, 0, 0);
      break;
    default:
      break;
  }
  return 0;
}

void CPopupWnd::HideAndCloseView() {
  ShowWindow(SW_HIDE);
  if (m_host) m_host->ViewClose();
  m_host = nullptr;
}

LRESULT CPopupWnd::ShowClientInfo(const ClientInfoRecord& record) {
  if (m_title) m_title->SetText(record.m_title);
  const bool pane = record.m_titleMode != 0;
  if (m_title) m_title->ModifyStyle(pane ? 0 : kSkinoraStyleVisible, pane ? kSkinoraStyleVisible : 0);
  if (m_titlePane) m_titlePane->ModifyStyle(pane ? kSkinoraStyleVisible : 0, pane ? 0 : kSkinoraStyleVisible);

  int logPixelsX = 96;
  if (HDC screen = ::GetDC(nullptr)) {
    logPixelsX = GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
  }
  SIZE size = PopupContentSize(record.m_width, record.m_height, logPixelsX, [](int value) {
    ScaleByDpi(value);
    return value;
  });
  // A popup without its skin has no title bar: its height is the content's.
  RECT titleRect = {};
  if (m_titleBar && SUCCEEDED(m_titleBar->GetRect(&titleRect))) size.cy += titleRect.bottom - titleRect.top;

  RECT desktop = {};
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  // No taskbar window: an empty rectangle, which places the popup in the corner.
  RECT taskbar = {};
  if (HWND tray = ::FindWindowW(L"Shell_TrayWnd", nullptr)) ::GetWindowRect(tray, &taskbar);
  const POINT corner = PlacePopup(desktop, taskbar, size, record.m_left, record.m_up);
  MoveWindow(corner.x, corner.y, size.cx, size.cy, TRUE);

  if (m_host && m_content) {
    RECT content = {};
    m_content->GetRect(&content);
    m_host->ViewChangeSize(content.left, content.top, content.right, content.bottom);
    m_host->ViewShow(TRUE);
  }

  if (m_title) {
    CComPtr<ISkinoraTextStyle> style = GetTextStyle(m_skin.m_theme, L"popup_title_10");
    m_title->SetTextStyle(style);
    m_title->Redraw(1);
  }
  if (m_titleBar && m_skin.m_theme) {
    CComPtr<ISkinoraColor> colour;
    m_skin.m_theme->GetThemeResource(IID_ISkinoraColor, kSkinoraResourceColor, L"popup_title",
                                     reinterpret_cast<void**>(&colour));
    if (colour) colour->SetColor(static_cast<DWORD>(record.m_titleColour) | 0xFF000000, 1);
    m_titleBar->SetBackgroundColor(colour);
    m_titleBar->Redraw(1);
  }

  ShowWindow(SW_SHOWNOACTIVATE);
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetTimer(kTimerPopupClose, PopupTimerPeriod(record.m_closeSeconds));
  if (m_owner) ::PostMessageW(m_owner, WM_MAIN_POPUP_SHOWN, 0, 0);
  return 0;
}

LRESULT SendClientInfo(HWND popup, const ClientInfoRecord& record) {
  const ClientInfoRecord* previous = g_handedRecord;
  g_handedRecord = &record;
  const LRESULT result = ::SendMessageW(popup, WM_POPUP_SHOW_CLIENT_INFO, reinterpret_cast<WPARAM>(&record), 0);
  g_handedRecord = previous;
  return result;
}
