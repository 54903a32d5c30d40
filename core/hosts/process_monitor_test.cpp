/*
 * Runs a real CRecordingMonitor worker and checks the reports it delivers through OnProcessExited.
 * Handles are added by posting WM_PROCMON_ADD directly. Because commands are handled in order, an
 * already-ended barrier process added last serves as a point by which earlier reports have
 * arrived. The tests cover repeated, early-ended, simultaneous, null, unknown and over-limit
 * handles, StopWatching, and stopping the monitor.
 */
#include "core/hosts/process_monitor.h"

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
// Differs from every tag the cases use; kBarrierTag - 1 serves as a second marker.
constexpr DWORD kBarrierTag = 999;

TAV_TEST_ROLE(linger) {
  ::Sleep(INFINITE);
  return 0;
}

TAV_TEST_ROLE(quit_at_once) { return 0; }

using Report = std::pair<HANDLE, DWORD>;

class CRecordingMonitor : public CProcessMonitor {
 public:
  // Stopping here, while the derived object still exists, keeps a late report from reaching
  // OnProcessExited after m_reports is gone.
  ~CRecordingMonitor() override { Stop(INFINITE, FALSE); }
  void OnProcessExited(HANDLE process, DWORD tag) override { m_reports.emplace_back(process, tag); }

  // Posts the command straight to the worker, so no WM_PROCMON_ADD report and no OnProcessAdded
  // follow.
  void Add(HANDLE process, DWORD tag) {
    ::PostMessageW(GetHwnd(), WM_PROCMON_ADD, reinterpret_cast<WPARAM>(process), static_cast<LPARAM>(tag));
  }
  // True once any recorded report carries tag. It is not checked that the report arrived only
  // once.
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
    // Waiting makes the handle already signaled when it is added, so its report is due at once.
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
    // For two adds, the second is refused as a duplicate, so one end yields one report.
    for (int i = 0; i < c.adds; ++i) m_monitor.Add(watched->Handle(), 7);
    // Every add is handled before the process ends, so a second entry would be reported too.
    auto handled = EndedProcess();
    m_monitor.Add(handled->Handle(), kBarrierTag - 1);
    // The marker's report proves every earlier add was handled before watched is terminated.
    ASSERT_TRUE(m_monitor.WaitForReport(kBarrierTag - 1));
    if (!c.endedBeforeAdd) watched->Terminate();
    auto barrier = EndedProcess();
    PassBarrier(*barrier);
    std::vector<Report> expected = {{handled->Handle(), kBarrierTag - 1}, {barrier->Handle(), kBarrierTag}};
    // An early-ended process is reported first, at index 0, ahead of the marker. A running one
    // lands at index 1, between the marker and the barrier.
    expected.insert(expected.begin() + (c.endedBeforeAdd ? 0 : 1), Report{watched->Handle(), 7});
    EXPECT_EQ(m_monitor.m_reports, expected);
  }
}

// Both ends come before the barrier, but their order between them is not fixed, hence the sort by
// tag.
TEST_F(ProcessMonitorTest, TwoProcessesEndingTogetherAreEachReportedOnce) {
  auto first = RunningProcess();
  auto second = RunningProcess();
  m_monitor.Add(first->Handle(), 1);
  m_monitor.Add(second->Handle(), 2);
  first->Terminate();
  second->Terminate();
  auto barrier = EndedProcess();
  PassBarrier(*barrier);
  // Exactly three reports shows neither process was reported twice.
  ASSERT_EQ(m_monitor.m_reports.size(), 3u);
  std::vector<Report> ended(m_monitor.m_reports.begin(), m_monitor.m_reports.begin() + 2);
  std::sort(ended.begin(), ended.end(), [](const Report& a, const Report& b) { return a.second < b.second; });
  const std::vector<Report> expected = {{first->Handle(), 1}, {second->Handle(), 2}};
  EXPECT_EQ(ended, expected);
}

TEST_F(ProcessMonitorTest, HandlesItCannotWatchChangeNothing) {
  auto running = RunningProcess();
  tav::unique_handle unrelated(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
  m_monitor.Add(nullptr, 1);
  ::PostMessageW(m_monitor.GetHwnd(), WM_PROCMON_EXITED, reinterpret_cast<WPARAM>(unrelated.get()), 0);
  m_monitor.Add(running->Handle(), 2);
  auto barrier = EndedProcess();
  PassBarrier(*barrier);
  // The null handle neither ended the watch nor was reported; the running process is still watched.
  running->Terminate();
  ASSERT_TRUE(m_monitor.WaitForReport(2));
  const std::vector<Report> expected = {{barrier->Handle(), kBarrierTag}, {running->Handle(), 2}};
  EXPECT_EQ(m_monitor.m_reports, expected);
}

TEST_F(ProcessMonitorTest, RefusesHandlesBeyondOneWaitAndKeepsWatching) {
  std::vector<tav::unique_handle> events;
  // Events stand in for processes because any waitable handle works. This makes one more than
  // kMaxWatchedProcesses.
  for (size_t i = 0; i <= kMaxWatchedProcesses; ++i) events.emplace_back(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Tags run from 1, so the last event, which is over the limit, has tag kMaxWatchedProcesses + 1.
  for (size_t i = 0; i < events.size(); ++i) m_monitor.Add(events[i].get(), static_cast<DWORD>(i + 1));
  // The one past the limit would be reported at once had it been taken.
  ::SetEvent(events.back().get());
  ::SetEvent(events.front().get());
  // A report for tag 1 shows the waits still work after the over-limit add was refused.
  ASSERT_TRUE(m_monitor.WaitForReport(1)) << "the monitor stopped watching";
  auto barrier = EndedProcess();
  PassBarrier(*barrier);
  const std::vector<Report> expected = {{events.front().get(), 1}, {barrier->Handle(), kBarrierTag}};
  EXPECT_EQ(m_monitor.m_reports, expected);
}

TEST_F(ProcessMonitorTest, StopWatchingReturnsOnceTheHandleIsLetGo) {
  auto running = RunningProcess();
  m_monitor.Add(running->Handle(), 3);
  // StopWatching returns TRUE only after its fence is handled, so the later termination produces
  // no report.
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
  // Stop ends the worker thread, so the monitor's window can no longer take commands.
  ASSERT_TRUE(m_monitor.Stop(INFINITE, FALSE));
  running->Terminate();
  // The worker has ended: whatever it could still have posted is in this queue now.
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  EXPECT_TRUE(m_monitor.m_reports.empty());
  // With the worker gone, StopWatching returns TRUE without posting anything.
  EXPECT_TRUE(m_monitor.StopWatching(running->Handle()));
}

}  // namespace
