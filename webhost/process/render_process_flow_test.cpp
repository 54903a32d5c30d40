// The page process as a real process: the staged launcher, web host and engine run from a
// temporary program folder.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cef_standin_control.h"
#include "core/base/scoped_handles.h"
#include "core/channel/base_win_thread.h"
#include "core/channel/ipc_channel.h"
#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"
#include "core/hosts/browser_process_wnd.h"
#include "core/hosts/child_process_host.h"
#include "core/hosts/child_process_host_manager.h"
#include "core/local_storage/local_storage.h"
#include "core/product_names.h"
#include "core/shared_windows.h"
#include "standin/standin_setting.h"
#include "standin/standin_test_support.h"
#include "tests/support/program_folder.h"
#include "tests/support/test_process.h"
#include "webhost/marshal/testing/reply_requester.h"
#include "webhost/common/directory_tree.h"
#include "webhost/common/ini_settings.h"
#include "webhost/common/webhost_paths.h"
#include "webhost/draw/pause_layer.h"
#include "webhost/draw/screen_capture_wnd.h"

namespace {

// The texts module wrote from process pid, without their prefix.
std::vector<std::wstring> TextsOfProcess(const ScopedStandinJournal& journal, const wchar_t* module, DWORD pid) {
  const std::wstring prefix = std::wstring(module) + L' ' + std::to_wstring(pid) + L' ';
  std::vector<std::wstring> texts;
  for (const std::wstring& line : journal.Lines()) {
    if (line.compare(0, prefix.size(), prefix) == 0) texts.push_back(line.substr(prefix.size()));
  }
  return texts;
}

bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ProcessBlockerTest, ThePluginProcessCannotStartProgramsARendererCan) {
  tavtest::CTempDir folder(L"blocker");
  ASSERT_TRUE(tavtest::CopyProgramFolder(folder.Path()));
  const struct {
    const wchar_t* type;
    DWORD error;  // the last error each probe call leaves
  } cases[] = {
      {L"ppapi", kCefProbeSentinel},
      {L"renderer", ERROR_FILE_NOT_FOUND},
      {L"gpu-process", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type);
    ScopedStandinJournal journal;
    tavtest::CChildProcess process;
    ASSERT_TRUE(process.Start(folder.Path() + L"\\clipvane.exe", {std::wstring(L"--type=") + c.type, L"--ptype=12"},
                              L"", {{kCefProcessProbeVariable, c.type}}));
    const DWORD pid = process.Pid();
    ASSERT_TRUE(tavtest::WaitUntil([&] { return TextsOfProcess(journal, kCefJournalModule, pid).size() >= 6; }, 60000));
    const std::vector<std::wstring> lines = TextsOfProcess(journal, kCefJournalModule, pid);
    for (const wchar_t* function : {L"W", L"A"}) {
      wchar_t expected[80];
      _snwprintf(expected, std::size(expected), L"probe CreateProcess%ls result=0 error=0x%08lX", function,
                 static_cast<unsigned long>(c.error));
      EXPECT_TRUE(Contains(lines, expected)) << expected;
    }
    // The sub-process waits for this process, its parent; the job ends it with the object.
  }
}

// The command-line switch that names window as the page process's main program.
std::wstring BiwSwitch(HWND window) { return L"-biw:" + std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)window)); }

TEST(PageProcessStartTest, AnEngineThatDoesNotStartEndsTheProcessWithoutReportingReady) {
  tavtest::CTempDir folder(L"pagestart");
  ASSERT_TRUE(tavtest::CopyProgramFolder(folder.Path()));
  // A live window as the main program's: the watchdog leaves a page process alone.
  CMessageWnd mainProgram;
  ASSERT_TRUE(mainProgram.Create());
  const std::wstring biw = BiwSwitch(mainProgram.GetHwnd());
  const struct {
    const char* name;
    const wchar_t* initialize;
    bool ends;
  } cases[] = {
      {"the engine starts: the page process runs its loop", nullptr, false},
      {"the engine does not start: the process ends, its loop never runs", L"fail", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedStandinJournal journal;
    std::map<std::wstring, std::wstring> env;
    if (c.initialize != nullptr) env[kCefInitializeVariable] = c.initialize;
    tavtest::CChildProcess page;
    ASSERT_TRUE(page.Start(folder.Path() + L"\\clipvane.exe", {L"-ptype:12", L"-cp:9", biw}, L"", env));
    if (c.ends) {
      ASSERT_TRUE(page.Wait(60000));
      EXPECT_EQ(page.ExitCode(), 0u);
      const std::vector<std::wstring> lines = TextsOfProcess(journal, kCefJournalModule, page.Pid());
      EXPECT_TRUE(Contains(lines, L"initialize fails (test control)"));
      EXPECT_FALSE(Contains(lines, L"runloop begins"));
      EXPECT_FALSE(Contains(lines, L"shutdown browsers=0"));
    } else {
      ASSERT_TRUE(tavtest::WaitUntil(
          [&] { return Contains(TextsOfProcess(journal, kCefJournalModule, page.Pid()), L"runloop begins"); }, 60000));
      EXPECT_FALSE(page.Wait(0));
    }
  }
}

TEST(PageProcessStartTest, TheEngineControlWindowExistsOnlyInAStartByTheTestRunner) {
  tavtest::CTempDir folder(L"control");
  ASSERT_TRUE(tavtest::CopyProgramFolder(folder.Path()));
  CMessageWnd mainProgram;
  ASSERT_TRUE(mainProgram.Create());
  const std::wstring biw = BiwSwitch(mainProgram.GetHwnd());
  const struct {
    const char* name;
    std::map<std::wstring, std::wstring> env;
    bool answers;
  } cases[] = {
      {"started by the test runner", {}, true},
      {"started as a user starts it", {{kStandinTestControlVariable, L""}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedStandinJournal journal;
    tavtest::CChildProcess page;
    ASSERT_TRUE(page.Start(folder.Path() + L"\\clipvane.exe", {L"-ptype:12", L"-cp:9", biw}, L"", c.env));
    ASSERT_TRUE(tavtest::WaitUntil(
        [&] { return Contains(TextsOfProcess(journal, kCefJournalModule, page.Pid()), L"runloop begins"); }, 60000));
    // No window of the class at all, whatever its title.
    HWND control = tavtest::FindProcessWindow(kCefControlWindowClass, page.Pid(), HWND_MESSAGE);
    EXPECT_EQ(control != nullptr, c.answers);
    EXPECT_EQ(SendCefControlCommand(control, L"dragout") == DRAGDROP_S_CANCEL, c.answers);
    EXPECT_FALSE(page.Wait(0));
  }
}

// The profile's runtime archive for one test: made empty, then put back as it was.
class CRuntimeArchive {
 public:
  CRuntimeArchive() : m_path(GetRuntimeArchivePath().GetString()) {
    m_saved = ::MoveFileExW(m_path.c_str(), (m_path + L".tavsave").c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    ::CreateDirectoryW(GetUserAppPath(L"").GetString(), nullptr);
    ::CreateDirectoryW(GetUserAppPath(L"temp").GetString(), nullptr);
    tav::unique_hfile file(::CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  }
  ~CRuntimeArchive() {
    ::DeleteFileW(m_path.c_str());
    if (m_saved) ::MoveFileExW((m_path + L".tavsave").c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  const std::wstring& Path() const { return m_path; }

 private:
  std::wstring m_path;
  bool m_saved = false;
};

TEST(PageProcessStartTest, AMissingRuntimeIsUnpackedAndWaitedForBeforeTheEngineStarts) {
  tavtest::CTempDir folder(L"unpack");
  ASSERT_TRUE(tavtest::CopyProgramFolder(folder.Path()));
  const std::wstring self = tavtest::SelfPath();
  ASSERT_TRUE(::CopyFileW((self.substr(0, self.rfind(L'\\')) + L"\\command_recorder.exe").c_str(),
                          (folder.Path() + L"\\7za.exe").c_str(), FALSE));
  const std::wstring marker = folder.Path() + L"\\chrome\\icudtl.dat";
  CRuntimeArchive archive;
  const struct {
    const char* name;
    bool runtimePresent;
  } cases[] = {
      {"no runtime: unpacked, and waited for", false},
      {"the runtime is there: nothing is unpacked", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.runtimePresent) {
      ASSERT_TRUE(::DeleteFileW(marker.c_str()));
    }
    ASSERT_EQ(tavtest::FileExists(marker), c.runtimePresent);
    ScopedStandinJournal journal;
    tav::unique_handle hold(::CreateEventW(nullptr, TRUE, FALSE, L"tav_flow_unpacker_hold"));
    // The unpacker writes into the journal too, so that one file orders both.
    tavtest::CChildProcess page;
    ASSERT_TRUE(page.Start(folder.Path() + L"\\clipvane.exe", {L"--type=gpu-process", L"--ptype=12"}, L"",
                           {{L"TAV_RECORDER_FILE", journal.Path()}, {L"TAV_RECORDER_HOLD", L"tav_flow_unpacker_hold"}}));
    const std::wstring engineStarted = L"libcef " + std::to_wstring(page.Pid()) + L" highdpi";
    if (!c.runtimePresent) {
      ASSERT_TRUE(tavtest::WaitUntil(
          [&] {
            const std::vector<std::wstring> lines = journal.Lines();
            return std::any_of(lines.begin(), lines.end(), [](const std::wstring& l) { return l.find(L"start\t") == 0; });
          },
          60000));
      ::SetEvent(hold.get());
    }
    ASSERT_TRUE(tavtest::WaitUntil([&] { return Contains(journal.Lines(), engineStarted); }, 60000));
    const std::vector<std::wstring> lines = journal.Lines();
    const auto start = std::find_if(lines.begin(), lines.end(), [](const std::wstring& l) { return l.find(L"start\t") == 0; });
    if (c.runtimePresent) {
      EXPECT_EQ(start, lines.end());
      continue;
    }
    ASSERT_NE(start, lines.end());
    const auto done = std::find(lines.begin(), lines.end(), L"done");
    EXPECT_LT(done - lines.begin(), std::find(lines.begin(), lines.end(), engineStarted) - lines.begin())
        << "the engine started before the unpacker ended";
    EXPECT_TRUE(tavtest::FileExists(marker));
    // start <command line> <probe>: the unpacker read its arguments as the system splits them.
    const std::wstring commandLine = start->substr(6, start->rfind(L'\t') - 6);
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(commandLine.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    const std::vector<std::wstring> arguments(argv, argv + count);
    ::LocalFree(argv);
    EXPECT_EQ(arguments, (std::vector<std::wstring>{folder.Path() + L"\\7za.exe", L"x", archive.Path(),
                                                    L"-o" + folder.Path() + L"\\", L"-aoa"}));
  }
}

// A top-level window of the main window's class: the page's parent, and where the web host posts
// its new browser windows.
class CMainWindowStandIn {
 public:
  CMainWindowStandIn() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kMainWindowClass;
    ::RegisterClassExW(&wc);
    m_window.reset(::CreateWindowExW(0, kMainWindowClass, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 800, 600, nullptr,
                                     nullptr, ::GetModuleHandleW(nullptr), nullptr));
  }
  HWND Get() const { return m_window.get(); }
  static const std::vector<HWND>& CreatedBrowsers() { return s_created; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MAIN_WEBVIEW_CREATED) s_created.push_back(reinterpret_cast<HWND>(wParam));
    if (message == WM_MAIN_WEBVIEW_LOADING || message == WM_MAIN_WEBVIEW_LOAD_END ||
        (message == WM_MAIN_VIEW_LOAD_STATE && lParam == kViewLoadComplete)) {
      s_notices.push_back(message);
    }
    // Sent by this process's own browser-process window: the text is its own.
    if (message == WM_MAIN_PLAY_VIDEO && ::InSendMessage() == FALSE) {
      s_played.push_back(reinterpret_cast<const wchar_t*>(wParam));
    }
    if (message == WM_MAIN_NEW_WINDOW_URL && ::InSendMessage() == FALSE) {
      s_newWindows.push_back(reinterpret_cast<const wchar_t*>(wParam));
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

 public:
  static inline std::vector<std::wstring> s_played;
  static inline std::vector<std::wstring> s_newWindows;
  // The loading, load-end and document-complete notices, in the order they came.
  static inline std::vector<UINT> s_notices;

 private:
  static inline std::vector<HWND> s_created;
  tav::unique_hwnd m_window;
};

// The Ludvane.ini the page process writes, put back afterwards.
class CSavedLudvaneIni {
 public:
  CSavedLudvaneIni() : m_path(GetLudvaneIniPath().GetString()) {
    m_saved = ::CopyFileW(m_path.c_str(), (m_path + L".tavflow").c_str(), FALSE) != FALSE;
  }
  ~CSavedLudvaneIni() {
    if (m_saved) {
      ::MoveFileExW((m_path + L".tavflow").c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING);
    } else {
      ::DeleteFileW(m_path.c_str());
    }
  }

 private:
  std::wstring m_path;
  bool m_saved = false;
};

constexpr wchar_t kStartUrl[] = L"http://flow.test/start";
constexpr wchar_t kPortalUrl[] = L"http://v.qq.com/x/flow.html";
// What the renderer installs in a trusted page's main frame, in order.
constexpr wchar_t kBridgeFunctions[] =
    L"LoadComplete,ZmrInvCef_UpdateVideoInfo,ZmrInvCef_RunVideoEditor,ZmrInvCef_CopyVideoUrl,"
    L"ZmrInvCef_SetAutoPlayNext,ZmrInvCef_GetAutoPlayNext,ZmrInvCef_PlayVideo,ZmrInvCef_OpenLink,"
    L"ZmrInvCef_SetLocalStorage,ZmrInvCef_GetLocalStorage";

constexpr RECT kViewRect = {10, 20, 410, 320};

// One page process for the whole suite, started by the real hosts of the main program from this
// program's folder (a copy of the staged program folder).
class PageProcessFlowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!tavtest::InProgramFolder()) return;
    s_journal = new ScopedStandinJournal();
    // The sites the page process loads: one with sub-frames, one that fails, one the user stops.
    s_sitesFolder = new tavtest::CTempDir(L"flowsites");
    const std::wstring sites = s_sitesFolder->Path() + L"\\sites.ini";
    ::WritePrivateProfileStringW(L"http://flow.test/frames", L"subframes", L"2", sites.c_str());
    ::WritePrivateProfileStringW(L"http://flow.test/broken", L"error", L"-105", sites.c_str());
    ::WritePrivateProfileStringW(L"http://flow.test/stopped", L"error", L"-3", sites.c_str());
    s_sites = new ScopedStandinSetting(kCefSitesVariable, sites.c_str());
    s_ini = new CSavedLudvaneIni();
    s_main = new CMainWindowStandIn();
    ASSERT_NE(s_main->Get(), nullptr);
    s_window = CBrowserProcessWnd::Instance();
    s_window->SetMainWindow(s_main->Get());
    // The skin archive's scripts for the video portals.
    s_window->SetSkinFileReader([](const wchar_t* name) {
      const std::wstring file = name;
      if (file == L"common.js") return CString(L"skinCommon()");
      if (file == L"qq.css") return CString(L"a{b:c}");
      if (file == L"qq.js") return CString(L"skinSite()");
      return CString();
    });
    RECT rect = {0, 0, 1, 1};
    ASSERT_NE(s_window->Create(HWND_MESSAGE, rect, nullptr, 0, 0), nullptr);
    s_windowProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(s_window->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordChannelMessage)));
    s_pageHost = s_window->CreateViewHost(kStartUrl, nullptr, 2, kViewRect);
    ASSERT_NE(s_pageHost, nullptr);
    ASSERT_TRUE(tavtest::WaitUntil([] { return s_pageHost->IsBound(); }, 60000)) << "the page process never reported ready";
    s_pagePid = s_pageHost->GetProcessId();
    s_page.reset(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, s_pagePid));
  }
  static void TearDownTestSuite() {
    if (!tavtest::InProgramFolder()) return;
    s_window->Stop();
    delete s_main;
    delete s_ini;
    delete s_sites;
    delete s_sitesFolder;
    delete s_journal;
  }
  void SetUp() override {
    if (!tavtest::InProgramFolder()) GTEST_SKIP() << "runs from a program folder (PageProcessFlowRun)";
    ASSERT_NE(s_pageHost, nullptr);
  }

  // The engine's journal lines of the page process.
  static std::vector<std::wstring> PageLines() { return TextsOfProcess(*s_journal, kCefJournalModule, s_pagePid); }
  // The engine's lines of the page process's renderers: the only other engine processes here.
  static std::vector<std::wstring> RendererLines() {
    std::vector<std::wstring> texts;
    const std::wstring prefix = std::wstring(kCefJournalModule) + L' ';
    for (const std::wstring& line : s_journal->Lines()) {
      const size_t space = line.find(L' ', prefix.size());
      if (line.compare(0, prefix.size(), prefix) == 0 && space != std::wstring::npos &&
          line.compare(space + 1, 9, L"renderer ") == 0) {
        texts.push_back(line.substr(space + 1));
      }
    }
    return texts;
  }
  static bool WaitForRendererLine(const std::wstring& line) {
    return tavtest::WaitUntil([&] { return Contains(RendererLines(), line); }, 60000);
  }
  static bool WaitForPageLine(const std::wstring& line) {
    return tavtest::WaitUntil([&] { return Contains(PageLines(), line); }, 60000);
  }
  // Navigates the view to url; true once its renderer made the page's script context, with the
  // bridge's functions for a trusted page and none for another.
  static bool LoadInView(const std::wstring& url, bool trusted) {
    Send(IPC_View_Navigate(s_pageHost->GetId(), url.c_str(), FALSE).Pack());
    return WaitForRendererLine(L"renderer context 1 main " + url + L" functions=" + (trusted ? kBridgeFunctions : L""));
  }
  // Sends message to the page process as the main program does.
  static void Send(std::unique_ptr<CParasHelper> message) { s_pageHost->SendOrQueue(std::move(message)); }

  // Each message the page process sent, as its name and parameters, before the window takes it.
  static LRESULT CALLBACK RecordChannelMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_IPC_OWNER_MESSAGE) {
      // Handed back with its sender: the window trusts a page's message by the process that sent it.
      DWORD sender = 0;
      if (std::unique_ptr<CParasHelper> delivered = s_window->GetChannel()->TakeDelivered(wParam, &sender)) {
        std::vector<std::wstring> fields = {delivered->GetName().GetString()};
        for (int i = 0; i < delivered->GetParamCount(); ++i) fields.push_back(delivered->GetParam(i).GetString());
        s_channelMessages.push_back(std::move(fields));
        wParam = s_window->GetChannel()->KeepDelivered(std::move(delivered), sender);
      }
    }
    return ::CallWindowProcW(s_windowProc, window, message, wParam, lParam);
  }
  // True once the page process sent message with these fields (its name first).
  static bool WaitForChannelMessage(const std::vector<std::wstring>& fields) {
    return tavtest::WaitUntil(
        [&] { return std::find(s_channelMessages.begin(), s_channelMessages.end(), fields) != s_channelMessages.end(); },
        60000);
  }
  // True once the page process told the main program that the view's document at url completed.
  static bool WaitForDocumentComplete(const std::wstring& url) {
    return tavtest::WaitUntil(
        [&] {
          return std::any_of(s_channelMessages.begin(), s_channelMessages.end(), [&](const auto& fields) {
            return fields.front() == L"IPC_ViewHost_OnDocumentComplete" && fields.back() == url;
          });
        },
        60000);
  }

  static ScopedStandinJournal* s_journal;
  static tavtest::CTempDir* s_sitesFolder;
  static ScopedStandinSetting* s_sites;
  static CSavedLudvaneIni* s_ini;
  static CMainWindowStandIn* s_main;
  static CBrowserProcessWnd* s_window;
  static CChildProcessHost* s_pageHost;
  static DWORD s_pagePid;
  static tav::unique_handle s_page;
  static inline WNDPROC s_windowProc = nullptr;
  static inline std::vector<std::vector<std::wstring>> s_channelMessages;
};

ScopedStandinJournal* PageProcessFlowTest::s_journal = nullptr;
tavtest::CTempDir* PageProcessFlowTest::s_sitesFolder = nullptr;
ScopedStandinSetting* PageProcessFlowTest::s_sites = nullptr;
CSavedLudvaneIni* PageProcessFlowTest::s_ini = nullptr;
CMainWindowStandIn* PageProcessFlowTest::s_main = nullptr;
CBrowserProcessWnd* PageProcessFlowTest::s_window = nullptr;
CChildProcessHost* PageProcessFlowTest::s_pageHost = nullptr;
DWORD PageProcessFlowTest::s_pagePid = 0;
tav::unique_handle PageProcessFlowTest::s_page;

TEST(PageProcessFlowRun, FromAProgramFolder) {
  if (tavtest::InProgramFolder()) GTEST_SKIP();
  tavtest::RunSelfInProgramFolder(L"PageProcessFlowTest.*");
}

TEST_F(PageProcessFlowTest, QueuedCommandsMakeTheBrowserUnderTheMainWindowInOrder) {
  ASSERT_TRUE(WaitForPageLine(L"hidden 1 1"));
  ASSERT_TRUE(tavtest::WaitUntil([] { return !CMainWindowStandIn::CreatedBrowsers().empty(); }, 60000));
  HWND browser = CMainWindowStandIn::CreatedBrowsers().front();
  EXPECT_EQ(CMainWindowStandIn::CreatedBrowsers().size(), 1u);
  // A child of this process's window, made by the page process, at the view's rectangle.
  EXPECT_EQ(::GetParent(browser), s_main->Get());
  DWORD owner = 0;
  ::GetWindowThreadProcessId(browser, &owner);
  EXPECT_EQ(owner, s_pagePid);
  RECT placed = {};
  ::GetWindowRect(browser, &placed);
  ::MapWindowPoints(nullptr, s_main->Get(), reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, kViewRect.left);
  EXPECT_EQ(placed.top, kViewRect.top);
  EXPECT_EQ(placed.right, kViewRect.right);
  EXPECT_EQ(placed.bottom, kViewRect.bottom);

  // CreateView, Navigate and Show(FALSE) arrived in the order the main program queued them.
  const std::vector<std::wstring> lines = PageLines();
  const std::wstring created = L"createbrowser 1 window=" + std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)browser)) +
                               L" parent=" + std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)s_main->Get())) +
                               L" style=0x56010000 exstyle=0x00000000 x=10 y=20 width=400 height=300 "
                               L"background=0xFF1E1F23 context=global popup=0 url=";
  const auto at = [&](const std::wstring& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  const auto createdAt = at(created);
  const auto loadAt = at(std::wstring(L"loadurl 1 main ") + kStartUrl);
  const auto hiddenAt = at(L"hidden 1 1");
  ASSERT_LT(createdAt, static_cast<long long>(lines.size())) << "no " << created;
  EXPECT_LT(createdAt, loadAt);
  EXPECT_LT(loadAt, hiddenAt);
  EXPECT_TRUE(WaitForPageLine(std::wstring(L"navigate 1 ") + kStartUrl));
  // The engine started in the browser process with the page process's settings.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::wstring& line) {
                           return line.find(L"initialize size=") == 0 && line.find(L" instance=Pagewell.dll ") != std::wstring::npos &&
                                  line.find(L" locale=zh-CN ") != std::wstring::npos &&
                                  line.find(L" log_severity=99 ") != std::wstring::npos &&
                                  line.find(L"\\session\\default ") != std::wstring::npos;
                         }),
            lines.end());
}

TEST_F(PageProcessFlowTest, ADragOutOfAPageIsCancelledByTheLauncher) {
  HWND control = FindCefControlWindow(s_pagePid);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(SendCefControlCommand(control, L"dragout"), DRAGDROP_S_CANCEL);
  EXPECT_TRUE(Contains(PageLines(), L"dragout hr=0x00040101 effect=0x00000000"));
}

TEST_F(PageProcessFlowTest, CreateViewAgainMovesTheSameBrowser) {
  ASSERT_TRUE(WaitForPageLine(L"hidden 1 1"));
  s_pageHost->ProcessCreateView(s_pageHost->GetId(), s_main->Get(), 50, 60, 250, 160, CString());
  Send(IPC_View_Navigate(s_pageHost->GetId(), L"http://flow.test/moved", FALSE).Pack());
  ASSERT_TRUE(WaitForPageLine(L"loadurl 1 main http://flow.test/moved"));
  HWND browser = CMainWindowStandIn::CreatedBrowsers().front();
  RECT placed = {};
  ::GetWindowRect(browser, &placed);
  ::MapWindowPoints(nullptr, s_main->Get(), reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 50);
  EXPECT_EQ(placed.top, 60);
  EXPECT_EQ(placed.right - placed.left, 200);
  EXPECT_EQ(placed.bottom - placed.top, 100);
  const std::vector<std::wstring> lines = PageLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::wstring& line) { return line.find(L"createbrowser ") == 0; }),
            1);
}

TEST_F(PageProcessFlowTest, ANavigationRequestLoadsItsAddressOnlyWithDataAndSize) {
  const std::wstring requested = tavtest::MakeReplyRequest("http://flow.test/requested", 77, 4096, 540);
  const std::wstring withoutData = tavtest::MakeReplyRequest("http://flow.test/ignored", 77, 0, 540);
  Send(IPC_View_Navigate(s_pageHost->GetId(), requested.c_str(), FALSE).Pack());
  Send(IPC_View_Navigate(s_pageHost->GetId(), withoutData.c_str(), FALSE).Pack());
  ASSERT_TRUE(WaitForPageLine(L"loadurl 1 main " + withoutData));
  EXPECT_TRUE(Contains(PageLines(), L"loadurl 1 main http://flow.test/requested"));
}

TEST_F(PageProcessFlowTest, PauseAndScreenshotWindowsComeOverTheBrowserAndGo) {
  ASSERT_TRUE(WaitForPageLine(L"hidden 1 1"));
  HWND browser = CMainWindowStandIn::CreatedBrowsers().front();
  // Screenshots go to the game folder, which must not be looked for on the drives.
  tavtest::CTempDir game(L"flowgame");
  ASSERT_TRUE(WriteLudvaneSetting(kIniSectionSetting, kIniKeyGameInstallPath, (game.Path() + L"\\").c_str()));
  const DWORD viewId = s_pageHost->GetId();
  auto overlay = [browser] { return ::FindWindowExW(browser, nullptr, kPauseLayerWndClass, nullptr); };
  auto capture = [] { return ::FindWindowExW(s_main->Get(), nullptr, kScreenCaptureWndClass, kScreenCaptureWndName); };
  auto shown = [](HWND window) { return (::GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; };

  // Visible windows, as in the product: the overlay is hidden only when it shows.
  ::ShowWindow(s_main->Get(), SW_SHOWNOACTIVATE);
  tav::scope_exit hideMain([] { ::ShowWindow(s_main->Get(), SW_HIDE); });
  Send(IPC_View_Show(viewId, TRUE).Pack());
  Send(IPC_View_Pause(viewId, TRUE).Pack());
  Send(IPC_View_Pause(viewId, TRUE).Pack());
  ASSERT_TRUE(tavtest::WaitUntil([&] { return overlay() != nullptr && shown(overlay()); }, 60000));
  HWND paused = overlay();

  Send(IPC_View_CaptureScreen(viewId).Pack());
  ASSERT_TRUE(tavtest::WaitUntil([&] { return capture() != nullptr && shown(capture()); }, 60000));
  HWND shot = capture();
  // Both pauses were carried out before the screenshot.
  EXPECT_EQ(::FindWindowExW(browser, paused, kPauseLayerWndClass, nullptr), nullptr) << "one overlay for two pauses";
  EXPECT_FALSE(shown(paused)) << "the overlay is hidden under the screenshot";
  WIN32_FIND_DATAW found = {};
  tav::unique_hfile search(::FindFirstFileW((game.Path() + L"\\Pictures\\0_*.jpg").c_str(), &found));
  EXPECT_TRUE(search) << "the screenshot was saved";

  // A new size of the view reaches the screenshot window, at the parent's corner, and back.
  const auto placement = [](HWND window) {
    RECT rect = {};
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  };
  const RECT before = placement(browser);
  for (const RECT& size : {RECT{0, 0, 300, 200}, before}) {
    SCOPED_TRACE(testing::Message() << size.right - size.left << "x" << size.bottom - size.top);
    Send(IPC_View_ChangeSize(viewId, size.left, size.top, size.right - size.left, size.bottom - size.top).Pack());
    EXPECT_TRUE(tavtest::WaitUntil(
        [&] {
          const RECT placed = placement(shot);
          return placed.left == 0 && placed.top == 0 && placed.right == size.right - size.left &&
                 placed.bottom == size.bottom - size.top;
        },
        60000));
  }

  // The close button sits on the panel's top-right corner; clicks count once the animation ended.
  RECT client = {};
  ::GetClientRect(shot, &client);
  const int width = client.right;
  const int height = client.bottom;
  const LPARAM corner = MAKELPARAM((width + width / 2) / 2 + 5, (height - height / 2 - 46) / 2 - 5);
  s_channelMessages.clear();
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] {
        ::PostMessageW(shot, WM_LBUTTONDOWN, MK_LBUTTON, corner);
        ::PostMessageW(shot, WM_LBUTTONUP, 0, corner);
        return !::IsWindow(shot);
      },
      60000));
  EXPECT_EQ(capture(), nullptr);
  EXPECT_TRUE(WaitForChannelMessage({L"IPC_ViewHost_OnDestroyScreenCapture", std::to_wstring(viewId)}));
  EXPECT_TRUE(tavtest::WaitUntil([&] { return shown(paused); }, 60000)) << "the overlay comes back";

  Send(IPC_View_Pause(viewId, FALSE).Pack());
  EXPECT_TRUE(tavtest::WaitUntil([&] { return overlay() == nullptr; }, 60000));
  // The view is hidden again, as the other tests know it.
  Send(IPC_View_Show(viewId, FALSE).Pack());
  EXPECT_TRUE(tavtest::WaitUntil([&] { return !shown(browser); }, 60000));
}

TEST_F(PageProcessFlowTest, LoginSetsTheCookiesOfEachDomainAndLogoutTakesOnlyThose) {
  const CString user =
      L"{\"user\":{\"qid\":\"777\",\"username\":\"zhang\",\"nickname\":\"zs\",\"q\":\"QTOKEN\",\"t\":\"TTOKEN\"}}";
  Send(IPC_Loginenrol_OnChangeLoginState(TRUE, user, FALSE).Pack());
  ASSERT_TRUE(WaitForPageLine(L"js 1 main OnLoginEnd()"));
  std::vector<std::wstring> lines = PageLines();
  for (const wchar_t* domain : {L"login.reelcast.com", L"i.reelcast.com", L"passport.reelcast.com"}) {
    for (const auto& [name, value] : {std::pair{L"Q", L"QTOKEN"}, std::pair{L"T", L"TTOKEN"}}) {
      const std::wstring expected = std::wstring(L"cookie set store=global url=http://") + domain + L" name=" + name +
                                    L" value=" + value + L" domain=" + domain +
                                    L" path=/ httponly=0 expires=2031-01-01 00:00:00";
      EXPECT_TRUE(Contains(lines, expected)) << expected;
    }
  }
  EXPECT_EQ(std::wstring(ReadLudvaneSetting(kIniSectionLogin, kIniKeyQid, 64)), L"777");
  EXPECT_EQ(std::wstring(ReadLudvaneSetting(kIniSectionLogin, kIniKeyNickName, 64)), L"zs");

  // A cookie of another site in the same store survives the logout.
  Send(IPC_Process_SetCookie(L"default", L"http://video.test/", L"keep=1").Pack());
  Send(IPC_Loginenrol_OnChangeLoginState(FALSE, L"", FALSE).Pack());
  ASSERT_TRUE(tavtest::WaitUntil(
      [] {
        const std::vector<std::wstring> now = PageLines();
        return std::count(now.begin(), now.end(), L"js 1 main OnLoginEnd()") == 2;
      },
      60000));
  lines = PageLines();
  for (const wchar_t* domain : {L"login.reelcast.com", L"i.reelcast.com", L"passport.reelcast.com"}) {
    for (const wchar_t* name : {L"Q", L"T"}) {
      const std::wstring expected = std::wstring(L"cookie delete store=global url=http://") + domain + L" name=" + name +
                                    L" deleted=1";
      EXPECT_TRUE(Contains(lines, expected)) << expected;
    }
  }
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                           [](const std::wstring& line) { return line.find(L"cookie delete store=global url= ") == 0; }));
  EXPECT_EQ(std::wstring(ReadLudvaneSetting(kIniSectionLogin, kIniKeyQid, 64)), L"");

  // Asked into a requester's block, the store still holds the other site's cookie and none of the
  // login domains'.
  for (const auto& [url, answer] : {std::pair{"http://video.test/", "keep=1"}, std::pair{"http://i.reelcast.com/", ""}}) {
    SCOPED_TRACE(url);
    // The page answers its own main program only: this test program.
    const tavtest::ReplyExchange seen = tavtest::RunRequesterHere(
        L"normal", L"event",
        [&, url = url](DWORD pid, DWORD data) {
          Send(IPC_Process_GetCookie(L"default", tavtest::MakeReplyRequest(url, pid, data, 540).c_str(), TRUE).Pack());
        },
        30000);
    EXPECT_TRUE(seen.signalled);
    EXPECT_EQ(seen.fieldsChanged != 0, *answer != 0);
    EXPECT_STREQ(seen.replyText, answer);
  }
}

// Plays a third process: forges owner messages to the page process's window and a channel START
// from a channel of its own, tells the test it is done, and waits to be released (its mapping must
// still exist when the page reads the START).
TAV_TEST_ROLE(forger) {
  if (argc < 3) return 2;
  HWND processWindow = (HWND)(LONG_PTR)(LONG)std::wcstol(argv[0], nullptr, 10);
  HWND pageChannel = (HWND)(LONG_PTR)(LONG)std::wcstol(argv[1], nullptr, 10);
  const DWORD viewId = std::wcstoul(argv[2], nullptr, 10);
  tav::unique_handle sent(::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"tav_flow_forger_sent"));
  tav::unique_handle release(::OpenEventW(SYNCHRONIZE, FALSE, L"tav_flow_forger_release"));
  if (!sent || !release) return 3;
  // Values a forger might hope to be freed or read as messages.
  auto stray = IPC_View_Navigate(viewId, L"http://forged.test/owner", FALSE).Pack();
  for (WPARAM value : {static_cast<WPARAM>(1), static_cast<WPARAM>(0x10000), static_cast<WPARAM>(0xDEADBEE0),
                       reinterpret_cast<WPARAM>(stray.get())}) {
    ::PostMessageW(processWindow, 0x500, value, 0);
  }
  CMessageWnd owner;
  CIPCChannel channel;
  if (!owner.Create() || !channel.Start(owner.GetHwnd(), WM_IPC_OWNER_MESSAGE)) return 4;
  auto navigate = IPC_View_Navigate(viewId, L"http://forged.test/start", FALSE).Pack();
  auto create = IPC_Process_CreateView(viewId + 1, processWindow, 0, 0, 10, 10, L"").Pack();
  (void)channel.PostRequest(pageChannel, navigate.get());
  (void)channel.PostRequest(pageChannel, create.get());
  ::SetEvent(sent.get());
  ::WaitForSingleObject(release.get(), 60000);
  return 0;
}

TEST_F(PageProcessFlowTest, AThirdProcessesForgedOwnerMessagesAndStartsAreIgnored) {
  tav::unique_handle sent(::CreateEventW(nullptr, TRUE, FALSE, L"tav_flow_forger_sent"));
  tav::unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, L"tav_flow_forger_release"));
  HWND processWindow = nullptr;
  while ((processWindow = ::FindWindowExW(HWND_MESSAGE, processWindow, kRenderProcessWndClass, nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(processWindow, &owner);
    if (owner == s_pagePid) break;
  }
  ASSERT_NE(processWindow, nullptr);
  auto asText = [](HWND window) { return std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)window)); };
  tavtest::CChildProcess forger;
  ASSERT_TRUE(forger.StartRole(L"forger", {asText(processWindow), asText(s_pageHost->GetChildWindow()),
                                           std::to_wstring(s_pageHost->GetId())}));
  ASSERT_EQ(::WaitForSingleObject(sent.get(), 60000), WAIT_OBJECT_0);
  // Sent after the forgeries: once the page has loaded it, it has handled them.
  Send(IPC_View_Navigate(s_pageHost->GetId(), L"http://flow.test/after-forgeries", FALSE).Pack());
  ASSERT_TRUE(WaitForPageLine(L"loadurl 1 main http://flow.test/after-forgeries"));
  ::SetEvent(release.get());
  ASSERT_TRUE(forger.Wait(60000));
  EXPECT_EQ(forger.ExitCode(), 0u);
  const std::vector<std::wstring> lines = PageLines();
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                           [](const std::wstring& line) { return line.find(L"forged.test") != std::wstring::npos; }));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::wstring& line) { return line.find(L"createbrowser ") == 0; }),
            1);
  EXPECT_EQ(::WaitForSingleObject(s_page.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the page process is alive";
}

TEST_F(PageProcessFlowTest, ATrustedPageReachesThePlayerThroughTheBridgeAndAnotherSiteDoesNot) {
  ASSERT_TRUE(WaitForPageLine(L"hidden 1 1"));
  HWND control = FindCefControlWindow(s_pagePid);
  ASSERT_NE(control, nullptr);
  Send(IPC_View_Navigate(s_pageHost->GetId(), kPortalUrl, FALSE).Pack());
  // The renderer gave the portal's main frame the bridge, in order; the main program injected the
  // skin's scripts for the portal into the loaded page, in order.
  ASSERT_TRUE(WaitForRendererLine(std::wstring(L"renderer context 1 main ") + kPortalUrl + L" functions=" + kBridgeFunctions));
  ASSERT_TRUE(WaitForPageLine(L"js 1 main skinSite()"));
  std::vector<std::wstring> lines = PageLines();
  const auto at = [&](const std::wstring& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  EXPECT_LT(at(L"js 1 main skinCommon()"), at(L"js 1 main AddCssByStyle_Quelmo_(\"a{b:c}\")"));
  EXPECT_LT(at(L"js 1 main AddCssByStyle_Quelmo_(\"a{b:c}\")"), at(L"js 1 main skinSite()"));

  const std::wstring request = L"http://flow.test/video/7";
  EXPECT_EQ(SendCefControlCommand(control, L"call 1 main ZmrInvCef_PlayVideo [\"http://flow.test/video/7\"]"), 1);
  EXPECT_TRUE(Contains(PageLines(), L"call 1 main ZmrInvCef_PlayVideo -> true"));
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] { return Contains(CMainWindowStandIn::s_played, request); }, 60000))
      << "the main window never received the play request";

  // The page and this program share the local storage.
  const std::wstring key = L"flow_" + std::to_wstring(::GetCurrentProcessId());
  EXPECT_EQ(SendCefControlCommand(control, L"call 1 main ZmrInvCef_SetLocalStorage [\"" + key + L"\",\"from the page\"]"), 1);
  EXPECT_TRUE(Contains(PageLines(), L"call 1 main ZmrInvCef_SetLocalStorage -> true"));
  const LocalStoragePaths storage = InitLocalStorage();
  EXPECT_EQ(std::wstring(ReadLocalStorageLocked(storage, key.c_str(), kLocalStorageReadWaitMs)), L"from the page");
  ASSERT_TRUE(WriteLocalStorageLocked(storage, key.c_str(), L"from the main program", kLocalStorageReadWaitMs));
  EXPECT_EQ(SendCefControlCommand(control, L"call 1 main ZmrInvCef_GetLocalStorage [\"" + key + L"\"]"), 1);
  EXPECT_TRUE(Contains(PageLines(), L"call 1 main ZmrInvCef_GetLocalStorage -> \"from the main program\""));
  ::DeleteFileW((storage.storePath + L"\\" + key.c_str()).GetString());

  // Another site: no functions, and a message its renderer is made to send is dropped.
  const size_t played = CMainWindowStandIn::s_played.size();
  Send(IPC_View_Navigate(s_pageHost->GetId(), L"http://flow.test/other", FALSE).Pack());
  ASSERT_TRUE(WaitForRendererLine(L"renderer context 1 main http://flow.test/other functions="));
  EXPECT_EQ(SendCefControlCommand(control, L"call 1 main ZmrInvCef_PlayVideo [\"{}\"]"), -1);
  // Sent after the call: once it has loaded, anything the call caused has arrived.
  Send(IPC_View_Navigate(s_pageHost->GetId(), L"http://flow.test/after-call", FALSE).Pack());
  ASSERT_TRUE(WaitForRendererLine(L"renderer context 1 main http://flow.test/after-call functions="));
  EXPECT_EQ(CMainWindowStandIn::s_played.size(), played);
}

TEST_F(PageProcessFlowTest, EachLoadSequenceSendsItsNotices) {
  ASSERT_TRUE(WaitForPageLine(L"hidden 1 1"));
  // Posted to the main window by the page process, in order; the documents completed come through
  // the channel.
  constexpr UINT L = WM_MAIN_WEBVIEW_LOADING, E = WM_MAIN_WEBVIEW_LOAD_END;
  const struct {
    const wchar_t* url;
    const wchar_t* lastLine;  // the page process's line that ends the sequence
    std::vector<UINT> posted;
    size_t documentsCompleted;
  } cases[] = {
      // Every frame that ends its load ends it for the main program too.
      {L"http://flow.test/frames", L"loaded 1 http://flow.test/frames status=200 subframes=2", {L, L, L, E, L, E, E}, 3},
      // A failed load shows the error page, which loads in its place.
      {L"http://flow.test/broken", L"loadstring 1 main http://flow.test/broken", {L, L, L, E}, 1},
      // A load the user stopped shows nothing.
      {L"http://flow.test/stopped", L"loaderror 1 http://flow.test/stopped error=-3", {L, L}, 0},
  };
  // A video portal's page, loaded and answered with the skin's scripts: once they ran, every
  // notice of what the page process did before has arrived (the channel keeps its order).
  int syncs = 0;
  const auto sync = [&] {
    const auto injected = [] {
      const std::vector<std::wstring> lines = PageLines();
      return std::count(lines.begin(), lines.end(), L"js 1 main skinSite()");
    };
    const auto before = injected();
    Send(IPC_View_Navigate(s_pageHost->GetId(), (L"http://v.qq.com/x/sync" + std::to_wstring(++syncs)).c_str(), FALSE).Pack());
    return tavtest::WaitUntil([&] { return injected() > before; }, 60000);
  };
  ASSERT_TRUE(sync());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.url, c.url + wcslen(c.url)));
    CMainWindowStandIn::s_notices.clear();
    Send(IPC_View_Navigate(s_pageHost->GetId(), c.url, FALSE).Pack());
    ASSERT_TRUE(tavtest::WaitUntil(
        [&] {
          for (const std::wstring& line : PageLines()) {
            if (line.compare(0, std::wcslen(c.lastLine), c.lastLine) == 0) return true;
          }
          return false;
        },
        60000));
    ASSERT_TRUE(sync());
    std::vector<UINT> posted;
    size_t completed = 0;
    for (UINT notice : CMainWindowStandIn::s_notices) {
      if (notice == WM_MAIN_VIEW_LOAD_STATE) {
        ++completed;
      } else {
        posted.push_back(notice);
      }
    }
    // The sync page's own: loading twice, one end, one document.
    std::vector<UINT> expected = c.posted;
    expected.insert(expected.end(), {L, L, E});
    EXPECT_EQ(posted, expected);
    EXPECT_EQ(completed, c.documentsCompleted + 1);
  }
  // The error page came from the web host's own resource.
  const std::vector<std::wstring> lines = PageLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::wstring& line) {
    return line.find(L"loadstring 1 main http://flow.test/broken length=") == 0 &&
           std::wcstol(line.c_str() + line.rfind(L'=') + 1, nullptr, 10) > 500;
  }));
}

TEST_F(PageProcessFlowTest, WhatTheUserDoesInAPageReachesTheHandlerAndTheMainProgram) {
  ASSERT_TRUE(WaitForPageLine(L"hidden 1 1"));
  HWND control = FindCefControlWindow(s_pagePid);
  ASSERT_NE(control, nullptr);
  const struct {
    const wchar_t* command;
    LRESULT answer;
    const wchar_t* line;  // the page process's line it causes, or null
  } cases[] = {
      {L"contextmenu 1 1", 0, nullptr},       // a page's menu: emptied
      {L"contextmenu 1 2", 0, nullptr},       // a frame's menu: emptied
      {L"contextmenu 1 0", 6, nullptr},       // neither: the engine's items stay
      {L"menucommand 1 26501", 1, L"devtools-close 1"},
      {L"menucommand 1 131", 1, L"print 1"},
      {L"menucommand 1 102", 1, nullptr},     // not in the table: handled, nothing done
      {L"popup 1 http://flow.test/popup", 1, nullptr},
      {L"dragenter 1 http://flow.test/drag", 1, nullptr},
      {L"console 1 hello", 1, nullptr},
      {L"title 1 A title", 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.command, c.command + wcslen(c.command)));
    EXPECT_EQ(SendCefControlCommand(control, c.command), c.answer);
    if (c.line != nullptr) {
      EXPECT_TRUE(WaitForPageLine(c.line));
    }
  }
  // The popup opened no window of the page process's own: the main program was asked instead.
  ASSERT_TRUE(tavtest::WaitUntil([] { return Contains(CMainWindowStandIn::s_newWindows, L"http://flow.test/popup"); },
                                 60000));
  const std::vector<std::wstring> lines = PageLines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::wstring& line) { return line.find(L"popup=1") != std::wstring::npos; }));
  EXPECT_FALSE(Contains(lines, L"reload 1")) << "command 102 is not the handler's";
}

// Each event of the page reaches the main program as its channel message with its values.
TEST_F(PageProcessFlowTest, EachPageEventReachesTheMainProgramAsItsChannelMessage) {
  ASSERT_TRUE(WaitForPageLine(L"hidden 1 1"));
  HWND control = FindCefControlWindow(s_pagePid);
  ASSERT_NE(control, nullptr);
  const std::wstring id = std::to_wstring(s_pageHost->GetId());
  const std::wstring address = L"http://flow.test/events";
  tavtest::CSavedUserDword savedF12(kSettingKey, kValueF12DevTool);
  ASSERT_TRUE(tavtest::WriteUserDword(kSettingKey, kValueF12DevTool, 1));
  const auto command = [control](const wchar_t* text) {
    return std::function<void()>([control, text] { EXPECT_EQ(SendCefControlCommand(control, text), 1); });
  };
  const struct {
    const char* name;
    std::function<void()> act;
    std::vector<std::vector<std::wstring>> sent;
  } cases[] = {
      // The view has a page behind it and none ahead: forward (1) off, back (2) on.
      {"navigation",
       [&] { Send(IPC_View_Navigate(s_pageHost->GetId(), address.c_str(), FALSE).Pack()); },
       {{L"IPC_ViewHost_OnUrlChange", id, address},
        {L"IPC_ViewHost_OnCommandStateChange", id, L"1", L"0"},
        {L"IPC_ViewHost_OnCommandStateChange", id, L"2", L"1"}}},
      {"title", command(L"title 1 A page title"), {{L"IPC_ViewHost_OnTitleChange", id, L"A page title"}}},
      {"devtools menu item", command(L"menucommand 1 26500"), {{L"IPC_ViewHost_OnShowDevTools", id}}},
      {"F12", command(L"key 1 0 0 123 0"), {{L"IPC_ViewHost_OnShowDevTools", id}}},
      // Last: the view is left on the game installer's page.
      {"web game not installed",
       [&] { Send(IPC_View_NavigateFlashGame(s_pageHost->GetId(), L"C:\\no-such-game\\", L"a.swf").Pack()); },
       {{L"IPC_ViewHost_OnFlashGameBeginOpen", id}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s_channelMessages.clear();
    c.act();
    for (const auto& fields : c.sent) {
      EXPECT_TRUE(WaitForChannelMessage(fields)) << std::string(fields[0].begin(), fields[0].end());
    }
  }
  // The view leaves the installer's page for the start page again, as the later tests know it.
  s_channelMessages.clear();
  Send(IPC_View_Navigate(s_pageHost->GetId(), kStartUrl, FALSE).Pack());
  EXPECT_TRUE(WaitForDocumentComplete(kStartUrl));
}

// A live-streaming site's page gets the script its host label names in live_hide.ini once it loaded;
// the label elsewhere in the address is not that site.
TEST_F(PageProcessFlowTest, ALiveSitesPageRunsItsScriptFromTheLiveHideFile) {
  ASSERT_TRUE(WaitForPageLine(L"hidden 1 1"));
  const CString ini = GetDataPath(L"live_hide.ini");
  ASSERT_TRUE(CreateDirectoryTree(GetDataPath(nullptr)));
  tavtest::CSavedFile savedIni(ini.GetString());
  ASSERT_TRUE(::WritePrivateProfileStringW(L"url", L"livecast", L"hideLiveChat()", ini));
  const std::wstring script = L"js 1 main hideLiveChat()";
  const struct {
    const wchar_t* url;
    bool runs;
  } cases[] = {
      {L"http://flow.test/rooms/of/livecast", false},
      {L"http://www.livecast.test/room", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url, c.url + wcslen(c.url)));
    s_channelMessages.clear();
    const size_t before = PageLines().size();
    Send(IPC_View_Navigate(s_pageHost->GetId(), c.url, FALSE).Pack());
    ASSERT_TRUE(WaitForDocumentComplete(c.url));
    const std::vector<std::wstring> lines = PageLines();
    EXPECT_EQ(std::find(lines.begin() + before, lines.end(), script) != lines.end(), c.runs);
  }
}

// The engine of the page process starts with the Pepper plug-in's path, and every engine process
// it starts is told the kind of the process that started it.
TEST_F(PageProcessFlowTest, TheEngineGetsThePepperPathAndEachChildTheProcessKind) {
  ASSERT_TRUE(WaitForPageLine(L"hidden 1 1"));
  const struct {
    const char* name;
    const wchar_t* line;    // the start of the page process's line with the command line
    const wchar_t* option;  // what the command line holds
  } cases[] = {
      {"the engine", L"cmdline browser ", L" --ppapi-flash-path=chrome//ppflash//pepflashplayer32_25_0_0_127.dll"},
      {"the view's renderer", L"child renderer pid=", L" --ptype=12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> lines;
    ASSERT_TRUE(tavtest::WaitUntil(
        [&] {
          lines.clear();
          for (const std::wstring& line : PageLines()) {
            if (line.compare(0, std::wcslen(c.line), c.line) == 0) lines.push_back(line);
          }
          return !lines.empty();
        },
        60000));
    for (const std::wstring& line : lines) {
      EXPECT_NE(line.find(c.option), std::wstring::npos) << std::string(line.begin(), line.end());
    }
  }
}

// The main program reports a plug-in ready: a file that exists joins the engine's plug-ins, a
// path that names nothing does not.
TEST_F(PageProcessFlowTest, APluginReportedReadyIsAddedOnlyWhenItsFileExists) {
  tavtest::CTempDir plugins(L"flowplugin");
  const std::wstring present = plugins.Path() + L"\\ready.dll";
  ASSERT_TRUE(tav::unique_hfile(::CreateFileW(present.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)));
  const struct {
    std::wstring path;
    bool added;
  } cases[] = {
      {plugins.Path() + L"\\missing.dll", false},
      // Last: once it was added, the report before it was handled.
      {present, true},
  };
  for (const auto& c : cases) Send(IPC_Process_FlashPluginReady(c.path.c_str()).Pack());
  // The engine journals the addition and the search that follows it one after the other.
  std::vector<std::wstring> lines;
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] {
        lines = PageLines();
        const auto added = std::find(lines.begin(), lines.end(), L"plugin add " + present);
        return added != lines.end() && added + 1 != lines.end();
      },
      60000));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    const auto added = std::find(lines.begin(), lines.end(), L"plugin add " + c.path);
    ASSERT_EQ(added != lines.end(), c.added);
    // The engine looks for plug-ins again once the path is there.
    if (c.added) {
      EXPECT_TRUE(added + 1 != lines.end() && added[1] == L"plugin refresh");
    }
  }
}

TEST_F(PageProcessFlowTest, TheBrowserProcessPassesOnlyATrustedPagesBridgeMessages) {
  HWND control = FindCefControlWindow(s_pagePid);
  ASSERT_NE(control, nullptr);
  // Each page's renderer is made to send a play request, as a page could make it do without the
  // functions: the browser process judges the page it shows, not what the renderer says.
  const struct {
    const wchar_t* url;
    bool passed;
  } cases[] = {
      {L"http://flow.test/untrusted", false},
      {L"http://flow.test/v.qq.com/x/1.html", false},
      {L"http://v.qq.com.flow.test/x/1.html", false},
      // Last: once its request has arrived, any earlier one would have arrived before it.
      {L"http://v.qq.com/x/trusted.html", true},
  };
  const size_t playedBefore = CMainWindowStandIn::s_played.size();
  std::vector<std::wstring> expected;
  const std::wstring received = L"received 1 ZmrInvCef_PlayVideo handled=0";
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.url, c.url + wcslen(c.url)));
    ASSERT_TRUE(LoadInView(c.url, c.passed));
    const std::wstring request = L"http://flow.test/bridge/row" + std::to_wstring(++row);
    const auto receivedCount = [&] {
      const std::vector<std::wstring> lines = PageLines();
      return std::count(lines.begin(), lines.end(), received);
    };
    const auto before = receivedCount();
    EXPECT_EQ(SendCefControlCommand(control, L"send 1 ZmrInvCef_PlayVideo [\"" + request + L"\"]"), 1);
    ASSERT_TRUE(tavtest::WaitUntil([&] { return receivedCount() > before; }, 60000));
    if (c.passed) expected.push_back(request);
  }
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] { return CMainWindowStandIn::s_played.size() >= playedBefore + expected.size(); }, 60000));
  EXPECT_EQ(std::vector<std::wstring>(CMainWindowStandIn::s_played.begin() + playedBefore,
                                      CMainWindowStandIn::s_played.end()),
            expected);
}

// The clipboard's text, empty when it holds none.
std::wstring ClipboardText() {
  std::wstring text;
  if (!::OpenClipboard(nullptr)) return text;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* locked = static_cast<const wchar_t*>(::GlobalLock(data))) {
      text = locked;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

TEST_F(PageProcessFlowTest, ATrustedPageCopiesAVideoAddressToTheClipboard) {
  HWND control = FindCefControlWindow(s_pagePid);
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(LoadInView(L"http://v.qq.com/x/copy.html", true));
  const struct {
    const wchar_t* arguments;
    const wchar_t* clipboard;  // what the clipboard holds afterwards
  } cases[] = {
      {L"[\"http://v.qq.com/x/copied.html\"]", L"http://v.qq.com/x/copied.html"},
      {L"[\"\\u4e2d http://v.qq.com/x/2.html\"]", L"\u4e2d http://v.qq.com/x/2.html"},
      // Not one argument: nothing is copied, and the page is told true all the same.
      {L"[\"http://v.qq.com/x/a.html\",\"b\"]", L"\u4e2d http://v.qq.com/x/2.html"},
      {L"[]", L"\u4e2d http://v.qq.com/x/2.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.arguments, c.arguments + wcslen(c.arguments)));
    const size_t lines = PageLines().size();
    EXPECT_EQ(SendCefControlCommand(control, std::wstring(L"call 1 main ZmrInvCef_CopyVideoUrl ") + c.arguments), 1);
    const std::vector<std::wstring> after = PageLines();
    EXPECT_TRUE(Contains(std::vector<std::wstring>(after.begin() + lines, after.end()),
                         L"call 1 main ZmrInvCef_CopyVideoUrl -> true"));
    EXPECT_EQ(ClipboardText(), c.clipboard);
  }
}

TEST_F(PageProcessFlowTest, F5AndF12FollowTheSettingsTheMainProgramKeeps) {
  HWND control = FindCefControlWindow(s_pagePid);
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(LoadInView(L"http://flow.test/keys", false));
  tavtest::CSavedUserDword savedF5(kSettingKey, kValueF5Refresh);
  tavtest::CSavedUserDword savedF12(kSettingKey, kValueF12DevTool);
  // The control's key event types and modifier flags are the engine's numbers.
  constexpr int kRawKeyDown = 0, kKeyUp = 2, kControlDown = 4;
  constexpr int kF5 = 0x74, kF12 = 0x7B;
  const struct {
    const char* name;
    DWORD f5Refresh, f12DevTool;
    int type, modifiers, key, editable;
    LRESULT answer;  // 1: the handler kept the key from the page
    bool reloads;
  } cases[] = {
      {"F5 down, on", 1, 0, kRawKeyDown, 0, kF5, 0, 0, true},
      {"F5 up, on", 1, 0, kKeyUp, 0, kF5, 0, 0, true},
      {"F5, off", 0, 1, kRawKeyDown, 0, kF5, 0, 0, false},
      {"Ctrl+F5, on", 1, 1, kRawKeyDown, kControlDown, kF5, 0, 0, false},
      {"F5 in a text field, on", 1, 1, kRawKeyDown, 0, kF5, 1, 0, false},
      {"F12, on", 0, 1, kRawKeyDown, 0, kF12, 0, 1, false},
      {"F12, off", 1, 0, kRawKeyDown, 0, kF12, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written by this process, read by the page process at the key.
    ASSERT_TRUE(tavtest::WriteUserDword(kSettingKey, kValueF5Refresh, c.f5Refresh));
    ASSERT_TRUE(tavtest::WriteUserDword(kSettingKey, kValueF12DevTool, c.f12DevTool));
    const auto reloads = [] {
      const std::vector<std::wstring> lines = PageLines();
      return std::count(lines.begin(), lines.end(), L"reload 1");
    };
    const auto before = reloads();
    const std::wstring command = L"key 1 " + std::to_wstring(c.type) + L" " + std::to_wstring(c.modifiers) + L" " +
                                 std::to_wstring(c.key) + L" " + std::to_wstring(c.editable);
    EXPECT_EQ(SendCefControlCommand(control, command), c.answer);
    // The handler reloads within the key's own call.
    EXPECT_EQ(reloads() - before, c.reloads ? 1 : 0);
  }
}

// The lines of a view command's own effects (not of loads still running, nor the skin's scripts
// the main program injects into a video portal's page that a reload or a step back brings).
bool IsCommandLine(const std::wstring& line) {
  for (const wchar_t* injected : {L"js 1 main skinCommon()", L"js 1 main AddCssByStyle_Quelmo_(", L"js 1 main skinSite()"}) {
    if (line.compare(0, std::wcslen(injected), injected) == 0) return false;
  }
  for (const wchar_t* verb : {L"reload ", L"goback ", L"goforward ", L"js ", L"loadurl ", L"devtools-", L"zoom ",
                              L"hidden ", L"close "}) {
    if (line.compare(0, std::wcslen(verb), verb) == 0) return true;
  }
  return false;
}

// Near the end: the view closes, and with its last browser the page process.
TEST_F(PageProcessFlowTest, EachViewMessageDoesWhatItsRowSaysAndNothingTouchesAClosedView) {
  ASSERT_TRUE(WaitForPageLine(L"hidden 1 1"));
  const DWORD id = s_pageHost->GetId();
  const std::wstring mainWindow = std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)s_main->Get()));
  struct {
    const char* name;
    std::unique_ptr<CParasHelper> message;
    std::wstring effect;  // the command line it causes (a part of it), or empty for none
  } rows[] = {
      {"Closing", IPC_View_Closing(id, 1).Pack(), L""},
      {"Refresh", IPC_View_Refresh(id).Pack(), L"reload 1"},
      {"ChangeSize", IPC_View_ChangeSize(id, 30, 40, 300, 200).Pack(), L""},
      {"Active", IPC_View_Active(id, 1, TRUE).Pack(), L""},
      {"Move", IPC_View_Move(id, 1, 2, 3, 4).Pack(), L""},
      {"Show", IPC_View_Show(id, TRUE).Pack(), L"hidden 1 0"},
      {"Navigate", IPC_View_Navigate(id, L"http://flow.test/table", FALSE).Pack(), L"loadurl 1 main http://flow.test/table"},
      {"Back", IPC_View_Back(id).Pack(), L"goback 1"},
      {"Forward", IPC_View_Forward(id).Pack(), L"goforward 1"},
      {"ExecScript", IPC_View_ExecScript(id, L"tableScript()", 1).Pack(), L"js 1 main tableScript()"},
      {"ExecScriptWhenDocumentReady", IPC_View_ExecScriptWhenDocumentReady(id, L"later()", 1).Pack(), L""},
      {"AutoRefresh", IPC_View_AutoRefresh(id, 5).Pack(), L""},
      {"ShowDevTools", IPC_View_ShowDevTools(id, s_main->Get(), 1, 2, 3, 4).Pack(),
       L"devtools-show 1 parent=" + mainWindow + L" style=0x56010000 x=1 y=2 width=3 height=4"},
      {"CloseDevTools", IPC_View_CloseDevTools(id).Pack(), L"devtools-close 1"},
      {"NavigateFlashGame", IPC_View_NavigateFlashGame(id, L"C:\\no-such-game\\", L"a.swf").Pack(),
       L"\\apppages\\installtempapp.html"},
      {"NavigateGameArena", IPC_View_NavigateGameArena(id, L"http://flow.test/arena", L"", L"", L"").Pack(),
       L"loadurl 1 main http://flow.test/arena"},
      {"SetLANGameState", IPC_View_SetLANGameState(id, L"1").Pack(), L"js 1 main setLANGameState(1)"},
      {"OnLoginEnd", IPC_View_OnLoginEnd(id, L"", L"").Pack(), L"js 1 main OnLoginEnd()"},
      {"CaptureScreen", IPC_View_CaptureScreen(id).Pack(), L""},
      {"Pause", IPC_View_Pause(id, TRUE).Pack(), L""},
      {"Zoom", IPC_View_Zoom(id, 5).Pack(), L"zoom 1 0.00"},
      {"Mute", IPC_View_Mute(id, TRUE).Pack(), L""},
      {"Restart", IPC_View_Restart(id).Pack(), L"reload 1"},
      {"ChangeSpeed", IPC_View_ChangeSpeed(id, 1.5).Pack(), L""},
  };
  int marker = 0;
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = PageLines().size();
    Send(std::move(row.message));
    // A script sent after the message: once it ran, the message was handled.
    const std::wstring script = L"marker" + std::to_wstring(++marker) + L"()";
    Send(IPC_View_ExecScript(id, script.c_str(), 1).Pack());
    ASSERT_TRUE(WaitForPageLine(L"js 1 main " + script));
    const std::vector<std::wstring> lines = PageLines();
    std::vector<std::wstring> effects;
    for (size_t i = before; i < lines.size(); ++i) {
      if (IsCommandLine(lines[i]) && lines[i] != L"js 1 main " + script) effects.push_back(lines[i]);
    }
    std::string seen;
    for (const std::wstring& effect : effects) seen += std::string(effect.begin(), effect.end()) + "; ";
    if (row.effect.empty()) {
      EXPECT_TRUE(effects.empty()) << seen;
    } else {
      EXPECT_TRUE(effects.size() == 1 && effects[0].find(row.effect) != std::wstring::npos) << seen;
    }
  }
  RECT placed = {};
  ::GetWindowRect(CMainWindowStandIn::CreatedBrowsers().front(), &placed);
  ::MapWindowPoints(nullptr, s_main->Get(), reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 30);
  EXPECT_EQ(placed.bottom - placed.top, 200);

  // Close: the view closes its browser and is gone; a command after it finds nothing, and the
  // page process, its last browser closed, ends.
  Send(IPC_View_Close(id).Pack());
  Send(IPC_View_Navigate(id, L"http://flow.test/after-close", FALSE).Pack());
  ASSERT_TRUE(WaitForPageLine(L"close 1 force=1"));
  ASSERT_EQ(::WaitForSingleObject(s_page.get(), 60000), WAIT_OBJECT_0);
  EXPECT_FALSE(Contains(PageLines(), L"loadurl 1 main http://flow.test/after-close"));
}

// A page process of its own: closing its only browser ends it.
class PageProcessCloseTest : public PageProcessFlowTest {};

TEST(PageProcessCloseRun, FromAProgramFolder) {
  if (tavtest::InProgramFolder()) GTEST_SKIP();
  tavtest::RunSelfInProgramFolder(L"PageProcessCloseTest.*");
}

// Holds the thread of a window, at a message posted to it, until an object is signalled or a
// moment has passed: the main program's channel thread busy while a page process ends.
class CWindowThreadHold {
 public:
  CWindowThreadHold(HWND window, HANDLE until, DWORD maxMs) : m_window(window) {
    s_until = until;
    s_maxMs = maxMs;
    s_holding.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    s_done.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    s_previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWindowThreadHold::HoldingProc)));
  }
  ~CWindowThreadHold() {
    // The window's own procedure comes back only once the hold is over.
    ::WaitForSingleObject(s_done.get(), 60000);
    ::SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s_previous));
  }
  // True once the window's thread is held.
  bool Hold() {
    return ::PostMessageW(m_window, kHoldMessage, 0, 0) &&
           ::WaitForSingleObject(s_holding.get(), 60000) == WAIT_OBJECT_0;
  }

 private:
  static constexpr UINT kHoldMessage = WM_APP + 0x3A;
  static LRESULT CALLBACK HoldingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kHoldMessage) return ::CallWindowProcW(s_previous, window, message, wParam, lParam);
    ::SetEvent(s_holding.get());
    ::WaitForSingleObject(s_until, s_maxMs);
    ::SetEvent(s_done.get());
    return 0;
  }
  HWND m_window;
  static inline WNDPROC s_previous = nullptr;
  static inline HANDLE s_until = nullptr;
  static inline DWORD s_maxMs = 0;
  static inline tav::unique_handle s_holding, s_done;
};

// The user closes the page's browser window while the main program's channel thread is busy for a
// moment: the main program is still told the view's tab closes, since the page process, its last
// browser gone, ends only once the notice has been taken.
TEST_F(PageProcessCloseTest, ClosingTheBrowserWindowTellsTheMainProgramTheTabCloses) {
  ASSERT_TRUE(WaitForPageLine(L"hidden 1 1"));
  HWND control = FindCefControlWindow(s_pagePid);
  ASSERT_NE(control, nullptr);
  s_channelMessages.clear();
  {
    // Held until the page process ends: without its wait, before the notice is read.
    CWindowThreadHold busy(s_window->GetChannel()->GetChannelWindow(), s_page.get(), 600);
    ASSERT_TRUE(busy.Hold());
    EXPECT_EQ(SendCefControlCommand(control, L"windowclose 1"), 1);
  }
  EXPECT_TRUE(WaitForChannelMessage(
      {L"IPC_ViewHost_WebExternalCloseCurrentTab", std::to_wstring(s_pageHost->GetId()), L""}));
  EXPECT_EQ(::WaitForSingleObject(s_page.get(), 60000), WAIT_OBJECT_0);
}

// Last: the main program's channel window goes, and the page process ends by its watchdog.
TEST_F(PageProcessFlowTest, WithoutItsMainProgramsWindowThePageProcessEnds) {
  ASSERT_TRUE(s_page);
  s_window->GetChannel()->Close();
  ASSERT_EQ(::WaitForSingleObject(s_page.get(), 30000), WAIT_OBJECT_0);
  DWORD exitCode = STILL_ACTIVE;
  ::GetExitCodeProcess(s_page.get(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
}

}  // namespace
