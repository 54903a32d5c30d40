// The main program's entry: the start-up sequence, then the main window's message loop.
#include <windows.h>
#include <objbase.h>

#include <atlapp.h>
#include <atlstr.h>

#include <skinora/skinora.h>

#include "core/cmdline/cmd_line_parser.h"
#include "core/folders/folders.h"
#include "core/product_names.h"
#include "core/startup/startup.h"
#include "shell/main/run_main_dialog.h"
#include "shell/skin/dpi.h"

WTL::CAppModule _Module;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int nCmdShow) {
  CoInitialize(nullptr);
  DefWindowProcW(nullptr, 0, 0, 0);
  _Module.Init(nullptr, instance);
  startHidden = 0;

  InitSpillnote();

  CCmdLineParser& parser = GetCmdLine();
  if (parser.Parse(__argc, __wargv) >= 1) {
    switch (FindOneShotSwitch(parser)) {
      case OneShot::kUninstall:
        Sleep(1000);
        return 0;
      case OneShot::kRegBrowserVer:
        SetBrowserEmulation();
        return 0;
      case OneShot::kRegAll:
        RegisterFileAssociations();
        _Module.Term();
        CoUninitialize();
        return 0;
      case OneShot::kNone:
        break;
    }
    if (parser.HasSwitch(kSwitchAutoRun)) startHidden = 1;
    if (parser.HasSwitch(kSwitchUpdate) && HandOverUpdate()) return 0;
    if (parser.HasSwitch(kSwitchFirstRun)) firstRun = 1;
  }

  // Owned until the process ends: it marks a running instance.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstanceMutex);
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    HandOverToRunningInstance(parser);
    return 0;
  }

  ReadAutoUpdateFlag();
  ReadInstallAppName();

  CString engine = GetBinDir() + L"\\" + kSkinoraDllName;
  if (!LoadLibraryW(engine)) return 0;

  EnableDpiAwareness(1);
  EnterThemesFolder();
  CreateAppFolders();

  int result = RunMainDialog(nCmdShow);

  _Module.Term();
  CoUninitialize();
  return result;
}
