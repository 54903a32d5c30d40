// The main window's pages and lifecycle, with the staged program run as a real process from a
// temporary install root and the page-process peer installed as its launcher (one case runs the
// real launcher, web host and engine instead). The popup schedule's hour window and the popup
// files are tested as plain functions.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cef_standin_control.h>
#include <maker/maker_test_control.h>
#include <skinora/skinora_test_control.h>
#include <standin/standin_test_support.h>

#include "core/base/scoped_handles.h"
#include "core/channel/ipc_channel.h"
#include "core/folders/folders.h"
#include "core/hosts/browser_process_wnd.h"
#include "core/local_storage/local_storage.h"
#include "core/product_names.h"
#include "core/shared_windows.h"
#include "shell/dialogs/drop_menu_dlg.h"
#include "shell/dialogs/msg_box.h"
#include "shell/dialogs/search_tips_dlg.h"
#include "shell/dialogs/setting_dlg.h"
#include "shell/dialogs/tray_wnd.h"
#include "shell/editor/video_editor.h"
#include "shell/main/main_dlg.h"
#include "shell/main/main_timers.h"
#include "shell/skin/skin_archive.h"
#include "tests/support/fake_programs/fake_program_roles.h"
#include "tests/support/http_peer_client.h"
#include "tests/support/page_process_peer/peer_control.h"
#include "tests/support/program_folder.h"
#include "tests/support/skin_archive_writer.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::CChildProcess;
using tavtest::JoinPath;

constexpr DWORD kWaitMs = 30000;
constexpr wchar_t kPageHost[] = L"pages.test:8080";

// The helper's close request, sent by this program started as <folder>\ZmrHelper.exe: its exit
// code is 0 when the request came back within the helper's 3 s.
TAV_TEST_ROLE(helper_close) {
  HWND window = FindWindowW(kMainWindowClass, nullptr);
  if (!window) return 2;
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, WM_MAIN_HELPER_CLOSE, GetCurrentProcessId(), 0, SMTO_NORMAL, 3000, &result) ? 0
                                                                                                                : 1;
}

// How often the attacker fires each tray timer.
constexpr int kForgedTrayTimers = 200;

// Forges what only a window's own timers ("timers") or its own destruction ("destruction") send,
// from a process of its own: argv holds the attack, then the main window, the tray window and the
// browser-process window.
TAV_TEST_ROLE(forge_lifetime_and_timers) {
  if (argc < 4) return 1;
  HWND windows[3] = {};
  for (int i = 0; i < 3; ++i) windows[i] = (HWND)(LONG_PTR)(LONG)std::wcstoul(argv[i + 1], nullptr, 10);
  const HWND main = windows[0];
  const HWND tray = windows[1];
  if (std::wstring(argv[0]) == L"destruction") {
    for (HWND target : windows) {
      for (UINT message : {WM_NCDESTROY, WM_DESTROY}) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(target, message, 0, 0, SMTO_NORMAL, kWaitMs, &ignored);
        SendNotifyMessageW(target, message, 0, 0);
        PostMessageW(target, message, 0, 0);
      }
    }
    return 0;
  }
  for (int i = 0; i < kForgedTrayTimers; ++i) {
    PostMessageW(tray, WM_TIMER, kTimerTrayDailyRun, 0);
    PostMessageW(tray, WM_TIMER, kTimerTrayFirstRun, 0);
  }
  for (UINT_PTR id : {kTimerEditorWindow, kTimerRecommendation, kTimerHourWindowPopup, kTimerHourWindow, kTimerStart,
                      kTimerRestored, kTimerPlayTabLoading, kTimerFirstRunEnd})
    PostMessageW(main, WM_TIMER, id, 0);
  return 0;
}

// Takes the window argv[0] names under a window of its own and destroys that window, as another
// program can: the system then destroys the window named too.
TAV_TEST_ROLE(reparent_and_destroy) {
  if (argc < 1) return 1;
  const HWND target = (HWND)(LONG_PTR)(LONG)std::wcstoul(argv[0], nullptr, 10);
  HWND own =
      CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!own) return 2;
  if (!SetParent(target, own)) return 3;
  return DestroyWindow(own) ? 0 : 4;
}

// One journal line of the peer, split at its tabs.
std::vector<std::wstring> Split(const std::wstring& line) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find(L'\t', start);
    fields.push_back(line.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start));
    if (tab == std::wstring::npos) return fields;
    start = tab + 1;
  }
}

// Wine's windows for the notification icons it shows: with no tray host on the display, each icon
// is a child of this class in Wine's stand-alone tray window (a top-level window where a host docks
// it), made in Wine's explorer process and destroyed when the icon is deleted.
constexpr wchar_t kWineTrayIconClass[] = L"__winex11_tray_icon";
constexpr wchar_t kWineStandaloneTrayClass[] = L"__winex11_standalone_tray";

std::vector<HWND> TrayIconWindows() {
  std::vector<HWND> icons;
  for (HWND icon = nullptr; (icon = FindWindowExW(nullptr, icon, kWineTrayIconClass, nullptr)) != nullptr;)
    icons.push_back(icon);
  for (HWND tray = nullptr; (tray = FindWindowExW(nullptr, tray, kWineStandaloneTrayClass, nullptr)) != nullptr;)
    for (HWND icon = nullptr; (icon = FindWindowExW(tray, icon, kWineTrayIconClass, nullptr)) != nullptr;)
      icons.push_back(icon);
  return icons;
}

// The window of a notification icon that is not among before; null when there is none.
HWND NewTrayIconWindow(const std::vector<HWND>& before) {
  for (HWND icon : TrayIconWindows())
    if (std::find(before.begin(), before.end(), icon) == before.end()) return icon;
  return nullptr;
}

class MainPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine's desktop process, with the tray that takes notification icons, is started by the first
    // process that asks for the desktop window: started by a program under test, it would end with
    // that program's job at the end of the test, and no tray would take an icon after it.
    GetDesktopWindow();
    ASSERT_EQ(FindWindowW(kMainWindowClass, nullptr), nullptr) << "an instance is still running";
    tavtest::DeleteUserKey(kSettingKey);
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValuePageHost, kPageHost));
    m_root = std::make_unique<tavtest::CTempDir>(L"pages");
    tavtest::RootContents contents;
    contents.themes = true;
    m_program = tavtest::BuildInstallRoot(m_root->Path(), contents);
    m_folder = JoinPath(m_root->Path(), L"Tavimeroka");
    ASSERT_TRUE(CopyFileW(JoinPath(tavtest::TestsDir(), L"page_process_peer.exe").c_str(),
                          JoinPath(m_folder, kLauncherFileName).c_str(), FALSE));
    m_journal = JoinPath(m_root->Path(), L"peer.txt");
  }

  void TearDown() override {
    m_process.Terminate();
    // Page processes end when the main program's channel window is gone.
    tavtest::WaitUntil([&] { return RunningPeers().empty(); }, kWaitMs);
    tavtest::DeleteUserKey(kSettingKey);
    SHDeleteValueW(HKEY_CURRENT_USER, kCommonKey, kValueInstallAppName);
  }

  HWND Start() {
    std::map<std::wstring, std::wstring> environment = m_environment;
    environment[peer::kJournalVariable] = m_journal;
    if (!m_process.Start(m_program, {}, L"", environment)) return nullptr;
    HWND window = nullptr;
    tavtest::WaitUntil(
        [&] { return (window = tavtest::FindProcessWindow(kMainWindowClass, m_process.Pid())) || m_process.Wait(0); },
        kWaitMs);
    return window;
  }

  std::vector<std::vector<std::wstring>> Lines() const {
    std::vector<std::vector<std::wstring>> lines;
    for (const auto& line : tavtest::ReadLines(m_journal)) lines.push_back(Split(line));
    return lines;
  }

  // The parameters of each message name that peer cp received, in order.
  std::vector<std::vector<std::wstring>> Received(const std::wstring& cp, const std::wstring& name) const {
    std::vector<std::vector<std::wstring>> found;
    for (const auto& fields : Lines())
      if (fields.size() >= 3 && fields[0] == cp && fields[1] == peer::kLineReceived && fields[2] == name)
        found.emplace_back(fields.begin() + 3, fields.end());
    return found;
  }

  // The urls peer cp was told to navigate to.
  std::vector<std::wstring> Navigations(const std::wstring& cp) const {
    std::vector<std::wstring> urls;
    for (const auto& params : Received(cp, L"IPC_View_Navigate"))
      if (params.size() >= 2) urls.push_back(params[1]);
    return urls;
  }

  // The view line of peer cp: {view id, window, x, y, width, height}; empty before it.
  std::vector<std::wstring> View(const std::wstring& cp) const {
    for (const auto& fields : Lines())
      if (fields.size() >= 8 && fields[0] == cp && fields[1] == peer::kLineView)
        return std::vector<std::wstring>(fields.begin() + 2, fields.end());
    return {};
  }

  bool WaitForNavigations(const std::wstring& cp, size_t count) {
    return tavtest::WaitUntil([&] { return Navigations(cp).size() >= count || m_process.Wait(0); }, kWaitMs) &&
           Navigations(cp).size() >= count;
  }

  // The page process of cp, found by its view window.
  DWORD ViewProcess(const std::wstring& cp) {
    std::vector<std::wstring> view;
    tavtest::WaitUntil([&] { return !(view = View(cp)).empty(); }, kWaitMs);
    if (view.empty()) return 0;
    DWORD pid = 0;
    GetWindowThreadProcessId((HWND)(LONG_PTR)std::wcstol(view[1].c_str(), nullptr, 10), &pid);
    return pid;
  }

  // Makes the "page" of cp call the main program.
  bool Command(const std::wstring& cp, ULONG_PTR command, const std::wstring& text) {
    HWND control = nullptr;
    tavtest::WaitUntil([&] { return (control = FindWindowExW(HWND_MESSAGE, nullptr, peer::kControlClass, cp.c_str())); },
                       kWaitMs);
    if (!control) return false;
    COPYDATASTRUCT data = {command, static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                           const_cast<wchar_t*>(text.c_str())};
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(control, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kWaitMs,
                               &result) != 0;
  }

  // The peers (by cp) that have started and whose windows still exist.
  std::vector<std::wstring> RunningPeers() const {
    std::vector<std::wstring> running;
    HWND control = nullptr;
    while ((control = FindWindowExW(HWND_MESSAGE, control, peer::kControlClass, nullptr)) != nullptr) {
      wchar_t title[32] = {};
      GetWindowTextW(control, title, 32);
      running.push_back(title);
    }
    return running;
  }

  // Whether peer cp has started.
  bool Started(const std::wstring& cp) const {
    for (const auto& fields : Lines())
      if (fields.size() >= 2 && fields[0] == cp && fields[1] == peer::kLineStart) return true;
    return false;
  }

  // The journal as text, for failure messages.
  std::string Dump() const {
    std::string text;
    for (const auto& line : tavtest::ReadLines(m_journal)) {
      for (wchar_t c : line) text += c < 128 ? static_cast<char>(c) : '?';
      text += "\n";
    }
    return text;
  }

  static std::wstring Page(const std::wstring& path) { return std::wstring(L"http://") + kPageHost + path; }

  // Points the statistics at httpPeer: the program's network DLL reaches it as its proxy.
  void UseHttpPeer(CHttpPeer& httpPeer) {
    ASSERT_TRUE(httpPeer.Reset());
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueStatHost, L"stat.pages.test"));
    tavtest::RootContents contents;
    contents.themes = true;
    contents.binFiles = {L"Tzobase.dll", L"Tzonetbase.dll"};
    m_program = tavtest::BuildInstallRoot(m_root->Path(), contents);
    const std::string proxy = httpPeer.BaseUrl();
    m_environment = {{L"http_proxy", std::wstring(proxy.begin(), proxy.end())}, {L"no_proxy", L""}, {L"NO_PROXY", L""}};
  }

  // The statistics lines of searches typed into the box that reached httpPeer.
  static size_t SearchStatLines(CHttpPeer& httpPeer) {
    size_t counted = 0;
    for (const auto& request : httpPeer.Requests())
      if (request.query.find("s=search") != std::string::npos) ++counted;
    return counted;
  }

  // A test-control command of the engine to window, sent; kSkinoraTestRefused when unanswered.
  static LRESULT SkinTest(HWND window, WPARAM command, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, SkinTestMessage(), command, lParam, SMTO_NORMAL, kWaitMs, &result))
      return kSkinoraTestRefused;
    return static_cast<LRESULT>(result);
  }
  static UINT SkinTestMessage() { return RegisterWindowMessageW(kSkinoraTestMessage); }

  // Posts the steps of typing text into the empty search box, so that each is handled in order.
  static bool PostTyping(HWND window, const wchar_t* text) {
    bool posted = PostMessageW(window, WM_MAIN_CLEAR_SEARCH, 0, 0) &&
                  PostMessageW(window, SkinTestMessage(), kSkinoraTestClick, 1286);
    for (const wchar_t* typed = text; *typed && posted; ++typed) posted = PostMessageW(window, WM_CHAR, *typed, 1);
    return posted;
  }

  std::unique_ptr<tavtest::CTempDir> m_root;
  std::wstring m_program;
  std::wstring m_folder;
  std::wstring m_journal;
  std::map<std::wstring, std::wstring> m_environment;
  CChildProcess m_process;
};

TEST_F(MainPagesTest, PlayRequestsOpenLinksAndCrashesReachThePageProcesses) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  // The library page starts at its list; its host is new, so it is told the address once.
  ASSERT_TRUE(WaitForNavigations(L"101", 1)) << Dump();
  EXPECT_EQ(Navigations(L"101")[0], Page(L"/pcclient/list"));

  // The wheel over the window reaches the library view's first child.
  ASSERT_NE(ViewProcess(L"101"), 0u);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &ignored);
  PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(600, 400));
  EXPECT_TRUE(tavtest::WaitUntil(
      [&] {
        for (const auto& fields : Lines())
          if (fields.size() >= 2 && fields[0] == L"101" && fields[1] == peer::kLineWheel) return true;
        return false;
      },
      kWaitMs));

  // A play request makes the player's page process, which is told the address twice.
  const std::wstring video = L"http://video.example/v/1.mp4";
  ASSERT_TRUE(Command(L"101", peer::kCommandPlayVideo, video));
  ASSERT_TRUE(WaitForNavigations(L"102", 2));
  EXPECT_EQ(Navigations(L"102"), (std::vector<std::wstring>{video, video}));
  EXPECT_TRUE(Received(L"102", L"IPC_View_ExecScript").empty());
  // With a host the loading script comes before the address.
  ASSERT_TRUE(Command(L"101", peer::kCommandPlayVideo, video + L"?2"));
  ASSERT_TRUE(WaitForNavigations(L"102", 3));
  bool scriptFirst = false;
  for (const auto& fields : Lines()) {
    if (fields.size() < 4 || fields[0] != L"102" || fields[1] != peer::kLineReceived) continue;
    if (fields[2] == L"IPC_View_ExecScript" && fields.size() >= 5 && fields[4] == L"ZmrInvWeb_ShowPlayLoading()")
      scriptFirst = true;
    if (fields[2] == L"IPC_View_Navigate" && fields.size() >= 5 && fields[4] == video + L"?2") break;
  }
  EXPECT_TRUE(scriptFirst);

  // A link the library page opens becomes its current address.
  ASSERT_TRUE(Command(L"102", peer::kCommandOpenLink, Page(L"/pcclient/detail?id=7")));
  ASSERT_TRUE(WaitForNavigations(L"101", 2));
  EXPECT_EQ(Navigations(L"101")[1], Page(L"/pcclient/detail?id=7"));

  // Crash notices that anyone could post, naming no page process or a launch that made none,
  // restart nothing and leave no page process behind.
  const DWORD library = ViewProcess(L"101");
  tav::unique_handle libraryProcess(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, library));
  ASSERT_TRUE(libraryProcess);
  for (int i = 0; i < 100; ++i) {
    const WPARAM named[] = {0x7FFFFFF0, 0};
    ASSERT_TRUE(PostMessageW(window, WM_VIEW_PROCESS_CRASH, named[i % 2], 0));
    if (i % 10 == 0) Sleep(20);
  }
  DWORD_PTR result = 0;
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &result));
  EXPECT_EQ(WaitForSingleObject(libraryProcess.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(Started(L"103")) << Dump();
  EXPECT_EQ(RunningPeers().size(), 2u);

  // A real crash of the library's page process: a new one opens the library's current address.
  ASSERT_TRUE(Command(L"101", peer::kCommandCrash, L""));
  ASSERT_EQ(WaitForSingleObject(libraryProcess.get(), kWaitMs), WAIT_OBJECT_0);
  ASSERT_TRUE(WaitForNavigations(L"103", 1));
  EXPECT_EQ(Navigations(L"103")[0], Page(L"/pcclient/detail?id=7"));
  // The notice and the process's end restart it once: the next page process made is the web tab's.
  ASSERT_TRUE(Command(L"103", peer::kCommandNewWindow, L"http://news.example/a"));
  ASSERT_TRUE(WaitForNavigations(L"104", 1)) << Dump();
  EXPECT_EQ(Navigations(L"104")[0], L"http://news.example/a");
  EXPECT_FALSE(m_process.Wait(0));
}

// Anyone can post the launcher's crash notice. A flood of them naming the library's running page
// process ends that process and restarts the library once, at its current address, leaving one
// page process; floods that follow one another quickly are answered ever more slowly, as crashes
// at start are.
TEST_F(MainPagesTest, FloodsOfCrashNoticesNamingTheRunningPageProcessRestartItOnceEachEverMoreSlowly) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1)) << Dump();
  const std::wstring address = Page(L"/pcclient/detail?id=3");
  ASSERT_TRUE(Command(L"101", peer::kCommandOpenLink, address));
  ASSERT_TRUE(WaitForNavigations(L"101", 2));
  // From each flood until the new page process was told the address.
  std::vector<ULONGLONG> waits;
  for (int cp = 101; cp < 106 && !HasFatalFailure(); ++cp) {
    const std::wstring next = std::to_wstring(cp + 1);
    SCOPED_TRACE(testing::Message() << "flood on page process " << cp);
    const DWORD pid = ViewProcess(std::to_wstring(cp));
    ASSERT_NE(pid, 0u);
    tav::unique_handle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(process);
    const ULONGLONG posted = GetTickCount64();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(PostMessageW(window, WM_VIEW_PROCESS_CRASH, pid, 0));
    ASSERT_EQ(WaitForSingleObject(process.get(), kWaitMs), WAIT_OBJECT_0) << "the named page process runs on";
    ASSERT_TRUE(WaitForNavigations(next, 1)) << Dump();
    waits.push_back(GetTickCount64() - posted);
    EXPECT_EQ(Navigations(next)[0], address);
    EXPECT_EQ(RunningPeers(), std::vector<std::wstring>{next});
  }
  ASSERT_EQ(waits.size(), 5u);
  // The third restart in a row waits 1 s, the fourth 2 s and the fifth 4 s.
  EXPECT_GE(waits[4], 2000u);
  EXPECT_FALSE(Started(L"107"));
  EXPECT_FALSE(m_process.Wait(0));
}

// A page process that ends with no crash notice, as when another program ends it, leaves no
// empty page: the library page gets a new one at its current address, once; a web tab whose page
// process ended opens its next link in a new one.
TEST_F(MainPagesTest, PageProcessesEndedByAnotherProgramAreReplaced) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1)) << Dump();
  ASSERT_TRUE(Command(L"101", peer::kCommandOpenLink, Page(L"/pcclient/detail?id=9")));
  ASSERT_TRUE(WaitForNavigations(L"101", 2));
  const auto kill = [&](const std::wstring& cp) {
    tav::unique_handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, ViewProcess(cp)));
    return process && TerminateProcess(process.get(), 1) &&
           WaitForSingleObject(process.get(), kWaitMs) == WAIT_OBJECT_0;
  };

  ASSERT_TRUE(kill(L"101"));
  ASSERT_TRUE(WaitForNavigations(L"102", 1)) << Dump();
  EXPECT_EQ(Navigations(L"102")[0], Page(L"/pcclient/detail?id=9"));

  // The next page process made is the web tab's: the library was restarted once.
  ASSERT_TRUE(Command(L"102", peer::kCommandNewWindow, L"http://news.example/a"));
  ASSERT_TRUE(WaitForNavigations(L"103", 1)) << Dump();
  EXPECT_EQ(Navigations(L"103")[0], L"http://news.example/a");
  ASSERT_TRUE(kill(L"103"));
  ASSERT_TRUE(Command(L"102", peer::kCommandNewWindow, L"http://news.example/b"));
  ASSERT_TRUE(WaitForNavigations(L"104", 1)) << Dump();
  EXPECT_EQ(Navigations(L"104")[0], L"http://news.example/b");
  EXPECT_FALSE(m_process.Wait(0));
}

// A launcher that cannot be started for a while (moved away, or held by a scanner or an update)
// leaves no blank page: the library's page process is tried again at the crash restarts' pace, not
// in a loop, and starts once the launcher is back, with no user action. A web tab whose launch
// failed opens its next link in a new page process.
TEST_F(MainPagesTest, PagesWhoseLauncherIsAwayForAMomentStartOnceItIsBack) {
  const std::wstring launcher = JoinPath(m_folder, kLauncherFileName);
  const std::wstring away = launcher + L".away";
  ASSERT_TRUE(MoveFileW(launcher.c_str(), away.c_str()));
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  // Away for 4 s: tries at once three times, then after waits of 1 and 2 s, and the next after 4 s.
  Sleep(4000);
  ASSERT_TRUE(MoveFileW(away.c_str(), launcher.c_str()));
  // The first page process that started, by its cp; host ids count every try.
  long first = 0;
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] {
        for (const auto& fields : Lines())
          if (fields.size() >= 2 && fields[1] == peer::kLineStart) first = std::wcstol(fields[0].c_str(), nullptr, 10);
        return first != 0 || m_process.Wait(0);
      },
      2 * kWaitMs))
      << "no page process started once the launcher was back";
  EXPECT_GT(first, 101) << "the launcher was there at the first try";
  // A try per step of the back-off: about seven in the first 15 s; a loop makes thousands.
  EXPECT_LE(first, 110);
  const std::wstring library = std::to_wstring(first);
  ASSERT_TRUE(WaitForNavigations(library, 1)) << Dump();
  EXPECT_EQ(Navigations(library)[0], Page(L"/pcclient/list"));

  // The web tab's page process cannot be started for its first link; its next link opens in one.
  // (Should that start have been slower than the 2 s away, the first link's own page process
  // takes the next link, and the test shows nothing either way.)
  ASSERT_TRUE(MoveFileW(launcher.c_str(), away.c_str()));
  ASSERT_TRUE(Command(library, peer::kCommandNewWindow, L"http://news.example/a"));
  Sleep(2000);
  ASSERT_TRUE(MoveFileW(away.c_str(), launcher.c_str()));
  const std::wstring next = L"http://news.example/b";
  ASSERT_TRUE(Command(library, peer::kCommandNewWindow, next));
  const auto opened = [&] {
    for (const long cp : {first + 1, first + 2}) {
      const auto urls = Navigations(std::to_wstring(cp));
      if (std::find(urls.begin(), urls.end(), next) != urls.end()) return true;
    }
    return false;
  };
  EXPECT_TRUE(tavtest::WaitUntil([&] { return opened() || m_process.Wait(0); }, kWaitMs) && opened())
      << "the web tab's next link opened nowhere\n" << Dump();
  EXPECT_FALSE(m_process.Wait(0));
}

// The web tab's page closes its own browser window as a link for the web tab comes: the link
// opens in a new page process, not in the closing one, whether the page's close notice comes just
// before the link or right behind it (the page asked for the link and closed itself at once). The
// closing page process here never ends by itself: the program's quit ends it with the others.
enum class CloseRace { kCloseThenLink, kLinkThenClose };
struct CloseRaceCase {
  const char* name;
  CloseRace race;
};
void PrintTo(const CloseRaceCase& c, std::ostream* out) { *out << c.name; }
class WebTabCloseRaceTest : public MainPagesTest, public ::testing::WithParamInterface<CloseRaceCase> {};

TEST_P(WebTabCloseRaceTest, TheLinkOpensInANewPageProcessAndQuitEndsTheClosingOne) {
  m_environment[peer::kModeVariable] = peer::kModeHang;
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  ASSERT_TRUE(Command(L"101", peer::kCommandNewWindow, L"http://news.example/a"));
  ASSERT_TRUE(WaitForNavigations(L"102", 1)) << Dump();
  const std::wstring link = L"http://news.example/b";
  if (GetParam().race == CloseRace::kCloseThenLink) {
    // The close notice is in the channel before the link is sent.
    ASSERT_TRUE(Command(L"102", peer::kCommandCloseTab, L""));
    ASSERT_TRUE(Command(L"101", peer::kCommandNewWindow, link));
  } else {
    ASSERT_TRUE(Command(L"102", peer::kCommandNewWindowThenClose, link));
  }
  ASSERT_TRUE(WaitForNavigations(L"103", 1)) << Dump();
  EXPECT_EQ(Navigations(L"103"), std::vector<std::wstring>{link});
  EXPECT_FALSE(Started(L"104"));

  ASSERT_TRUE(tavtest::WriteUserDword(kSettingKey, kValueCloseDo, 1));
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  ASSERT_TRUE(m_process.Wait(kWaitMs));
  EXPECT_TRUE(tavtest::WaitUntil([&] { return RunningPeers().empty(); }, kWaitMs))
      << "page processes outlived the program: " << RunningPeers().size();
}

INSTANTIATE_TEST_SUITE_P(Races, WebTabCloseRaceTest,
                         ::testing::Values(CloseRaceCase{"CloseThenLink", CloseRace::kCloseThenLink},
                                           CloseRaceCase{"LinkThenClose", CloseRace::kLinkThenClose}),
                         [](const ::testing::TestParamInfo<CloseRaceCase>& info) { return info.param.name; });

// A page process that crashes at every start is started again and again, but after the third
// crash in a row each start waits longer than the one before.
TEST_F(MainPagesTest, APageProcessCrashingAtEveryStartIsRestartedEverMoreSlowly) {
  m_environment[peer::kModeVariable] = peer::kModeCrash;
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  // When each page process's start line was first seen.
  std::vector<ULONGLONG> seen;
  const size_t kStarts = 6;
  tavtest::WaitUntil(
      [&] {
        for (size_t cp = 101 + seen.size(); cp < 101 + kStarts; ++cp) {
          bool found = false;
          for (const auto& fields : Lines())
            if (fields.size() >= 2 && fields[0] == std::to_wstring(cp) && fields[1] == peer::kLineStart) found = true;
          if (!found) break;
          seen.push_back(GetTickCount64());
        }
        return seen.size() >= kStarts || m_process.Wait(0);
      },
      kWaitMs);
  ASSERT_EQ(seen.size(), kStarts) << Dump();
  EXPECT_FALSE(m_process.Wait(0));
  // The waits before the fourth, fifth and sixth starts are 1, 2 and 4 s: the last gap cannot be
  // shorter than 2 s, whatever the machine's speed.
  EXPECT_GE(seen[5] - seen[4], 2000u);
}

// A page may be anyone's: what it asks to play, open or show in a new window is navigated only
// when it is a web address of a sane length.
TEST_F(MainPagesTest, APageHasNoScriptLocalFileOrFloodNavigated) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  const std::wstring hostile[] = {L"javascript:alert(document.cookie)", L"file:///C:/Windows/win.ini",
                                  L"http://x/" + std::wstring(1000000, L'a')};
  for (const std::wstring& address : hostile) {
    for (ULONG_PTR command : {peer::kCommandPlayVideo, peer::kCommandOpenLink, peer::kCommandNewWindow})
      ASSERT_TRUE(Command(L"101", command, address));
  }
  // The page's messages are handled in order: once this link is there, the others were refused.
  ASSERT_TRUE(Command(L"101", peer::kCommandOpenLink, Page(L"/pcclient/detail?id=8")));
  ASSERT_TRUE(WaitForNavigations(L"101", 2)) << Dump();
  EXPECT_EQ(Navigations(L"101"), (std::vector<std::wstring>{Page(L"/pcclient/list"), Page(L"/pcclient/detail?id=8")}));
  EXPECT_EQ(RunningPeers(), std::vector<std::wstring>{L"101"}) << "a player or web tab was opened";
  EXPECT_FALSE(m_process.Wait(0));
}

// The web-address bar goes with a tab switch and with hiding to the tray.
TEST_F(MainPagesTest, TheWebAddressBarHidesOnATabSwitchAndWhenHiddenToTheTray) {
  constexpr int IDC_TAB_BAR = 1150;
  ASSERT_TRUE(tavtest::WriteUserDword(kSettingKey, kValueCloseDo, 0));
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  HWND bar = tavtest::FindProcessWindow(L"TzoReelcastWebUrl", m_process.Pid());
  ASSERT_NE(bar, nullptr);
  const struct {
    const char* name;
    std::function<bool()> act;
  } cases[] = {
      {"tab switch", [&] { return SkinTest(window, kSkinoraTestClickChild, MAKELPARAM(IDC_TAB_BAR, 1)) == 1; }},
      {"hide to the tray",
       [&] {
         DWORD_PTR result = 0;
         return SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, kWaitMs, &result) != 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowWindow(bar, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(IsWindowVisible(bar));
    ASSERT_TRUE(c.act());
    EXPECT_TRUE(tavtest::WaitUntil([&] { return !IsWindowVisible(bar); }, kWaitMs));
  }
  EXPECT_FALSE(m_process.Wait(0));
}

// A video site's page gets the skin's scripts once it is loaded, unless the web mode is on; the
// play tab's loading notice (4138) turns the web mode off again.
TEST_F(MainPagesTest, ThePlayTabsLoadingNoticeEndsTheWebMode) {
  tavtest::WriteSkinArchive(JoinPath(JoinPath(m_root->Path(), L"themes"), kSkinArchiveFile), {{"common.js", "c();"}},
                            kDefaultSkinArchivePassword);
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  const auto injected = [&] {
    size_t count = 0;
    for (const auto& params : Received(L"102", L"IPC_View_ExecScript"))
      if (params.size() >= 2 && params[1] == L"c();") ++count;
    return count;
  };
  // A new player host is told the address twice, and each load gets the script.
  const std::wstring video = L"http://v.youku.com/show/1.html";
  ASSERT_TRUE(Command(L"101", peer::kCommandPlayVideo, video));
  ASSERT_TRUE(tavtest::WaitUntil([&] { return injected() >= 2; }, kWaitMs)) << Dump();
  const size_t before = injected();

  DWORD_PTR result = 0;
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_MAIN_SET_WEB_MODE, 1, 0, SMTO_NORMAL, kWaitMs, &result));
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_MAIN_PLAY_TAB_LOADING, 0, 0, SMTO_NORMAL, kWaitMs, &result));
  ASSERT_TRUE(Command(L"101", peer::kCommandPlayVideo, video + L"?2"));
  EXPECT_TRUE(tavtest::WaitUntil([&] { return injected() > before; }, kWaitMs)) << Dump();
}

TEST_F(MainPagesTest, NewWindowsOpenWebTabsAndClosingQuitsWithEveryPageProcess) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));

  // A known video portal opens nothing; another address opens the web tab in a new page process.
  ASSERT_TRUE(Command(L"101", peer::kCommandNewWindow, L"https://www.iqiyi.com/v_1.html"));
  ASSERT_TRUE(Command(L"101", peer::kCommandNewWindow, L"http://news.example/a"));
  ASSERT_TRUE(WaitForNavigations(L"102", 1));
  EXPECT_EQ(Navigations(L"102")[0], L"http://news.example/a");

  // The view lies in the tab's page panel, inset by one pixel on the left, right and bottom.
  RECT client = {};
  GetClientRect(window, &client);
  std::vector<std::wstring> view;
  ASSERT_TRUE(tavtest::WaitUntil([&] { return !(view = View(L"102")).empty(); }, kWaitMs));
  EXPECT_EQ(view[2], L"1");
  EXPECT_EQ(view[3], L"48");
  EXPECT_EQ(view[4], std::to_wstring(client.right - 2));
  EXPECT_EQ(view[5], std::to_wstring(client.bottom - 48 - 1));
  // A new size reaches the view one more pixel inside its pane.
  ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 1200, 900, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  GetClientRect(window, &client);
  const std::vector<std::wstring> inset = {L"102", L"2", L"49", std::to_wstring(client.right - 4),
                                           std::to_wstring(client.bottom - 48 - 3)};
  EXPECT_TRUE(tavtest::WaitUntil(
      [&] {
        const auto sizes = Received(L"102", L"IPC_View_ChangeSize");
        return !sizes.empty() && sizes.back() == inset;
      },
      kWaitMs));

  // A second link opens in the tab's page process.
  ASSERT_TRUE(Command(L"102", peer::kCommandNewWindow, L"http://news.example/b"));
  ASSERT_TRUE(WaitForNavigations(L"102", 2));

  // CloseDo 0: closing hides the window and keeps the page processes.
  ASSERT_TRUE(tavtest::WriteUserDword(kSettingKey, kValueCloseDo, 0));
  DWORD_PTR result = 0;
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, kWaitMs, &result));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(m_process.Wait(0));
  // The web tab was closed with the window: its view was told to close.
  ASSERT_TRUE(tavtest::WaitUntil([&] { return !Received(L"102", L"IPC_View_Close").empty(); }, kWaitMs));
  EXPECT_FALSE(Received(L"101", L"IPC_View_Close").size());

  // The tray icon brings it back.
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_MAIN_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK, SMTO_NORMAL, kWaitMs, &result));
  EXPECT_TRUE(IsWindowVisible(window));

  // CloseDo 1: the program ends with 0 and takes every page process with it.
  ASSERT_TRUE(tavtest::WriteUserDword(kSettingKey, kValueCloseDo, 1));
  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(m_process.Wait(kWaitMs));
  EXPECT_EQ(m_process.ExitCode(), 0u);
  EXPECT_TRUE(tavtest::WaitUntil([&] { return RunningPeers().empty(); }, kWaitMs));
}

// The real launcher, web host and browser engine in place of the peer: the page a web tab shows
// changes its title, and the tab's caption shows it.
TEST_F(MainPagesTest, AWebTabShowsTheTitleOfItsPageFromTheRealPageProcess) {
  ASSERT_TRUE(tavtest::CopyProgramFolder(m_folder));
  // The library's list, once loaded, opens a new window; its page has a title of its own.
  const std::wstring tab = L"http://news.example/titled";
  const std::wstring title = L"A page that names itself";
  const std::wstring sites = JoinPath(m_root->Path(), L"sites.ini");
  ASSERT_TRUE(WritePrivateProfileStringW(Page(L"/pcclient/list").c_str(), L"popup", tab.c_str(), sites.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(tab.c_str(), L"title", title.c_str(), sites.c_str()));
  m_environment[kCefSitesVariable] = sites;
  ScopedStandinJournal journal;
  HWND window = Start();
  ASSERT_NE(window, nullptr);

  const std::wstring dumped =
      std::wstring(kSkinoraJournalModule) + L" " + std::to_wstring(m_process.Pid()) + L" element ";
  const auto captionShown = [&] {
    for (const std::wstring& line : journal.Lines()) {
      if (line.compare(0, dumped.size(), dumped) == 0 && line.size() >= title.size() + 6 &&
          line.compare(line.size() - title.size() - 6, std::wstring::npos, L" text=" + title) == 0)
        return true;
    }
    return false;
  };
  // The element tree is dumped a few times a second until the caption holds the title.
  ULONGLONG lastDump = 0;
  EXPECT_TRUE(tavtest::WaitUntil(
      [&] {
        if (GetTickCount64() - lastDump < 250) return false;
        lastDump = GetTickCount64();
        DWORD_PTR count = 0;
        return SendMessageTimeoutW(window, SkinTestMessage(), kSkinoraTestDump, 0, SMTO_NORMAL, kWaitMs, &count) &&
               captionShown();
      },
      kWaitMs));

  // The page processes end with the main program's channel window, before the root goes.
  m_process.Terminate();
  EXPECT_TRUE(tavtest::WaitUntil(
      [] { return FindWindowExW(HWND_MESSAGE, nullptr, kCefControlWindowClass, nullptr) == nullptr; }, kWaitMs));
}

// The real launcher, web host and browser engine: the library's page closes its own browser
// window, which ends its page process with no crash; the library comes back at its address in a
// new page process.
TEST_F(MainPagesTest, ALibraryPageThatClosesItsOwnWindowComesBackInANewPageProcess) {
  ASSERT_TRUE(tavtest::CopyProgramFolder(m_folder));
  ScopedStandinJournal journal;
  HWND window = Start();
  ASSERT_NE(window, nullptr);

  // The page process other than notPid that loaded the library's list, and its browser's id.
  const std::wstring loaded = L" loaded ";
  const std::wstring list = L" " + Page(L"/pcclient/list") + L" status=";
  const auto loader = [&](DWORD notPid, int* browser) -> DWORD {
    const std::wstring module = std::wstring(kCefJournalModule) + L" ";
    for (const std::wstring& line : journal.Lines()) {
      const size_t at = line.find(loaded);
      if (line.compare(0, module.size(), module) != 0 || at == std::wstring::npos ||
          line.find(list) == std::wstring::npos)
        continue;
      const DWORD pid = std::wcstoul(line.c_str() + module.size(), nullptr, 10);
      if (pid == notPid) continue;
      *browser = static_cast<int>(std::wcstol(line.c_str() + at + loaded.size(), nullptr, 10));
      return pid;
    }
    return 0;
  };
  int browser = 0;
  DWORD first = 0;
  ASSERT_TRUE(tavtest::WaitUntil([&] { return (first = loader(0, &browser)) != 0 || m_process.Wait(0); }, kWaitMs));
  ASSERT_NE(first, 0u);
  tav::unique_handle process(OpenProcess(SYNCHRONIZE, FALSE, first));
  ASSERT_TRUE(process);

  ASSERT_EQ(SendCefControlCommand(FindCefControlWindow(first), L"windowclose " + std::to_wstring(browser)), 1);
  ASSERT_EQ(WaitForSingleObject(process.get(), kWaitMs), WAIT_OBJECT_0);
  DWORD second = 0;
  EXPECT_TRUE(
      tavtest::WaitUntil([&] { return (second = loader(first, &browser)) != 0 || m_process.Wait(0); }, kWaitMs));
  EXPECT_NE(second, 0u);
  EXPECT_FALSE(m_process.Wait(0));

  m_process.Terminate();
  EXPECT_TRUE(tavtest::WaitUntil(
      [] { return FindWindowExW(HWND_MESSAGE, nullptr, kCefControlWindowClass, nullptr) == nullptr; }, kWaitMs));
}

// The real launcher, web host and browser engine: the renderer of the library's page goes away
// (its engine faults, another program ends it, or it cannot be started as its page process starts,
// the launcher being held for a moment); with no user action the library's page comes back in a
// page process whose bridge answers.
enum class RendererLoss { kCrash, kKill, kHeldAtStart };
struct RendererLossCase {
  const char* name;
  RendererLoss loss;
};
void PrintTo(const RendererLossCase& c, std::ostream* out) { *out << c.name; }
class RendererLossTest : public MainPagesTest, public ::testing::WithParamInterface<RendererLossCase> {};

TEST_P(RendererLossTest, TheLibraryPageComesBackWithABridgeThatAnswers) {
  ASSERT_TRUE(tavtest::CopyProgramFolder(m_folder));
  const RendererLoss loss = GetParam().loss;
  const std::wstring hold = JoinPath(m_root->Path(), L"renderer.hold");
  if (loss == RendererLoss::kHeldAtStart) {
    ASSERT_TRUE(tav::unique_hfile(CreateFileW(hold.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));
    m_environment[kCefRendererHoldVariable] = hold;
  }
  ScopedStandinJournal journal;
  HWND window = Start();
  ASSERT_NE(window, nullptr);

  // The engine's lines, as {page process, text}.
  const auto engineLines = [&] {
    std::vector<std::pair<DWORD, std::wstring>> lines;
    const std::wstring module = std::wstring(kCefJournalModule) + L" ";
    for (const std::wstring& line : journal.Lines()) {
      if (line.compare(0, module.size(), module) != 0) continue;
      wchar_t* end = nullptr;
      const DWORD pid = std::wcstoul(line.c_str() + module.size(), &end, 10);
      if (end && *end == L' ') lines.emplace_back(pid, std::wstring(end + 1));
    }
    return lines;
  };
  // The page process other than notPid whose library page has a bridge that answers, and its
  // browser; 0 when there is none yet.
  const std::wstring loaded = L"loaded ";
  const std::wstring list = L" " + Page(L"/pcclient/list") + L" status=";
  const auto answering = [&](DWORD notPid, int* browser) -> DWORD {
    for (const auto& [pid, text] : engineLines()) {
      if (pid == notPid || text.compare(0, loaded.size(), loaded) != 0 || text.find(list) == std::wstring::npos)
        continue;
      const int id = static_cast<int>(std::wcstol(text.c_str() + loaded.size(), nullptr, 10));
      HWND control = FindCefControlWindow(pid);
      if (control && SendCefControlCommand(control, L"call " + std::to_wstring(id) +
                                                        L" main ZmrInvCef_GetAutoPlayNext []") != -1) {
        *browser = id;
        return pid;
      }
    }
    return 0;
  };

  int browser = 0;
  DWORD gone = 0;
  if (loss == RendererLoss::kHeldAtStart) {
    // The launcher is free again once a renderer could not be started.
    ASSERT_TRUE(tavtest::WaitUntil(
        [&] {
          for (const auto& line : engineLines())
            if (line.second.find(L"child renderer failed") == 0) return true;
          return m_process.Wait(0);
        },
        kWaitMs))
        << "no renderer launch failed";
    ASSERT_TRUE(DeleteFileW(hold.c_str()));
  } else {
    ASSERT_TRUE(tavtest::WaitUntil([&] { return (gone = answering(0, &browser)) != 0 || m_process.Wait(0); }, kWaitMs));
    ASSERT_NE(gone, 0u);
    const std::wstring launched = L"child renderer pid=";
    DWORD rendererPid = 0;
    for (const auto& [pid, text] : engineLines())
      if (pid == gone && text.compare(0, launched.size(), launched) == 0)
        rendererPid = std::wcstoul(text.c_str() + launched.size(), nullptr, 10);
    tav::unique_handle renderer(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, rendererPid));
    ASSERT_TRUE(renderer);
    if (loss == RendererLoss::kCrash) {
      ASSERT_EQ(SendCefControlCommand(FindCefControlWindow(gone), L"crashrenderer " + std::to_wstring(browser)), 1);
    } else {
      ASSERT_TRUE(TerminateProcess(renderer.get(), 1));
    }
    ASSERT_EQ(WaitForSingleObject(renderer.get(), kWaitMs), WAIT_OBJECT_0);
  }

  DWORD back = 0;
  EXPECT_TRUE(tavtest::WaitUntil([&] { return (back = answering(gone, &browser)) != 0 || m_process.Wait(0); }, kWaitMs))
      << "the library's page stayed dead";
  EXPECT_NE(back, 0u);
  EXPECT_FALSE(m_process.Wait(0));

  m_process.Terminate();
  EXPECT_TRUE(tavtest::WaitUntil(
      [] { return FindWindowExW(HWND_MESSAGE, nullptr, kCefControlWindowClass, nullptr) == nullptr; }, kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Losses, RendererLossTest,
                         ::testing::Values(RendererLossCase{"ItsEngineFaults", RendererLoss::kCrash},
                                           RendererLossCase{"AnotherProgramEndsIt", RendererLoss::kKill},
                                           RendererLossCase{"ItCannotStartWithThePageProcess",
                                                            RendererLoss::kHeldAtStart}),
                         [](const ::testing::TestParamInfo<RendererLossCase>& info) { return info.param.name; });

TEST_F(MainPagesTest, TypedSearchesOpenTheLibraryAndAreCounted) {
  if (!CHttpPeer::Available()) GTEST_SKIP() << "no local HTTP peer";
  CHttpPeer httpPeer;
  UseHttpPeer(httpPeer);
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  const UINT skinTest = RegisterWindowMessageW(L"TavSkinoraTest");

  struct Case {
    const wchar_t* typed;
    const wchar_t* query;  // null: nothing is searched
  };
  const Case cases[] = {
      {L"   ", nullptr},
      {L"  cat  ", L"cat"},
      {L"a b", L"a+b"},
      {L"\u5f71\u89c6", L"%E5%BD%B1%E8%A7%86"},
  };
  size_t navigations = Navigations(L"101").size();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "typed \"" << std::string(c.typed, c.typed + wcslen(c.typed)) << "\"");
    // Posted, so that each step is handled in order: empty the box, click it, type, click the
    // search button.
    ASSERT_TRUE(PostMessageW(window, WM_MAIN_CLEAR_SEARCH, 0, 0));
    ASSERT_TRUE(PostMessageW(window, skinTest, 2 /* click */, 1286));
    for (const wchar_t* typed = c.typed; *typed; ++typed) ASSERT_TRUE(PostMessageW(window, WM_CHAR, *typed, 1));
    ASSERT_TRUE(PostMessageW(window, skinTest, 2 /* click */, 1287));
    if (!c.query) continue;
    ASSERT_TRUE(WaitForNavigations(L"101", navigations + 1));
    navigations = Navigations(L"101").size();
    EXPECT_EQ(Navigations(L"101").back(), Page(L"/pcclient/search?title=") + c.query);
  }
  // The blank search opened nothing: one navigation per searched case.
  EXPECT_EQ(navigations, 1u + 3u);
  // The history holds the searched text without its blanks.
  wchar_t appData[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
  std::wstring history;
  for (const auto& line : tavtest::ReadLines(JoinPath(JoinPath(appData, L"Tavimeroka"), L"SearchHistory.xml")))
    history += line;
  EXPECT_NE(history.find(L"\"cat\""), std::wstring::npos);
  EXPECT_EQ(history.find(L"\"  cat  \""), std::wstring::npos);
  // Each typed search was counted.
  tavtest::WaitUntil([&] { return SearchStatLines(httpPeer) >= 3; }, kWaitMs);
  EXPECT_EQ(SearchStatLines(httpPeer), 3u);
}

// The search drop-downs hold history entries; a search picked there is not counted, one typed
// into the box and sent with Enter is.
TEST_F(MainPagesTest, SearchesPickedFromTheDropDownsAreNotCounted) {
  if (!CHttpPeer::Available()) GTEST_SKIP() << "no local HTTP peer";
  CHttpPeer httpPeer;
  UseHttpPeer(httpPeer);
  // The history, oldest first.
  wchar_t appData[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
  const std::wstring product = JoinPath(appData, L"Tavimeroka");
  CreateDirectoryW(product.c_str(), nullptr);
  FILE* file = _wfopen(JoinPath(product, L"SearchHistory.xml").c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  fputs("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><SearchHistory><item key=\"alpha\" /><item key=\"beta\" />"
        "<item key=\"gamma\" /></SearchHistory>",
        file);
  fclose(file);
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  HWND tips = tavtest::FindProcessWindow(L"TzoReelcastSearchTips", m_process.Pid());
  HWND recommendations = tavtest::FindProcessWindow(L"TzoReelcastSearchRecmd", m_process.Pid());
  ASSERT_NE(tips, nullptr);
  ASSERT_NE(recommendations, nullptr);
  size_t navigations = Navigations(L"101").size();
  const auto searched = [&](const std::wstring& text) {
    if (!WaitForNavigations(L"101", navigations + 1)) return false;
    navigations = Navigations(L"101").size();
    return Navigations(L"101").back() == Page(L"/pcclient/search?title=") + text;
  };

  // The suggestion list gets a row per history entry, as its filler would give it.
  for (int row = 0; row < 3; ++row)
    ASSERT_EQ(SkinTest(tips, kSkinoraTestAppendRow, IDC_SEARCH_TIPS_LIST), static_cast<LRESULT>(row));
  // Down, Down, Up, Up from no selection: rows 0, 1, 0 and around to the last. A click on a row
  // searches only when that row is the selected one.
  ASSERT_TRUE(PostMessageW(window, SkinTestMessage(), kSkinoraTestClick, 1286));
  for (WPARAM key : {VK_DOWN, VK_DOWN, VK_UP, VK_UP}) ASSERT_TRUE(PostMessageW(window, WM_KEYDOWN, key, 1));
  ASSERT_TRUE(PostMessageW(tips, SkinTestMessage(), kSkinoraTestClickChild, MAKELPARAM(IDC_SEARCH_TIPS_LIST, 2)));
  EXPECT_TRUE(searched(L"gamma")) << Dump();

  // Emptying the typed text fills the search drop-down with the recent entries, newest first.
  ASSERT_TRUE(PostTyping(window, L"x\b"));
  ASSERT_TRUE(
      PostMessageW(recommendations, SkinTestMessage(), kSkinoraTestClickChild, MAKELPARAM(IDC_SEARCH_RECENT_ROWS, 1)));
  EXPECT_TRUE(searched(L"beta")) << Dump();

  // A typed search sent with Enter is the one counted.
  ASSERT_TRUE(PostTyping(window, L"typed"));
  ASSERT_TRUE(PostMessageW(window, WM_KEYDOWN, VK_RETURN, 1));
  EXPECT_TRUE(searched(L"typed")) << Dump();
  EXPECT_TRUE(tavtest::WaitUntil([&] { return SearchStatLines(httpPeer) >= 1; }, kWaitMs));
  EXPECT_EQ(SearchStatLines(httpPeer), 1u);
}

// The drop-down menu's clear-history item asks first; only a yes has the library page clear the
// history its pages keep.
TEST_F(MainPagesTest, ClearingHistoryFromTheMenuReachesTheLibraryPageOnlyWhenConfirmed) {
  // The pages keep a history, so the item is enabled.
  const LocalStoragePaths storage = InitLocalStorage();
  ASSERT_FALSE(storage.storePath.IsEmpty());
  ASSERT_TRUE(WriteLocalStorageValue(storage, kClientHistoryKey, L"[{\"id\":1}]"));
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  HWND menu = tavtest::FindProcessWindow(L"TzoReelcastDropMenu", m_process.Pid());
  ASSERT_NE(menu, nullptr);
  const auto clears = [&] {
    size_t count = 0;
    for (const auto& params : Received(L"101", L"IPC_View_ExecScript"))
      if (params.size() >= 2 && params[1] == L"ZmrInvWeb_ClearHistory()") ++count;
    return count;
  };
  const struct {
    const char* name;
    int button;
    bool clears;
  } answers[] = {{"no", IDC_MSGBOX_CANCEL, false}, {"yes", IDC_MSGBOX_OK, true}};
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name);
    ASSERT_EQ(SkinTest(window, kSkinoraTestClick, 1222 /* history button */), 1);
    ASSERT_TRUE(IsWindowVisible(menu));
    // Posted: the confirmation's modal loop holds the click until it is answered.
    ASSERT_TRUE(PostMessageW(menu, SkinTestMessage(), kSkinoraTestClick, IDC_DROP_CLEAR_HISTORY));
    HWND box = tavtest::WaitForVisibleProcessWindow(L"#32770", m_process.Pid(), kWaitMs);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(SkinTest(box, kSkinoraTestClick, answer.button), 1);
    ASSERT_TRUE(tavtest::WaitUntil([&] { return !IsWindow(box); }, kWaitMs));
    if (answer.clears) {
      EXPECT_TRUE(tavtest::WaitUntil([&] { return clears() >= 1; }, kWaitMs)) << Dump();
    }
  }
  // The page process hears its scripts in order: a clearing after "no" would have come first.
  EXPECT_EQ(clears(), 1u) << Dump();
  DeleteFileW(storage.storePath + L"\\" + kClientHistoryKey);
}

// Each click on the settings dialog's auto-play-next tells the library page the new state at once.
TEST_F(MainPagesTest, AutoPlayNextClicksReachTheLibraryPage) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  ASSERT_TRUE(PostMessageW(window, WM_MAIN_SHOW_SETTINGS, 0, 0));
  HWND settings = tavtest::WaitForVisibleProcessWindow(L"TzoReelcastSettingDlg", m_process.Pid(), kWaitMs);
  ASSERT_NE(settings, nullptr);
  const auto told = [&] {
    std::vector<std::wstring> scripts;
    for (const auto& params : Received(L"101", L"IPC_View_ExecScript"))
      if (params.size() >= 2 && params[1].rfind(L"ZmrInvWeb_SetAutoPlayNext(", 0) == 0) scripts.push_back(params[1]);
    return scripts;
  };
  const struct {
    const wchar_t* script;
    bool on;
  } clicks[] = {{L"ZmrInvWeb_SetAutoPlayNext(false)", false}, {L"ZmrInvWeb_SetAutoPlayNext(true)", true}};
  std::vector<std::wstring> expected;
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.on ? "on" : "off");
    ASSERT_EQ(SkinTest(settings, kSkinoraTestClick, IDC_SETTING_AUTO_PLAY_NEXT), 1);
    expected.push_back(click.script);
    EXPECT_TRUE(tavtest::WaitUntil([&] { return told().size() >= expected.size(); }, kWaitMs)) << Dump();
    EXPECT_EQ(told(), expected);
    DWORD stored = 0xBAD;
    EXPECT_TRUE(tavtest::ReadUserDword(kSettingKey, kValueAutoPlayNext, &stored));
    EXPECT_EQ(stored != 0, click.on);
  }
}

// A start with the update switch hands the running program over to an update: it marks the update,
// ends every page process and exits with 0; the new start exits too.
TEST_F(MainPagesTest, AnUpdateStartEndsTheRunningProgramWithItsPageProcesses) {
  SHDeleteValueW(HKEY_CURRENT_USER, kCommonKey, kValueUpdate);
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  ASSERT_FALSE(RunningPeers().empty());
  CChildProcess update;
  ASSERT_TRUE(update.Start(m_program, {L"/update"}));
  ASSERT_TRUE(update.Wait(kWaitMs));
  EXPECT_EQ(update.ExitCode(), 0u);
  ASSERT_TRUE(m_process.Wait(kWaitMs));
  EXPECT_EQ(m_process.ExitCode(), 0u);
  EXPECT_TRUE(tavtest::WaitUntil([&] { return RunningPeers().empty(); }, kWaitMs));
  // The page process ended on purpose: nothing was started in its place.
  EXPECT_FALSE(Started(L"102")) << Dump();
  DWORD marked = 0;
  EXPECT_TRUE(tavtest::ReadUserDword(kCommonKey, kValueUpdate, &marked));
  EXPECT_EQ(marked, 1u);
  SHDeleteValueW(HKEY_CURRENT_USER, kCommonKey, kValueUpdate);
}

// A start after an installation through the software manager shows the bubble notice without
// taking the focus, and the installation's mark is used up.
TEST_F(MainPagesTest, AStartAfterAnInstallationShowsTheBubbleAndUsesUpTheMark) {
  ASSERT_TRUE(tavtest::WriteUserString(kCommonKey, kValueInstallAppName,
                                       std::wstring(L"C:\\dl\\") + kSoftwareManagerMarker + L"_3.exe"));
  // The bubble's images are read from the engine's storage, once the base DLL's verifier passed
  // the staged engine.
  tavtest::RootContents contents;
  contents.themes = true;
  contents.binFiles = {L"Tzobase.dll"};
  m_program = tavtest::BuildInstallRoot(m_root->Path(), contents);
  m_environment[kTzobaseSlot10Variable] = L"1";
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND bubble = tavtest::WaitForVisibleProcessWindow(L"TzoReelcastBubble", m_process.Pid(), kWaitMs);
  EXPECT_NE(bubble, nullptr);
  EXPECT_NE(GetForegroundWindow(), bubble);
  tav::unique_hkey common;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kCommonKey, 0, KEY_READ, common.put()), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(common.get(), kValueInstallAppName, nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
}

// What only a window's own destruction or its own timers send, forged by another process against
// the main window, the tray menu and the browser-process window: the program keeps its skin, its
// hidden window, its threads and its hand-over, and an update start still ends it with its page
// processes.
TEST_F(MainPagesTest, ForgedLifetimeMessagesAndTimersChangeNothing) {
  if (!CHttpPeer::Available()) GTEST_SKIP() << "no local HTTP peer";
  CHttpPeer httpPeer;
  UseHttpPeer(httpPeer);
  // Each statistics request the program makes keeps a sender busy for a while.
  Json::Value slow;
  slow["path"] = "/fsv/pc.html";
  slow["body"] = "ok";
  slow["delay_ms"] = 10000;
  ASSERT_TRUE(httpPeer.Route(slow));
  SHDeleteValueW(HKEY_CURRENT_USER, kCommonKey, kValueUpdate);
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  const DWORD pid = m_process.Pid();
  HWND tray = tavtest::FindProcessWindow(L"TzoReelcastTray", pid);
  HWND browser = tavtest::FindProcessWindow(kBrowserProcessWndClass, pid, HWND_MESSAGE);
  ASSERT_NE(tray, nullptr);
  ASSERT_NE(browser, nullptr);
  ASSERT_GT(SkinTest(window, kSkinoraTestDump, 0), 0);

  // The editor's window, which the editor timer brings the hidden main window back for.
  WNDCLASSW editorClass = {};
  editorClass.lpfnWndProc = DefWindowProcW;
  editorClass.hInstance = GetModuleHandleW(nullptr);
  editorClass.lpszClassName = L"Yoq_MainFrame_Class";
  RegisterClassW(&editorClass);
  HWND editor = CreateWindowExW(0, editorClass.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                editorClass.hInstance, nullptr);
  ASSERT_NE(editor, nullptr);
  ShowWindow(window, SW_HIDE);
  ASSERT_TRUE(tavtest::WaitUntil([&] { return !IsWindowVisible(window); }, kWaitMs));
  const DWORD threads = tavtest::CountProcessThreads(pid);
  ASSERT_NE(threads, 0u);

  SHCreateDirectoryExW(nullptr, GetAppTempDir(), nullptr);
  LPARAM handOverId = 0;
  for (const wchar_t* attack : {L"timers", L"destruction"}) {
    SCOPED_TRACE(testing::Message() << "forged " << attack);
    CChildProcess attacker;
    ASSERT_TRUE(attacker.StartRole(L"forge_lifetime_and_timers",
                                   {attack, std::to_wstring((DWORD)(ULONG_PTR)window),
                                    std::to_wstring((DWORD)(ULONG_PTR)tray), std::to_wstring((DWORD)(ULONG_PTR)browser)}));
    ASSERT_TRUE(tavtest::WaitUntil([&] { return attacker.Wait(0); }, kWaitMs));
    EXPECT_EQ(attacker.ExitCode(), 0u);

    // An outside program's hand-over, posted behind the forgeries, is taken once they are handled.
    const std::wstring handOver = GetHandOverIniPath(7, ++handOverId).GetString();
    ASSERT_TRUE(WritePrivateProfileStringW(L"common", L"Show", L"5", handOver.c_str()));
    ASSERT_TRUE(tavtest::FileExists(handOver));
    ASSERT_TRUE(PostMessageW(browser, RegisterWindowMessageW(kExecCommandLineMessage), 7, handOverId));
    EXPECT_TRUE(tavtest::WaitUntil([&] { return !tavtest::FileExists(handOver) || m_process.Wait(0); }, kWaitMs) &&
                !tavtest::FileExists(handOver))
        << "the browser-process window no longer takes the hand-over";
    DeleteFileW(handOver.c_str());
    ASSERT_FALSE(m_process.Wait(0)) << "the program ended with " << m_process.ExitCode();
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_LE(tavtest::CountProcessThreads(pid), threads + 2);
    EXPECT_GT(SkinTest(window, kSkinoraTestDump, 0), 0) << "the skin was detached";
  }
  DestroyWindow(editor);
  UnregisterClassW(editorClass.lpszClassName, editorClass.hInstance);

  CChildProcess update;
  ASSERT_TRUE(update.Start(m_program, {L"/update"}));
  ASSERT_TRUE(update.Wait(kWaitMs));
  ASSERT_TRUE(m_process.Wait(kWaitMs)) << "the program no longer quits";
  EXPECT_EQ(m_process.ExitCode(), 0u);
  EXPECT_TRUE(tavtest::WaitUntil([&] { return RunningPeers().empty(); }, kWaitMs));
  SHDeleteValueW(HKEY_CURRENT_USER, kCommonKey, kValueUpdate);
}

// Another program that puts the main window under a window of its own and destroys that takes the
// main window along: the program then ends as an exit does, with its notification icon deleted and
// its page processes ended (here ones that never end on their own), and the next start is a first
// instance that shows its window. Wine drops an icon by itself only when its owner is destroyed as
// a top-level window: the icon of a main window destroyed as a child stays after the program.
TEST_F(MainPagesTest, AMainWindowDestroyedWithAnotherProgramsWindowEndsTheProgram) {
  const std::vector<HWND> iconsBefore = TrayIconWindows();
  m_environment[peer::kModeVariable] = peer::kModeHang;
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  tav::unique_handle library(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, ViewProcess(L"101")));
  ASSERT_TRUE(library);
  // A page process left behind would never end: it goes with the test whatever the test finds.
  tav::scope_exit endLibrary([&] { TerminateProcess(library.get(), 0); });
  HWND icon = nullptr;
  ASSERT_TRUE(tavtest::WaitUntil([&] { return (icon = NewTrayIconWindow(iconsBefore)) != nullptr; }, kWaitMs))
      << "the program's notification icon never showed";
  CChildProcess attacker;
  ASSERT_TRUE(attacker.StartRole(L"reparent_and_destroy", {std::to_wstring((DWORD)(ULONG_PTR)window)}));
  ASSERT_TRUE(tavtest::WaitUntil([&] { return attacker.Wait(0); }, kWaitMs));
  ASSERT_EQ(attacker.ExitCode(), 0u);
  ASSERT_TRUE(m_process.Wait(kWaitMs)) << "the program outlived its main window";
  // The code of a message loop that ended with its window.
  EXPECT_EQ(m_process.ExitCode(), 1u);
  // Deleting an icon returns once Wine has destroyed its window.
  EXPECT_FALSE(IsWindow(icon)) << "the program's notification icon outlived it";
  EXPECT_EQ(WaitForSingleObject(library.get(), kWaitMs), WAIT_OBJECT_0) << "a page process outlived the program";
  EXPECT_TRUE(tavtest::WaitUntil([&] { return RunningPeers().empty(); }, kWaitMs));

  m_environment.erase(peer::kModeVariable);
  HWND next = Start();
  ASSERT_NE(next, nullptr) << "the next start ended with " << m_process.ExitCode();
  EXPECT_TRUE(tavtest::WaitUntil([&] { return IsWindowVisible(next) != FALSE; }, kWaitMs));
}

TEST_F(MainPagesTest, WebTabCyclesLeaveTheHandleCountFlat) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  ASSERT_TRUE(tavtest::WriteUserDword(kSettingKey, kValueCloseDo, 0));
  // Each cycle opens the web tab in a new page process and closes it by hiding the window.
  int next = 102;
  const auto cycle = [&] {
    const std::wstring cp = std::to_wstring(next++);
    ASSERT_TRUE(Command(L"101", peer::kCommandNewWindow, L"http://news.example/" + cp));
    ASSERT_TRUE(WaitForNavigations(cp, 1)) << "cycle " << cp << "\n" << Dump();
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, kWaitMs, &result));
    ASSERT_TRUE(tavtest::WaitUntil(
        [&] {
          const auto running = RunningPeers();
          return std::find(running.begin(), running.end(), cp) == running.end();
        },
        kWaitMs))
        << "the closed tab's page process still runs";
  };
  // The first cycles make what lives as long as the process.
  for (int i = 0; i < 3 && !HasFatalFailure(); ++i) cycle();
  const DWORD before = tavtest::CountProcessHandles(m_process.Handle());
  ASSERT_NE(before, 0u);
  for (int i = 0; i < 20 && !HasFatalFailure(); ++i) cycle();
  // The channel lets go of a mapping a finished page process never answered after its holding age.
  DWORD after = 0;
  tavtest::WaitUntil([&] { return (after = tavtest::CountProcessHandles(m_process.Handle())) <= before + 2; },
                     kIpcHeldMappingMaxAgeMs + 10000);
  EXPECT_LE(after, before + 2);

  // Each further cycle's page closes its own browser window and the next link comes right behind,
  // while that page process is still ending: the tab stays, and its ended hosts are not kept.
  const auto pageCloses = [&] {
    const std::wstring cp = std::to_wstring(next++);
    ASSERT_TRUE(Command(L"101", peer::kCommandNewWindow, L"http://news.example/" + cp));
    ASSERT_TRUE(WaitForNavigations(cp, 1)) << "cycle " << cp << "\n" << Dump();
    ASSERT_TRUE(Command(cp, peer::kCommandCloseTab, L""));
  };
  const auto onlyTheLibraryRuns = [&] {
    return tavtest::WaitUntil([&] { return RunningPeers() == std::vector<std::wstring>{L"101"}; }, kWaitMs);
  };
  for (int i = 0; i < 2 && !HasFatalFailure(); ++i) pageCloses();
  ASSERT_TRUE(onlyTheLibraryRuns());
  const DWORD beforeCloses = tavtest::CountProcessHandles(m_process.Handle());
  for (int i = 0; i < 20 && !HasFatalFailure(); ++i) pageCloses();
  ASSERT_TRUE(onlyTheLibraryRuns());
  tavtest::WaitUntil([&] { return (after = tavtest::CountProcessHandles(m_process.Handle())) <= beforeCloses + 2; },
                     kIpcHeldMappingMaxAgeMs + 10000);
  EXPECT_LE(after, beforeCloses + 2);
  EXPECT_FALSE(m_process.Wait(0));
}

TEST_F(MainPagesTest, NavigationErrorShowsTheFailurePanel) {
  m_environment[peer::kModeVariable] = peer::kModeNavigateError;
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  // The reload button can be reached once its failure panel is shown; it reloads the address.
  const UINT skinTest = RegisterWindowMessageW(L"TavSkinoraTest");
  DWORD_PTR result = 0;
  EXPECT_TRUE(tavtest::WaitUntil(
      [&] {
        return SendMessageTimeoutW(window, skinTest, 1 /* point of */, 1621, SMTO_NORMAL, kWaitMs, &result) &&
               static_cast<LRESULT>(result) != -1;
      },
      kWaitMs));
  ASSERT_TRUE(SendMessageTimeoutW(window, skinTest, 2 /* click */, 1621, SMTO_NORMAL, kWaitMs, &result));
  ASSERT_TRUE(WaitForNavigations(L"101", 2));
  EXPECT_EQ(Navigations(L"101")[1], Page(L"/pcclient/list"));
}

TEST_F(MainPagesTest, HelperCloseIsAnsweredAtOnceOnlyFromTheProgramFolder) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));

  // From this test program's own folder: ignored.
  CChildProcess elsewhere;
  ASSERT_TRUE(elsewhere.StartRole(L"helper_close", {}));
  ASSERT_TRUE(elsewhere.Wait(kWaitMs));
  EXPECT_EQ(elsewhere.ExitCode(), 0u);
  EXPECT_FALSE(m_process.Wait(0));

  // As ZmrHelper.exe in the program's folder: answered before the program quits.
  const std::wstring helper = JoinPath(m_folder, kSetupHelperFileName);
  ASSERT_TRUE(CopyFileW(tavtest::SelfPath().c_str(), helper.c_str(), FALSE));
  CChildProcess own;
  ASSERT_TRUE(own.Start(helper, {tavtest::kRoleSwitch, L"helper_close"}));
  ASSERT_TRUE(own.Wait(kWaitMs));
  EXPECT_EQ(own.ExitCode(), 0u) << "the request was not answered within the helper's time";
  ASSERT_TRUE(m_process.Wait(kWaitMs));
  EXPECT_EQ(m_process.ExitCode(), 0u);
}

// A page's request to run the video editor starts the installed editor in its folder with the
// video's text as its data file; the editor button starts it without; pointers that arrive from
// outside start nothing. The update message opens the update dialog.
TEST_F(MainPagesTest, EditorRequestsStartTheEditorAndTheUpdateMessageOpensTheDialog) {
  const std::wstring editor = JoinPath(m_root->Path(), kFakeEditor2057Program);
  ASSERT_TRUE(CopyFileW(JoinPath(tavtest::TestsDir(), kFakeEditor2057Program).c_str(), editor.c_str(), FALSE));
  tavtest::DeleteUserKey(kVideoEditorKey);
  ASSERT_TRUE(tavtest::WriteUserString(kVideoEditorKey, kValueVideoEditorAppPath, editor));
  // Nothing answers there: the version check fails at once.
  ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueUpdateHost, L"127.0.0.1:9"));
  const std::wstring record = JoinPath(m_root->Path(), L"editor.txt");
  m_environment[kFakeRecordVariable] = record;
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForNavigations(L"101", 1));
  const auto editorRuns = [&] {
    std::vector<std::vector<std::wstring>> runs;
    for (const auto& line : tavtest::ReadLines(record))
      if (Split(line)[0] == kFakeEditorRecord) runs.push_back(Split(line));
    return runs;
  };

  const std::wstring video = L"title=cat&url=http://video.example/v/1.mp4";
  ASSERT_TRUE(Command(L"101", peer::kCommandRunVideoEditor, video));
  ASSERT_TRUE(tavtest::WaitUntil([&] { return editorRuns().size() >= 1; }, kWaitMs));
  auto run = editorRuns()[0];
  ASSERT_EQ(run.size(), 4u);
  EXPECT_EQ(_wcsicmp(run[1].c_str(), editor.c_str()), 0);
  EXPECT_EQ(_wcsicmp(run[2].c_str(), m_root->Path().c_str()), 0) << "started in its own folder";
  const std::wstring quickfile = L"--quickfile=";
  ASSERT_EQ(run[3].rfind(quickfile, 0), 0u) << std::string(run[3].begin(), run[3].end());
  EXPECT_EQ(tavtest::ReadFileBytes(run[3].substr(quickfile.size())), EncipherEditorData(video.c_str()));
  // Each further request makes its own data file, and the one before goes: one is left.
  const size_t kRequests = 8;
  for (size_t i = 1; i < kRequests; ++i) ASSERT_TRUE(Command(L"101", peer::kCommandRunVideoEditor, video));
  ASSERT_TRUE(tavtest::WaitUntil([&] { return editorRuns().size() >= kRequests; }, kWaitMs));
  size_t kept = 0;
  for (const auto& each : editorRuns())
    if (each.size() == 4 && PathFileExistsW(each[3].substr(quickfile.size()).c_str())) ++kept;
  EXPECT_EQ(kept, 1u);

  // Posted or sent from another process, the pointer is not read.
  const UINT skinTest = RegisterWindowMessageW(L"TavSkinoraTest");
  DWORD_PTR result = 0;
  PostMessageW(window, WM_MAIN_RUN_VIDEO_EDITOR, reinterpret_cast<WPARAM>(video.c_str()), 0);
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_MAIN_RUN_VIDEO_EDITOR, reinterpret_cast<WPARAM>(video.c_str()), 0,
                                  SMTO_NORMAL, kWaitMs, &result));
  // The button: the editor without a data file.
  ASSERT_TRUE(SendMessageTimeoutW(window, skinTest, 2 /* click */, 1753, SMTO_NORMAL, kWaitMs, &result));
  ASSERT_TRUE(tavtest::WaitUntil([&] { return editorRuns().size() >= kRequests + 1; }, kWaitMs));
  run = editorRuns()[kRequests];
  EXPECT_EQ(run.size(), 3u) << "no --quickfile";
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &result));
  EXPECT_EQ(editorRuns().size(), kRequests + 1);

  // The update dialog shows its failure panel once the check has failed; its close button ends it.
  ASSERT_TRUE(PostMessageW(window, WM_MAIN_OPEN_UPDATE, 0, 0));
  HWND dialog = tavtest::WaitForVisibleProcessWindow(L"#32770", m_process.Pid(), kWaitMs);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(tavtest::WaitUntil(
      [&] {
        return SendMessageTimeoutW(dialog, skinTest, 1 /* point of */, 1613, SMTO_NORMAL, kWaitMs, &result) &&
               static_cast<LRESULT>(result) != -1;
      },
      kWaitMs))
      << "the failure panel's product-site button";
  ASSERT_TRUE(SendMessageTimeoutW(dialog, skinTest, 2 /* click */, 1574, SMTO_NORMAL, kWaitMs, &result));
  EXPECT_TRUE(tavtest::WaitUntil([&] { return !IsWindow(dialog); }, kWaitMs));
  EXPECT_FALSE(m_process.Wait(0));
  tavtest::DeleteUserKey(kVideoEditorKey);
}

TEST_F(MainPagesTest, BossKeyIsRegisteredAndFreedOnRequest) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  // Ctrl+Alt+A as the settings store keeps it: HOTKEYF_CONTROL | HOTKEYF_ALT over 'A'.
  ASSERT_TRUE(tavtest::WriteUserDword(kSettingKey, kValueBkey, 0x00060041));
  const auto request = [&](INT32 a, INT32 b) {
    INT32 values[2] = {a, b};
    COPYDATASTRUCT data = {COPYDATA_BOSS_KEY, sizeof(values), values};
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kWaitMs, &result);
  };
  const auto free = [] {
    const bool registered = RegisterHotKey(nullptr, 0x7000, MOD_CONTROL | MOD_ALT, 'A') != FALSE;
    if (registered) UnregisterHotKey(nullptr, 0x7000);
    return registered;
  };
  ASSERT_TRUE(free());
  ASSERT_TRUE(request(10, 1));  // as the settings page sends it: nothing
  EXPECT_TRUE(free());
  ASSERT_TRUE(request(0, 1));
  EXPECT_FALSE(free()) << "the program does not hold the boss key";
  ASSERT_TRUE(request(0, 0));
  EXPECT_TRUE(free());
}

// ---- The popup schedule and its files --------------------------------------------------------

TEST(HourWindowTest, DelayOnlyInsideTheWindow) {
  struct Case {
    WORD hour, minute, second;
    WORD begin, end;
    int r;
    bool opens;
    UINT delay;
  };
  const Case cases[] = {
      {19, 59, 59, 20, 22, 5000, false, 0},
      {20, 0, 0, 20, 22, 5000, true, 5000},
      {21, 59, 59, 20, 22, 32767, true, 32767},
      {22, 0, 0, 20, 22, 5000, false, 0},
      {20, 0, 0, 20, 20, 5000, false, 0},   // begin = end: never
      {23, 30, 0, 0, 24, 32767, true, 32767},  // S = 1800, M = 1860000
      {0, 0, 0, 0, 0, 1, false, 0},           // no Config.xml
      {12, 0, 0, 0, 65535, 32767, true, 32767},  // the end that overflowed an int
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute << ":" << c.second << " in [" << c.begin << ", "
                                    << c.end << ")");
    SYSTEMTIME now = {};
    now.wHour = c.hour;
    now.wMinute = c.minute;
    now.wSecond = c.second;
    const auto delay = HourWindowDelay(now, MAKELONG(c.begin, c.end), c.r);
    ASSERT_EQ(delay.has_value(), c.opens);
    if (c.opens) {
      EXPECT_EQ(*delay, c.delay);
    }
  }
}

// A file under a folder whose name lies outside the ANSI code page.
class PopupFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::make_unique<tavtest::CTempDir>(L"popup");
    m_folder = JoinPath(m_dir->Path(), L"\u0416\u5f71\u00e9");
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
  }
  void Write(const std::wstring& name, const char* text) {
    FILE* file = _wfopen(JoinPath(m_folder, name).c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    fputs(text, file);
    fclose(file);
  }
  std::string Read(const std::wstring& name) { return tavtest::ReadFileBytes(JoinPath(m_folder, name)); }
  std::unique_ptr<tavtest::CTempDir> m_dir;
  std::wstring m_folder;
};

TEST_F(PopupFilesTest, ConfigIsReadUnderAnyRootName) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    const wchar_t* small;
    const wchar_t* big;
    DWORD hours;
  };
  const Case cases[] = {
      {"complete", "<Config><smallbox md5=\"s1\"/><bigbox md5=\"b1\" begaintime=\"20\" endtime=\"22\"/></Config>",
       L"s1", L"b1", MAKELONG(20, 22)},
      {"another root", "<x><bigbox md5=\"\xe5\xbd\xb1\" begaintime=\"7\" endtime=\"9\"/></x>", L"", L"\u5f71",
       MAKELONG(7, 9)},
      {"missing attributes", "<Config><smallbox/><bigbox endtime=\"5\"/></Config>", L"", L"", MAKELONG(0, 5)},
      {"no bigbox", "<Config><smallbox md5=\"s\"/></Config>", L"s", L"", 0},
      {"no file", nullptr, L"", L"", 0},
      {"not XML", "\x01\x02<<<", L"", L"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(JoinPath(m_folder, L"Config.xml").c_str());
    if (c.text) Write(L"Config.xml", c.text);
    const CString path = JoinPath(m_folder, L"Config.xml").c_str();
    EXPECT_STREQ(ReadSmallboxMd5(path), c.small);
    EXPECT_STREQ(ReadBigboxMd5(path), c.big);
    EXPECT_EQ(ReadBigboxHours(path), c.hours);
  }
}

TEST_F(PopupFilesTest, RecordKeepsOneElementPerKindUnderAWidePath) {
  Write(L"Config.xml", "<Config><smallbox md5=\"s1\"/><bigbox md5=\"b1\"/></Config>");
  const CString config = JoinPath(m_folder, L"Config.xml").c_str();
  const CString path = JoinPath(m_folder, L"PopupRecord.xml").c_str();
  CPopupRecord unloaded;
  EXPECT_EQ(unloaded.Update(kPopupRecommand, config, 1), 0);

  CPopupRecord record;
  record.Load(path);
  EXPECT_EQ(record.Update(kPopupBingoWatch, config, 111), 1);
  EXPECT_EQ(record.Update(kPopupRecommand, config, 222), 1);
  EXPECT_EQ(record.Update(kPopupRecommand, config, 18446744073709551615ull), 1);
  EXPECT_EQ(record.Update(kPopupMiniRecom, config, 333), 1);
  const std::string text = Read(L"PopupRecord.xml");
  EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\""), std::string::npos) << text;
  EXPECT_NE(text.find("<BingoWatch />"), std::string::npos) << "a new BingoWatch gets no time: " << text;
  EXPECT_EQ(text.find("222"), std::string::npos) << text;
  EXPECT_NE(text.find("<Recommand md5=\"b1\" time=\"18446744073709551615\" />"), std::string::npos) << text;
  EXPECT_EQ(text.find("<Recommand", text.find("<Recommand") + 1), std::string::npos) << "a second element: " << text;
  EXPECT_NE(text.find("<MiniRecom md5=\"s1\" time=\"333\" />"), std::string::npos) << text;

  // Loaded again, an existing time of BingoWatch is replaced.
  CPopupRecord again;
  again.Load(path);
  again.Load(JoinPath(m_folder, L"other.xml").c_str());  // a second load does nothing
  Write(L"PopupRecord.xml", "<PopupRecord><BingoWatch time=\"1\"/></PopupRecord>");
  CPopupRecord existing;
  existing.Load(path);
  EXPECT_EQ(existing.Update(kPopupBingoWatch, config, 444), 1);
  EXPECT_NE(Read(L"PopupRecord.xml").find("<BingoWatch time=\"444\" />"), std::string::npos);
  EXPECT_FALSE(tavtest::FileExists(JoinPath(m_folder, L"other.xml")));
}

}  // namespace
