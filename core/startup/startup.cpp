#include "core/startup/startup.h"

#include <shlwapi.h>

#include <maker/maker_api.h>

#include <atlapp.h>
#include <atlstr.h>

#include "core/app_state/app_state.h"
#include "core/base/scoped_handles.h"
#include "core/folders/folders.h"
#include "core/product_names.h"
#include "core/trust/base_dll.h"
#include "shell/main/main_dlg.h"
#include "shell/skin/dpi.h"

extern WTL::CAppModule _Module;

int startHidden = 0;
int firstRun = 0;
WTL::CMessageLoop* mainLoop = nullptr;
CMainDlg* mainDlg = nullptr;

namespace {

// Style and extended style the main window is created with (its window traits).
constexpr DWORD kMainWindowStyle = 0x860A0000;
constexpr DWORD kMainWindowExStyle = 0x40100;

// Calls a no-argument export of a DLL that stays loaded for the process's life; the result is
// of no interest.
template <typename Fn>
void CallExport(HMODULE module, const char* name) {
  if (!module) return;
  if (auto function = reinterpret_cast<Fn>(GetProcAddress(module, name))) function();
}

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
    }

    result = loop.Run();

    _Module.RemoveMessageLoop();
    mainDlg = nullptr;
  }
  mainLoop = nullptr;
  return result;
}

void InitSpillnote() {
  CString path = GetBinDir() + L"\\" + kSpillnoteDllName;
  if (!PathFileExistsW(path) || !IsBaseDllAvailable()) return;
  int signerType = 0;
  const bool trusted = QuerySelfProtection() || (VerifyFileByBaseDll(path, &signerType) && signerType != 3);
  if (!trusted) return;
  CallExport<SpillnoteInitializeFn>(LoadLibraryW(path), kSpillnoteInitializeExport);
}

void RegisterFileAssociations() {
  CString path = GetBinDir() + L"\\" + kMediorbDllName;
  if (!PathFileExistsW(path)) return;
  CallExport<MediorbAssocMediaFilesFn>(LoadLibraryW(path), kMediorbAssocMediaFilesExport);
}

void CreateAppFolders() {
  CString base = GetAppDataDir();
  CString product;
  product.Format(L"%s\\%s", base.GetString(), kProductFolder);
  CreateDirectoryW(product, nullptr);
  CreateDirectoryW(product + L"\\" + kCacheFolder, nullptr);
  CreateDirectoryW(product + L"\\" + kDumpFolder, nullptr);

  tav::unique_hkey software;
  if (RegOpenKeyW(HKEY_CURRENT_USER, L"Software", software.put()) != ERROR_SUCCESS) return;
  tav::unique_hkey productKey;
  RegCreateKeyW(software.get(), kProductKeyName, productKey.put());
}
