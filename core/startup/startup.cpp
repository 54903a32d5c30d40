#include "core/startup/startup.h"

#include <shlwapi.h>

#include <maker/maker_api.h>

#include <atlstr.h>

#include "core/base/proc_address.h"
#include "core/base/registry_values.h"
#include "core/app_state/app_state.h"
#include "core/base/scoped_handles.h"
#include "core/cmdline/cmd_line_parser.h"
#include "core/folders/folders.h"
#include "core/product_names.h"
#include "core/shared_windows.h"
#include "core/trust/base_dll.h"

int startHidden = 0;
int firstRun = 0;

namespace {

// Calls a no-argument export of a DLL that stays loaded for the process's life; the result is
// of no interest.
template <typename Fn>
void CallExport(HMODULE module, const char* name) {
  if (!module) return;
  if (auto function = tav::GetProcAddressAs<Fn>(module, name)) function();
}

}  // namespace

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

OneShot FindOneShotSwitch(const CCmdLineParser& parser) {
  if (parser.HasSwitch(kSwitchUninstall)) return OneShot::kUninstall;
  if (parser.HasSwitch(kSwitchRegBrowserVer)) return OneShot::kRegBrowserVer;
  if (parser.HasSwitch(kSwitchRegAll)) return OneShot::kRegAll;
  return OneShot::kNone;
}

BOOL HandOverUpdate() {
  HWND running = FindWindowW(kMainWindowClass, nullptr);
  if (!running) return FALSE;
  COPYDATASTRUCT data = {};
  data.dwData = COPYDATA_QUIT_FOR_UPDATE;
  SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  return TRUE;
}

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

void ReadAutoUpdateFlag() {
  // Honoured whatever type wrote it: only its four bytes count.
  if (tav::ReadRegFourBytes(HKEY_CURRENT_USER, kCommonKey, kValueAutoUpdate) == 1u) {
    SHDeleteValueW(HKEY_CURRENT_USER, kCommonKey, kValueAutoUpdate);
    startHidden = 1;
  }
}

void ReadInstallAppName() {
  if (const auto name = tav::ReadRegString(HKEY_CURRENT_USER, kCommonKey, kValueInstallAppName, 259)) {
    CAppState::Instance()->m_installFlag = name->find(kSoftwareManagerMarker) != std::wstring::npos ? 1 : 0;
  }
}

void EnterThemesFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH - 2);
  PathRemoveFileSpecW(path);
  PathRemoveFileSpecW(path);
  CString themes(path);
  themes += L"\\themes";
  SetCurrentDirectoryW(themes);
}
