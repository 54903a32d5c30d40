#include "shell/main/run_main_dialog.h"

#include <atlapp.h>

#include "core/app_state/app_state.h"
#include "core/startup/startup.h"
#include "shell/main/main_dlg.h"
#include "shell/skin/dpi.h"

extern WTL::CAppModule _Module;

WTL::CMessageLoop* mainLoop = nullptr;
CMainDlg* mainDlg = nullptr;

namespace {

// Style and extended style the main window is created with (its window traits).
constexpr DWORD kMainWindowStyle = 0x860A0000;
constexpr DWORD kMainWindowExStyle = 0x40100;

}  // namespace

int RunMainDialog(int nCmdShow) {
  WTL::CMessageLoop loop;
  mainLoop = &loop;
  _Module.AddMessageLoop(&loop);

  int result = 0;
  {
    CMainDlg dialog;
    if (!dialog.Create(nullptr, ATL::CWindow::rcDefault, nullptr, kMainWindowStyle, kMainWindowExStyle)) {
      _Module.RemoveMessageLoop();
      mainLoop = nullptr;
      return 0;
    }
    mainDlg = &dialog;

    RECT desktop = {};
    GetWindowRect(GetDesktopWindow(), &desktop);
    const int width = ScaleByDpiCached(1020);
    const int height = ScaleByDpiCached(680);
    if (desktop.right - desktop.left < width || desktop.bottom - desktop.top < height) {
      dialog.MoveWindow(0, 0, width, height, TRUE);
    }
    SetWindowLongW(dialog, GWL_STYLE, GetWindowLongW(dialog, GWL_STYLE) | WS_THICKFRAME);

    if (startHidden == 0 && CAppState::Instance()->m_installFlag == 0 && firstRun == 0) {
      dialog.ShowWindow(nCmdShow);
      // Painted now, ahead of the rest of the start.
      dialog.UpdateWindow();
    }
    dialog.PostMessage(kCompleteStartMessage);

    result = loop.Run();

    _Module.RemoveMessageLoop();
    mainDlg = nullptr;
  }
  mainLoop = nullptr;
  return result;
}
