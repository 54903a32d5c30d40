#include "setup/helper/close_instances.h"

#include <tlhelp32.h>

#include <cwchar>

#include "core/base/scoped_handles.h"
#include "core/folders/folders.h"
#include "core/folders/system_helpers.h"
#include "core/product_names.h"
#include "core/shared_windows.h"

namespace {

// The main window checks that the sender is the helper of its own folder and quits; it must not
// keep the installer waiting.
constexpr UINT kCloseRequestTimeoutMs = 3000;
// A shell that is busy but not yet counted as hung must not hold the helper for a minute.
constexpr UINT kTrayMessageTimeoutMs = 200;

// The product's processes, in the order they are ended.
constexpr const wchar_t* kProductProcesses[] = {kMainProgramFileName, kLauncherFileName, kCrashUploaderFileName};

CString OwnPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? CString(path) : CString();
}

}  // namespace

CString NormalizedParentFolder(const CString& path) {
  CString folder;
  GetParentFolder(path, folder);
  CollapseDoubleBackslashes(folder);
  return folder;
}

CString GetProgramFolder() { return NormalizedParentFolder(OwnPath()); }

void CloseRunningInstances() {
  if (HWND mainWindow = FindWindowW(kMainWindowClass, nullptr)) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(mainWindow, WM_MAIN_HELPER_CLOSE, GetCurrentProcessId(), 0, SMTO_ABORTIFHUNG,
                        kCloseRequestTimeoutMs, &result);
  }
  for (const wchar_t* name : kProductProcesses) KillProcessesInDirectory(name, true);
  RefreshTrayArea();
}

void KillProcessesInDirectory(const wchar_t* imageName, bool onlyOwnFolder) {
  tav::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  const CString programFolder = GetProgramFolder();
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, imageName) != 0) continue;
    if (onlyOwnFolder) {
      const CString folder = NormalizedParentFolder(GetProcessImagePath(entry.th32ProcessID));
      if (programFolder.IsEmpty() || folder.CompareNoCase(programFolder) != 0) continue;
    }
    tav::unique_handle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
    if (process) TerminateProcess(process.get(), 0);
  }
}

void RefreshTrayArea() { RefreshTrayToolbar(FindWindowW(L"Shell_TrayWnd", nullptr)); }

void RefreshTrayToolbar(HWND root) {
  if (root == nullptr) return;
  HWND notify = FindWindowExW(root, nullptr, L"TrayNotifyWnd", nullptr);
  if (notify == nullptr) return;
  HWND pager = FindWindowExW(notify, nullptr, L"SysPager", nullptr);
  HWND toolbar = FindWindowExW(pager ? pager : notify, nullptr, L"ToolbarWindow32", nullptr);
  if (toolbar == nullptr) return;
  RECT rect = {};
  if (!GetWindowRect(toolbar, &rect)) return;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  for (int x = 1; x < width; ++x) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(toolbar, WM_MOUSEMOVE, 0, MAKELPARAM(x, height / 2), SMTO_ABORTIFHUNG,
                             kTrayMessageTimeoutMs, &result)) {
      return;
    }
  }
}
