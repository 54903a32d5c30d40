// The engine's process-wide functions: process kinds, start-up, the message loop, shutdown,
// sub-processes, plug-in paths and time conversion.

#include <windows.h>
#include <winternl.h>

#include <cstdarg>
#include <cwctype>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "browser_impl.h"
#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "engine_state.h"
#include "renderer_host.h"
#include "include/cef_app.h"
#include "standin/standin_journal.h"
#include "standin/standin_setting.h"
#include "testing/cef_standin_control.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace cef_standin {
namespace {

std::wstring ModuleFileName(HMODULE module) {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = ::GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
  return length > 0 && length < std::size(path) ? std::wstring(path, length) : std::wstring();
}

std::wstring BaseName(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring Text(const cef_string_t& s) { return CefString::FromStruct(&s).ToWString(); }

[[noreturn]] void Fault() {
  Journal(L"crash %s", State().m_processType.empty() ? L"browser" : State().m_processType.c_str());
  volatile int* nowhere = nullptr;
  *nowhere = 0x0BAD;
  ::TerminateProcess(::GetCurrentProcess(), 0xDEAD);
  for (;;) {
  }
}

bool CrashRequestedFor(const std::wstring& type) {
  return StandinSettingIs(kCefCrashVariable, type.empty() ? L"browser" : type.c_str());
}

// The process that started this one, opened for waiting; empty when it is gone (its id is then
// either free or another process's, which its later start time gives away).
tav::unique_handle OpenParentProcess(DWORD* parentId) {
  using QueryFn = LONG(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  const auto query = tav::GetLoadedProcAddressAs<QueryFn>(L"ntdll.dll", "NtQueryInformationProcess");
  PROCESS_BASIC_INFORMATION info = {};
  if (query == nullptr || query(::GetCurrentProcess(), ProcessBasicInformation, &info, sizeof(info), nullptr) != 0) {
    return {};
  }
  *parentId = static_cast<DWORD>(info.InheritedFromUniqueProcessId);
  tav::unique_handle parent(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *parentId));
  if (!parent) return {};
  FILETIME parentStart = {}, ownStart = {}, unused = {};
  if (::GetProcessTimes(parent.get(), &parentStart, &unused, &unused, &unused) &&
      ::GetProcessTimes(::GetCurrentProcess(), &ownStart, &unused, &unused, &unused) &&
      ::CompareFileTime(&parentStart, &ownStart) > 0) {
    return {};
  }
  return parent;
}

void RunProcessProbe() {
  const wchar_t* missing = L"tav-standin-probe-no-such-program.exe";
  {
    std::wstring commandLine = missing;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    ::SetLastError(kCefProbeSentinel);
    const BOOL result =
        ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    const DWORD error = ::GetLastError();
    if (result) {
      ::CloseHandle(info.hThread);
      ::CloseHandle(info.hProcess);
    }
    Journal(L"probe CreateProcessW result=%d error=0x%08lX", result, static_cast<unsigned long>(error));
  }
  {
    std::string commandLine = "tav-standin-probe-no-such-program.exe";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    ::SetLastError(kCefProbeSentinel);
    const BOOL result =
        ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    const DWORD error = ::GetLastError();
    if (result) {
      ::CloseHandle(info.hThread);
      ::CloseHandle(info.hProcess);
    }
    Journal(L"probe CreateProcessA result=%d error=0x%08lX", result, static_cast<unsigned long>(error));
  }
}

// A sub-process: it lives until the process that started it ends.
int RunSubProcess(const std::wstring& type, CefApp* application) {
  DWORD parentId = 0;
  tav::unique_handle parent = OpenParentProcess(&parentId);
  Journal(L"subprocess %s waits for %lu", type.c_str(), static_cast<unsigned long>(parentId));
  if (CrashRequestedFor(type)) Fault();
  if (type == L"renderer" && CefCommandLine::GetGlobalCommandLine()->HasSwitch(kRendererPipeSwitch)) {
    const int exitCode = RunRendererProcess(application, parent ? parentId : 0);
    Journal(L"subprocess %s ends", type.c_str());
    return exitCode;
  }
  if (StandinSettingIs(kCefProcessProbeVariable, type.c_str())) RunProcessProbe();
  if (parent) ::WaitForSingleObject(parent.get(), INFINITE);
  Journal(L"subprocess %s ends", type.c_str());
  return 0;
}

void JournalSettings(const cef_settings_t& s, HINSTANCE instance) {
  Journal(L"initialize size=%u instance=%s no_sandbox=%d single_process=%d cache_path=%s "
          L"persist_session_cookies=%d locale=%s log_severity=%d resources_dir_path=%s locales_dir_path=%s "
          L"user_agent=%s",
          static_cast<unsigned>(s.size), BaseName(ModuleFileName(instance)).c_str(), s.no_sandbox, s.single_process,
          Text(s.cache_path).c_str(), s.persist_session_cookies, Text(s.locale).c_str(), static_cast<int>(s.log_severity),
          Text(s.resources_dir_path).c_str(), Text(s.locales_dir_path).c_str(), Text(s.user_agent).c_str());
}

std::vector<std::wstring> SplitWords(const std::wstring& text) {
  std::vector<std::wstring> words;
  std::wistringstream stream(text);
  std::wstring word;
  while (stream >> word) words.push_back(word);
  return words;
}

}  // namespace

EngineState& State() {
  static EngineState state;
  return state;
}

bool OnUiThread() {
  const DWORD ui = State().m_uiThreadId.load();
  return ui != 0 && ui == ::GetCurrentThreadId();
}

void Journal(const wchar_t* format, ...) noexcept {
  wchar_t text[4096];
  va_list args;
  va_start(args, format);
  const int written = ::_vsnwprintf(text, std::size(text) - 1, format, args);
  va_end(args);
  text[written < 0 ? std::size(text) - 1 : static_cast<size_t>(written)] = 0;
  StandinJournal(kCefJournalModule, L"%s", text);
}

CefRefPtr<BrowserImpl> FindBrowser(int identifier) {
  auto& browsers = State().m_browsers;
  auto it = browsers.find(identifier);
  return it == browsers.end() ? nullptr : it->second;
}

HINSTANCE ModuleInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

const wchar_t* BrowserWindowClass() {
  static const wchar_t* const name = [] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &BrowserImpl::WindowProc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"TavCefStandinBrowser";
    ::RegisterClassExW(&wc);
    return L"TavCefStandinBrowser";
  }();
  return name;
}

tav::unique_handle LaunchChildProcess(const std::wstring& type,
                                      const std::vector<std::pair<std::wstring, std::wstring>>& switches, DWORD* pid) {
  EngineState& state = State();
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->SetProgram(state.m_subprocessPath);
  line->AppendSwitchWithValue(L"type", type);
  for (const auto& [name, value] : switches) line->AppendSwitchWithValue(name, value);
  if (state.m_app) {
    if (CefRefPtr<CefBrowserProcessHandler> handler = state.m_app->GetBrowserProcessHandler()) {
      handler->OnBeforeChildProcessLaunch(line);
    }
  }
  std::wstring commandLine = line->GetCommandLineString().ToWString();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    Journal(L"child %s failed error=%lu %s", type.c_str(), ::GetLastError(), commandLine.c_str());
    return {};
  }
  ::CloseHandle(info.hThread);
  tav::unique_handle process(info.hProcess);
  if (pid != nullptr) *pid = info.dwProcessId;
  Journal(L"child %s pid=%lu %s", type.c_str(), static_cast<unsigned long>(info.dwProcessId), commandLine.c_str());
  return process;
}

}  // namespace cef_standin

using cef_standin::Journal;
using cef_standin::State;

extern "C" int CEF_CALL cef_execute_process(const cef_main_args_t* args, CefApp* application, void* windows_sandbox_info) {
  try {
    CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
    const std::wstring type = line->GetSwitchValue(L"type").ToWString();
    Journal(L"execute type=%s instance=%s", type.empty() ? L"browser" : type.c_str(),
            cef_standin::BaseName(cef_standin::ModuleFileName(args ? args->instance : nullptr)).c_str());
    if (type.empty()) return -1;
    State().m_processType = type;
    if (application != nullptr) application->OnBeforeCommandLineProcessing(type, line);
    Journal(L"cmdline %s %s", type.c_str(), line->GetCommandLineString().c_str());
    return cef_standin::RunSubProcess(type, application);
  } catch (...) {
    return 1;
  }
}

extern "C" int CEF_CALL cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings,
                                      CefApp* application, void* windows_sandbox_info) {
  try {
    cef_standin::EngineState& state = State();
    if (settings == nullptr || settings->size != sizeof(cef_settings_t)) {
      Journal(L"initialize refused size=%u expected=%u", settings ? static_cast<unsigned>(settings->size) : 0u,
              static_cast<unsigned>(sizeof(cef_settings_t)));
      return 0;
    }
    cef_standin::JournalSettings(*settings, args ? args->instance : nullptr);
    if (StandinSettingIs(kCefInitializeVariable, L"fail")) {
      Journal(L"initialize fails (test control)");
      return 0;
    }
    if (state.m_initialized || !state.m_processType.empty()) {
      Journal(L"initialize refused: %s", state.m_initialized ? L"initialised already" : L"not the browser process");
      return 0;
    }
    state.m_uiThreadId = ::GetCurrentThreadId();
    state.m_app = application;
    const std::wstring subprocess = cef_standin::Text(settings->browser_subprocess_path);
    state.m_subprocessPath = subprocess.empty() ? cef_standin::ModuleFileName(nullptr) : subprocess;
    state.m_cachePath = cef_standin::Text(settings->cache_path);
    state.m_persistSessionCookies = settings->persist_session_cookies != 0;
    CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
    if (application != nullptr) application->OnBeforeCommandLineProcessing(CefString(), line);
    Journal(L"cmdline browser %s", line->GetCommandLineString().c_str());
    if (!cef_standin::CreateControlWindow()) {
      Journal(L"initialize failed: no control window");
      state.m_uiThreadId = 0;
      state.m_app = nullptr;
      return 0;
    }
    state.m_initialized = true;
    if (application != nullptr) {
      if (CefRefPtr<CefBrowserProcessHandler> handler = application->GetBrowserProcessHandler()) {
        handler->OnContextInitialized();
      }
    }
    Journal(L"context-initialized");
    if (const std::optional<std::wstring> children = StandinSetting(kCefChildSwitchesVariable)) {
      for (const std::wstring& type : cef_standin::SplitWords(*children)) (void)cef_standin::LaunchChildProcess(type);
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" void CEF_CALL cef_run_message_loop() {
  if (!cef_standin::OnUiThread()) {
    Journal(L"runloop refused: not the UI thread");
    return;
  }
  if (cef_standin::CrashRequestedFor(L"")) cef_standin::Fault();
  Journal(L"runloop begins");
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    if (State().m_quitAsked.exchange(false)) ::PostQuitMessage(0);
  }
  Journal(L"runloop ends");
}

extern "C" void CEF_CALL cef_quit_message_loop() {
  Journal(L"quit");
  if (cef_standin::OnUiThread()) {
    ::PostQuitMessage(0);
  } else if (const DWORD uiThread = State().m_uiThreadId) {
    // Recorded in the engine, the post only wakes the loop: no message from outside can end it.
    State().m_quitAsked = true;
    ::PostThreadMessageW(uiThread, WM_NULL, 0, 0);
  }
}

extern "C" void CEF_CALL cef_shutdown() {
  try {
    cef_standin::EngineState& state = State();
    if (!state.m_initialized || !cef_standin::OnUiThread()) {
      Journal(L"shutdown refused");
      return;
    }
    Journal(L"shutdown browsers=%u", static_cast<unsigned>(state.m_browsers.size()));
    // Browsers still open are dropped without telling their clients: the program is ending.
    std::map<int, CefRefPtr<cef_standin::BrowserImpl>> left;
    left.swap(state.m_browsers);
    for (auto& [id, browser] : left) browser->DestroySilently();
    left.clear();
    cef_standin::DestroyControlWindow();
    state.m_app = nullptr;
    state.m_initialized = false;
    state.m_uiThreadId = 0;
  } catch (...) {
  }
}

extern "C" int CEF_CALL cef_currently_on(cef_thread_id_t thread_id) {
  if (thread_id == TID_IO) return cef_standin::OnIoThread() ? 1 : 0;
  return thread_id == TID_UI && cef_standin::OnUiThread() ? 1 : 0;
}

extern "C" void CEF_CALL cef_enable_highdpi_support() {
  Journal(L"highdpi");
  using SetAwareFn = BOOL(WINAPI*)();
  if (const auto setAware = tav::GetLoadedProcAddressAs<SetAwareFn>(L"user32.dll", "SetProcessDPIAware")) setAware();
}

extern "C" void CEF_CALL cef_add_web_plugin_path(const cef_string_t* path) {
  Journal(L"plugin add %s", CefString::FromStruct(path).c_str());
}

extern "C" void CEF_CALL cef_remove_web_plugin_path(const cef_string_t* path) {
  Journal(L"plugin remove %s", CefString::FromStruct(path).c_str());
}

extern "C" void CEF_CALL cef_refresh_web_plugins() { Journal(L"plugin refresh"); }

extern "C" int CEF_CALL cef_time_to_timet(const cef_time_t* cef_time, time_t* time) {
  if (cef_time == nullptr || time == nullptr) return 0;
  SYSTEMTIME system = {};
  system.wYear = static_cast<WORD>(cef_time->year);
  system.wMonth = static_cast<WORD>(cef_time->month);
  system.wDay = static_cast<WORD>(cef_time->day_of_month);
  system.wHour = static_cast<WORD>(cef_time->hour);
  system.wMinute = static_cast<WORD>(cef_time->minute);
  system.wSecond = static_cast<WORD>(cef_time->second);
  system.wMilliseconds = static_cast<WORD>(cef_time->millisecond);
  FILETIME file = {};
  if (!::SystemTimeToFileTime(&system, &file)) return 0;
  const ULONGLONG ticks = (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  constexpr ULONGLONG kEpochTicks = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601
  if (ticks < kEpochTicks) return 0;
  *time = static_cast<time_t>((ticks - kEpochTicks) / 10000000ULL);
  return 1;
}

extern "C" int CEF_CALL cef_time_from_timet(time_t time, cef_time_t* cef_time) {
  if (cef_time == nullptr || time < 0) return 0;
  const ULONGLONG ticks = static_cast<ULONGLONG>(time) * 10000000ULL + 116444736000000000ULL;
  FILETIME file = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME system = {};
  if (!::FileTimeToSystemTime(&file, &system)) return 0;
  cef_time->year = system.wYear;
  cef_time->month = system.wMonth;
  cef_time->day_of_week = system.wDayOfWeek;
  cef_time->day_of_month = system.wDay;
  cef_time->hour = system.wHour;
  cef_time->minute = system.wMinute;
  cef_time->second = system.wSecond;
  cef_time->millisecond = system.wMilliseconds;
  return 1;
}

extern "C" CefBrowser* CEF_CALL cef_browser_host_create_browser_sync(const cef_window_info_t* window_info,
                                                                     CefClient* client, const cef_string_t* url,
                                                                     const cef_browser_settings_t* settings,
                                                                     CefRequestContext* request_context) {
  try {
    if (window_info == nullptr || !State().m_initialized || !cef_standin::OnUiThread()) {
      Journal(L"createbrowser refused: %s", window_info == nullptr ? L"no window information"
                                            : !State().m_initialized ? L"not initialised"
                                                                     : L"not the UI thread");
      return nullptr;
    }
    CefRefPtr<cef_standin::BrowserImpl> browser = cef_standin::BrowserImpl::Create(
        *window_info, client, CefString::FromStruct(url).ToWString(), settings, request_context, false);
    if (!browser) return nullptr;
    CefBrowser* result = browser.get();
    result->AddRef();
    return result;
  } catch (...) {
    return nullptr;
  }
}
