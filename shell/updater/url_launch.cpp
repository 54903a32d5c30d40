#include "shell/updater/url_launch.h"

#include <wininet.h>
#include <shlwapi.h>

#include <utility>

#include <atlstr.h>

#include "core/folders/system_helpers.h"

namespace {

// The room the URL splitter gets, terminator included: a longer host or path is not usable.
constexpr DWORD kUrlHostRoom = 512;
constexpr DWORD kUrlPathRoom = 32;

// SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_SEPVDM.
constexpr ULONG kElevatedStartMask = 0x40 | 0x1000;

int OpenUrl(const wchar_t* address) {
  if (IsDefaultBrowserIe() || IsDefaultBrowserModernApp()) {
    // Such a browser opens in front only when the desktop has the foreground.
    if (HWND desktop = FindWindowW(L"Progman", L"Program manager")) SetForegroundWindow(desktop);
  }
  CString url = address;
  if (url.Find(L':') < 0) url.Insert(url.Left(1) == L"\"" ? 1 : 0, L"http://");
  if (IsVistaOrLater() && GetIntegrityFlag() && IsHighIntegrity()) {
    if (OpenWithShell(url) > 32) return 1;
    return SUCCEEDED(ShellExecuteViaDesktop(url)) ? 1 : 0;
  }
  if (FAILED(ShellExecuteViaDesktop(url))) ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOW);
  return 1;
}

}  // namespace

bool ReportsVistaOrLater() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  return GetVersionExW(&info) && info.dwMajorVersion > 5;
}

bool IsValidUrl(const wchar_t* text) {
  if (!text) return false;
  CString url = text;
  if (url.Find(L':') < 0) url.Insert(0, L"http://");
  wchar_t host[kUrlHostRoom] = {};
  wchar_t path[kUrlPathRoom] = {};
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = kUrlHostRoom;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = kUrlPathRoom;
  if (!InternetCrackUrlW(url, 0, 0, &parts)) return false;
  return url.Find(L' ', 1) < 0 && url.Find(L'.') >= 0;
}

int OpenUrlInBrowser(const wchar_t* address) {
  if (!address) return 0;
  try {
    return OpenUrl(address);
  } catch (...) {
    return 0;
  }
}

BOOL RunProgramElevated(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder,
                        tav::unique_handle* process, ShellExecuteExFn launch) {
  if (process) process->reset();
  if (!file || !*file) return FALSE;
  const bool folderExists = folder && *folder && PathIsDirectoryW(folder);
  if (ReportsVistaOrLater()) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = kElevatedStartMask;
    info.lpVerb = L"runas";
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = folderExists ? folder : nullptr;
    info.nShow = SW_SHOWNORMAL;
    // A refused elevation (ERROR_CANCELLED) ends here as a failure.
    const BOOL started = launch && launch(&info);
    tav::unique_handle startedProcess(info.hProcess);
    if (started && process) *process = std::move(startedProcess);
    return started;
  }
  CString doubled = parameters ? parameters : L"";
  doubled.Replace(L"\\", L"\\\\");
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", file, doubled, folderExists ? folder : nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}
