#pragma once

// The main window's life on the main thread: creation, first sizing and showing, and the message
// loop. Main thread only.

namespace WTL {
class CMessageLoop;
}
class CMainDlg;

// The main thread's message loop while RunMainDialog runs, else null.
extern WTL::CMessageLoop* mainLoop;
// The main window object while its window exists, else null.
extern CMainDlg* mainDlg;

// Creates, sizes and shows the main window and runs the message loop; the loop's exit code, or 0
// when the window cannot be created.
int RunMainDialog(int nCmdShow);
