// The page-process hosting against a busy main thread: the UI thread stays busy while a page
// process announces itself, and the announcement must still bind its host.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/scoped_handles.h"
#include "core/hosts/browser_process_wnd.h"
#include "core/hosts/child_process_host.h"
#include "core/hosts/child_process_host_manager.h"
#include "tests/support/page_process_peer/peer_control.h"
#include "tests/support/page_process_peer/program_folder.h"
#include "tests/support/test_process.h"

namespace {

constexpr DWORD kWaitMs = 60000;
// Dispatches everything queued for this thread.
void DrainQueue() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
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
      L"ABusyUiThreadStillBindsThePageProcess",
  };
  for (const wchar_t* scenario : kScenarios) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(scenario)));
    peer::RunInProgramFolder(std::wstring(L"BrowserProcessInFolderTest.") + scenario);
  }
}

}  // namespace
