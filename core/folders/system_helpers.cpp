/*
 * Answers questions about the running system and opens files through the desktop shell. The OS
 * version is read once into a function-local static, which IsVistaOrLater, the browser checks and
 * OpenWithShell all read; IsWow64 and the QueryFullProcessImageNameW pointer are also resolved
 * only once. GetIntegrityFlag enables two privileges on this process, then reads the shell token's
 * integrity through GetShellToken and ReadIntegrityRid, falls back to EnableLUA, and keeps the
 * answer in g_integrityFlag. OpenWithShell combines that flag with IsHighIntegrity to choose
 * between a direct ShellExecuteW and returning 0, after which ShellExecuteViaDesktop runs the file
 * through the shell's own dispatch object.
 */
#include "core/folders/system_helpers.h"

#include <exdisp.h>
#include <psapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdlib>
#include <cwctype>

#include <atlbase.h>

#include "core/base/proc_address.h"
#include "core/base/registry_values.h"

namespace {

constexpr wchar_t kUrlUserChoiceKey[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
constexpr wchar_t kIeMainKey[] = L"Software\\Microsoft\\Internet Explorer\\Main";
constexpr wchar_t kSystemPoliciesKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

constexpr DWORD kHighIntegrityRid = 0x3000;
constexpr DWORD kTokenInfoSize = 256;

// Starts at 1 and only ever learns the shell's state; see GetIntegrityFlag.
std::atomic<int> g_integrityFlag{1};

// Tries GetVersionExW first, then the registry CurrentVersion text, then GetVersion. Whichever one
// answered, a result above 6.1 is replaced by RtlGetVersion's when ntdll exports it and it returns
// 0.
OSVERSIONINFOW ReadOsVersion() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(&info)) {
    info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    const auto version = tav::ReadRegString(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"CurrentVersion", 32);
    if (version) {
      const wchar_t* text = version->c_str();
      // The text is read as a digit, a dot and a number: "6.3" gives major 6 and minor 3. Because
      // text[1] must be nonzero, text + 2 stays inside the string, so a one-character text gives
      // minor 0.
      info.dwMajorVersion = std::iswdigit(text[0]) ? static_cast<DWORD>(text[0] - L'0') : 0;
      info.dwMinorVersion = text[0] && text[1] ? static_cast<DWORD>(_wtoi(text + 2)) : 0;
      info.dwPlatformId = VER_PLATFORM_WIN32_NT;
    } else {
      // GetVersion keeps the major version in the low byte and the minor in the next byte; a major
      // above 4 is taken as the NT line.
      const DWORD version = GetVersion();
      info.dwMajorVersion = LOBYTE(LOWORD(version));
      info.dwMinorVersion = HIBYTE(LOWORD(version));
      info.dwPlatformId = info.dwMajorVersion > 4 ? VER_PLATFORM_WIN32_NT : VER_PLATFORM_WIN32_WINDOWS;
    }
  }
  // From Windows 8.1 on GetVersionExW reports 6.2 to programs without a compatibility manifest.
  if (info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion > 1)) {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto rtlGetVersion =
        tav::GetLoadedProcAddressAs<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
    OSVERSIONINFOW real = {};
    real.dwOSVersionInfoSize = sizeof(real);
    if (rtlGetVersion && rtlGetVersion(&real) == 0) info = real;
  }
  return info;
}

// Initialised on first use under C++11 thread-safe static rules; every later caller reads that
// same record.
const OSVERSIONINFOW& CachedOsVersion() {
  static const OSVERSIONINFOW info = ReadOsVersion();
  return info;
}

// The user's http handler, lower- or mixed-case as stored; empty when unset.
CString ReadHttpProgId(DWORD bytes) {
  // bytes is a byte count: 512 allows 256 characters and 520 allows 260.
  const auto progId = tav::ReadRegString(HKEY_CURRENT_USER, kUrlUserChoiceKey, L"Progid", bytes / sizeof(wchar_t));
  return progId ? CString(progId->c_str()) : CString();
}

// The integrity level (the label SID's first sub-authority) of token.
bool ReadIntegrityRid(HANDLE token, DWORD* rid) {
  alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[kTokenInfoSize];
  DWORD length = 0;
  if (!GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof(buffer), &length)) return false;
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
  // A missing or malformed label, or one with no sub-authority, gives false, and callers then keep
  // their defaults.
  if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) < 1) return false;
  *rid = *GetSidSubAuthority(sid, 0);
  return true;
}

bool ReadEnableLua(REGSAM view, DWORD* value) {
  const auto enableLua = tav::ReadRegDword(HKEY_LOCAL_MACHINE, kSystemPoliciesKey, L"EnableLUA", view);
  if (!enableLua) return false;
  *value = *enableLua;
  return true;
}

}  // namespace

BOOL GetOsVersionInfo(OSVERSIONINFOW* out) {
  if (!out) return FALSE;
  *out = CachedOsVersion();
  return TRUE;
}

BOOL IsWow64() {
  static const BOOL answer = [] {
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64Process =
        tav::GetLoadedProcAddressAs<IsWow64ProcessFn>(L"kernel32.dll", "IsWow64Process");
    BOOL wow64 = FALSE;
    if (!isWow64Process || !isWow64Process(GetCurrentProcess(), &wow64)) return FALSE;
    return wow64;
  }();
  return answer;
}

BOOL IsVistaOrLater() { return CachedOsVersion().dwMajorVersion > 5; }

BOOL IsDefaultBrowserIe() {
  const OSVERSIONINFOW& os = CachedOsVersion();
  if (os.dwMajorVersion < 6 || (os.dwMajorVersion == 6 && os.dwMinorVersion < 2)) return FALSE;
  if (ReadHttpProgId(512).CompareNoCase(L"IE.HTTP") != 0) return FALSE;
  return tav::ReadRegDword(HKEY_CURRENT_USER, kIeMainKey, L"AssociationActivationMode") == 1u;
}

BOOL IsDefaultBrowserModernApp() {
  if (CachedOsVersion().dwMajorVersion < 10) return FALSE;
  CString progId = ReadHttpProgId(520);
  progId.MakeLower();
  // The comparison runs after lowering, so a ProgId that begins with App in any case matches.
  return progId.Left(3) == L"app";
}

BOOL EnableTokenPrivilege(HANDLE token, const wchar_t* name) {
  TOKEN_PRIVILEGES privileges = {};
  if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return FALSE;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr)) {
    return FALSE;
  }
  // AdjustTokenPrivileges succeeds also when the token lacks the privilege.
  return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

BOOL EnableProcessPrivilege(DWORD pid, const wchar_t* name) {
  tav::unique_handle opened;
  HANDLE process = GetCurrentProcess();
  // The current process is used through its pseudo-handle, which needs no closing; any other pid
  // is opened with query rights and closed by opened.
  if (pid != GetCurrentProcessId()) {
    opened.reset(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
    if (!opened) return FALSE;
    process = opened.get();
  }
  tav::unique_handle token;
  if (!OpenProcessToken(process, TOKEN_ADJUST_PRIVILEGES, token.put())) return FALSE;
  return EnableTokenPrivilege(token.get(), name);
}

tav::unique_handle GetShellToken() {
  // The owner of this desktop window is taken as the shell process. If there is no such window, or
  // the open or the duplicate fails, the result is an empty handle.
  HWND shell = FindWindowW(L"Progman", L"Program manager");
  if (!shell) return {};
  DWORD pid = 0;
  GetWindowThreadProcessId(shell, &pid);
  tav::unique_handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process) return {};
  tav::unique_handle token;
  if (!OpenProcessToken(process.get(), TOKEN_DUPLICATE, token.put())) return {};
  tav::unique_handle primary;
  if (!DuplicateTokenEx(token.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, primary.put())) {
    return {};
  }
  return primary;
}

int GetIntegrityFlag() {
  std::srand(GetTickCount());
  // Both privileges are requested on this process; a failure is ignored and the checks below still
  // run.
  EnableProcessPrivilege(GetCurrentProcessId(), SE_ASSIGNPRIMARYTOKEN_NAME);
  EnableProcessPrivilege(GetCurrentProcessId(), SE_INCREASE_QUOTA_NAME);

  if (tav::unique_handle token = GetShellToken()) {
    DWORD rid = 0;
    // Only exactly high integrity clears the flag. A shell at system level or at any lower level
    // leaves the flag as it was, and once a shell token exists EnableLUA is never read.
    if (ReadIntegrityRid(token.get(), &rid) && rid == kHighIntegrityRid) g_integrityFlag = 0;
    return g_integrityFlag;
  }
  DWORD enableLua = 0;
  // Under WOW64 the 64-bit registry view is read first and the default view only if that fails;
  // when neither has EnableLUA, the flag keeps its previous value.
  if ((IsWow64() && ReadEnableLua(KEY_WOW64_64KEY, &enableLua)) || ReadEnableLua(0, &enableLua)) {
    g_integrityFlag = static_cast<int>(enableLua);
  }
  return g_integrityFlag;
}

BOOL IsHighIntegrity() {
  tav::unique_handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return FALSE;
  DWORD rid = 0;
  // Because the test is >=, system integrity also counts as high.
  return ReadIntegrityRid(token.get(), &rid) && rid >= kHighIntegrityRid;
}

HRESULT ShellExecuteViaDesktop(const wchar_t* file) {
  // Any successful result, S_FALSE included, is paired with the CoUninitialize at the end; a
  // failed one is not.
  const HRESULT init = CoInitialize(nullptr);
  HRESULT hr = S_OK;
  {
    // The pointers are released before COM is left.
    CComPtr<IShellWindows> windows;
    CComPtr<IDispatch> desktop;
    CComPtr<IServiceProvider> services;
    CComPtr<IShellBrowser> browser;
    CComPtr<IShellView> view;
    CComPtr<IDispatch> background;
    CComPtr<IShellFolderViewDual> folderView;
    CComPtr<IDispatch> application;
    CComPtr<IShellDispatch2> shell;
    CComVariant empty;
    long desktopWindow = 0;
    // Each step runs only while hr still shows success, so the first failure is what gets
    // returned. The chain is: ShellWindows, the desktop's dispatch, its top-level browser, the
    // active view, the background's IShellFolderViewDual, its Application as IShellDispatch2, and
    // finally ShellExecute on that.
    hr = windows.CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER);
    if (SUCCEEDED(hr)) {
      hr = windows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH, &desktop);
      // S_FALSE: no desktop window, and no object.
      if (hr == S_FALSE || (SUCCEEDED(hr) && !desktop)) hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) hr = desktop.QueryInterface(&services);
    if (SUCCEEDED(hr)) {
      hr = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(&browser));
    }
    if (SUCCEEDED(hr)) hr = browser->QueryActiveShellView(&view);
    if (SUCCEEDED(hr)) {
      hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(&background));
    }
    if (SUCCEEDED(hr)) hr = background.QueryInterface(&folderView);
    if (SUCCEEDED(hr)) hr = folderView->get_Application(&application);
    if (SUCCEEDED(hr)) hr = application.QueryInterface(&shell);
    if (SUCCEEDED(hr)) {
      CComBSTR fileText(file);
      CComVariant noArguments;
      CComVariant noFolder;
      CComVariant operation(L"open");
      CComVariant show(SW_SHOW);
      hr = shell->ShellExecute(fileText, noArguments, noFolder, operation, show);
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return hr;
}

int OpenWithShell(const wchar_t* file) {
  // Short-circuiting means GetIntegrityFlag, which enables privileges and opens the shell's token,
  // runs only on Vista and later; IsHighIntegrity runs only when the flag is nonzero.
  if (CachedOsVersion().dwMajorVersion < 6 || GetIntegrityFlag() == 0 || !IsHighIntegrity()) {
    return static_cast<int>(
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file, nullptr, nullptr, SW_SHOW)));
  }
  return 0;
}

CString GetProcessImagePath(DWORD pid) {
  using QueryFullProcessImageNameWFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
  // Resolved once per process; when kernel32 lacks the export, the GetModuleFileNameExW path below
  // is used instead.
  static const auto queryImageName =
      tav::GetLoadedProcAddressAs<QueryFullProcessImageNameWFn>(L"Kernel32.dll", "QueryFullProcessImageNameW");
  wchar_t path[MAX_PATH] = {};
  if (queryImageName) {
    tav::unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return CString();
    // size goes in as the buffer's capacity in characters and comes back as the length written.
    DWORD size = MAX_PATH;
    if (!queryImageName(process.get(), 0, path, &size)) return CString();
    return path;
  }
  // GetModuleFileNameExW reads the target's memory, so this path needs PROCESS_VM_READ as well as
  // query rights.
  tav::unique_handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return CString();
  if (!GetModuleFileNameExW(process.get(), nullptr, path, MAX_PATH)) return CString();
  return path;
}
