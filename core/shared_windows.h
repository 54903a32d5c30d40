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
// The page process's window class: the owner of its channel (a message-only window).
inline constexpr wchar_t kRenderProcessWndClass[] = L"Ludvane_ChromeProcessWnd";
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
  WM_MAIN_NO_EFFECT_2070 = 2070,       // 2070, 2071, 2073: no sender; result 0
  WM_MAIN_NO_EFFECT_2071 = 2071,
  WM_MAIN_CLEAR_SEARCH = 2072,         // no sender: empty the search box
  WM_MAIN_NO_EFFECT_2073 = 2073,
  WM_MAIN_INSTALL_2074 = 2074,         // no sender: the software manager installs by id
  WM_MAIN_OPEN_UPDATE = 2076,          // no sender: the update dialog
  WM_MAIN_INSTALL_2077 = 2077,         // no sender: the software manager installs by id
  WM_MAIN_SET_SEARCH_TEXT = 2078,      // search drop-downs: wParam the suggestion's text
  WM_MAIN_POPUP_SHOWN = 2083,          // the popup window
  WM_MAIN_WRITE_POPUP_RECORD = 2084,   // no sender
  WM_MAIN_POPUP_BUTTON = 2085,         // the popup window
  WM_MAIN_EDITOR_WND_CLOSED = 2125,    // the editor's install window: wParam that window's object
  WM_MAIN_TRAY_4123 = 4123,            // the tray menu; result 0
  WM_MAIN_SHOW_SETTINGS = 4125,        // drop-down and tray menus
  WM_MAIN_SEARCH = 4126,               // search drop-downs: wParam the text to search
  WM_MAIN_NO_EFFECT_4129 = 4129,       // 4129-4133 but 4132: no sender; result 0
  WM_MAIN_NO_EFFECT_4130 = 4130,
  WM_MAIN_NO_EFFECT_4131 = 4131,
  WM_MAIN_NO_EFFECT_4133 = 4133,
  WM_MAIN_SHOW_FEEDBACK = 4135,        // drop-down and tray menus
  WM_MAIN_QUEUE_POPUP = 4136,          // own timers: wParam a popup request
  WM_MAIN_OPEN_RECOMMENDATION = 4137,  // no sender
  WM_MAIN_PLAY_TAB_LOADING = 4138,     // no sender
  WM_MAIN_SET_WEB_MODE = 4140,         // web-address bar: wParam the web mode
  WM_MAIN_TOGGLE_MAXIMIZE = 4145,      // no sender
  WM_MAIN_PLAY_TITLE = 4147,           // no sender: wParam the player tab's caption
  WM_MAIN_NO_EFFECT_4149 = 4149,
  WM_MAIN_NO_EFFECT_4156 = 4156,
  WM_MAIN_INSTALL_4158 = 4158,         // no sender: the software manager installs by id
};
// 4139, 4142-4144, 4148, 4151, 4152, 4157: no sender; result 0.
inline constexpr UINT kMainWindowNoEffectMessages[] = {4139, 4142, 4143, 4144, 4148, 4151, 4152, 4157};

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
    WM_MAIN_HELPER_CLOSE,       WM_MAIN_WEBVIEW_CREATED,  WM_MAIN_WEBVIEW_LOADING,  WM_MAIN_OPEN_LINK,
    WM_MAIN_NO_EFFECT_2070,     WM_MAIN_NO_EFFECT_2071,   WM_MAIN_CLEAR_SEARCH,     WM_MAIN_NO_EFFECT_2073,
    WM_MAIN_INSTALL_2074,       WM_MAIN_OPEN_UPDATE,      WM_MAIN_INSTALL_2077,     WM_MAIN_SET_SEARCH_TEXT,
    WM_MAIN_POPUP_SHOWN,        WM_MAIN_WRITE_POPUP_RECORD, WM_MAIN_POPUP_BUTTON,   WM_MAIN_EDITOR_WND_CLOSED,
    WM_MAIN_TRAY_4123,          WM_MAIN_SHOW_SETTINGS,    WM_MAIN_SEARCH,           WM_MAIN_NO_EFFECT_4129,
    WM_MAIN_NO_EFFECT_4130,     WM_MAIN_NO_EFFECT_4131,   WM_MAIN_NO_EFFECT_4133,   WM_MAIN_SHOW_FEEDBACK,
    WM_MAIN_QUEUE_POPUP,        WM_MAIN_OPEN_RECOMMENDATION, WM_MAIN_PLAY_TAB_LOADING, WM_MAIN_SET_WEB_MODE,
    WM_MAIN_TOGGLE_MAXIMIZE,    WM_MAIN_PLAY_TITLE,       WM_MAIN_NO_EFFECT_4149,   WM_MAIN_NO_EFFECT_4156,
    WM_MAIN_INSTALL_4158,       4139, 4142, 4143, 4144, 4148, 4151, 4152, 4157};

// Messages whose wParam carries a pointer into the main program: honoured only when sent from the
// main program's own thread (never posted, never sent from another thread or process).
inline constexpr UINT kMainWindowPointerMessages[] = {
    WM_MAIN_PLAY_VIDEO, WM_MAIN_SEARCH,    WM_MAIN_SET_SEARCH_TEXT, WM_MAIN_OPEN_LINK,        WM_MAIN_NEW_WINDOW_URL,
    WM_MAIN_TAB_TITLE,  WM_MAIN_PLAY_TITLE, WM_MAIN_RUN_VIDEO_EDITOR, WM_MAIN_QUEUE_POPUP, WM_MAIN_EDITOR_WND_CLOSED,
    WM_MAIN_RECORD_PLAY_HISTORY, WM_MAIN_UPDATE_VIDEO_INFO};
static_assert(AllDistinct(kMainWindowMessages), "a main-window message number is used twice");
static_assert(kMainWindowMessages[0] > WM_USER, "the main window's private messages lie above WM_USER");

inline constexpr UINT kPopupWindowMessages[] = {WM_POPUP_SHOW_CLIENT_INFO, WM_POPUP_CLOSE};
static_assert(AllDistinct(kPopupWindowMessages), "a popup-window message number is used twice");

}  // namespace tav::shared_windows
