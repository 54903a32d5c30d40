// Before any header that brings windows.h: the statistics headers reach winsock2.h.
#include <winsock2.h>

#include "shell/dialogs/tray_wnd.h"

#include "core/folders/system_helpers.h"
#include "core/folders/versions.h"
#include "core/net/stat_reporter.h"
#include "core/os/os_version_check.h"
#include "core/shared_windows.h"
#include "shell/dialogs/menu_items.h"

namespace {

// The order of these ids is the index order of kIcons and m_items, so index 0 is always the toggle
// item, the one whose icons and text follow the main window.
constexpr int kItemIds[] = {IDC_TRAY_TOGGLE_MAIN, IDC_TRAY_FEEDBACK, IDC_TRAY_UPDATE, IDC_TRAY_SETTINGS, IDC_TRAY_EXIT};
constexpr wchar_t kNormalStyle[] = L"gray_33_9";
constexpr wchar_t kHoverStyle[] = L"white_9";
constexpr wchar_t kHideMainText[] = L"隐藏Tavimeroka";
constexpr wchar_t kShowMainText[] = L"打开Tavimeroka";

// Icons of the items, not hovered and hovered; item 1448 has the second pair while the main
// window is hidden.
struct ItemIcons {
  const wchar_t* normal;
  const wchar_t* hover;
};
constexpr ItemIcons kIcons[] = {
    {L"IDI_TRAY_HIDE_ICON_NORMAL", L"IDI_TRAY_HIDE_ICON_HOVER"},
    {L"IDI_TRAY_FEEDBACK_ICON_NORMAL", L"IDI_TRAY_FEEDBACK_ICON_HOVER"},
    {L"IDI_TRAY_UPDATE_ICON_NORMAL", L"IDI_TRAY_UPDATE_ICON_HOVER"},
    {L"IDI_TRAY_SETTING_ICON_NORMAL", L"IDI_TRAY_SETTING_ICON_HOVER"},
    {L"IDI_TRAY_EXIT_ICON_NORMAL", L"IDI_TRAY_EXIT_ICON_HOVER"},
};
constexpr ItemIcons kShowMainIcons = {L"IDI_TRAY_SHOW_ICON_NORMAL", L"IDI_TRAY_SHOW_ICON_HOVER"};

// Passing through HWND_TOPMOST and then HWND_NOTOPMOST leaves the window first in the non-topmost
// band, above windows that were in front of it, without making it stay topmost; extraFlags can
// show it in the second call.
void RaiseThroughTopmost(HWND window, UINT extraFlags) {
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | extraFlags);
}

}  // namespace

CTrayWnd::CTrayWnd() = default;

CTrayWnd::~CTrayWnd() {
  // The event connections are dropped before the skin objects they point into are released.
  m_connections.UnadviseAll();
  m_skin.Release();
}

LRESULT CTrayWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // An item the skin does not have stays null and is not advised, so ItemIndexOf never matches it.
  if (SetUpSkinnedWindow(L"TrayWnd.xml", m_hWnd, kSkinoraAttachWindow, m_skin)) {
    IDispatch* sink = static_cast<ATL::IDispEventSimpleImpl<1, CTrayWnd, &DIID_ISkinora_events>*>(this);
    for (size_t i = 0; i < std::size(kItemIds); ++i) {
      m_items[i] = FindSkinElement<ISkinoraPanel>(m_skin.m_root, kItemIds[i], IID_ISkinoraPanel);
      if (m_items[i]) m_connections.Advise(m_items[i], sink);
    }
  }
  // The statistics run whatever became of the skin.
  SetTimer(kTimerTrayFirstRun, kTrayFirstRunPeriodMs);
  // This timer keeps firing every day because OnTimer never kills it, while the first-run timer
  // kills itself on its first tick.
  SetTimer(kTimerTrayDailyRun, kTrayDailyRunPeriodMs);
  return 1;
}

LRESULT CTrayWnd::OnActivate(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Losing activation hides the menu at once, and the hide timer is stopped because it has nothing
  // left to do.
  if (LOWORD(wParam) == WA_INACTIVE) {
    if (IsWindow()) ShowWindow(SW_HIDE);
    KillTimer(kTimerTrayHide);
  }
  return 0;
}

// Closing the menu window hides it and posts the same exit message to the owner as the exit item
// does.
LRESULT CTrayWnd::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  ShowWindow(SW_HIDE);
  PostToOwner(m_hWnd, WM_MAIN_EXIT);
  return 0;
}

LRESULT CTrayWnd::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL&) {
  OnShow(wParam != FALSE);
  return 0;
}

// The hide timer polls every 266 ms: the menu stays while it is the foreground window, and hides
// itself and stops the timer once another window is in front.
LRESULT CTrayWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
  switch (wParam) {
    case kTimerTrayHide:
      if (GetForegroundWindow() != m_hWnd && IsWindow()) {
        ShowWindow(SW_HIDE);
        KillTimer(kTimerTrayHide);
      }
      break;
    case kTimerTrayFirstRun:
      KillTimer(kTimerTrayFirstRun);
      SendRunLine();
      break;
    case kTimerTrayDailyRun:
      SendRunLine();
      break;
    default:
      break;
  }
  return 0;
}

void CTrayWnd::ShowAt(POINT point) {
  RECT rect = {};
  GetWindowRect(&rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // The menu is placed up and to the left of the point: a 150x200 menu at point (1000,800) gets
  // its top-left at (850,600). ShowWindow then sends WM_SHOWWINDOW, and OnShow raises and
  // activates the menu.
  SetWindowPos(nullptr, point.x - width, point.y - height, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(SW_SHOW);
  SetTimer(kTimerTrayHide, kTrayHidePeriodMs);
}

void CTrayWnd::OnShow(bool shown) {
  if (shown) RaiseThroughTopmost(m_hWnd, SWP_SHOWWINDOW);
  HWND mainWindow = GetWindow(GW_OWNER);
  CComPtr<ISkinoraLabel> text = FindSkinElement<ISkinoraLabel>(m_skin.m_root, IDC_TRAY_TOGGLE_MAIN_TEXT, IID_ISkinoraLabel);
  if (mainWindow && text) {
    // The owner's visibility is read on every show and hide and stored. ToggleMainWindow and the
    // item-0 icons use this stored value, so they match the text the user saw, not the live state.
    m_mainWindowVisible = ::IsWindowVisible(mainWindow);
    text->SetText(m_mainWindowVisible ? kHideMainText : kShowMainText);
    // This resets item 0 to its unhovered look with the icon pair that now fits the stored
    // visibility.
    ApplyLook(0, false);
    text->Redraw(1);
  }
  // Hiding must not pull the menu to the front again (the hide timer hides it because another
  // window is in front).
  if (!shown) return;
  BringWindowToTop();
  ::SetForegroundWindow(m_hWnd);
  // The menu ends as topmost here, unlike the raise at the start of this method, which leaves it
  // non-topmost.
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CTrayWnd::ToggleMainWindow() {
  HideWindow(m_hWnd);
  HWND mainWindow = GetWindow(GW_OWNER);
  if (!mainWindow) return;
  if (m_mainWindowVisible) {
    ::ShowWindow(mainWindow, SW_HIDE);
    // The extra hide handler runs only when the main window is hidden, never when it is shown.
    if (m_hideWithMain) m_hideWithMain();
  } else {
    ::ShowWindow(mainWindow, SW_SHOWNORMAL);
    RaiseThroughTopmost(mainWindow, SWP_SHOWWINDOW);
  }
}

LONG __stdcall CTrayWnd::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  // Only WM_COMMAND with notification code 0 is handled. Every item except the toggle hides the
  // menu and then hands the action to the owner by a posted message or the update handler.
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case IDC_TRAY_TOGGLE_MAIN:
      ToggleMainWindow();
      break;
    case IDC_TRAY_FEEDBACK:
      HideWindow(m_hWnd);
      PostToOwner(m_hWnd, WM_MAIN_SHOW_FEEDBACK);
      break;
    case IDC_TRAY_UPDATE:
      HideWindow(m_hWnd);
      if (m_showUpdateDialog) m_showUpdateDialog();
      break;
    case IDC_TRAY_SETTINGS:
      HideWindow(m_hWnd);
      PostToOwner(m_hWnd, WM_MAIN_SHOW_SETTINGS);
      break;
    case IDC_TRAY_EXIT:
      HideWindow(m_hWnd);
      PostToOwner(m_hWnd, WM_MAIN_EXIT);
      break;
    default:
      break;
  }
  return 0;
}

int CTrayWnd::ItemIndexOf(IDispatch* source) const {
  if (!source) return -1;
  for (size_t i = 0; i < std::size(m_items); ++i)
    if (m_items[i] && m_items[i].IsEqualObject(source)) return static_cast<int>(i);
  return -1;
}

void CTrayWnd::ApplyLook(int index, bool hovered) {
  // For example, ApplyLook(0, true) while the main window is hidden picks IDI_TRAY_SHOW_ICON_HOVER
  // with the hover style; any other index uses its own kIcons pair.
  const ItemIcons& icons = index == 0 && !m_mainWindowVisible ? kShowMainIcons : kIcons[index];
  ApplyItemLook(m_items[index], m_skin.m_theme, m_skin.m_imageList, hovered ? icons.hover : icons.normal,
                hovered ? kHoverStyle : kNormalStyle);
}

LONG __stdcall CTrayWnd::OnItemStateChange(UINT gained, UINT lost, IDispatch* source) {
  const int index = ItemIndexOf(source);
  if (index < 0) return 0;
  // If one event both gains and loses pointer-over, the unhovered look wins because it is applied
  // second.
  if (gained & kSkinoraStatePointerOver) ApplyLook(index, true);
  if (lost & kSkinoraStatePointerOver) ApplyLook(index, false);
  return 0;
}

// A 64-bit build can only run on 64-bit Windows; a 32-bit build asks IsWow64.
bool RunsOn64BitWindows() { return sizeof(void*) == 8 || IsWow64(); }

CString GetOsVersionString(bool runsOn64Bit) {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!COSVersionCheck::GetVersionInfo(&version)) return L"fail";
  CString text;
  // Example: a 32-bit system at 6.1 build 7601 with suite mask 256, product type 1 and service
  // pack 1 gives "32.6.1.7601.256.1.1".
  text.Format(L"%d.%d.%d.%d.%d.%d.%d", runsOn64Bit ? 64 : 32, static_cast<int>(version.dwMajorVersion),
              static_cast<int>(version.dwMinorVersion), static_cast<int>(version.dwBuildNumber),
              static_cast<int>(version.wSuiteMask), static_cast<int>(version.wProductType),
              static_cast<int>(version.wServicePackMajor));
  return text;
}

void SendRunLine() {
  const bool wide = RunsOn64BitWindows();
  const CString version = GetExeVersionString();
  const CString os = GetOsVersionString(wide);
  // x64 comes from the same flag that leads the os text. rs is the primary screen's size in
  // pixels, for example 1920x1080.
  SendStatLine(L"s=run&v=%s&x64=%d&rs=%dx%d&os=%s", static_cast<const wchar_t*>(version), wide ? 1 : 0,
               GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), static_cast<const wchar_t*>(os));
}
