#include "core/folders/folders.h"

#include <shlobj.h>
#include <shlwapi.h>

namespace {

CString ModuleFolderParent() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  PathRemoveFileSpecW(path);
  PathRemoveFileSpecW(path);
  return path;
}

}  // namespace

CString GetInstallRoot() { return ModuleFolderParent(); }

CString GetBinDir() { return GetInstallRoot() + L"\\bin"; }

CString GetThemesDir() { return GetInstallRoot() + L"\\themes"; }

CString GetAppDataDir() {
  using SHGetFolderPathWFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  wchar_t path[MAX_PATH] = {};
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  if (!shell) return CString();
  auto getFolderPath = reinterpret_cast<SHGetFolderPathWFn>(GetProcAddress(shell, "SHGetFolderPathW"));
  if (getFolderPath) getFolderPath(nullptr, CSIDL_APPDATA, nullptr, 0, path);
  FreeLibrary(shell);
  return path;
}

BOOL Is64BitWindows() {
  static const BOOL answer = [] {
    using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
    SYSTEM_INFO info = {};
    auto getNative = reinterpret_cast<GetNativeSystemInfoFn>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo"));
    if (getNative) getNative(&info);
    else GetSystemInfo(&info);
    return static_cast<BOOL>(info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                             info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64);
  }();
  return answer;
}

void SetBrowserEmulation() {
  const wchar_t* key =
      Is64BitWindows()
          ? L"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION"
          : L"SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
  DWORD mode = 0;
  SHSetValueW(HKEY_LOCAL_MACHINE, key, L"Reelcast.exe", REG_DWORD, &mode, sizeof(mode));
}
