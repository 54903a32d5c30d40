#include "core/procmon/process_monitor.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/scoped_handles.h"
#include "tests/support/test_process.h"

namespace {

constexpr DWORD kReportTimeoutMs = 30000;
constexpr DWORD kBarrierTag = 999;

TAV_TEST_ROLE(linger) {
  ::Sleep(INFINITE);
  return 0;
}

TAV_TEST_ROLE(quit_at_once) { return 0; }

using Report = std::pair<HANDLE, DWORD>;

class CRecordingMonitor : public CProcessMonitor {
 public:
  ~CRecordingMonitor() override { Stop(INFINITE, FALSE); }
  void OnProcessExited(HANDLE process, DWORD tag) override { m_reports.emplace_back(process, tag); }

  void Add(HANDLE process, DWORD tag) { ASSERT_TRUE(WatchProcess(process, tag)); }
  bool WaitForReport(DWORD tag) {
    return tavtest::WaitUntil(
        [&] { return std::any_of(m_reports.begin(), m_reports.end(), [tag](const Report& r) { return r.second == tag; }); },
        kReportTimeoutMs);
  }

  std::vector<Report> m_reports;
};

class ProcessMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_monitor.Start()); }

  // A process that has already ended.
  std::unique_ptr<tavtest::CChildProcess> EndedProcess() {
    auto child = std::make_unique<tavtest::CChildProcess>();
    EXPECT_TRUE(child->StartRole(L"quit_at_once", {}));
    EXPECT_TRUE(child->Wait(kReportTimeoutMs));
    return child;
  }
  std::unique_ptr<tavtest::CChildProcess> RunningProcess() {
    auto child = std::make_unique<tavtest::CChildProcess>();
    EXPECT_TRUE(child->StartRole(L"linger", {}));
    return child;
  }
  // Adds an ended process last and waits for its report: every report due before it has come.
  void PassBarrier(const tavtest::CChildProcess& barrier) {
    m_monitor.Add(barrier.Handle(), kBarrierTag);
    ASSERT_TRUE(m_monitor.WaitForReport(kBarrierTag));
  }

  CRecordingMonitor m_monitor;
};

TEST_F(ProcessMonitorTest, ReportsAnEndedProcessOnceWithItsTag) {
  struct Case {
    const char* name;
    int adds;
    bool endedBeforeAdd;
  };
  const Case kCases[] = {
      {"added once, ends while watched", 1, false},
      {"added twice, ends while watched", 2, false},
      {"ended before it was added", 1, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m_monitor.m_reports.clear();
    auto watched = c.endedBeforeAdd ? EndedProcess() : RunningProcess();
    for (int i = 0; i < c.adds; ++i) m_monitor.Add(watched->Handle(), 7);
    // Every add is handled before the process ends, so a second entry would be reported too.
    auto handled = EndedProcess();
    m_monitor.Add(handled->Handle(), kBarrierTag - 1);
    ASSERT_TRUE(m_monitor.WaitForReport(kBarrierTag - 1));
    if (!c.endedBeforeAdd) watched->Terminate();
    auto barrier = EndedProcess();
    PassBarrier(*barrier);
    std::vector<Report> expected = {{handled->Handle(), kBarrierTag - 1}, {barrier->Handle(), kBarrierTag}};
    expected.insert(expected.begin() + (c.endedBeforeAdd ? 0 : 1), Report{watched->Handle(), 7});
    EXPECT_EQ(m_monitor.m_reports, expected);
  }
}

TEST_F(ProcessMonitorTest, TwoProcessesEndingTogetherAreEachReportedOnce) {
  auto first = RunningProcess();
  auto second = RunningProcess();
  m_monitor.Add(first->Handle(), 1);
  m_monitor.Add(second->Handle(), 2);
  first->Terminate();
  second->Terminate();
  auto barrier = EndedProcess();
  PassBarrier(*barrier);
  ASSERT_EQ(m_monitor.m_reports.size(), 3u);
  std::vector<Report> ended(m_monitor.m_reports.begin(), m_monitor.m_reports.begin() + 2);
  std::sort(ended.begin(), ended.end(), [](const Report& a, const Report& b) { return a.second < b.second; });
  const std::vector<Report> expected = {{first->Handle(), 1}, {second->Handle(), 2}};
  EXPECT_EQ(ended, expected);
}

TEST_F(ProcessMonitorTest, HandlesItCannotWatchChangeNothing) {
  auto running = RunningProcess();
  // Signalled, so that each would be reported at once had it been taken.
  tav::unique_handle unrelated(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
  m_monitor.Add(nullptr, 1);
  m_monitor.Add(unrelated.get(), 1);
  // A value far past any handle this test program opens.
  m_monitor.Add(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FFFFF00)), 1);
  m_monitor.Add(::GetCurrentThread(), 1);
  ASSERT_TRUE(m_monitor.GetQueue()->Unwatch(unrelated.get()));
  m_monitor.Add(running->Handle(), 2);
  auto barrier = EndedProcess();
  PassBarrier(*barrier);
  // No refused handle ended the watch or was reported; the running process is still watched.
  running->Terminate();
  ASSERT_TRUE(m_monitor.WaitForReport(2));
  const std::vector<Report> expected = {{barrier->Handle(), kBarrierTag}, {running->Handle(), 2}};
  EXPECT_EQ(m_monitor.m_reports, expected);
}

TEST_F(ProcessMonitorTest, RefusesHandlesBeyondOneWaitAndKeepsWatching) {
  // Distinct handle values of few processes fill the list: the first ends on request, the others
  // linger, and the one past the limit has ended already, so it would be reported had it been taken.
  auto first = RunningProcess();
  auto lingering = RunningProcess();
  auto ended = EndedProcess();
  auto duplicate = [](HANDLE process) {
    tav::unique_handle copy;
    EXPECT_TRUE(::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), copy.put(), 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
    return copy;
  };
  std::vector<tav::unique_handle> handles;
  handles.push_back(duplicate(first->Handle()));
  while (handles.size() < kMaxWatchedProcesses) handles.push_back(duplicate(lingering->Handle()));
  handles.push_back(duplicate(ended->Handle()));
  for (size_t i = 0; i < handles.size(); ++i) m_monitor.Add(handles[i].get(), static_cast<DWORD>(i + 1));
  first->Terminate();
  ASSERT_TRUE(m_monitor.WaitForReport(1)) << "the monitor stopped watching";
  auto barrier = EndedProcess();
  PassBarrier(*barrier);
  const std::vector<Report> expected = {{handles.front().get(), 1}, {barrier->Handle(), kBarrierTag}};
  EXPECT_EQ(m_monitor.m_reports, expected);
  // The lingering entries go before their handles close under the worker.
  for (size_t i = 1; i + 1 < handles.size(); ++i) EXPECT_TRUE(m_monitor.StopWatching(handles[i].get()));
}

TEST_F(ProcessMonitorTest, StopWatchingReturnsOnceTheHandleIsLetGo) {
  auto running = RunningProcess();
  m_monitor.Add(running->Handle(), 3);
  EXPECT_TRUE(m_monitor.StopWatching(running->Handle()));
  running->Terminate();
  auto barrier = EndedProcess();
  PassBarrier(*barrier);
  const std::vector<Report> expected = {{barrier->Handle(), kBarrierTag}};
  EXPECT_EQ(m_monitor.m_reports, expected);
}

TEST_F(ProcessMonitorTest, StoppingTheMonitorStopsReports) {
  auto running = RunningProcess();
  m_monitor.Add(running->Handle(), 4);
  auto barrier = EndedProcess();
  PassBarrier(*barrier);
  m_monitor.m_reports.clear();
  ASSERT_TRUE(m_monitor.Stop(INFINITE, FALSE));
  running->Terminate();
  // The worker has ended: whatever it could still have posted is in this queue now.
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  EXPECT_TRUE(m_monitor.m_reports.empty());
  EXPECT_TRUE(m_monitor.StopWatching(running->Handle()));
}

}  // namespace
