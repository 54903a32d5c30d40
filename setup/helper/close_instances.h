#pragma once

// Closing the product's running instances before the installer replaces their files: the main
// window is asked to quit, the product's programs in the helper's own folder are ended, and the
// icons they left in the notification area are dropped. Main thread only.

#include <windows.h>

#include <atlstr.h>

// The helper's own folder, normalised: forward slashes as backslashes, no doubled backslashes.
CString GetProgramFolder();

// path's folder (without its last element), normalised as GetProgramFolder's.
CString NormalizedParentFolder(const CString& path);

// Asks the running main window to quit (3 s at most, not at all when it hangs), ends the product's
// programs of the program folder, refreshes the notification area.
void CloseRunningInstances();

// Ends (exit code 0) every process whose image name is imageName in any letter case; with
// onlyOwnFolder, only those whose image lies in the program folder itself, whatever the spelling
// of its path (the same folder, not a name equal but for letter case). Failures are skipped.
void KillProcessesInDirectory(const wchar_t* imageName, bool onlyOwnFolder);

// Passes the mouse over the toolbar of the notification area under the shell's tray window, so
// that icons of ended processes disappear.
void RefreshTrayArea();

// The "Shell_TrayWnd" of the desktop shell's own process; null without a shell window or when
// that process has none. Another program's window of that class is never taken.
HWND FindShellTrayWindow();

// How far apart the mouse moves fall across the toolbar: narrower than any icon.
inline constexpr int kTraySweepStride = 8;
// How long the whole pass over the toolbar may take, however wide it is and however slowly it answers.
inline constexpr DWORD kTraySweepBudgetMs = 3000;

// The same below root (a "Shell_TrayWnd"): its "TrayNotifyWnd", that one's "SysPager" when present,
// and the "ToolbarWindow32" under that, every kTraySweepStride pixels from the first. The pass
// ends after kTraySweepBudgetMs; a toolbar that does not answer a message gets no more.
void RefreshTrayToolbar(HWND root);
