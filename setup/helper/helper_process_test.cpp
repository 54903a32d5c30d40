// The staged setup helper as the installer runs it, against real processes: closing the product's
// programs of its own folder, starting the main program on both of its branches, the statistics
// request through the local HTTP peer, and the end of an installation with the real main program.

#include <windows.h>

#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <detours.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "core/machineid/machine_id.h"
#include "core/product_names.h"
#include "core/shared_windows.h"
#include "setup/helper/launch_main_program.h"
#include "tests/support/http_peer_client.h"
#include "tests/support/page_process_peer/peer_control.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::CChildProcess;
using tavtest::JoinPath;

constexpr DWORD kRunMs = 60000;
constexpr wchar_t kRolePark[] = L"park";
constexpr wchar_t kRoleHungMainWindow[] = L"hung_main_window";
constexpr wchar_t kTestStatHost[] = L"stat.helper.test";

// A test program playing a product program: it waits until it is ended.
TAV_TEST_ROLE(park) {
  Sleep(INFINITE);
  return 0;
}

// A main window whose thread never reads its messages; argv[0] names the event set once it exists.
TAV_TEST_ROLE(hung_main_window) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kMainWindowClass;
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, kMainWindowClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                                nullptr);
  if (window == nullptr || argc < 1) return 1;
  tav::unique_handle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[0]));
  if (ready) SetEvent(ready.get());
  Sleep(INFINITE);
  return 0;
}

// LoadLibraryExW as Windows 7 has it without its search-path update: the LOAD_LIBRARY_SEARCH_*
// flags are refused.
constexpr DWORD kLoadLibrarySearchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                          LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                          LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
using LoadLibraryExWFunction = HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD);
LoadLibraryExWFunction g_loadLibraryExW = nullptr;

HMODULE WINAPI LoadLibraryExWithoutSearchFlags(LPCWSTR name, HANDLE file, DWORD flags) {
  if (flags & kLoadLibrarySearchFlags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return g_loadLibraryExW(name, file, flags);
}

// Starts the command line argv[0] as the shell's user on that older loader: 0 when it was started,
// 1 when not, 2 when the loader could not be made so.
TAV_TEST_ROLE(launch_on_older_loader) {
  if (argc < 1) return 2;
  g_loadLibraryExW = tav::GetLoadedProcAddressAs<LoadLibraryExWFunction>(L"kernel32.dll", "LoadLibraryExW");
  if (g_loadLibraryExW == nullptr || DetourTransactionBegin() != NO_ERROR) return 2;
  DetourUpdateThread(GetCurrentThread());
  // The detour's address as the data pointer the interface takes.
  const LoadLibraryExWFunction replacement = &LoadLibraryExWithoutSearchFlags;
  PVOID detour = nullptr;
  std::memcpy(&detour, &replacement, sizeof(detour));
  DetourAttach(reinterpret_cast<PVOID*>(&g_loadLibraryExW), detour);
  if (DetourTransactionCommit() != NO_ERROR) return 2;
  if (LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr) return 2;
  return CreateProcessAsShellUser(argv[0]) ? 0 : 1;
}

std::string Narrow(const CString& text) {
  std::string narrow;
  for (int i = 0; i < text.GetLength(); ++i) narrow += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return narrow;
}

std::wstring TestsFolder() {
  std::wstring self = tavtest::SelfPath();
  return self.substr(0, self.rfind(L'\\'));
}

std::wstring StagedHelper() {
  return JoinPath(JoinPath(tavtest::StageRoot(), L"Tavimeroka"), kSetupHelperFileName);
}

// A folder with a copy of the staged helper, as the installer lays it out.
class CHelperFolder {
 public:
  explicit CHelperFolder(const wchar_t* prefix) : m_folder(prefix) {
    m_ready = !m_folder.Path().empty() && CopyFileW(StagedHelper().c_str(), Helper().c_str(), FALSE);
  }
  bool Ready() const { return m_ready; }
  const std::wstring& Path() const { return m_folder.Path(); }
  std::wstring Helper() const { return JoinPath(m_folder.Path(), kSetupHelperFileName); }
  // Copies file into the folder as name.
  bool Add(const std::wstring& file, const std::wstring& name) const {
    return CopyFileW(file.c_str(), JoinPath(m_folder.Path(), name).c_str(), FALSE) != FALSE;
  }

 private:
  tavtest::CTempDir m_folder;
  bool m_ready = false;
};

// Wine's own view of the host's files (kernel32 exports of Wine only).
using WineGetUnixFileName = char*(CDECL*)(LPCWSTR);
using WineGetDosFileName = WCHAR*(CDECL*)(LPCSTR);

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Makes the folder parent\name beside a folder whose name differs from it only in letter case, with a
// copy of file in it as fileName. Wine's Win32 calls would take the existing folder for the new
// name, so the host's shell makes it. False where the host cannot be asked.
bool MakeCaseTwinFolder(const std::wstring& parent, const std::wstring& name, const std::wstring& file,
                        const std::wstring& fileName) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto unixName = tav::GetProcAddressAs<WineGetUnixFileName>(kernel, "wine_get_unix_file_name");
  const auto dosName = tav::GetProcAddressAs<WineGetDosFileName>(kernel, "wine_get_dos_file_name");
  if (unixName == nullptr || dosName == nullptr) return false;
  auto unixPath = [&](const std::wstring& path) {
    char* converted = unixName(path.c_str());
    const std::string result = converted ? converted : "";
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
  };
  const std::string unixParent = unixPath(parent);
  const std::string unixFile = unixPath(file);
  WCHAR* shell = dosName("/bin/sh");
  if (unixParent.empty() || unixFile.empty() || shell == nullptr) return false;
  const std::wstring shellPath = shell;
  HeapFree(GetProcessHeap(), 0, shell);
  const std::wstring twin = Widen(unixParent) + L"/" + name;
  const std::wstring done = JoinPath(parent, L"twin.done");
  const std::wstring script = L"mkdir '" + twin + L"' && cp '" + Widen(unixFile) + L"' '" + twin + L"/" + fileName +
                              L"' && touch '" + Widen(unixParent) + L"/twin.done'";
  // A host program gives no process handle to wait on; it leaves its mark when done.
  CChildProcess host;
  if (!host.Start(shellPath, {L"-c", script})) return false;
  return tavtest::WaitUntil([&] { return tavtest::FileExists(done); }, kRunMs);
}

// The volume's identity of the folder at path: (serial, index), or zeros.
std::pair<DWORD, ULONGLONG> FolderIdentity(const std::wstring& path) {
  tav::unique_hfile folder(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!folder || !GetFileInformationByHandle(folder.get(), &information)) return {};
  return {information.dwVolumeSerialNumber,
          (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// Runs a helper to its end, reading this thread's messages meanwhile (the test's windows answer
// it); its exit code, or STILL_ACTIVE when it did not end within timeoutMs.
DWORD RunToEnd(CChildProcess& helper, const std::wstring& program, const std::vector<std::wstring>& arguments,
                DWORD timeoutMs = kRunMs, const std::map<std::wstring, std::wstring>& env = {}) {
  if (!helper.Start(program, arguments, L"", env)) return 0xBAD;
  tavtest::WaitUntil([&] { return helper.Wait(0); }, timeoutMs);
  return helper.ExitCode();
}

// A window of the main window's class in this process that records the helper's close requests.
class CFakeMainWindow {
 public:
  CFakeMainWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &CFakeMainWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kMainWindowClass;
    RegisterClassW(&wc);
    s_requests.clear();
    m_window.reset(CreateWindowExW(0, kMainWindowClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                                   nullptr));
  }
  ~CFakeMainWindow() {
    m_window.reset();
    UnregisterClassW(kMainWindowClass, GetModuleHandleW(nullptr));
  }
  bool Ready() const { return static_cast<bool>(m_window); }
  // (wParam, lParam) of each WM_MAIN_HELPER_CLOSE received.
  static std::vector<std::pair<WPARAM, LPARAM>> s_requests;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MAIN_HELPER_CLOSE) {
      s_requests.emplace_back(wParam, lParam);
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  tav::unique_hwnd m_window;
};
std::vector<std::pair<WPARAM, LPARAM>> CFakeMainWindow::s_requests;

TEST(AutoCheckTest, AsksTheMainWindowAndEndsOnlyItsOwnFolder) {
  ASSERT_EQ(FindWindowW(kMainWindowClass, nullptr), nullptr) << "a main window is running";
  CFakeMainWindow mainWindow;
  ASSERT_TRUE(mainWindow.Ready()) << "no windows: is there a display?";
  CHelperFolder own(L"helperown");
  tavtest::CTempDir other(L"helperother");
  ASSERT_TRUE(own.Ready());

  struct Program {
    const char* name;
    std::wstring folder;
    std::wstring fileName;
    std::wstring startedAs;  // the path the process is started with
    bool ends;
  };
  const std::wstring self = tavtest::SelfPath();
  std::vector<Program> programs = {
      {"own main program", own.Path(), kMainProgramFileName, L"", true},
      {"own launcher, started through doubled backslashes", own.Path(), kLauncherFileName, L"\\\\", true},
      {"own crash uploader in other letters, started through slashes", own.Path(), L"crashferry.exe", L"/", true},
      {"own program of another name", own.Path(), L"Unrelated.exe", L"", false},
      {"another folder's main program", other.Path(), kMainProgramFileName, L"", false},
      {"another folder's launcher", other.Path(), kLauncherFileName, L"", false},
  };
  std::vector<std::unique_ptr<CChildProcess>> processes;
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    const std::wstring path = JoinPath(program.folder, program.fileName);
    ASSERT_TRUE(CopyFileW(self.c_str(), path.c_str(), FALSE));
    std::wstring startedAs = path;
    if (!program.startedAs.empty()) startedAs = program.folder + program.startedAs + program.fileName;
    processes.push_back(std::make_unique<CChildProcess>());
    ASSERT_TRUE(processes.back()->Start(startedAs, {tavtest::kRoleSwitch, kRolePark}));
  }

  CChildProcess helper;
  EXPECT_EQ(RunToEnd(helper, own.Helper(), {L"/autocheck"}), 0u);
  ASSERT_EQ(CFakeMainWindow::s_requests.size(), 1u);
  EXPECT_EQ(CFakeMainWindow::s_requests[0].first, helper.Pid());
  EXPECT_EQ(CFakeMainWindow::s_requests[0].second, 0);
  for (size_t i = 0; i < programs.size(); ++i) {
    SCOPED_TRACE(programs[i].name);
    if (programs[i].ends) {
      ASSERT_TRUE(processes[i]->Wait(10000)) << "still running";
      EXPECT_EQ(processes[i]->ExitCode(), 0u);
    } else {
      EXPECT_FALSE(processes[i]->Wait(0)) << "ended";
    }
  }
}

// The program folder is the helper's own folder, not any folder of the same name but for letter
// case (file systems where those are two folders: Wine's, and Windows' case-sensitive folders).
TEST(AutoCheckTest, EndsTheSameFolderNotTheSameName) {
  tavtest::CTempDir parent(L"helpercase");
  const std::wstring ownPath = JoinPath(parent.Path(), L"prog");
  ASSERT_TRUE(CreateDirectoryW(ownPath.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(StagedHelper().c_str(), JoinPath(ownPath, kSetupHelperFileName).c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(tavtest::SelfPath().c_str(), JoinPath(ownPath, kMainProgramFileName).c_str(), FALSE));
  if (!MakeCaseTwinFolder(parent.Path(), L"PROG", tavtest::SelfPath(), kMainProgramFileName)) {
    GTEST_SKIP() << "this system cannot make a folder whose name differs only in letter case";
  }
  const std::wstring twinPath = JoinPath(parent.Path(), L"PROG");
  ASSERT_NE(FolderIdentity(ownPath), FolderIdentity(twinPath)) << "the two names are one folder";

  struct Program {
    const char* name;
    std::wstring folder;
    bool ends;
  };
  const Program programs[] = {
      {"main program of the helper's folder", ownPath, true},
      {"main program of a folder named alike but for letter case", twinPath, false},
  };
  std::vector<std::unique_ptr<CChildProcess>> processes;
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    processes.push_back(std::make_unique<CChildProcess>());
    ASSERT_TRUE(
        processes.back()->Start(JoinPath(program.folder, kMainProgramFileName), {tavtest::kRoleSwitch, kRolePark}));
  }

  CChildProcess helper;
  EXPECT_EQ(RunToEnd(helper, JoinPath(ownPath, kSetupHelperFileName), {L"/autocheck"}), 0u);
  for (size_t i = 0; i < std::size(programs); ++i) {
    SCOPED_TRACE(programs[i].name);
    if (programs[i].ends) {
      ASSERT_TRUE(processes[i]->Wait(10000)) << "still running";
      EXPECT_EQ(processes[i]->ExitCode(), 0u);
    } else {
      EXPECT_FALSE(processes[i]->Wait(0)) << "ended";
    }
  }
}

// A window of the notification area's class, as wide as many screens and slow to answer each
// move, made by a program that is not the desktop shell: the helper does not pass over it.
std::vector<LPARAM> g_trayMoves;
LRESULT CALLBACK SlowTrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE) {
    g_trayMoves.push_back(lParam);
    Sleep(150);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(AutoCheckTest, AnotherProgramsTrayWindowIsLeftAlone) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const wchar_t* const kClasses[] = {L"Shell_TrayWnd", L"TrayNotifyWnd", L"ToolbarWindow32"};
  for (const wchar_t* name : kClasses) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = SlowTrayProc;
    wc.hInstance = instance;
    wc.lpszClassName = name;
    ASSERT_TRUE(RegisterClassW(&wc));
  }
  // After the windows: other tests of this program register the same names.
  tav::scope_exit unregister([&] {
    for (const wchar_t* name : kClasses) UnregisterClassW(name, instance);
  });
  tav::unique_hwnd tray(
      CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 100, 40, nullptr, nullptr, instance, nullptr));
  ASSERT_TRUE(tray) << "no windows: is there a display?";
  HWND notify =
      CreateWindowExW(0, L"TrayNotifyWnd", L"", WS_CHILD, 0, 0, 100, 40, tray.get(), nullptr, instance, nullptr);
  ASSERT_NE(CreateWindowExW(0, L"ToolbarWindow32", L"", WS_CHILD, 0, 0, 30000, 40, notify, nullptr, instance, nullptr),
            nullptr);
  CHelperFolder own(L"helpertray");
  ASSERT_TRUE(own.Ready());

  g_trayMoves.clear();
  CChildProcess helper;
  EXPECT_EQ(RunToEnd(helper, own.Helper(), {L"/autocheck"}, kRunMs), 0u) << "the helper is held by the window";
  EXPECT_TRUE(g_trayMoves.empty()) << "the window of a program that is not the shell was passed over";
}

TEST(AutoCheckTest, HungMainWindowIsNotWaitedForLong) {
  ASSERT_EQ(FindWindowW(kMainWindowClass, nullptr), nullptr) << "a main window is running";
  const std::wstring readyName = L"tav_helper_hung_ready_" + std::to_wstring(GetCurrentProcessId());
  tav::unique_handle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  CChildProcess hung;
  ASSERT_TRUE(hung.StartRole(kRoleHungMainWindow, {readyName}));
  ASSERT_EQ(WaitForSingleObject(ready.get(), kRunMs), WAIT_OBJECT_0);
  CHelperFolder own(L"helperhung");
  ASSERT_TRUE(own.Ready());

  // SendMessage would wait as long as the window's thread sleeps; the request gives up.
  CChildProcess helper;
  EXPECT_EQ(RunToEnd(helper, own.Helper(), {L"/autocheck"}, 30000), 0u);
  EXPECT_FALSE(hung.Wait(0)) << "a process outside the helper's folder was ended";
}

// Under Wine the shell's process, whose token a start as the shell user takes, comes up with the
// desktop, which a process's first window or this call brings.
void BringUpTheShell() { GetDesktopWindow(); }

TEST(LaunchTest, StartsTheMainProgramOnBothBranches) {
  ASSERT_EQ(FindWindowW(L"Progman", nullptr), nullptr) << "this test expects a system without a Progman window";
  BringUpTheShell();
  CHelperFolder folder(L"helperlaunch");
  ASSERT_TRUE(folder.Ready());
  ASSERT_TRUE(folder.Add(JoinPath(TestsFolder(), L"launch_recorder.exe"), kMainProgramFileName));
  const std::wstring launched = JoinPath(folder.Path(), L"launched.txt");
  const std::wstring expected = L"\"" + JoinPath(folder.Path(), kMainProgramFileName) + L"\" ";

  struct Branch {
    const char* name;
    bool shellWindow;  // a "Progman" window of this (elevated) process makes the shell an administrator
  };
  const Branch branches[] = {{"shell token, no shell window", false}, {"direct, shell is an administrator", true}};
  size_t starts = 0;
  for (const Branch& branch : branches) {
    SCOPED_TRACE(branch.name);
    tav::unique_hwnd shell;
    if (branch.shellWindow) {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"Progman";
      RegisterClassW(&wc);
      shell.reset(CreateWindowExW(0, L"Progman", L"Helper test shell", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, nullptr));
      ASSERT_TRUE(shell) << "no windows: is there a display?";
    }
    EXPECT_EQ(IsShellAdmin(), branch.shellWindow);
    CChildProcess helper;
    EXPECT_EQ(RunToEnd(helper, folder.Helper(), {L"/RunInLowIntegrity"}), 0u);
    ++starts;
    ASSERT_TRUE(tavtest::WaitUntil([&] { return tavtest::ReadLines(launched).size() >= starts; }, kRunMs))
        << "the main program was not started";
    EXPECT_EQ(tavtest::ReadLines(launched).back(), expected);
  }
  UnregisterClassW(L"Progman", GetModuleHandleW(nullptr));

  // Without the main program beside it the helper starts nothing and still succeeds.
  CHelperFolder empty(L"helpernomain");
  ASSERT_TRUE(empty.Ready());
  CChildProcess helper;
  EXPECT_EQ(RunToEnd(helper, empty.Helper(), {L"/RunInLowIntegrity"}), 0u);
}

// On a system loader that refuses the search flags, the main program is started all the same.
TEST(LaunchTest, StartsAsTheShellUserOnAnOlderLoader) {
  BringUpTheShell();
  CHelperFolder folder(L"helperloader");
  ASSERT_TRUE(folder.Ready());
  ASSERT_TRUE(folder.Add(JoinPath(TestsFolder(), L"launch_recorder.exe"), kMainProgramFileName));
  const std::wstring commandLine = L"\"" + JoinPath(folder.Path(), kMainProgramFileName) + L"\" ";
  CChildProcess starter;
  ASSERT_TRUE(starter.StartRole(L"launch_on_older_loader", {commandLine}));
  ASSERT_TRUE(starter.Wait(kRunMs));
  EXPECT_EQ(starter.ExitCode(), 0u) << "1: not started; 2: the loader could not be changed";
  const std::wstring launched = JoinPath(folder.Path(), L"launched.txt");
  ASSERT_TRUE(tavtest::WaitUntil([&] { return !tavtest::ReadLines(launched).empty(); }, kRunMs))
      << "the main program was not started";
  EXPECT_EQ(tavtest::ReadLines(launched).back(), commandLine);
}

// The statistics request: the helper's host setting names a test host, and WinINet reaches it
// through the local peer as its proxy.
class DadianTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CHttpPeer::Available()) GTEST_SKIP() << "no local HTTP peer";
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueStatHost, kTestStatHost));
    ASSERT_TRUE(m_peer.Reset());
  }
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingKey, kValueStatHost); }

  std::map<std::wstring, std::wstring> ProxyEnvironment(const std::string& proxy) const {
    return {{L"http_proxy", std::wstring(proxy.begin(), proxy.end())}, {L"no_proxy", L""}, {L"NO_PROXY", L""}};
  }
  std::vector<PeerRequest> StatRequests() {
    std::vector<PeerRequest> found;
    for (const PeerRequest& request : m_peer.Requests()) {
      if (request.path == "/fsv/pc.html") found.push_back(request);
    }
    return found;
  }

  CHttpPeer m_peer;
};

TEST_F(DadianTest, SendsTheIdentifiersTheFragmentAndTheTime) {
  struct Case {
    const char* name;
    int delayMs;
  };
  const Case cases[] = {{"answered at once", 0}, {"answered within the budget", 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_peer.Reset());
    Json::Value route;
    route["path"] = "/fsv/pc.html";
    route["body"] = "ok";
    route["delay_ms"] = c.delayMs;
    ASSERT_TRUE(m_peer.Route(route));

    const __int64 before = _time64(nullptr);
    CChildProcess helper;
    EXPECT_EQ(RunToEnd(helper, StagedHelper(), {L"/dadian=from=setup&ver=1.0"}, kRunMs,
                        ProxyEnvironment(m_peer.BaseUrl())),
              0u);
    const __int64 after = _time64(nullptr);

    CString mid, m2;
    ASSERT_TRUE(GetMidAndM2(mid, m2));
    const std::vector<PeerRequest> requests = StatRequests();
    ASSERT_EQ(requests.size(), 1u);
    const PeerRequest& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    const std::string prefix = "mid=" + Narrow(mid) + "&m2=" + Narrow(m2) + "&from=setup&ver=1.0&t=";
    ASSERT_EQ(request.query.substr(0, prefix.size()), prefix);
    const __int64 sent = _atoi64(request.query.substr(prefix.size()).c_str());
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, after);
    EXPECT_EQ(request.query.substr(prefix.size()), std::to_string(sent));
    EXPECT_EQ(request.Header("User-Agent"), "Tavimeroka PC Client");
    EXPECT_EQ(request.Header("Host").substr(0, 16), "stat.helper.test");
  }
}

TEST_F(DadianTest, EndsWithinItsBudgetAndSendsNothingUnsafe) {
  Json::Value route;
  route["path"] = "/fsv/pc.html";
  route["delay_ms"] = 100000;
  ASSERT_TRUE(m_peer.Route(route));
  {
    SCOPED_TRACE("a server that never answers");
    // WinINet does not cancel a pending request when it is closed; the helper ends all the same.
    CChildProcess helper;
    EXPECT_EQ(RunToEnd(helper, StagedHelper(), {L"/dadian=a=1"}, 20000, ProxyEnvironment(m_peer.BaseUrl())), 0u)
        << "the helper waited for a server that never answers";
    EXPECT_EQ(StatRequests().size(), 1u);
  }
  {
    SCOPED_TRACE("a closed port");
    CChildProcess helper;
    EXPECT_EQ(RunToEnd(helper, StagedHelper(), {L"/dadian=a=1"}, 20000, ProxyEnvironment("http://127.0.0.1:1")), 0u);
  }
  {
    SCOPED_TRACE("a line break in the fragment");
    ASSERT_TRUE(m_peer.Reset());
    CChildProcess helper;
    EXPECT_EQ(RunToEnd(helper, StagedHelper(), {L"/dadian=a=1 HTTP/1.1\r\nX-Injected: 1\r\n"}, kRunMs,
                        ProxyEnvironment(m_peer.BaseUrl())),
              0u);
    EXPECT_TRUE(StatRequests().empty());
  }
}

// The end of an installation: the main program runs with a page process; the helper closes both
// and then starts the main program again. The main program does not start page processes yet, so
// the test starts the page-process peer in its place.
TEST(InstallationEndTest, AutoCheckClosesTheProductAndRunInLowIntegrityStartsItAgain) {
  ASSERT_EQ(FindWindowW(kMainWindowClass, nullptr), nullptr) << "a main window is running";
  tavtest::CTempDir root(L"helperroot");
  const std::wstring mainProgram = tavtest::BuildInstallRoot(root.Path(), {});
  const std::wstring programFolder = JoinPath(root.Path(), L"Tavimeroka");
  const std::wstring helperPath = JoinPath(programFolder, kSetupHelperFileName);
  const std::wstring launcherPath = JoinPath(programFolder, kLauncherFileName);
  ASSERT_TRUE(CopyFileW(StagedHelper().c_str(), helperPath.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(JoinPath(TestsFolder(), L"page_process_peer.exe").c_str(), launcherPath.c_str(), FALSE));

  // Whatever happens, nothing of this root keeps running after the test.
  tav::scope_exit cleanup([&] {
    CChildProcess closer;
    RunToEnd(closer, helperPath, {L"/autocheck"});
  });

  CChildProcess mainProcess;
  ASSERT_TRUE(mainProcess.Start(mainProgram, {}));
  HWND mainWindow = nullptr;
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] { return (mainWindow = tavtest::FindProcessWindow(kMainWindowClass, mainProcess.Pid())) != nullptr; },
      kRunMs))
      << "the main program shows no window";

  const std::wstring journal = JoinPath(root.Path(), L"page.txt");
  CChildProcess page;
  const std::wstring biw = std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)mainWindow));
  ASSERT_TRUE(page.Start(launcherPath, {L"-ptype:12", L"-cp:1", L"-biw:" + biw}, L"",
                         {{peer::kJournalVariable, journal}, {peer::kModeVariable, peer::kModeHang}}));
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] {
        for (const std::wstring& line : tavtest::ReadLines(journal)) {
          if (line.find(peer::kLineReady) != std::wstring::npos) return true;
        }
        return false;
      },
      kRunMs))
      << "the page process did not start";

  CChildProcess closer;
  EXPECT_EQ(RunToEnd(closer, helperPath, {L"/autocheck"}), 0u);
  EXPECT_TRUE(mainProcess.Wait(10000)) << "the main program still runs";
  EXPECT_EQ(mainProcess.ExitCode(), 0u);
  EXPECT_TRUE(page.Wait(10000)) << "the page process still runs";
  EXPECT_EQ(page.ExitCode(), 0u);
  EXPECT_EQ(FindWindowW(kMainWindowClass, nullptr), nullptr);

  CChildProcess starter;
  EXPECT_EQ(RunToEnd(starter, helperPath, {L"/RunInLowIntegrity"}), 0u);
  HWND restarted = nullptr;
  ASSERT_TRUE(tavtest::WaitUntil([&] { return (restarted = FindWindowW(kMainWindowClass, nullptr)) != nullptr; },
                                 kRunMs))
      << "the main program was not started again";
  DWORD pid = 0;
  GetWindowThreadProcessId(restarted, &pid);
  tav::unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
  ASSERT_TRUE(process);
  wchar_t image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  ASSERT_TRUE(QueryFullProcessImageNameW(process.get(), 0, image, &size));
  EXPECT_EQ(_wcsicmp(image, mainProgram.c_str()), 0);

  cleanup.release();
  CChildProcess finalCloser;
  EXPECT_EQ(RunToEnd(finalCloser, helperPath, {L"/autocheck"}), 0u);
  EXPECT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0) << "the restarted main program still runs";
}

}  // namespace
