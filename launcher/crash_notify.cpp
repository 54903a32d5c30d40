#include "launcher/crash_notify.h"

#include <psapi.h>
#include <winternl.h>

#include <cwchar>

#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "core/product_names.h"
#include "core/shared_windows.h"

namespace {

constexpr DWORD kImagePathChars = 260;

}  // namespace

WPARAM ChooseCrashedProcessId(DWORD ownId, DWORD parentId, bool pathRead, const wchar_t* parentPath) {
  if (!pathRead || parentPath == nullptr) return static_cast<WPARAM>(-1);
  const size_t nameLength = std::wcslen(kLauncherFileName);
  const size_t length = std::wcslen(parentPath);
  if (length <= nameLength) return static_cast<WPARAM>(-1);
  const bool parentIsLauncher = ::_wcsicmp(parentPath + length - nameLength, kLauncherFileName) == 0;
  return parentIsLauncher ? parentId : ownId;
}

DWORD GetParentProcessId(DWORD pid) {
  using QueryFn = LONG(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  const auto query = tav::GetLoadedProcAddressAs<QueryFn>(L"ntdll", "NtQueryInformationProcess");
  if (query == nullptr) return static_cast<DWORD>(-1);
  tav::unique_handle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process) return static_cast<DWORD>(-1);
  PROCESS_BASIC_INFORMATION info = {};
  if (query(process.get(), ProcessBasicInformation, &info, sizeof(info), nullptr) != 0) return static_cast<DWORD>(-1);
  return static_cast<DWORD>(info.InheritedFromUniqueProcessId);
}

int GetProcessImagePath(DWORD pid, wchar_t* buffer, DWORD* size) {
  using QueryImageFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
  static const QueryImageFn queryImage =
      tav::GetLoadedProcAddressAs<QueryImageFn>(L"Kernel32.dll", "QueryFullProcessImageNameW");
  if (queryImage != nullptr) {
    tav::unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return 0;
    queryImage(process.get(), 0, buffer, size);
    return 1;
  }
  tav::unique_handle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return 0;
  ::GetModuleFileNameExW(process.get(), nullptr, buffer, *size);
  return 1;
}

int __cdecl OnCrashNotifyMainWindow() {
  HWND mainWindow = ::FindWindowW(kMainWindowClass, nullptr);
  if (mainWindow == nullptr) return 0;
  const DWORD ownId = ::GetCurrentProcessId();
  const DWORD parentId = GetParentProcessId(ownId);
  wchar_t path[kImagePathChars] = {};
  DWORD size = kImagePathChars;
  const bool read = GetProcessImagePath(parentId, path, &size) == 1;
  // A query that filled the whole buffer left no terminator.
  path[kImagePathChars - 1] = 0;
  return ::PostMessageW(mainWindow, WM_VIEW_PROCESS_CRASH, ChooseCrashedProcessId(ownId, parentId, read, path), 0);
}
