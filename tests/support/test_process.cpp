#include "tests/support/test_process.h"

#include <winternl.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/base/scoped_handles.h"

namespace tavtest {

// The UI engine's file in the staged bin folder.
constexpr wchar_t kSkinoraFile[] = L"Skinora.dll";

std::wstring StageRoot() {
  // The build's stage folder, as Wine's drive Z: (the Linux root) sees it.
  std::wstring root = L"Z:";
  for (const char* p = TAV_STAGE_ROOT_UNIX; *p; ++p) root += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
  return root;
}

std::wstring BaseDllVariantDir(const wchar_t* variant) {
  // The stage and the tests folder are siblings in the build folder.
  std::wstring build = StageRoot();
  build.resize(build.rfind(L'\\'));
  return JoinPath(JoinPath(build, L"tests\\variants"), variant);
}

std::wstring TestsDir() {
  std::wstring build = StageRoot();
  build.resize(build.rfind(L'\\'));
  return JoinPath(build, L"tests");
}

std::wstring SelfPath() {
  wchar_t path[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return path;
}

std::wstring JoinPath(const std::wstring& path, const std::wstring& name) {
  if (path.empty()) return name;
  if (path.back() == L'\\') return path + name;
  return path + L"\\" + name;
}

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DownloadRunningIn(const std::wstring& folder) {
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW(JoinPath(folder, L"*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool running = false;
  do {
    running = running || found.nFileSizeLow > 0 || found.nFileSizeHigh > 0;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return running;
}

bool DirectoryExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> NamesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  tav::unique_hfind find(FindFirstFileW(JoinPath(folder, L"*").c_str(), &data));
  if (!find) return names;
  do {
    if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0) names.push_back(data.cFileName);
  } while (FindNextFileW(find.get(), &data));
  std::sort(names.begin(), names.end());
  return names;
}

CTempDir::CTempDir(const wchar_t* prefix) {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  static LONG counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    wchar_t name[64];
    _snwprintf(name, std::size(name), L"%ls-%lu-%ld", prefix, GetCurrentProcessId(),
               InterlockedIncrement(&counter));
    std::wstring candidate = JoinPath(base, name);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      m_path = candidate;
      return;
    }
  }
}

CTempDir::~CTempDir() {
  if (!m_path.empty()) RemoveTree(m_path);
}

CSavedFile::CSavedFile(std::wstring path) : m_path(std::move(path)) {
  wchar_t folder[MAX_PATH] = {};
  wchar_t copy[MAX_PATH] = {};
  if (FileExists(m_path) && GetTempPathW(MAX_PATH, folder) != 0 && GetTempFileNameW(folder, L"tsv", 0, copy) != 0) {
    if (CopyFileW(m_path.c_str(), copy, FALSE)) {
      m_copy = copy;
    } else {
      DeleteFileW(copy);
    }
  }
}

CSavedFile::~CSavedFile() {
  if (!m_copy.empty()) {
    MoveFileExW(m_copy.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
  } else {
    DeleteFileW(m_path.c_str());
  }
}

bool RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(JoinPath(path, L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!std::wcscmp(data.cFileName, L".") || !std::wcscmp(data.cFileName, L"..")) continue;
      std::wstring child = JoinPath(path, data.cFileName);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  return RemoveDirectoryW(path.c_str()) || !DirectoryExists(path);
}

bool CopyTree(const std::wstring& from, const std::wstring& to) {
  if (!CreateDirectoryW(to.c_str(), nullptr) && !DirectoryExists(to)) return false;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(JoinPath(from, L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool copied = true;
  do {
    if (!std::wcscmp(data.cFileName, L".") || !std::wcscmp(data.cFileName, L"..")) continue;
    const std::wstring source = JoinPath(from, data.cFileName);
    const std::wstring target = JoinPath(to, data.cFileName);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) copied = CopyTree(source, target) && copied;
    else copied = CopyFileW(source.c_str(), target.c_str(), FALSE) && copied;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return copied;
}

std::wstring BuildInstallRoot(const std::wstring& root, const RootContents& contents) {
  const std::wstring stage = StageRoot();
  const std::wstring programDir = JoinPath(root, L"Tavimeroka");
  const std::wstring binDir = JoinPath(root, L"bin");
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW(programDir.c_str(), nullptr);
  CreateDirectoryW(binDir.c_str(), nullptr);
  CreateDirectoryW(JoinPath(root, L"themes").c_str(), nullptr);
  if (contents.themes) CopyTree(JoinPath(stage, L"themes"), JoinPath(root, L"themes"));
  const std::wstring program = JoinPath(programDir, L"Tavimeroka.exe");
  CopyFileW(JoinPath(JoinPath(stage, L"Tavimeroka"), L"Tavimeroka.exe").c_str(), program.c_str(), FALSE);
  std::vector<std::wstring> binFiles = contents.binFiles;
  if (contents.uiEngine) binFiles.push_back(kSkinoraFile);
  for (const auto& name : binFiles) {
    CopyFileW(JoinPath(JoinPath(stage, L"bin"), name).c_str(), JoinPath(binDir, name).c_str(), FALSE);
  }
  return program;
}

DWORD RunTestsInInstallRoot(const std::wstring& filter, DWORD timeoutMs,
                            const std::map<std::wstring, std::wstring>& env, const RootContents* contents) {
  CTempDir root(L"root");
  const std::wstring programDir = JoinPath(root.Path(), L"Tavimeroka");
  const std::wstring binDir = JoinPath(root.Path(), L"bin");
  const std::wstring stageBin = JoinPath(StageRoot(), L"bin");
  if (!CreateDirectoryW(programDir.c_str(), nullptr) || !CreateDirectoryW(binDir.c_str(), nullptr)) return ~0u;
  const std::wstring self = SelfPath();
  const std::wstring copy = JoinPath(programDir, self.substr(self.rfind(L'\\') + 1));
  bool copied = CopyFileW(self.c_str(), copy.c_str(), FALSE) != FALSE;
  for (const wchar_t* name : {L"Tzobase.dll", L"Tzonetbase.dll"}) {
    copied = copied && CopyFileW(JoinPath(stageBin, name).c_str(), JoinPath(binDir, name).c_str(), FALSE);
  }
  // The locator looks beside the program first.
  copied = copied &&
           CopyFileW(JoinPath(stageBin, L"Tzobase.dll").c_str(), JoinPath(programDir, L"Tzobase.dll").c_str(), FALSE);
  if (contents) {
    if (contents->uiEngine)
      copied = copied && CopyFileW(JoinPath(stageBin, kSkinoraFile).c_str(), JoinPath(binDir, kSkinoraFile).c_str(), FALSE);
    for (const auto& name : contents->binFiles)
      copied = copied && CopyFileW(JoinPath(stageBin, name).c_str(), JoinPath(binDir, name).c_str(), FALSE);
    if (contents->themes) copied = copied && CopyTree(JoinPath(StageRoot(), L"themes"), JoinPath(root.Path(), L"themes"));
  }
  if (!copied) return ~0u;
  std::map<std::wstring, std::wstring> childEnv = env;
  childEnv[kInstallRootVariable] = root.Path();
  CChildProcess child;
  if (!child.Start(copy, {L"--gtest_filter=" + filter}, L"", childEnv)) return ~0u;
  if (!child.Wait(timeoutMs)) return ~0u;
  return child.ExitCode();
}

std::wstring InstallRootOfThisRun() {
  wchar_t root[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(kInstallRootVariable, root, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(root, length) : std::wstring();
}

std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') quoted.append(backslashes * 2 + 1, L'\\');
    else quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

namespace {

// The current environment with the given changes, as a CreateProcessW block.
std::wstring BuildEnvironment(const std::map<std::wstring, std::wstring>& changes) {
  std::map<std::wstring, std::wstring> merged;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) {
      std::wstring entry = p;
      size_t equals = entry.find(L'=', 1);  // names such as "=C:" begin with '='
      if (equals == std::wstring::npos) continue;
      merged[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) merged.erase(name);
    else merged[name] = value;
  }
  std::wstring result;
  for (const auto& [name, value] : merged) result += name + L"=" + value + L'\0';
  result += L'\0';
  return result;
}

}  // namespace

CChildProcess::~CChildProcess() {
  Terminate();
  if (m_process) CloseHandle(m_process);
  if (m_job) CloseHandle(m_job);
}

bool CChildProcess::Start(const std::wstring& program, const std::vector<std::wstring>& arguments,
                          const std::wstring& cwd, const std::map<std::wstring, std::wstring>& env) {
  std::wstring commandLine = QuoteArgument(m_argv0.empty() ? program : m_argv0);
  for (const auto& argument : arguments) commandLine += L" " + QuoteArgument(argument);
  std::wstring environment = BuildEnvironment(env);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // Under a heavily loaded Wine a start is now and then refused; a few more tries tell that apart
  // from a program that cannot start.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                             environment.data(), cwd.empty() ? nullptr : cwd.c_str(), &startup, &info) != FALSE;
    if (!started) std::fwprintf(stderr, L"cannot start %ls: error %lu\n", program.c_str(), GetLastError());
  }
  if (!started) return false;
  // A job ends the child with the test program, so a failed test leaves nothing running.
  m_job = CreateJobObjectW(nullptr, nullptr);
  if (m_job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    AssignProcessToJobObject(m_job, info.hProcess);
  }
  CloseHandle(info.hThread);
  m_process = info.hProcess;
  m_pid = info.dwProcessId;
  return true;
}

bool CChildProcess::StartRole(const wchar_t* role, const std::vector<std::wstring>& arguments,
                              const std::map<std::wstring, std::wstring>& env) {
  std::vector<std::wstring> all = {kRoleSwitch, role};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return Start(SelfPath(), all, L"", env);
}

bool CChildProcess::Wait(DWORD timeoutMs) {
  return m_process && WaitForSingleObject(m_process, timeoutMs) == WAIT_OBJECT_0;
}

DWORD CChildProcess::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (m_process) GetExitCodeProcess(m_process, &code);
  return code;
}

void CChildProcess::Terminate() {
  if (m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
    TerminateProcess(m_process, 0xDEAD);
    WaitForSingleObject(m_process, 5000);
  }
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    // Woken by any message for this thread, else re-tested every 10 ms.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

namespace {

// The handle values for which isOpen holds, among every value a process of a test program's size uses.
template <typename IsOpen>
DWORD CountHandleValues(IsOpen isOpen) {
  DWORD open = 0;
  for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
    if (isOpen(reinterpret_cast<HANDLE>(value))) ++open;
  }
  return open;
}

}  // namespace

DWORD CountOpenHandles() {
  DWORD reported = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &reported) && reported != 0) return reported;
  return CountHandleValues([](HANDLE value) {
    DWORD flags = 0;
    return GetHandleInformation(value, &flags) != FALSE;
  });
}

DWORD CountGdiObjects() {
  const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (reported != 0) return reported;
#ifdef _WIN64
  // PEB.GdiSharedHandleTable: 65536 entries of 24 bytes; a live entry has a non-zero type byte at
  // offset 14 (the layout Windows and Wine share on x86_64).
  using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<QueryProcess>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic = {};
  if (query == nullptr || query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0)
    return 0;
  const BYTE* peb = reinterpret_cast<const BYTE*>(basic.PebBaseAddress);
  const BYTE* table = *reinterpret_cast<const BYTE* const*>(peb + 0xF8);
  if (table == nullptr) return 0;
  DWORD live = 0;
  for (size_t index = 0; index < 0x10000; ++index) {
    if (table[index * 24 + 14] != 0) ++live;
  }
  return live;
#else
  return 0;
#endif
}

DWORD CountProcessHandles(HANDLE process) {
  return CountHandleValues([process](HANDLE value) {
    tav::unique_handle copy;
    return DuplicateHandle(process, value, GetCurrentProcess(), copy.put(), 0, FALSE, DUPLICATE_SAME_ACCESS) != FALSE;
  });
}

DWORD CountProcessThreads(DWORD pid) {
  tav::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  DWORD count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == pid) ++count;
  }
  return count;
}

HWND FindProcessWindow(const wchar_t* className, DWORD pid, HWND parent) {
  HWND window = nullptr;
  while ((window = FindWindowExW(parent, window, className, nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == pid) return window;
  }
  return nullptr;
}

HWND WaitForVisibleProcessWindow(const wchar_t* className, DWORD pid, DWORD ms) {
  HWND window = nullptr;
  WaitUntil(
      [&] {
        window = FindProcessWindow(className, pid);
        return window && IsWindowVisible(window);
      },
      ms);
  return window && IsWindowVisible(window) ? window : nullptr;
}

void DeleteUserKey(const wchar_t* subKey) { SHDeleteKeyW(HKEY_CURRENT_USER, subKey); }

bool ReadUserDword(const wchar_t* subKey, const wchar_t* name, DWORD* value) {
  DWORD size = sizeof(*value);
  return RegGetValueW(HKEY_CURRENT_USER, subKey, name, RRF_RT_REG_DWORD, nullptr, value, &size) ==
         ERROR_SUCCESS;
}

bool WriteUserDword(const wchar_t* subKey, const wchar_t* name, DWORD value) {
  return SHSetValueW(HKEY_CURRENT_USER, subKey, name, REG_DWORD, &value, sizeof(value)) == ERROR_SUCCESS;
}

bool WriteUserString(const wchar_t* subKey, const wchar_t* name, const std::wstring& value) {
  return SHSetValueW(HKEY_CURRENT_USER, subKey, name, REG_SZ, value.c_str(),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

CSavedUserDword::CSavedUserDword(const wchar_t* subKey, const wchar_t* name) : m_subKey(subKey), m_name(name) {
  m_existed = ReadUserDword(subKey, name, &m_value);
}

CSavedUserDword::~CSavedUserDword() {
  if (m_existed) {
    WriteUserDword(m_subKey.c_str(), m_name.c_str(), m_value);
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, m_subKey.c_str(), m_name.c_str());
  }
}

std::string ReadFileBytes(const std::wstring& path) {
  std::string bytes;
  const tav::unique_hfile file(CreateFileW(path.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
  if (!file) return bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  return bytes;
}

SwapOutcome TrySwap(const std::wstring& path, const std::wstring& replacement) {
  SwapOutcome outcome = {};
  outcome.renamed = MoveFileExW(path.c_str(), (path + L".aside").c_str(), 0) != FALSE;
  if (outcome.renamed) CopyFileW(replacement.c_str(), path.c_str(), FALSE);
  const std::wstring staged = path + L".new";
  CopyFileW(replacement.c_str(), staged.c_str(), FALSE);
  outcome.replaced = MoveFileExW(staged.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  DeleteFileW(staged.c_str());
  outcome.overwritten = CopyFileW(replacement.c_str(), path.c_str(), FALSE) != FALSE;
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  outcome.opened = writer != INVALID_HANDLE_VALUE;
  if (outcome.opened) CloseHandle(writer);
  outcome.deleted = DeleteFileW(path.c_str()) != FALSE;
  if (outcome.deleted) CopyFileW(replacement.c_str(), path.c_str(), FALSE);
  return outcome;
}

std::vector<std::wstring> ReadLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  const std::string bytes = ReadFileBytes(path);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int length = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), length);
    lines.push_back(wide);
    start = end + 1;
  }
  return lines;
}

}  // namespace tavtest
