#pragma once

// The update dialog's private messages. Each carries in wParam a report of the dialog's worker
// session (worker_session.h), which the dialog honours only when its own session handed it out.

#include <windows.h>

enum UpdateMessage : UINT {
  // The version file's download ended (report: success 1 downloaded, 0 failed).
  WM_UPDATE_VERSION_FILE = WM_USER + 0x4B0,
  // The installer download's state (report: kind, percent, success).
  WM_UPDATE_INSTALLER_STATE = WM_USER + 0x514,
};

static_assert(WM_UPDATE_VERSION_FILE == 0x8B0 && WM_UPDATE_INSTALLER_STATE == 0x914);

// Kinds of the installer-state report.
enum InstallerStateKind : int {
  kInstallerStarted = 0,
  kInstallerProgress = 1,
  kInstallerFinished = 2,
};
