// The main program's entry and its start-up sequence.
#include "core/startup/startup.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlwapi.h>

#include <atlapp.h>
#include <atlstr.h>

#include "core/app_state/app_state.h"
#include "core/cmdline/cmd_line_parser.h"
#include "core/folders/folders.h"
#include <skinora/skinora.h>

#include "core/product_names.h"
#include "shell/main/main_messages.h"
#include "shell/skin/dpi.h"

WTL::CAppModule _Module;

namespace {

// The switches that end the program at once, in the order they are tested.
enum class OneShot { kNone, kUninstall, kRegBrowserVer, kRegAll };

OneShot FindOneShotSwitch(const CCmdLineParser& parser) {
  if (parser.HasSwitch(kSwitchUninstall)) return OneShot::kUninstall;
  if (parser.HasSwitch(kSwitchRegBrowserVer)) return OneShot::kRegBrowserVer;
  if (parser.HasSwitch(kSwitchRegAll)) return OneShot::kRegAll;
  return OneShot::kNone;
}

// Asks a running main window to quit for an update; FALSE when none runs.
BOOL HandOverUpdate() {
  HWND running = FindWindowW(kMainWindowClass, nullptr);
  if (!running) return FALSE;
  COPYDATASTRUCT data = {};
  data.dwData = COPYDATA_QUIT_FOR_UPDATE;
  SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  return TRUE;
}

// Hands this start's local file to the running instance, which comes to the front.
void HandOverToRunningInstance(const CCmdLineParser& parser) {
  HWND running = FindWindowW(kMainWindowClass, nullptr);
  if (!running) return;
  CString url = parser.GetLocalVideoUrl();
  COPYDATASTRUCT data = {};
  data.dwData = COPYDATA_ACTIVATE;
  data.cbData = static_cast<DWORD>(url.GetLength() * sizeof(wchar_t));
  data.lpData = data.cbData ? const_cast<wchar_t*>(url.GetString()) : nullptr;
  SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

// An update hand-over asked for a hidden start; the request is used once.
void ReadAutoUpdateFlag() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (SHGetValueW(HKEY_CURRENT_USER, kCommonKey, kValueAutoUpdate, nullptr, &value, &size) == ERROR_SUCCESS &&
      value == 1) {
    SHDeleteValueW(HKEY_CURRENT_USER, kCommonKey, kValueAutoUpdate);
    startHidden = 1;
  }
}

// Marks an installation through the maker's software manager.
void ReadInstallAppName() {
  // One character more than the 520 bytes asked for, so a value stored without its terminator
  // still ends inside the buffer.
  wchar_t text[261] = {};
  DWORD size = 520;
  DWORD type = REG_SZ;
  if (SHGetValueW(HKEY_CURRENT_USER, kCommonKey, kValueInstallAppName, &type, text, &size) == ERROR_SUCCESS) {
    CAppState::Instance()->m_installFlag = std::wcsstr(text, kSoftwareManagerMarker) ? 1 : 0;
  }
}

// The install root's themes folder becomes the current directory; a failure is ignored.
void EnterThemesFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH - 2);
  PathRemoveFileSpecW(path);
  PathRemoveFileSpecW(path);
  CString themes(path);
  themes += L"\\themes";
  SetCurrentDirectoryW(themes);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int nCmdShow) {
  CoInitialize(nullptr);
  DefWindowProcW(nullptr, 0, 0, 0);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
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
