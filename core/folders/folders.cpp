/*
 * Derives the program's folders from the running executable's path and the shell's roaming
 * application-data folder, and answers a few system questions start-up needs. The install root is
 * the parent of the executable's folder, and the bin and themes folders hang off it. GetAppTempDir
 * and Is64BitWindows compute their values once per process and reuse them, while the other folder
 * functions look theirs up on every call. SetBrowserEmulation uses Is64BitWindows to pick the
 * registry path it writes.
 */
#include "core/folders/folders.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "core/product_names.h"

namespace {

// Removes two elements: "C:\P\app\x.exe" becomes "C:\P\app" and then "C:\P"; when
// GetModuleFileNameW fails the zeroed buffer yields an empty string.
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

// SHGetFolderPathW is looked up at run time; a missing DLL gives an empty result, and a missing
// export or failed call leaves the zeroed buffer, also empty.
CString GetAppDataDir() {
  using SHGetFolderPathWFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  tav::unique_hmodule shell(LoadLibraryW(L"shell32.dll"));
  if (!shell) return CString();
  auto getFolderPath = tav::GetProcAddressAs<SHGetFolderPathWFn>(shell.get(), "SHGetFolderPathW");
  wchar_t path[MAX_PATH] = {};
  if (getFolderPath) getFolderPath(nullptr, CSIDL_APPDATA, nullptr, 0, path);
  return path;
}

CString GetAppDataProductDir() {
  CString dir = GetAppDataDir() + L"\\" + kProductFolder;
  // Only the last level is created; a failure is ignored and the path is returned regardless.
  if (!PathIsDirectoryW(dir)) CreateDirectoryW(dir, nullptr);
  return dir;
}

CString GetAppTempDir() {
  // The base is read once through SHGetSpecialFolderPathW and kept for the process's life; only
  // kTempFolder is appended on each call.
  static const CString base = [] {
    wchar_t path[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE);
    PathAppendW(path, kTempFolderBase);
    return CString(path);
  }();
  return base + kTempFolder;
}

CString GetCmdLineIniPath() { return GetAppTempDir() + kCmdLineIniFile; }

void CollapseDoubleBackslashes(CString& path) {
  // One pass that keeps a separator only after a non-separator has the same result as replacing
  // doubled backslashes until none is left.
  CString collapsed;
  collapsed.Preallocate(path.GetLength());
  for (int i = 0; i < path.GetLength(); ++i) {
    // Forward slashes become backslashes before the run check, so mixed runs collapse too:
    // "C:/a//b" gives "C:\a\b", and a leading "\\server" becomes "\server".
    const wchar_t ch = path[i] == L'/' ? L'\\' : path[i];
    if (ch == L'\\' && !collapsed.IsEmpty() && collapsed[collapsed.GetLength() - 1] == L'\\') continue;
    collapsed.AppendChar(ch);
  }
  path = collapsed;
}

BOOL GetParentFolder(const CString& path, CString& out) {
  wchar_t folder[MAX_PATH] = {};
  // lstrcpynW copies at most 259 characters plus a terminator, so a longer path is cut before its
  // last element is removed.
  lstrcpynW(folder, path, MAX_PATH);
  PathRemoveFileSpecW(folder);
  out = folder;
  return TRUE;
}

BOOL Is64BitWindows() {
  // Computed once. GetNativeSystemInfo is used when kernel32 exports it, since GetSystemInfo in a
  // 32-bit process on 64-bit Windows reports the emulated x86 processor.
  static const BOOL answer = [] {
    using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
    SYSTEM_INFO info = {};
    auto getNative = tav::GetLoadedProcAddressAs<GetNativeSystemInfoFn>(L"kernel32.dll", "GetNativeSystemInfo");
    if (getNative)
      getNative(&info);
    else
      GetSystemInfo(&info);
    return static_cast<BOOL>(info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                             info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64);
  }();
  return answer;
}

void SetBrowserEmulation() {
  // On 64-bit Windows the Wow6432Node path is named explicitly; the value written is 0 and the
  // write's result is ignored.
  const wchar_t* key =
      Is64BitWindows()
          ? L"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION"
          : L"SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
  DWORD mode = 0;
  SHSetValueW(HKEY_LOCAL_MACHINE, key, L"Reelcast.exe", REG_DWORD, &mode, sizeof(mode));
}
