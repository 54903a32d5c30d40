#include "setup/helper/launch_main_program.h"

#include <sddl.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <iterator>
#include <memory>

#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "core/folders/system_helpers.h"
#include "core/product_names.h"
#include "setup/helper/system_library.h"

namespace {

constexpr size_t kCommandLineChars = 1040;
constexpr wchar_t kMediumIntegritySid[] = L"S-1-16-8192";
constexpr wchar_t kShellImageName[] = L"explorer.exe";

using CreateProcessWithTokenWFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR,
                                                      LPSTARTUPINFOW, LPPROCESS_INFORMATION);

struct LocalFreeTraits {
  static PSID Invalid() { return nullptr; }
  static void Close(PSID sid) { LocalFree(sid); }
};
struct SidTraits {
  static PSID Invalid() { return nullptr; }
  static void Close(PSID sid) { FreeSid(sid); }
};

STARTUPINFOW ShowNormalStartupInfo() {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  return startup;
}

// The token of the desktop shell as IsShellAdmin reads it.
tav::unique_handle OpenShellToken() {
  tav::unique_handle token;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put())) return token;
  if (GetLastError() != ERROR_NO_TOKEN) return {};
  HWND shell = FindWindowW(L"Progman", nullptr);
  if (shell == nullptr) return {};
  DWORD pid = 0;
  GetWindowThreadProcessId(shell, &pid);
  tav::unique_handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process || !OpenProcessToken(process.get(), TOKEN_QUERY, token.put())) return {};
  return token;
}

// The first "explorer.exe" (exactly so written) running in session; 0 when none.
DWORD FindExplorerInSession(DWORD session) {
  tav::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    DWORD processSession = 0;
    if (wcscmp(entry.szExeFile, kShellImageName) == 0 && ProcessIdToSessionId(entry.th32ProcessID, &processSession) &&
        processSession == session) {
      return entry.th32ProcessID;
    }
  }
  return 0;
}

// A primary token duplicated from the active console session's shell; empty when there is none.
tav::unique_handle GetShellUserToken() {
  const DWORD session = WTSGetActiveConsoleSessionId();
  if (session == 0xFFFFFFFF) return {};
  const DWORD explorer = FindExplorerInSession(session);
  if (explorer == 0) return {};
  tav::unique_handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, explorer));
  tav::unique_handle token;
  if (!process ||
      !OpenProcessToken(process.get(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, token.put())) {
    return {};
  }
  tav::unique_handle primary;
  if (!DuplicateTokenEx(token.get(), TOKEN_ALL_ACCESS, nullptr, SecurityIdentification, TokenPrimary,
                        primary.put())) {
    return {};
  }
  return primary;
}

bool SetMediumIntegrity(HANDLE token) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(kMediumIntegritySid, &sid)) return false;
  tav::unique_resource<PSID, LocalFreeTraits> owned(sid);
  TOKEN_MANDATORY_LABEL label = {};
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  label.Label.Sid = sid;
  return SetTokenInformation(token, TokenIntegrityLevel, &label,
                             static_cast<DWORD>(sizeof(label) + GetLengthSid(sid))) != FALSE;
}

bool EnableImpersonatePrivilege() { return EnableProcessPrivilege(GetCurrentProcessId(), SE_IMPERSONATE_NAME) != FALSE; }

}  // namespace

CString GetMainProgramPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return CString();
  // "<folder>\ZmrHelper.exe\..\Tavimeroka.exe" comes out as "<folder>\Tavimeroka.exe".
  const CString relative = CString(L"..\\") + kMainProgramFileName;
  if (!PathAppendW(path, relative)) return CString();
  return path;
}

void LaunchMainProgram() {
  const CString program = GetMainProgramPath();
  if (program.IsEmpty() || GetFileAttributesW(program) == INVALID_FILE_ATTRIBUTES) return;
  wchar_t commandLine[kCommandLineChars] = {};
  _snwprintf(commandLine, kCommandLineChars - 1, L"\"%s\" %s", program.GetString(), L"");
  if (IsShellAdmin()) {
    STARTUPINFOW startup = ShowNormalStartupInfo();
    PROCESS_INFORMATION started = {};
    if (CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
      tav::unique_handle thread(started.hThread), process(started.hProcess);
    }
    return;
  }
  CreateProcessAsShellUser(commandLine);
}

bool IsShellAdmin() {
  tav::unique_handle token = OpenShellToken();
  if (!token) return false;
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size);
  if (size < sizeof(TOKEN_GROUPS)) return false;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
  if (!buffer || !GetTokenInformation(token.get(), TokenGroups, buffer.get(), size, &size)) return false;
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                0, &administrators)) {
    return false;
  }
  tav::unique_resource<PSID, SidTraits> owned(administrators);
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.get());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (EqualSid(groups->Groups[i].Sid, administrators) && (groups->Groups[i].Attributes & SE_GROUP_ENABLED)) {
      return true;
    }
  }
  return false;
}

bool CreateProcessAsShellUser(const wchar_t* commandLine) {
  tav::unique_hmodule advapi = LoadSystemLibrary(L"Advapi32.dll");
  const auto createWithToken =
      tav::GetProcAddressAs<CreateProcessWithTokenWFunction>(advapi.get(), "CreateProcessWithTokenW");
  if (createWithToken == nullptr) return false;
  tav::unique_handle token = GetShellUserToken();
  if (!token || !SetMediumIntegrity(token.get()) || !EnableImpersonatePrivilege()) return false;
  // The call may write into the command line.
  wchar_t writable[kCommandLineChars] = {};
  _snwprintf(writable, kCommandLineChars - 1, L"%s", commandLine);
  STARTUPINFOW startup = ShowNormalStartupInfo();
  PROCESS_INFORMATION started = {};
  if (!createWithToken(token.get(), 0, nullptr, writable, 0, nullptr, nullptr, &startup, &started)) return false;
  tav::unique_handle thread(started.hThread), process(started.hProcess);
  return true;
}
