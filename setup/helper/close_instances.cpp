#include "setup/helper/close_instances.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>

#include "core/base/scoped_handles.h"
#include "core/folders/folders.h"
#include "core/product_names.h"
#include "core/shared_windows.h"

namespace {

// The main window checks that the sender is the helper of its own folder and quits; it must not
// keep the installer waiting.
constexpr UINT kCloseRequestTimeoutMs = 3000;
// A shell that is busy but not yet counted as hung must not hold the helper for a minute.
constexpr UINT kTrayMessageTimeoutMs = 200;
constexpr wchar_t kTrayWindowClass[] = L"Shell_TrayWnd";

// The product's processes, in the order they are ended.
constexpr const wchar_t* kProductProcesses[] = {kMainProgramFileName, kLauncherFileName, kCrashUploaderFileName};

CString OwnPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? CString(path) : CString();
}

// The full Win32 path of process's image; empty when it cannot be read.
CString ProcessImagePath(HANDLE process) {
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  return QueryFullProcessImageNameW(process, 0, path, &size) ? CString(path) : CString();
}

// A folder as its volume knows it: equal for two spellings of one folder, different for two
// folders whose names differ only in letter case.
struct FolderIdentity {
  DWORD volumeSerial = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const FolderIdentity& other) const {
    return volumeSerial == other.volumeSerial && indexHigh == other.indexHigh && indexLow == other.indexLow;
  }
  bool operator!=(const FolderIdentity& other) const { return !(*this == other); }
};

// The identity of the existing folder at path; false when it cannot be opened or is not a folder.
bool GetFolderIdentity(const CString& folder, FolderIdentity* identity) {
  if (folder.IsEmpty()) return false;
  tav::unique_hfile handle(CreateFileW(folder, FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!handle || !GetFileInformationByHandle(handle.get(), &information) ||
      !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  identity->volumeSerial = information.dwVolumeSerialNumber;
  identity->indexHigh = information.nFileIndexHigh;
  identity->indexLow = information.nFileIndexLow;
  return true;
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
  FolderIdentity programFolder;
  if (onlyOwnFolder && !GetFolderIdentity(GetProgramFolder(), &programFolder)) return;
  // The image is read through the handle that ends the process, so that a process id reused in
  // between cannot pass the check for one process and have another ended.
  const DWORD access = PROCESS_TERMINATE | (onlyOwnFolder ? PROCESS_QUERY_LIMITED_INFORMATION : 0);
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, imageName) != 0) continue;
    tav::unique_handle process(OpenProcess(access, FALSE, entry.th32ProcessID));
    if (!process) continue;
    if (onlyOwnFolder) {
      FolderIdentity folder;
      if (!GetFolderIdentity(NormalizedParentFolder(ProcessImagePath(process.get())), &folder) ||
          folder != programFolder) {
        continue;
      }
    }
    TerminateProcess(process.get(), 0);
  }
}

void RefreshTrayArea() { RefreshTrayToolbar(FindShellTrayWindow()); }

HWND FindShellTrayWindow() {
  HWND shell = GetShellWindow();
  DWORD shellProcess = 0;
  if (shell == nullptr || GetWindowThreadProcessId(shell, &shellProcess) == 0) return nullptr;
  for (HWND tray = FindWindowExW(nullptr, nullptr, kTrayWindowClass, nullptr); tray != nullptr;
       tray = FindWindowExW(nullptr, tray, kTrayWindowClass, nullptr)) {
    DWORD trayProcess = 0;
    if (GetWindowThreadProcessId(tray, &trayProcess) != 0 && trayProcess == shellProcess) return tray;
  }
  return nullptr;
}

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
  const ULONGLONG deadline = GetTickCount64() + kTraySweepBudgetMs;
  for (int x = 1; x < width; x += kTraySweepStride) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return;
    const UINT timeout = static_cast<UINT>(std::min<ULONGLONG>(kTrayMessageTimeoutMs, deadline - now));
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(toolbar, WM_MOUSEMOVE, 0, MAKELPARAM(x, height / 2), SMTO_ABORTIFHUNG, timeout, &result)) {
      return;
    }
  }
}
