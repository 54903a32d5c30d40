#pragma once

// Start-up of the main program: everything that runs on the main thread before and around the
// main window's message loop. Main thread only.

#include <windows.h>

namespace WTL {
class CMessageLoop;
}
class CMainDlg;

// The main window is not shown at start (auto_run switch, or an update hand-over flag).
extern int startHidden;
// The program was started with firstrun: no tray icon, ends after the first page load or 20 s.
extern int firstRun;
// The main thread's message loop while RunMainDialog runs, else null.
extern WTL::CMessageLoop* mainLoop;
// The main window object while its window exists, else null.
extern CMainDlg* mainDlg;

// Creates, sizes and shows the main window and runs the message loop; the loop's exit code, or 0
// when the window cannot be created.
int RunMainDialog(int nCmdShow);
// Loads the crash reporter from the bin folder when it is present and trusted.
void InitSpillnote();
// The work of the regall switch: the media file associations.
void RegisterFileAssociations();
// Creates the per-user folders and the product's registry key.
void CreateAppFolders();
