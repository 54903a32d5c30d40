#include "core/hosts/child_process_host_manager.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/scoped_handles.h"
#include "core/channel/base_win_thread.h"
#include "core/channel/ipc_channel.h"
#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"
#include "core/hosts/child_process_host.h"
#include "tests/support/page_process_peer/peer_control.h"
#include "tests/support/page_process_peer/program_folder.h"
#include "tests/support/test_process.h"

namespace {

constexpr DWORD kPeerTimeoutMs = 60000;
constexpr char kProbeMagic[] = "tav-inherited-probe";

using JournalLine = std::vector<std::wstring>;

std::wstring WindowText(HWND window) { return std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)window)); }

// The main program's side of the channel as far as the hosts need it: page processes announce
// their windows here and the manager binds them.
class CBrowserSide : public CMessageWnd {
 public:
  BOOL OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM) override {
    if (message != WM_IPC_OWNER_MESSAGE) return FALSE;
    std::unique_ptr<CParasHelper> received = m_channel != nullptr ? m_channel->TakeDelivered(wParam) : nullptr;
    if (!received || received->GetName() != IPC_ProcessHost_OnInitReady::GetName()) return TRUE;
    IPC_ProcessHost_OnInitReady ready;
    ready.Unpack(*received);
    m_announced.push_back({ready.m_hostId.GetValue(), ready.m_channelWindow.GetValue()});
    if (m_bindOnAnnounce) {
      CChildProcessHostManager::Instance().BindWindow(ready.m_hostId.GetValue(), ready.m_channelWindow.GetValue());
    }
    return TRUE;
  }

  CIPCChannel* m_channel = nullptr;
  bool m_bindOnAnnounce = true;
  std::vector<std::pair<DWORD, HWND>> m_announced;
};

// Runs only in a copy of the test program that has the peer beside it as the launcher, each test
// in a process of its own (host ids start at 101 in every one).
class ManagerInFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peer::InProgramFolder()) GTEST_SKIP() << "runs from a program folder only";
    m_journal = tavtest::JoinPath(m_folder.Path(), L"journal.txt");
    ::SetEnvironmentVariableW(peer::kJournalVariable, m_journal.c_str());
    ::SetEnvironmentVariableW(peer::kModeVariable, nullptr);
    ASSERT_TRUE(m_browserSide.Create());
    m_browserSide.m_channel = &m_channel;
    // As in the main program: a page process's announcement waits until its launch thread has
    // recorded the process, which may come after the process has announced itself; bound before,
    // the announcement was refused and the host never became ready.
    m_channel.SetPeerFilter(
        [pages = Manager().GetPageProcesses()](DWORD processId) { return pages->Contains(processId); });
    ASSERT_TRUE(m_channel.Start(m_browserSide.GetHwnd(), WM_IPC_OWNER_MESSAGE));
    Manager().SetChannel(&m_channel);
    ASSERT_TRUE(Manager().Start());
  }

  void TearDown() override {
    if (!peer::InProgramFolder()) return;
    Manager().Shutdown(0);
    Manager().Stop(INFINITE, FALSE);
    m_hosts.clear();
    Manager().SetChannel(nullptr);
    m_channel.Close();
  }

  static CChildProcessHostManager& Manager() { return CChildProcessHostManager::Instance(); }
  HWND Biw() const { return m_channel.GetChannelWindow(); }

  // A host from the manager, owned by the test as a page object would own it.
  CChildProcessHost* CreateHost(DWORD id = 0) {
    ChildProcessHostRequest request;
    request.id = id;
    request.biw = Biw();
    CChildProcessHost* host = Manager().CreateHost(request);
    if (host != nullptr && std::none_of(m_hosts.begin(), m_hosts.end(), [host](const auto& h) { return h.get() == host; })) {
      m_hosts.emplace_back(host);
    }
    return host;
  }

  // Bound, and its process handed over; when not in time, which half is missing and the journal.
  ::testing::AssertionResult WaitReady(const CChildProcessHost* host) const {
    if (tavtest::WaitUntil([host] { return host->IsBound() && host->GetProcessHandle() != nullptr; }, kPeerTimeoutMs))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "host " << host->GetId() << " not ready: " << NotReady(host);
  }

  // What a host that is not ready shows: its two halves and the whole journal.
  std::string NotReady(const CChildProcessHost* host) const {
    std::string text = std::string("bound ") + (host->IsBound() ? "yes" : "no") + ", process handed over " +
                       (host->GetProcessHandle() != nullptr ? "yes" : "no") + "; journal:\n";
    for (const std::wstring& line : tavtest::ReadLines(m_journal)) {
      for (wchar_t c : line) text += c < 128 ? static_cast<char>(c) : '?';
      text += "\n";
    }
    return text;
  }

  // The journal lines of host id of one kind, without their cp and kind fields.
  std::vector<JournalLine> Journal(DWORD id, const wchar_t* kind) const { return peer::ReadJournal(m_journal, id, kind); }
  bool WaitForJournal(DWORD id, const wchar_t* kind, size_t lines) const {
    return tavtest::WaitUntil([&] { return Journal(id, kind).size() >= lines; }, kPeerTimeoutMs);
  }

  tavtest::CTempDir m_folder{L"tavjournal"};
  std::wstring m_journal;
  CBrowserSide m_browserSide;
  CIPCChannel m_channel;
  std::vector<std::unique_ptr<CChildProcessHost>> m_hosts;
};

TEST_F(ManagerInFolderTest, LaunchesThePageProcessWithItsCommandLineAndNoHandles) {
  // An inheritable mapping that only a handle to this very object can read the magic from.
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  tav::unique_handle probe(::CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0, 4096, nullptr));
  ASSERT_TRUE(probe);
  {
    tav::unique_mapview view(::MapViewOfFile(probe.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(view);
    std::memcpy(const_cast<void*>(view.get()), kProbeMagic, sizeof(kProbeMagic));
  }
  ::SetEnvironmentVariableW(peer::kProbeHandleVariable, std::to_wstring((DWORD)(ULONG_PTR)probe.get()).c_str());

  CChildProcessHost* host = CreateHost();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->GetId(), 101u);
  ASSERT_TRUE(WaitForJournal(101, peer::kLineStart, 1));
  ASSERT_TRUE(WaitReady(host));

  const std::wstring self = tavtest::SelfPath();
  const std::wstring folder = self.substr(0, self.find_last_of(L'\\'));
  const JournalLine expected = {
      L"\"" + folder + L"\\clipvane.exe\" -ptype:12 -cp:101 -biw:" + WindowText(Biw()) +
          L"  --user-agent=\"Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
          L"Chrome/24.0.1312.57\"",
      folder, L"closed"};
  EXPECT_EQ(Journal(101, peer::kLineStart).front(), expected);
  EXPECT_EQ(host->GetProcessInfo().dwProcessId, host->GetProcessId());
  EXPECT_EQ(host->GetProcessInfo().hThread, nullptr);
}

TEST_F(ManagerInFolderTest, MessagesQueuedBeforeTheBindLeaveFirstAndInOrder) {
  CChildProcessHost* host = CreateHost();
  ASSERT_NE(host, nullptr);
  const HWND parent = m_browserSide.GetHwnd();
  host->ProcessCreateView(host->GetId(), parent, 1, 2, 31, 42, L"{}");
  host->ViewNavigate(L"https://pages.example/list");
  host->ViewShow(FALSE);
  ASSERT_TRUE(WaitReady(host));
  host->ViewChangeSize(10, 20, 110, 70);
  ASSERT_TRUE(WaitForJournal(101, peer::kLineReceived, 4));
  const std::vector<JournalLine> expected = {
      {L"IPC_Process_CreateView", L"101", WindowText(parent), L"1", L"2", L"30", L"40", L"{}"},
      {L"IPC_View_Navigate", L"101", L"https://pages.example/list", L"0"},
      {L"IPC_View_Show", L"101", L"0"},
      {L"IPC_View_ChangeSize", L"101", L"10", L"20", L"100", L"50"},
  };
  EXPECT_EQ(Journal(101, peer::kLineReceived), expected);
}

TEST_F(ManagerInFolderTest, ADestroyedPeerWindowMakesSendingQueueAgain) {
  ::SetEnvironmentVariableW(peer::kModeVariable, peer::kModeReopen);
  CChildProcessHost* host = CreateHost();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(WaitReady(host));
  const HWND first = host->GetChildWindow();
  host->ViewClose();
  ASSERT_TRUE(tavtest::WaitUntil([&] { return !Journal(101, peer::kLineClosed).empty() && !::IsWindow(first); },
                                 kPeerTimeoutMs));
  EXPECT_FALSE(host->IsBound());
  host->ViewShow(TRUE);
  host->ViewNavigate(L"https://pages.example/again");

  tav::unique_handle reopen(::OpenEventW(EVENT_MODIFY_STATE, FALSE, peer::ReopenEventName(host->GetProcessId()).c_str()));
  ASSERT_TRUE(reopen);
  ::SetEvent(reopen.get());
  ASSERT_TRUE(tavtest::WaitUntil([&] { return host->IsBound() && host->GetChildWindow() != first; }, kPeerTimeoutMs));
  ASSERT_TRUE(WaitForJournal(101, peer::kLineReceived, 3));
  const std::vector<JournalLine> expected = {
      {L"IPC_View_Close", L"101"},
      {L"IPC_View_Show", L"101", L"1"},
      {L"IPC_View_Navigate", L"101", L"https://pages.example/again", L"0"},
  };
  EXPECT_EQ(Journal(101, peer::kLineReceived), expected);
}

TEST_F(ManagerInFolderTest, BindsOnlyAWindowOfTheHostsOwnProcess) {
  m_browserSide.m_bindOnAnnounce = false;
  CChildProcessHost* host = CreateHost();
  ASSERT_NE(host, nullptr);
  host->ViewShow(TRUE);
  ASSERT_TRUE(tavtest::WaitUntil([&] { return !m_browserSide.m_announced.empty(); }, kPeerTimeoutMs));
  const HWND announced = m_browserSide.m_announced.front().second;

  // A window of this process, another host's id, an unknown id: each refused, nothing sent.
  EXPECT_FALSE(Manager().IsWindowOfHost(101, m_browserSide.GetHwnd()));
  EXPECT_FALSE(Manager().BindWindow(101, m_browserSide.GetHwnd()));
  EXPECT_FALSE(Manager().BindWindow(101, nullptr));
  EXPECT_FALSE(Manager().BindWindow(999, announced));
  EXPECT_FALSE(host->IsBound());

  EXPECT_TRUE(Manager().IsWindowOfHost(101, announced));
  EXPECT_TRUE(Manager().BindWindow(101, announced));
  ASSERT_TRUE(WaitForJournal(101, peer::kLineReceived, 1));
  const std::vector<JournalLine> expected = {{L"IPC_View_Show", L"101", L"1"}};
  EXPECT_EQ(Journal(101, peer::kLineReceived), expected);
}

TEST_F(ManagerInFolderTest, HandsOutIdsFrom101AndNeverTwiceForOneId) {
  CChildProcessHost* first = CreateHost();
  CChildProcessHost* second = CreateHost();
  CChildProcessHost* chosen = CreateHost(150);
  CChildProcessHost* again = CreateHost(150);
  CChildProcessHost* next = CreateHost();
  ASSERT_TRUE(first && second && chosen && next);
  EXPECT_EQ(first->GetId(), 101u);
  EXPECT_EQ(second->GetId(), 102u);
  EXPECT_EQ(chosen->GetId(), 150u);
  EXPECT_EQ(again, chosen);
  EXPECT_EQ(Manager().FindHost(150), chosen);
  EXPECT_EQ(next->GetId(), 103u);
}

TEST_F(ManagerInFolderTest, AnEndedProcessLeavesTheIndex) {
  const wchar_t* const kModes[] = {peer::kModeExit, peer::kModeCrash};
  for (const wchar_t* mode : kModes) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(mode)));
    ::SetEnvironmentVariableW(peer::kModeVariable, mode);
    CChildProcessHost* host = CreateHost();
    ASSERT_NE(host, nullptr);
    const DWORD id = host->GetId();
    ASSERT_TRUE(WaitForJournal(id, peer::kLineStart, 1));
    ASSERT_TRUE(tavtest::WaitUntil([&] { return Manager().FindHost(id) == nullptr; }, kPeerTimeoutMs));
    EXPECT_FALSE(Manager().BindWindow(id, m_browserSide.GetHwnd()));
    EXPECT_FALSE(host->IsBound());
  }
}

// A launcher that cannot be started (moved away, held by a scanner) makes no process: the host
// hears of it as of an ended process with id 0, takes no further message and leaves the index.
TEST_F(ManagerInFolderTest, ALaunchThatMakesNoProcessIsReportedAsAnEnd) {
  const std::wstring launcher = GetLauncherPath().GetString();
  const std::wstring away = launcher + L".away";
  ASSERT_TRUE(::MoveFileW(launcher.c_str(), away.c_str()));
  CChildProcessHost* host = CreateHost();
  ASSERT_NE(host, nullptr);
  const DWORD id = host->GetId();
  std::vector<DWORD> ended;
  host->SetExitListener([&](DWORD processId) { ended.push_back(processId); });
  EXPECT_TRUE(tavtest::WaitUntil([&] { return Manager().FindHost(id) == nullptr; }, kPeerTimeoutMs));
  EXPECT_EQ(ended, std::vector<DWORD>{0});
  EXPECT_TRUE(host->HasLaunchFailed());
  EXPECT_TRUE(host->HasProcessEnded());
  EXPECT_EQ(host->GetProcessHandle(), nullptr);
  EXPECT_TRUE(host->EndProcess(0xFFFFFFFF));
  // Back in place, the launcher starts the next host's page process.
  ASSERT_TRUE(::MoveFileW(away.c_str(), launcher.c_str()));
  CChildProcessHost* next = CreateHost();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(WaitReady(next));
  EXPECT_FALSE(next->HasLaunchFailed());
}

TEST_F(ManagerInFolderTest, AHostEndedBeforeItsLaunchIsReportedTakesItsProcessAlong) {
  // Every process this one starts from now on joins the job, which counts them, ended or not.
  tav::unique_handle job(::CreateJobObjectW(nullptr, nullptr));
  ASSERT_TRUE(job);
  ASSERT_TRUE(::AssignProcessToJobObject(job.get(), ::GetCurrentProcess()));
  const auto accounting = [&] {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    ::QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &info, sizeof(info), nullptr);
    return info;
  };
  const DWORD kHosts = 5;
  for (DWORD i = 0; i < kHosts; ++i) {
    ChildProcessHostRequest request;
    request.biw = Biw();
    CChildProcessHost* host = Manager().CreateHost(request);
    ASSERT_NE(host, nullptr);
    // Nothing has pumped this thread's messages: the launch cannot have been reported yet.
    ASSERT_EQ(host->GetProcessHandle(), nullptr);
    (void)host->EndProcess(0xFFFFFFFF);
    delete host;
  }
  // Every launch makes its process; each is ended once its launch is reported, if not before.
  EXPECT_TRUE(tavtest::WaitUntil(
      [&] {
        const auto info = accounting();
        return info.TotalProcesses >= 1 + kHosts && info.ActiveProcesses == 1;
      },
      kPeerTimeoutMs))
      << accounting().ActiveProcesses - 1 << " of " << accounting().TotalProcesses - 1 << " page processes left running";
}

TEST_F(ManagerInFolderTest, ShutdownWaitsForQuickChildrenOnlyAsLongAsTheyTake) {
  std::vector<CChildProcessHost*> hosts;
  for (int i = 0; i < 3; ++i) hosts.push_back(CreateHost());
  for (CChildProcessHost* host : hosts) ASSERT_TRUE(WaitReady(host));
  // Each peer ends on its own once it has its close request; on a loaded machine the request's
  // way there may take longer than the grace, the peer's own end does not.
  for (CChildProcessHost* host : hosts) host->ViewClose();
  for (CChildProcessHost* host : hosts) {
    ASSERT_TRUE(tavtest::WaitUntil(
        [&] {
          for (const JournalLine& line : Journal(host->GetId(), peer::kLineReceived))
            if (!line.empty() && line[0] == IPC_View_Close::GetName()) return true;
          return false;
        },
        kPeerTimeoutMs));
  }
  const ULONGLONG started = ::GetTickCount64();
  EXPECT_TRUE(Manager().Shutdown(0));
  EXPECT_LT(::GetTickCount64() - started, 3 * kShutdownGraceMs);
  for (CChildProcessHost* host : hosts) {
    ASSERT_EQ(::WaitForSingleObject(host->GetProcessHandle(), kPeerTimeoutMs), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(host->GetProcessHandle(), &code);
    EXPECT_EQ(code, 0u) << "host " << host->GetId() << " was terminated";
  }
}

TEST_F(ManagerInFolderTest, ShutdownEndsFourHungChildrenInAboutThreeSeconds) {
  ::SetEnvironmentVariableW(peer::kModeVariable, peer::kModeHang);
  std::vector<CChildProcessHost*> hosts;
  for (int i = 0; i < 4; ++i) hosts.push_back(CreateHost());
  for (CChildProcessHost* host : hosts) ASSERT_TRUE(WaitReady(host));
  const ULONGLONG started = ::GetTickCount64();
  EXPECT_TRUE(Manager().Shutdown(0));
  const ULONGLONG elapsed = ::GetTickCount64() - started;
  // Three waits of a second each; the fourth is terminated without one.
  EXPECT_GE(elapsed, kShutdownBudgetMs - 100);
  EXPECT_LT(elapsed, kShutdownBudgetMs + kShutdownGraceMs - 100);
  for (CChildProcessHost* host : hosts) {
    ASSERT_EQ(::WaitForSingleObject(host->GetProcessHandle(), kPeerTimeoutMs), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(host->GetProcessHandle(), &code);
    EXPECT_EQ(code, 0xFFFFFFFFu) << "host " << host->GetId();
    EXPECT_EQ(Manager().FindHost(host->GetId()), nullptr);
  }
}

TEST_F(ManagerInFolderTest, ManyCyclesLeaveTheHandleCountWhereItStarted) {
  auto cycle = [this] {
    CChildProcessHost* host = CreateHost();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(WaitReady(host));
    host->ViewClose();
    EXPECT_TRUE(Manager().Shutdown(0));
    ASSERT_EQ(::WaitForSingleObject(host->GetProcessHandle(), kPeerTimeoutMs), WAIT_OBJECT_0);
    m_hosts.clear();
  };
  // The first cycle makes what lives as long as the process (classes, thread pools).
  cycle();
  const DWORD before = tavtest::CountOpenHandles();
  ASSERT_NE(before, 0u);
  for (int i = 0; i < 50 && !HasFatalFailure(); ++i) cycle();
  // The channel lets go of a mapping when its CLOSE arrives, or, for a page process that ended
  // before answering, once the mapping is older than the channel's holding age: the count must
  // come back within that age and a margin.
  const ULONGLONG deadline = ::GetTickCount64() + kIpcHeldMappingMaxAgeMs + 10000;
  DWORD after = tavtest::CountOpenHandles();
  while (after > before && ::GetTickCount64() < deadline) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    after = tavtest::CountOpenHandles();
  }
  EXPECT_LE(after, before);
}

// The scenarios above, each from a program folder in a process of its own, and each a test of
// its own here, so that the report names it and the time limit applies to it alone.
class ChildProcessHostManagerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ChildProcessHostManagerTest, RunsFromAProgramFolder) {
  if (peer::InProgramFolder()) GTEST_SKIP() << "already in a program folder";
  const std::string scenario = GetParam();
  peer::RunInProgramFolder(L"ManagerInFolderTest." + std::wstring(scenario.begin(), scenario.end()));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ChildProcessHostManagerTest,
                         ::testing::Values("LaunchesThePageProcessWithItsCommandLineAndNoHandles",
                                           "MessagesQueuedBeforeTheBindLeaveFirstAndInOrder",
                                           "ADestroyedPeerWindowMakesSendingQueueAgain",
                                           "BindsOnlyAWindowOfTheHostsOwnProcess",
                                           "HandsOutIdsFrom101AndNeverTwiceForOneId", "AnEndedProcessLeavesTheIndex",
                                           "ALaunchThatMakesNoProcessIsReportedAsAnEnd",
                                           "AHostEndedBeforeItsLaunchIsReportedTakesItsProcessAlong",
                                           "ShutdownWaitsForQuickChildrenOnlyAsLongAsTheyTake",
                                           "ShutdownEndsFourHungChildrenInAboutThreeSeconds",
                                           "ManyCyclesLeaveTheHandleCountWhereItStarted"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
