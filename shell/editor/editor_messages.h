#pragma once

// The video-editor install window's private messages. WM_EDITOR_SETUP_PROGRESS carries in wParam a
// report of the window's worker session (shell/updater/worker_session.h), honoured only when that
// session handed it out.

#include <windows.h>

enum EditorSetupMessage : UINT {
  // The setup thread's progress (report: kind, value, success).
  WM_EDITOR_SETUP_PROGRESS = WM_USER + 0x44C,
  // From the main window: stop the installation and close.
  WM_EDITOR_WND_CLOSE = WM_USER + 0x44E,
};

static_assert(WM_EDITOR_SETUP_PROGRESS == 0x84C && WM_EDITOR_WND_CLOSE == 0x84E);

// Kinds of the progress report.
enum EditorSetupKind : int {
  kSetupStarted = 0,           // the setup thread started
  kSetupDownloadProgress = 1,  // value: percent downloaded
  kSetupDownloaded = 2,        // success: the setup was downloaded
  kSetupInstalling = 3,        // value: the installation counter
  kSetupFinished = 4,          // success: installed
};
