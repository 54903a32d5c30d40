#pragma once

// The main window's class name and the messages other windows and processes send it. The numbers
// are shared with the page processes, the launcher and the setup helper.

#include <windows.h>

// Window class of the main window; other processes find it by this name.
inline constexpr wchar_t kMainWindowClass[] = L"VeskVideoMainDlg";

// WM_COPYDATA codes (COPYDATASTRUCT::dwData) the main window answers.
enum MainCopyDataCode : ULONG_PTR {
  COPYDATA_SHOW = 1,                 // {1, show code}; no sender in the system
  COPYDATA_BOSS_KEY = 2,             // {a, b}: boss-key registration request
  COPYDATA_ACTIVATE = 2069,          // a second start; data: its local file, not read
  COPYDATA_QUIT_FOR_UPDATE = 2075,   // the update switch of a new start
};

// Private messages of the main window.
enum MainWindowMessage : UINT {
  WM_MAIN_TRAY_NOTIFY = 4127,
  WM_MAIN_EXIT = 4128,
  WM_VIEW_PROCESS_CRASH = 5024,
  WM_MAIN_WEBVIEW_LOAD_END = 5025,
  WM_MAIN_HELPER_CLOSE = 5026,
  WM_MAIN_WEBVIEW_CREATED = 5027,
  WM_MAIN_WEBVIEW_LOADING = 5028,
};
