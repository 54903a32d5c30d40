#pragma once

// Windows that other programs and modules find by name, and the numbers they send them: the main
// window's class, its WM_COPYDATA codes and private messages, the messages to the popup window,
// and the browser-process window's class and registered message. The main program, the launcher,
// the web host and the setup helper include this one header, so a number is written once.

#include <windows.h>

#include <cstddef>

// Window class of the main window; other processes find it by this name.
inline constexpr wchar_t kMainWindowClass[] = L"VeskVideoMainDlg";

// The registered window class of the browser-process window (the main program's channel owner).
inline constexpr wchar_t kBrowserProcessWndClass[] =
    L"Ludvane_MainProcess_Window_F0FC7FBC-62F5-4b0d-BE58-6430D5A021A6";
// The registered message by which an outside program hands over a command line.
inline constexpr wchar_t kExecCommandLineMessage[] = L"Ludvane_RegMsg_ExecCommandLine";

// WM_COPYDATA codes (COPYDATASTRUCT::dwData) the main window answers.
enum MainCopyDataCode : ULONG_PTR {
  COPYDATA_SHOW = 1,                // {1, show code}; no sender in the system
  COPYDATA_BOSS_KEY = 2,            // {a, b}: boss-key registration request
  COPYDATA_NO_EFFECT_11 = 11,       // codes 11-14 and 17: answered TRUE, nothing done
  COPYDATA_NO_EFFECT_12 = 12,
  COPYDATA_NO_EFFECT_13 = 13,
  COPYDATA_NO_EFFECT_14 = 14,
  COPYDATA_NO_EFFECT_17 = 17,
  COPYDATA_ACTIVATE = 2069,         // a second start; data: its local file, not read
  COPYDATA_QUIT_FOR_UPDATE = 2075,  // the update switch of a new start
};

// Private messages of the main window. Pointers in wParam are valid only within the main program.
enum MainWindowMessage : UINT {
  WM_MAIN_NEW_WINDOW_URL = 2068,       // browser-process window: wParam the address to open
  WM_MAIN_VIEW_LOAD_STATE = 3025,      // browser-process window: wParam view id, lParam kViewLoad*
  WM_MAIN_TAB_TITLE = 4122,            // browser-process window: wParam the web tab's new title
  WM_MAIN_TRAY_NOTIFY = 4127,          // the tray icon: lParam the mouse message
  WM_MAIN_EXIT = 4128,                 // quit for real
  WM_MAIN_RECORD_PLAY_HISTORY = 4132,  // browser-process window: wParam a PlayHistoryRecord*
  WM_MAIN_PLAY_VIDEO = 4150,           // browser-process window: wParam the video request text
  WM_MAIN_RUN_VIDEO_EDITOR = 4159,     // browser-process window: wParam the video text
  WM_MAIN_UPDATE_VIDEO_INFO = 4160,    // browser-process window: wParam the video information
  WM_MAIN_SET_AUTO_PLAY_NEXT = 4161,   // browser-process window: wParam 1 or 0
  WM_VIEW_PROCESS_CRASH = 5024,        // the launcher: wParam the crashed process id, or -1
  WM_MAIN_WEBVIEW_LOAD_END = 5025,     // a page finished loading
  WM_MAIN_HELPER_CLOSE = 5026,         // the setup helper: wParam its process id, lParam 0
  WM_MAIN_WEBVIEW_CREATED = 5027,
  WM_MAIN_WEBVIEW_LOADING = 5028,
  WM_MAIN_OPEN_LINK = 5029,            // browser-process window: wParam the address
};

// lParam of WM_MAIN_VIEW_LOAD_STATE.
inline constexpr LPARAM kViewLoadFailed = 102;
inline constexpr LPARAM kViewLoadComplete = 103;

// Messages of the popup window that the browser-process window sends.
enum PopupWindowMessage : UINT {
  WM_POPUP_SHOW_CLIENT_INFO = 2079,  // wParam a ClientInfoRecord*
  WM_POPUP_CLOSE = 2082,             // wParam 0
};

namespace tav::shared_windows {

// TRUE when no number appears twice in values.
template <typename T, std::size_t N>
constexpr bool AllDistinct(const T (&values)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (values[i] == values[j]) return false;
  return true;
}

inline constexpr ULONG_PTR kCopyDataCodes[] = {
    COPYDATA_SHOW,         COPYDATA_BOSS_KEY,     COPYDATA_NO_EFFECT_11, COPYDATA_NO_EFFECT_12,
    COPYDATA_NO_EFFECT_13, COPYDATA_NO_EFFECT_14, COPYDATA_NO_EFFECT_17, COPYDATA_ACTIVATE,
    COPYDATA_QUIT_FOR_UPDATE};
static_assert(AllDistinct(kCopyDataCodes), "a WM_COPYDATA code is used twice");

inline constexpr UINT kMainWindowMessages[] = {
    WM_MAIN_NEW_WINDOW_URL,     WM_MAIN_VIEW_LOAD_STATE,  WM_MAIN_TAB_TITLE,        WM_MAIN_TRAY_NOTIFY,
    WM_MAIN_EXIT,               WM_MAIN_RECORD_PLAY_HISTORY, WM_MAIN_PLAY_VIDEO,    WM_MAIN_RUN_VIDEO_EDITOR,
    WM_MAIN_UPDATE_VIDEO_INFO,  WM_MAIN_SET_AUTO_PLAY_NEXT, WM_VIEW_PROCESS_CRASH,  WM_MAIN_WEBVIEW_LOAD_END,
    WM_MAIN_HELPER_CLOSE,       WM_MAIN_WEBVIEW_CREATED,  WM_MAIN_WEBVIEW_LOADING,  WM_MAIN_OPEN_LINK};
static_assert(AllDistinct(kMainWindowMessages), "a main-window message number is used twice");
static_assert(kMainWindowMessages[0] > WM_USER, "the main window's private messages lie above WM_USER");

inline constexpr UINT kPopupWindowMessages[] = {WM_POPUP_SHOW_CLIENT_INFO, WM_POPUP_CLOSE};
static_assert(AllDistinct(kPopupWindowMessages), "a popup-window message number is used twice");

}  // namespace tav::shared_windows
