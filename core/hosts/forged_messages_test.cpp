// The page-process hosting against what another process or a busy main thread can do to it: a
// third process finds every message-only window of this one and posts forged monitor commands and
// reports to each, and the UI thread stays busy while a page process announces itself. Nothing
// may crash, every real report and announcement must still arrive, and no forged message may act.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/scoped_handles.h"
#include "core/hosts/browser_process_wnd.h"
#include "core/hosts/child_process_host.h"
#include "core/hosts/child_process_host_manager.h"
#include "core/procmon/process_monitor.h"
#include "tests/support/forged_timers.h"
#include "tests/support/page_process_peer/peer_control.h"
#include "tests/support/page_process_peer/program_folder.h"
#include "tests/support/test_process.h"

namespace {

constexpr DWORD kWaitMs = 60000;
// How often the attacker posts each forged message to each window.
constexpr int kRepeats = 20;
// How often the attacker walks the message-only windows.
constexpr int kWalks = 5;
// Attacks after the first, whose handle count must stay where it was.
constexpr int kAttacks = 4;

std::wstring ValueArgument(ULONG_PTR value) { return std::to_wstring(static_cast<DWORD>(value)); }
ULONG_PTR ValueFromArgument(const wchar_t* text) {
  return static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(std::wcstoul(text, nullptr, 10))));
}

// argv: the victim's process id, an event handle value in the victim, a host id (the tag), the
// value of the victim's handle of that host's process, then the victim's monitor windows (which
// any process could find; named here so that a walk cut short by other programs' windows cannot
// miss them). Exits with the number of the victim's message-only windows that took its posts.
TAV_TEST_ROLE(forge_monitor_messages) {
  if (argc < 4) return 0;
  const DWORD victim = static_cast<DWORD>(std::wcstoul(argv[0], nullptr, 10));
  const ULONG_PTR event = ValueFromArgument(argv[1]);
  const LPARAM hostId = static_cast<LPARAM>(std::wcstoul(argv[2], nullptr, 10));
  const ULONG_PTR hostProcess = ValueFromArgument(argv[3]);
  struct Forgery {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } const forgeries[] = {
      // Handles to watch that are none, or not processes, or the host's own under another tag.
      {WM_PROCMON_ADD, 4, hostId},
      {WM_PROCMON_ADD, 0x1234, hostId},
      {WM_PROCMON_ADD, static_cast<WPARAM>(-1), hostId},
      {WM_PROCMON_ADD, event, hostId},
      {WM_PROCMON_ADD, hostProcess, hostId + 1},
      // Pointers to free: a PROCESS_INFORMATION the victim never allocated.
      {WM_PROCMON_ADD, 0x10, hostId},
      {WM_PROCMON_ADD, 0x12345678, hostId},
      {WM_PROCMON_ADD, 0x7FFE0000, hostId},
      // The host's process reported ended, or unwatched.
      {WM_PROCMON_EXITED, 0, hostId},
      {WM_PROCMON_EXITED, hostProcess, hostId},
      {WM_PROCMON_EXITED, event, hostId},
      // The host's launch reported to have made nothing.
      {WM_PROCMON_LAUNCH_FAILED, 0, hostId},
      {WM_PROCMON_LAUNCH_FAILED, hostProcess, hostId},
      // An event of the victim to be set.
      {WM_PROCMON_FENCE, event, 0},
      {WM_PROCMON_SIGNAL, static_cast<WPARAM>(hostId), static_cast<LPARAM>(event)},
  };
  std::vector<HWND> windows;
  for (int i = 4; i < argc; ++i) windows.push_back(reinterpret_cast<HWND>(ValueFromArgument(argv[i])));
  // A walk ends early when the window it stands on is destroyed (other programs' windows come and
  // go): a few walks together find most windows of the victim.
  for (int walk = 0; walk < kWalks; ++walk) {
    for (HWND window = nullptr; (window = ::FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) != nullptr;) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(window, &owner);
      if (owner == victim && std::find(windows.begin(), windows.end(), window) == windows.end()) {
        windows.push_back(window);
      }
    }
  }
  std::vector<bool> reached(windows.size(), false);
  for (int round = 0; round < kRepeats; ++round) {
    for (const Forgery& forgery : forgeries) {
      for (size_t i = 0; i < windows.size(); ++i) {
        if (::PostMessageW(windows[i], forgery.message, forgery.wParam, forgery.lParam)) reached[i] = true;
      }
    }
  }
  // Timer messages naming ExitProcess, to the monitor's own window (the first named) and its
  // thread: the worker's loop must call nothing. (The notify window's thread is the test's own.)
  const LPARAM exitProcess = reinterpret_cast<LPARAM>(&::ExitProcess);
  const DWORD worker = argc > 4 ? ::GetWindowThreadProcessId(windows[0], nullptr) : 0;
  for (UINT message : {static_cast<UINT>(WM_TIMER), tavtest::kSysTimerMessage}) {
    if (worker == 0) break;
    ::PostMessageW(windows[0], message, 1, exitProcess);
    ::PostThreadMessageW(worker, message, 1, exitProcess);
  }
  return static_cast<int>(std::count(reached.begin(), reached.end(), true));
}

// Runs the attack on monitor of this process and returns once the attacker has posted everything.
void Attack(const CProcessMonitor& monitor, HANDLE event, DWORD hostId, HANDLE hostProcess) {
  tavtest::CChildProcess attacker;
  ASSERT_TRUE(attacker.StartRole(
      L"forge_monitor_messages",
      {std::to_wstring(::GetCurrentProcessId()), ValueArgument((ULONG_PTR)event), std::to_wstring(hostId),
       ValueArgument((ULONG_PTR)hostProcess), ValueArgument((ULONG_PTR)monitor.GetHwnd()),
       ValueArgument((ULONG_PTR)monitor.GetNotifyHwnd())}));
  ASSERT_TRUE(attacker.Wait(kWaitMs));
  // The monitor's own window and its notify window at least.
  EXPECT_GE(attacker.ExitCode(), 2u) << "the attack reached no monitor window";
}

// Dispatches everything queued for this thread.
void DrainQueue() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

TAV_TEST_ROLE(forgery_target_linger) {
  ::Sleep(INFINITE);
  return 0;
}

TAV_TEST_ROLE(forgery_target_quit) { return 0; }

class CReportingMonitor : public CProcessMonitor {
 public:
  using Report = std::pair<HANDLE, DWORD>;
  ~CReportingMonitor() override { Stop(INFINITE, FALSE); }
  void OnProcessExited(HANDLE process, DWORD tag) override { m_reports.emplace_back(process, tag); }
  bool WaitForReport(DWORD tag) {
    return tavtest::WaitUntil(
        [&] {
          return std::any_of(m_reports.begin(), m_reports.end(), [tag](const Report& r) { return r.second == tag; });
        },
        kWaitMs);
  }
  std::vector<Report> m_reports;
};

TEST(ProcessMonitorForgeryTest, ForgedCommandsAndReportsChangeNothing) {
  constexpr DWORD kTag = 2;
  constexpr DWORD kBarrierTag = 999;
  CReportingMonitor monitor;
  ASSERT_TRUE(monitor.Start());
  tavtest::CChildProcess running;
  ASSERT_TRUE(running.StartRole(L"forgery_target_linger", {}));
  ASSERT_TRUE(monitor.WatchProcess(running.Handle(), kTag));
  tav::unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);

  std::vector<CReportingMonitor::Report> expected;
  auto attackThenPassBarrier = [&](DWORD barrierTag) {
    Attack(monitor, event.get(), kTag, running.Handle());
    // Watched after every forged command: its report comes once they were all handled, and once
    // every forged report to this thread was dispatched.
    tavtest::CChildProcess barrier;
    ASSERT_TRUE(barrier.StartRole(L"forgery_target_quit", {}));
    ASSERT_TRUE(barrier.Wait(kWaitMs));
    ASSERT_TRUE(monitor.WatchProcess(barrier.Handle(), barrierTag));
    ASSERT_TRUE(monitor.WaitForReport(barrierTag)) << "the forged commands ended the watch";
    expected.emplace_back(barrier.Handle(), barrierTag);
    EXPECT_EQ(monitor.m_reports, expected);
  };
  // The first round makes what lives as long as the process (thread pools, classes).
  attackThenPassBarrier(kBarrierTag);
  const DWORD before = tavtest::CountOpenHandles();
  for (int i = 1; i <= kAttacks && !HasFatalFailure(); ++i) attackThenPassBarrier(kBarrierTag + i);
  EXPECT_LE(tavtest::CountOpenHandles(), before);
  EXPECT_EQ(::WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a forged fence set an event";

  // The real process is still watched under its own tag.
  running.Terminate();
  ASSERT_TRUE(monitor.WaitForReport(kTag));
  expected.emplace_back(running.Handle(), kTag);
  EXPECT_EQ(monitor.m_reports, expected);
}

// The main program's side as it runs: the browser-process window with its channel, the manager
// and its monitor, and page processes played by the peer. Runs only from a program folder.
class BrowserProcessInFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peer::InProgramFolder()) GTEST_SKIP() << "runs from a program folder only";
    m_journal = tavtest::JoinPath(m_folder.Path(), L"journal.txt");
    ::SetEnvironmentVariableW(peer::kJournalVariable, m_journal.c_str());
    ::SetEnvironmentVariableW(peer::kModeVariable, nullptr);
    RECT rect = {0, 0, 1, 1};
    ASSERT_NE(m_window.Create(HWND_MESSAGE, rect, nullptr, 0, 0), nullptr);
  }

  void TearDown() override {
    if (!peer::InProgramFolder()) return;
    m_window.Stop();
    m_hosts.clear();
  }

  static CChildProcessHostManager& Manager() { return CChildProcessHostManager::Instance(); }

  CChildProcessHost* CreateViewHost() {
    RECT rect = {0, 0, 100, 100};
    CChildProcessHost* host = m_window.CreateViewHost(L"https://pages.example/", nullptr, 2, rect);
    if (host != nullptr) m_hosts.emplace_back(host);
    return host;
  }

  std::vector<std::vector<std::wstring>> Received(DWORD id) const {
    return peer::ReadJournal(m_journal, id, peer::kLineReceived);
  }

  tavtest::CTempDir m_folder{L"tavforge"};
  std::wstring m_journal;
  CBrowserProcessWnd m_window;
  std::vector<std::unique_ptr<CChildProcessHost>> m_hosts;
};

TEST_F(BrowserProcessInFolderTest, ForgedMonitorMessagesLeaveThePageProcessBoundAndWatched) {
  CChildProcessHost* host = CreateViewHost();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(tavtest::WaitUntil([host] { return host->IsBound() && host->GetProcessHandle() != nullptr; }, kWaitMs));
  const DWORD id = host->GetId();
  const DWORD pid = host->GetProcessId();
  EXPECT_TRUE(Manager().IsPageProcess(pid));
  tav::unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);

  auto attack = [&] {
    Attack(Manager(), event.get(), id, host->GetProcessHandle());
    // Everything forged is queued: the worker has handled it once a fence of its own is set, and
    // this thread once its queue is empty.
    EXPECT_TRUE(Manager().StopWatching(event.get()));
    DrainQueue();
  };
  attack();
  const DWORD before = tavtest::CountOpenHandles();
  for (int i = 0; i < kAttacks && !HasFatalFailure(); ++i) attack();

  EXPECT_EQ(::WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a forged fence set an event";
  EXPECT_EQ(Manager().FindHost(id), host) << "a forged exit unregistered the host";
  EXPECT_TRUE(host->IsBound());
  EXPECT_TRUE(Manager().IsPageProcess(pid)) << "a forged exit dropped the page process from the peers";
  EXPECT_LE(tavtest::CountOpenHandles(), before);
  host->ViewShow(TRUE);
  ASSERT_TRUE(tavtest::WaitUntil([&] { return Received(id).size() >= 4; }, kWaitMs));
  EXPECT_EQ(Received(id).back(), std::vector<std::wstring>({L"IPC_View_Show", std::to_wstring(id), L"1"}));

  // The real end is still reported: the host leaves the index and its process the peers.
  host->ViewClose();
  ASSERT_TRUE(tavtest::WaitUntil([&] { return Manager().FindHost(id) == nullptr; }, kWaitMs));
  EXPECT_FALSE(Manager().IsPageProcess(pid));
}

TEST_F(BrowserProcessInFolderTest, ABusyUiThreadStillBindsThePageProcess) {
  const std::wstring goName = L"tav_forge_go_" + std::to_wstring(::GetCurrentProcessId());
  tav::unique_handle go(::CreateEventW(nullptr, TRUE, FALSE, goName.c_str()));
  ASSERT_TRUE(go);
  ::SetEnvironmentVariableW(peer::kGoEventVariable, goName.c_str());
  CChildProcessHost* host = CreateViewHost();
  ASSERT_NE(host, nullptr);
  // The launch is reported here while the peer still waits to announce itself.
  ASSERT_TRUE(tavtest::WaitUntil([host] { return host->GetProcessHandle() != nullptr; }, kWaitMs));
  DrainQueue();

  ::SetEvent(go.get());
  // Busy: this thread handles nothing, not even a sent message, until the announcement has been
  // delivered to its queue (or for 10 s, far past any time-out a peer check may have).
  const DWORD busy = ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_POSTMESSAGE);
  EXPECT_EQ(busy, static_cast<DWORD>(WAIT_OBJECT_0)) << "nothing was delivered while this thread was busy";

  ASSERT_TRUE(tavtest::WaitUntil([host] { return host->IsBound(); }, kWaitMs)) << "the announcement was lost";
  const DWORD id = host->GetId();
  host->ViewShow(TRUE);
  ASSERT_TRUE(tavtest::WaitUntil([&] { return Received(id).size() >= 4; }, kWaitMs));
  EXPECT_EQ(Received(id).back(), std::vector<std::wstring>({L"IPC_View_Show", std::to_wstring(id), L"1"}));
}

// The scenarios above, each from a program folder in a process of its own.
TEST(BrowserProcessScenariosTest, RunsEachScenarioFromAProgramFolder) {
  if (peer::InProgramFolder()) GTEST_SKIP() << "already in a program folder";
  const wchar_t* const kScenarios[] = {
      L"ForgedMonitorMessagesLeaveThePageProcessBoundAndWatched",
      L"ABusyUiThreadStillBindsThePageProcess",
  };
  for (const wchar_t* scenario : kScenarios) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(scenario)));
    peer::RunInProgramFolder(std::wstring(L"BrowserProcessInFolderTest.") + scenario);
  }
}

}  // namespace
