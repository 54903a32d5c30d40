#include "core/channel/base_win_thread.h"

#include <windows.h>

#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/forged_timers.h"
#include "tests/support/test_process.h"

namespace {

enum : UINT {
  WM_TEST_COMMAND = WM_APP + 1,  // to a worker's own window: wParam a round number
  WM_TEST_REPORT = WM_APP + 2,   // to the notify window: wParam the round, lParam the worker's thread id
  WM_TEST_OPEN_GATE = WM_APP + 3,
};

struct Report {
  WPARAM round;
  DWORD workerThread;
  DWORD handledOnThread;
};

// A worker that answers each command with a report, and whose Run, once asked to stop, waits
// until its gate opens. Owner: the constructing thread.
class CGatedWorker : public CBaseWinThread {
 public:
  explicit CGatedWorker(bool gateOpen) : m_gate(::CreateEventW(nullptr, TRUE, gateOpen, nullptr)) {}
  ~CGatedWorker() override { ::SetEvent(m_gate.get()); }

  BOOL OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM) override {
    if (message != WM_TEST_COMMAND) return FALSE;
    ::PostMessageW(GetNotifyHwnd(), WM_TEST_REPORT, wParam, static_cast<LPARAM>(::GetCurrentThreadId()));
    return TRUE;
  }
  BOOL OnNotify(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_TEST_REPORT) return FALSE;
    m_reports.push_back({wParam, static_cast<DWORD>(lParam), ::GetCurrentThreadId()});
    return TRUE;
  }
  int Run(HANDLE stopEvent) override {
    // The default loop, then the gate: a closed gate is a worker that ignores Stop.
    CBaseWinThread::Run(stopEvent);
    ::WaitForSingleObject(m_gate.get(), INFINITE);
    return 0;
  }
  void OnStopped(BOOL endedInTime) override { m_stopped.push_back(endedInTime); }
  HANDLE Gate() const { return m_gate.get(); }

  std::vector<Report> m_reports;
  std::vector<BOOL> m_stopped;

 private:
  tav::unique_handle m_gate;
};

// Records what reaches it; WM_TEST_OPEN_GATE opens the gate in wParam. Its thread.
class CRecorderWnd : public CMessageWnd {
 public:
  BOOL OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM) override {
    if (message < WM_APP) return FALSE;
    m_messages.push_back(message);
    if (message == WM_TEST_OPEN_GATE) ::SetEvent(reinterpret_cast<HANDLE>(wParam));
    return TRUE;
  }
  std::vector<UINT> m_messages;
};

// Runs body on a thread of its own, so that a WM_QUIT it leaves behind stays there.
template <typename F>
void OnOwnThread(F body) {
  std::thread thread(body);
  thread.join();
}

// Takes the WM_QUIT waiting in this thread's queue; -1 when there is none.
int TakeQuitCode() {
  MSG msg;
  if (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return static_cast<int>(msg.wParam);
  return -1;
}

TEST(CBaseWinThreadTest, CommandPostedRightAfterStartIsHandled) {
  CGatedWorker worker(true);
  // Rounds of Start and Stop also cover starting again after a Stop closed the events.
  for (WPARAM round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(::PostMessageW(worker.GetHwnd(), WM_TEST_COMMAND, round, 0));
    ASSERT_TRUE(tavtest::WaitUntil([&] { return worker.m_reports.size() == round; }, 30000));
    const Report& report = worker.m_reports.back();
    EXPECT_EQ(report.round, round);
    EXPECT_NE(report.workerThread, ::GetCurrentThreadId());
    EXPECT_EQ(report.handledOnThread, ::GetCurrentThreadId());
    ASSERT_TRUE(worker.Stop(30000, FALSE));
    EXPECT_EQ(worker.GetHwnd(), nullptr);
    EXPECT_EQ(worker.GetNotifyHwnd(), nullptr);
  }
}

struct StopCase {
  const char* name;
  bool start;
  bool gateOpen;  // closed: the worker ignores the stop event
  BOOL pump;
  bool quitWhileWaiting;  // a WM_QUIT queued before Stop, and the gate opened by a queued message
  DWORD timeoutMs;
  BOOL expected;
  std::vector<BOOL> stopped;  // what OnStopped was told
};

const StopCase kStopCases[] = {
    {"ends in time", true, true, FALSE, false, 30000, TRUE, {TRUE}},
    {"ends in time while pumping", true, true, TRUE, false, 30000, TRUE, {TRUE}},
    {"a WM_QUIT does not cut the wait short", true, false, TRUE, true, 30000, TRUE, {TRUE}},
    {"blocks: suspended and terminated", true, false, FALSE, false, 500, FALSE, {FALSE}},
    {"blocks while pumping", true, false, TRUE, false, 500, FALSE, {FALSE}},
    {"never started", false, true, FALSE, false, 500, FALSE, {}},
};

TEST(CBaseWinThreadTest, StopEndsTheWorkerWithinTheTimeOut) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.name);
    OnOwnThread([&] {
      CGatedWorker worker(c.gateOpen);
      CRecorderWnd recorder;
      ASSERT_TRUE(recorder.Create());
      if (c.start) {
        ASSERT_TRUE(worker.Start());
      }
      if (c.quitWhileWaiting) {
        ::PostMessageW(recorder.GetHwnd(), WM_TEST_OPEN_GATE, reinterpret_cast<WPARAM>(worker.Gate()), 0);
        ::PostQuitMessage(7);
      }
      ULONGLONG started = ::GetTickCount64();
      BOOL result = worker.Stop(c.timeoutMs, c.pump);
      ULONGLONG elapsed = ::GetTickCount64() - started;

      EXPECT_EQ(result, c.expected);
      EXPECT_EQ(worker.m_stopped, c.stopped);
      EXPECT_FALSE(worker.IsRunning());
      EXPECT_EQ(worker.GetWorkerThreadId(), 0u);
      if (c.start && !c.expected) {
        // Near the time-out: not before it (timer granularity aside), and well within a bound.
        EXPECT_GE(elapsed + 50, c.timeoutMs);
        EXPECT_LT(elapsed, c.timeoutMs + 20000);
      }
      if (c.quitWhileWaiting) {
        EXPECT_EQ(recorder.m_messages, std::vector<UINT>{WM_TEST_OPEN_GATE});
        EXPECT_EQ(TakeQuitCode(), 7);
      }
    });
  }
}

struct PumpCase {
  const char* name;
  bool signalled;
  bool postQuit;
  BOOL expected;
};

const PumpCase kPumpCases[] = {
    {"signalled handle", true, false, TRUE},
    {"WM_QUIT before the handle: put back with its code", false, true, FALSE},
    {"time-out", false, false, FALSE},
};

TEST(WaitWithMessagePumpTest, DispatchesAndPutsWmQuitBack) {
  for (const PumpCase& c : kPumpCases) {
    SCOPED_TRACE(c.name);
    OnOwnThread([&] {
      tav::unique_handle event(::CreateEventW(nullptr, TRUE, c.signalled, nullptr));
      CRecorderWnd recorder;
      ASSERT_TRUE(recorder.Create());
      ::PostMessageW(recorder.GetHwnd(), WM_TEST_COMMAND, 0, 0);
      ::PostMessageW(recorder.GetHwnd(), WM_TEST_REPORT, 0, 0);
      if (c.postQuit) ::PostQuitMessage(7);

      EXPECT_EQ(WaitWithMessagePump(event.get(), c.postQuit ? 60000 : 200), c.expected);
      if (!c.signalled) {
        // Every message queued before the WM_QUIT was dispatched, in order.
        EXPECT_EQ(recorder.m_messages, (std::vector<UINT>{WM_TEST_COMMAND, WM_TEST_REPORT}));
      }
      EXPECT_EQ(TakeQuitCode(), c.postQuit ? 7 : -1);
    });
  }
}

// The loops of threads that hold no window of the window base (whose hook would screen them) take
// timer messages naming a procedure nobody set, as another process posts them naming ExitProcess.
TEST(WorkerLoopTest, ATimerMessageNamingAProcedureCallsNothing) {
  const struct {
    const char* name;
    // Posts the forgeries to the loop's window and thread, then waits until the loop took them.
    std::function<void()> forgeAndPassThem;
  } cases[] = {
      {"a worker's own window and thread (the process monitor's)",
       [] {
         CGatedWorker worker(true);
         ASSERT_TRUE(worker.Start());
         ASSERT_TRUE(tavtest::PostForgedTimers(worker.GetHwnd(), worker.GetWorkerThreadId()));
         // Queued behind the forgeries: its report comes once they were taken.
         ASSERT_TRUE(::PostMessageW(worker.GetHwnd(), WM_TEST_COMMAND, 1, 0));
         EXPECT_TRUE(tavtest::WaitUntil([&] { return !worker.m_reports.empty(); }, 30000));
         EXPECT_TRUE(worker.Stop(30000, FALSE));
       }},
      {"a thread waiting in WaitWithMessagePump",
       [] {
         OnOwnThread([] {
           tav::unique_handle gate(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
           CRecorderWnd recorder;
           ASSERT_TRUE(recorder.Create());
           ASSERT_TRUE(tavtest::PostForgedTimers(recorder.GetHwnd(), ::GetCurrentThreadId()));
           ::PostMessageW(recorder.GetHwnd(), WM_TEST_OPEN_GATE, reinterpret_cast<WPARAM>(gate.get()), 0);
           EXPECT_TRUE(WaitWithMessagePump(gate.get(), 30000));
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::ForgedTimerCalls() = 0;
    c.forgeAndPassThem();
    EXPECT_EQ(tavtest::ForgedTimerCalls().load(), 0);
  }
}

}  // namespace
