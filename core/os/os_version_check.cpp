/*
 * Finds the Windows version the system really runs by taking the highest of GetVersionExW,
 * RtlGetVersion and the product version of ntoskrnl.exe, and tells whether the process token is
 * elevated. The singleton's constructor runs Compute once, filling m_version and m_state.
 * GetVersionInfo then copies that record through CopyVersionInfo, and IsProcessElevated relies on
 * GetVersionInfo. ReadFileVersion maps the kernel file as data, so its version resource is read
 * without the file being run.
 */
#include "core/os/os_version_check.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"

namespace {

// Folds a version into one comparable number, major x 10 + minor: 6.3 gives 63 and 10.0 gives 100.
int VersionNumber(DWORD major, DWORD minor) { return static_cast<int>(major * 10 + minor); }

bool IsWow64() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto isWow64Process =
      tav::GetLoadedProcAddressAs<IsWow64ProcessFn>(L"kernel32", "IsWow64Process");
  BOOL wow64 = FALSE;
  // A missing IsWow64Process or a failed call counts as not WoW64.
  if (!isWow64Process || !isWow64Process(GetCurrentProcess(), &wow64)) return false;
  return wow64 != FALSE;
}

// The root VS_FIXEDFILEINFO of a file's version resource, read without running the file.
bool ReadFileVersion(const wchar_t* path, VS_FIXEDFILEINFO* fixed) {
  tav::unique_hmodule module(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return false;
  // Only the version resource with ID 1 is read.
  HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_VERSION);
  if (!resource) return false;
  const DWORD size = SizeofResource(module.get(), resource);
  HGLOBAL loaded = LoadResource(module.get(), resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data || size == 0) return false;
  // VerQueryValueW may write into the block, which a mapped resource does not allow.
  std::vector<BYTE> copy(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
  void* value = nullptr;
  UINT valueSize = 0;
  // The query "\\" names the root VS_FIXEDFILEINFO; a value shorter than that structure is
  // refused.
  if (!VerQueryValueW(copy.data(), L"\\", &value, &valueSize) || !value || valueSize < sizeof(VS_FIXEDFILEINFO))
    return false;
  std::memcpy(fixed, value, sizeof(VS_FIXEDFILEINFO));
  return true;
}

}  // namespace

// m_state stays -1 until Compute returns.
COSVersionCheck::COSVersionCheck() { m_state = Compute(&m_version); }

int COSVersionCheck::Compute(OSVERSIONINFOEXW* record) {
  std::memset(record, 0, sizeof(*record));
  record->dwOSVersionInfoSize = sizeof(*record);
  GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(record));

  const bool wow64 = IsWow64();
  // Windows XP x64 answers truthfully, and its kernel file would mislead.
  if (record->dwMajorVersion == 5 && wow64) return 0;

  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // RtlGetVersion's record replaces the whole record only when the call returns 0 and its version
  // is higher: 6.2 (62) from GetVersionExW against 10.0 (100) takes the second.
  if (auto rtlGetVersion =
          tav::GetLoadedProcAddressAs<RtlGetVersionFn>(L"ntdll", "RtlGetVersion")) {
    OSVERSIONINFOEXW second = {};
    second.dwOSVersionInfoSize = sizeof(second);
    if (rtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&second)) == 0 &&
        VersionNumber(second.dwMajorVersion, second.dwMinorVersion) >
            VersionNumber(record->dwMajorVersion, record->dwMinorVersion)) {
      *record = second;
    }
  }

  wchar_t windows[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  // A length of MAX_PATH or more means the directory did not fit; state 0 keeps the API's answer.
  if (length == 0 || length >= MAX_PATH) return 0;
  // A backslash is inserted only when the directory lacks one, so "C:\Windows" becomes
  // "C:\Windows\System32\ntoskrnl.exe".
  wchar_t path[MAX_PATH * 2] = {};
  // A 32-bit process on 64-bit Windows would otherwise be redirected to the 32-bit system folder.
  _snwprintf(path, MAX_PATH * 2 - 1, L"%ls%ls%ls", windows, windows[length - 1] == L'\\' ? L"" : L"\\",
             wow64 ? L"SysNative\\ntoskrnl.exe" : L"System32\\ntoskrnl.exe");
  VS_FIXEDFILEINFO kernel = {};
  if (!ReadFileVersion(path, &kernel)) return 0;
  // State 1 only when the kernel file's version was higher than both API answers.
  return TakeKernelVersion(record, kernel) ? 1 : 0;
}

bool COSVersionCheck::TakeKernelVersion(OSVERSIONINFOEXW* record, const VS_FIXEDFILEINFO& kernel) {
  // The high word of dwProductVersionMS is the major and the low word the minor; the build is the
  // high word of dwProductVersionLS. For 10.0.19045 the MS value is 0x000A0000.
  const DWORD major = HIWORD(kernel.dwProductVersionMS);
  const DWORD minor = LOWORD(kernel.dwProductVersionMS);
  // An equal version counts as not higher, so 6.2 against 6.2 keeps the API's build.
  if (VersionNumber(major, minor) <= VersionNumber(record->dwMajorVersion, record->dwMinorVersion)) return false;
  record->dwMajorVersion = major;
  record->dwMinorVersion = minor;
  record->dwBuildNumber = HIWORD(kernel.dwProductVersionLS);
  return true;
}

BOOL COSVersionCheck::GetVersionInfo(OSVERSIONINFOW* info) { return Instance().CopyVersionInfo(info); }

BOOL COSVersionCheck::CopyVersionInfo(OSVERSIONINFOW* info) const {
  // The record must hold at least its 4-byte size field.
  if (!info || info->dwOSVersionInfoSize < sizeof(info->dwOSVersionInfoSize)) return FALSE;
  const DWORD callerSize = info->dwOSVersionInfoSize;
  OSVERSIONINFOEXW fresh;
  const OSVERSIONINFOEXW* source = &m_version;
  // While m_state is still -1, a record is computed afresh on the stack instead of reading
  // m_version.
  if (m_state == -1) {
    Compute(&fresh);
    source = &fresh;
  }
  // Copies min(caller size, sizeof(OSVERSIONINFOEXW)) bytes: a size of 12 gets the size field,
  // major and minor only.
  const size_t count = callerSize < sizeof(*source) ? callerSize : sizeof(*source);
  std::memcpy(info, source, count);
  // The caller's record keeps saying how large it really is.
  info->dwOSVersionInfoSize = callerSize;
  return TRUE;
}

BOOL IsProcessElevated(DWORD* elevated) {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // A failed GetVersionInfo takes this path as well, like any major version of 5 or lower.
  if (!COSVersionCheck::GetVersionInfo(&version) || version.dwMajorVersion <= 5) {
    // Before Vista there is no split token: every process has the rights its user has.
    *elevated = 1;
    return TRUE;
  }
  tav::unique_handle token;
  // The token handle closes through unique_handle on every return.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return FALSE;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size)) return FALSE;
  *elevated = elevation.TokenIsElevated != 0 ? 1 : 0;
  return TRUE;
}
