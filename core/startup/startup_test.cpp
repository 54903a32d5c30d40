// The main program's start-up, run as real processes from temporary install roots.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <maker/maker_api.h>
#include <maker/maker_test_control.h>
#include <standin/standin_test_support.h>

#include "core/product_names.h"
#include "core/shared_windows.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::CChildProcess;
using tavtest::JoinPath;

constexpr DWORD kStartMs = 30000;

std::wstring AppDataDir() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
  return path;
}

std::wstring ProductFolder() { return JoinPath(AppDataDir(), kProductFolder); }

bool UserKeyExists(const wchar_t* subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Journal lines of one process that contain a text.
std::vector<std::wstring> JournalLines(const ScopedStandinJournal& journal, DWORD pid, const std::wstring& text) {
  std::vector<std::wstring> found;
  const std::wstring pidText = L" " + std::to_wstring(pid) + L" ";
  for (const auto& line : journal.Lines()) {
    if (line.find(pidText) != std::wstring::npos && line.find(text) != std::wstring::npos) found.push_back(line);
  }
  return found;
}

// Each test starts from no running instance, no product folder and none of the program's values.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FindWindowW(kMainWindowClass, nullptr), nullptr) << "an instance is still running";
    tavtest::RemoveTree(ProductFolder());
    tavtest::DeleteUserKey(kCommonKey);
    tavtest::DeleteUserKey(kProductKey);
  }
  void TearDown() override {
    tavtest::DeleteUserKey(kCommonKey);
    tavtest::DeleteUserKey(kProductKey);
  }

  // A temporary install root with the program and the chosen outside DLLs.
  std::wstring MakeRoot(const tavtest::RootContents& contents = {}) {
    m_roots.emplace_back(std::make_unique<tavtest::CTempDir>(L"root"));
    return tavtest::BuildInstallRoot(m_roots.back()->Path(), contents);
  }

  // Starts the program and waits for its main window to exist and its loop to be idle.
  HWND StartInstance(CChildProcess& process, const std::wstring& program, const std::vector<std::wstring>& args = {},
                     const std::map<std::wstring, std::wstring>& env = {}) {
    if (!process.Start(program, args, L"", env)) return nullptr;
    HWND window = nullptr;
    tavtest::WaitUntil(
        [&] {
          window = tavtest::FindProcessWindow(kMainWindowClass, process.Pid());
          return window != nullptr || process.Wait(0);
        },
        kStartMs);
    if (!window) return window;
    // The start-up adds the resizing frame right before it decides whether to show the window; a
    // message answered after that comes from the message loop, past that decision. (Input-idle is
    // no such mark: the window's creation pumps messages while its channel thread starts.)
    tavtest::WaitUntil([&] { return (GetWindowLongW(window, GWL_STYLE) & WS_THICKFRAME) || process.Wait(0); },
                       kStartMs);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kStartMs, &ignored);
    return window;
  }

  // Runs the program to its end, pumping this thread's messages meanwhile; its exit code.
  DWORD RunToEnd(CChildProcess& process, const std::wstring& program, const std::vector<std::wstring>& args = {}) {
    if (!process.Start(program, args)) return 0xBAD;
    EXPECT_TRUE(tavtest::WaitUntil([&] { return process.Wait(0); }, kStartMs));
    return process.ExitCode();
  }

  std::vector<std::unique_ptr<tavtest::CTempDir>> m_roots;
};

TEST_F(StartupTest, OneShotSwitchesEndTheProgramBeforeAnythingElse) {
  const std::wstring program = MakeRoot({true, {kMediorbDllName}});
  const std::wstring emulationKey =
      L"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
  SHDeleteValueW(HKEY_LOCAL_MACHINE, emulationKey.c_str(), L"Reelcast.exe");

  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    bool browserEmulation;
    bool associations;
    DWORD minimumMs;
  };
  const Case cases[] = {
      {"Uninstall waits a second", {L"-UNINSTALL"}, false, false, 900},
      {"RegBrowserVer wins over auto_run", {L"/auto_run", L"/RegBrowserVer"}, true, false, 0},
      {"regall registers the media files", {L"-regall"}, false, true, 0},
      {"only the first one-shot switch acts", {L"-regall", L"-Uninstall"}, false, false, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedStandinJournal journal;
    SHDeleteValueW(HKEY_LOCAL_MACHINE, emulationKey.c_str(), L"Reelcast.exe");
    CChildProcess process;
    const ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(process.Start(program, c.args));
    // The single-instance mutex is never taken by a one-shot start.
    bool mutexSeen = false;
    EXPECT_TRUE(tavtest::WaitUntil(
        [&] {
          HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kInstanceMutex);
          if (mutex) {
            mutexSeen = true;
            CloseHandle(mutex);
          }
          return process.Wait(0);
        },
        kStartMs));
    EXPECT_EQ(process.ExitCode(), 0u);
    EXPECT_FALSE(mutexSeen);
    EXPECT_GE(GetTickCount64() - started, c.minimumMs);

    DWORD mode = 0xFFFF;
    DWORD size = sizeof(mode);
    const bool written = SHGetValueW(HKEY_LOCAL_MACHINE, emulationKey.c_str(), L"Reelcast.exe", nullptr, &mode,
                                     &size) == ERROR_SUCCESS;
    EXPECT_EQ(written, c.browserEmulation);
    if (written) {
      EXPECT_EQ(mode, 0u);
    }
    EXPECT_EQ(JournalLines(journal, process.Pid(), L"AssocMediaFiles").size(), c.associations ? 1u : 0u);
    // Nothing of a normal start happened: no folders, no key, no engine.
    EXPECT_FALSE(tavtest::DirectoryExists(ProductFolder()));
    EXPECT_FALSE(UserKeyExists(kProductKey));
    EXPECT_TRUE(JournalLines(journal, process.Pid(), L"Skinora").empty());
  }
}

TEST_F(StartupTest, WithoutTheUiEngineTheProgramEndsSilently) {
  const std::wstring program = MakeRoot({false, {}});
  CChildProcess process;
  EXPECT_EQ(RunToEnd(process, program), 0u);
  EXPECT_EQ(tavtest::FindProcessWindow(kMainWindowClass, process.Pid()), nullptr);
  EXPECT_FALSE(tavtest::DirectoryExists(ProductFolder()));
}

TEST_F(StartupTest, ANormalStartPreparesTheEngineFoldersAndWindow) {
  const std::wstring program = MakeRoot({true, {kSpillnoteDllName, kTzobaseDllName}});
  std::wstring root = program.substr(0, program.rfind(L'\\'));
  root = root.substr(0, root.rfind(L'\\'));
  ScopedStandinJournal journal;

  CChildProcess process;
  HWND window = StartInstance(process, program);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(JournalLines(journal, process.Pid(), L"set_dpi_flag 1").size(), 1u);
  // The window is sized with the current directory already in the themes folder.
  const auto scaled = JournalLines(journal, process.Pid(), L"scale 1020");
  ASSERT_FALSE(scaled.empty());
  EXPECT_NE(scaled.front().find(L"cwd=" + JoinPath(root, L"themes")), std::wstring::npos) << scaled.front();
  EXPECT_TRUE(tavtest::DirectoryExists(JoinPath(ProductFolder(), kCacheFolder)));
  EXPECT_TRUE(tavtest::DirectoryExists(JoinPath(ProductFolder(), kDumpFolder)));
  EXPECT_TRUE(UserKeyExists(kProductKey));

  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  EXPECT_STREQ(className, kMainWindowClass);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_POPUP);
}

TEST_F(StartupTest, TheCrashReporterLoadsBehindASignedBaseDll) {
  struct Case {
    const char* name;
    const wchar_t* baseDll;  // a variant of the base DLL (null: the staged one)
    bool loaded;
  };
  const Case cases[] = {
      {"the signed stand-ins", nullptr, true},
      {"an unsigned base DLL", L"unsigned", false},
      {"a base DLL signed in the legacy form only", L"legacy", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring program = MakeRoot({true, {kSpillnoteDllName, kTzobaseDllName}});
    if (c.baseDll) {
      const std::wstring programDir = program.substr(0, program.rfind(L'\\'));
      const std::wstring bin = JoinPath(programDir.substr(0, programDir.rfind(L'\\')), L"bin");
      ASSERT_TRUE(CopyFileW(JoinPath(tavtest::BaseDllVariantDir(c.baseDll), kTzobaseDllName).c_str(),
                            JoinPath(bin, kTzobaseDllName).c_str(), FALSE));
    }
    ScopedStandinJournal journal;
    CChildProcess process;
    ASSERT_NE(StartInstance(process, program), nullptr);
    const std::wstring initialized =
        std::wstring(kSpillnoteJournalModule) + L" " + std::to_wstring(process.Pid()) + L" Initialize";
    bool loaded = false;
    for (const auto& line : journal.Lines()) {
      if (line == initialized) loaded = true;
    }
    EXPECT_EQ(loaded, c.loaded);
    process.Terminate();
  }
}

TEST_F(StartupTest, StartFlagsDecideWhetherTheWindowIsShown) {
  const std::wstring program = MakeRoot();
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    const DWORD* autoUpdate;
    const wchar_t* installAppName;
    bool visible;
    bool autoUpdateLeft;
    // The type AutoUpdate is written with.
    DWORD autoUpdateType = REG_DWORD;
  };
  static const DWORD kOne = 1;
  static const DWORD kTwo = 2;
  const Case cases[] = {
      {"plain start", {}, nullptr, nullptr, true, false},
      {"auto_run", {L"-auto_run"}, nullptr, nullptr, false, false},
      {"firstrun", {L"/FirstRun"}, nullptr, nullptr, false, false},
      {"update without a running window", {L"-update"}, nullptr, nullptr, true, false},
      {"AutoUpdate 1 hides once", {}, &kOne, nullptr, false, false},
      {"AutoUpdate 2 is left alone", {}, &kTwo, nullptr, true, true},
      {"AutoUpdate 1 in four binary bytes hides once", {}, &kOne, nullptr, false, false, REG_BINARY},
      {"installed by the software manager", {}, nullptr, L"x_setup_reelcast_kibblan_1.exe", false, false},
      {"the marker is case-sensitive", {}, nullptr, L"SETUP_REELCAST_KIBBLAN", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::DeleteUserKey(kCommonKey);
    if (c.autoUpdate) {
      ASSERT_EQ(SHSetValueW(HKEY_CURRENT_USER, kCommonKey, kValueAutoUpdate, c.autoUpdateType, c.autoUpdate,
                            sizeof(*c.autoUpdate)),
                ERROR_SUCCESS);
    }
    if (c.installAppName) tavtest::WriteUserString(kCommonKey, kValueInstallAppName, c.installAppName);

    CChildProcess process;
    HWND window = StartInstance(process, program, c.args);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visible);
    EXPECT_EQ(SHGetValueW(HKEY_CURRENT_USER, kCommonKey, kValueAutoUpdate, nullptr, nullptr, nullptr) == ERROR_SUCCESS,
              c.autoUpdateLeft);
    process.Terminate();
  }
}

TEST_F(StartupTest, UpdateSwitchAsksTheRunningWindowToQuit) {
  const std::wstring program = MakeRoot();
  CChildProcess first;
  ASSERT_NE(StartInstance(first, program), nullptr);

  CChildProcess second;
  EXPECT_EQ(RunToEnd(second, program, {L"/update"}), 0u);
  ASSERT_TRUE(first.Wait(kStartMs));
  EXPECT_EQ(first.ExitCode(), 0u);
  DWORD update = 0;
  EXPECT_TRUE(tavtest::ReadUserDword(kCommonKey, kValueUpdate, &update));
  EXPECT_EQ(update, 1u);
}

TEST_F(StartupTest, ASecondStartBringsTheHiddenFirstOneToTheFront) {
  const std::wstring program = MakeRoot();
  CChildProcess first;
  HWND window = StartInstance(first, program, {L"-auto_run"});
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(IsWindowVisible(window));

  // A one-shot switch ends before the single-instance test: no hand-over.
  CChildProcess uninstall;
  EXPECT_EQ(RunToEnd(uninstall, program, {L"-Uninstall"}), 0u);
  WaitForInputIdle(first.Handle(), kStartMs);
  EXPECT_FALSE(IsWindowVisible(window));

  CChildProcess second;
  EXPECT_EQ(RunToEnd(second, program), 0u);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(first.Wait(0));
  EXPECT_EQ(tavtest::FindProcessWindow(kMainWindowClass, second.Pid()), nullptr);
}

// Stands in for a running main window and keeps what WM_COPYDATA brings.
struct CopyDataRecord {
  int count = 0;
  ULONG_PTR code = 0;
  std::wstring text;
  DWORD bytes = 0;
};
CopyDataRecord g_record;

LRESULT CALLBACK RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    ++g_record.count;
    g_record.code = data->dwData;
    g_record.bytes = data->cbData;
    g_record.text.assign(static_cast<const wchar_t*>(data->lpData) ? static_cast<const wchar_t*>(data->lpData) : L"",
                         data->cbData / sizeof(wchar_t));
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(StartupTest, ASecondStartHandsItsLocalFileToTheRunningWindow) {
  const std::wstring program = MakeRoot();
  tavtest::CTempDir files(L"files");
  const std::wstring video = JoinPath(files.Path(), L"clip one.mp4");
  HANDLE file = CreateFileW(video.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);

  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = RecorderProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kMainWindowClass;
  ASSERT_TRUE(RegisterClassW(&windowClass));
  HWND recorder = CreateWindowExW(0, kMainWindowClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(recorder, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstanceMutex);
  ASSERT_NE(mutex, nullptr);

  struct Case {
    const char* name;
    std::wstring argv0;  // empty: the program's full path, itself an existing file
    std::vector<std::wstring> args;
    std::wstring expected;
  };
  const Case cases[] = {
      {"the program's own path is the first existing file", L"", {}, program},
      {"a file argument", L"Tavimeroka", {L"-auto_run", L"-x", L"--", video}, L""},
      {"a file before the switches", L"Tavimeroka", {video, L"-auto_run"}, video},
      {"no file at all", L"Tavimeroka", {L"-auto_run"}, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_record = {};
    CChildProcess second;
    if (!c.argv0.empty()) second.SetArgv0(c.argv0);
    EXPECT_EQ(RunToEnd(second, program, c.args), 0u);
    EXPECT_EQ(g_record.count, 1);
    EXPECT_EQ(g_record.code, static_cast<ULONG_PTR>(COPYDATA_ACTIVATE));
    EXPECT_EQ(g_record.text, c.expected);
    EXPECT_EQ(g_record.bytes, c.expected.size() * sizeof(wchar_t));
  }

  CloseHandle(mutex);
  DestroyWindow(recorder);
  UnregisterClassW(kMainWindowClass, GetModuleHandleW(nullptr));
}

TEST_F(StartupTest, MainWindowSizeFollowsTheScreenScale) {
  const std::wstring program = MakeRoot();
  RECT desktop = {};
  GetWindowRect(GetDesktopWindow(), &desktop);
  const int screenWidth = desktop.right - desktop.left;
  const int screenHeight = desktop.bottom - desktop.top;
  ASSERT_GE(screenWidth, 1440) << "the test display is expected to be wide";

  struct Case {
    const wchar_t* dpi;
    int width;   // 0: not checked
    int height;
    bool movedToOrigin;
  };
  // 96 dpi on a screen wider than 1440 logical pixels takes the large base size; 120 dpi makes
  // the screen narrower than that; 192 dpi makes the base size larger than the desktop.
  const Case cases[] = {
      {L"96", 1365, 800, false},
      {L"120", 1275, 850, false},
      {L"192", 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dpi " << std::string(c.dpi, c.dpi + wcslen(c.dpi)));
    CChildProcess process;
    HWND window = StartInstance(process, program, {}, {{L"TAV_STANDIN_SKINORA_DPI", c.dpi}});
    ASSERT_NE(window, nullptr);
    RECT rect = {};
    GetWindowRect(window, &rect);
    if (c.width) {
      EXPECT_EQ(rect.right - rect.left, std::min(c.width, screenWidth));
      EXPECT_EQ(rect.bottom - rect.top, std::min(c.height, screenHeight));
    }
    if (c.movedToOrigin) {
      EXPECT_EQ(rect.left, 0);
      EXPECT_EQ(rect.top, 0);
    }
    process.Terminate();
  }
}

}  // namespace
