// The state a dialog shares with its workers: only reports it handed out are honoured, nothing is
// posted once the dialog has ended, progress is posted per percentage, a failed post frees its
// report, and the session outlives both sides.
#include "shell/updater/worker_session.h"

#include <windows.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/forged_timers.h"
#include "tests/support/message_window.h"
#include "tests/support/test_process.h"

namespace {

constexpr UINT kReportMessage = WM_USER + 100;
constexpr UINT kOtherMessage = WM_USER + 101;
constexpr DWORD kWaitMs = 60000;

// The reports a window received, taken back through the session as a dialog would.
class SessionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(m_window.Get(), nullptr);
    m_session->Attach(m_window.Get());
  }

  bool OnMessage(UINT message, WPARAM wParam) {
    m_raw.push_back(wParam);
    if (auto report = m_session->Take(message, wParam)) m_taken.push_back(*report);
    return true;
  }

  // Dispatches what is queued for this thread.
  static void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  std::shared_ptr<CWorkerSession> m_session = std::make_shared<CWorkerSession>();
  std::vector<WORKER_REPORT> m_taken;
  std::vector<WPARAM> m_raw;
  tavtest::CMessageWindow m_window{[this](UINT message, WPARAM wParam, LPARAM) { return OnMessage(message, wParam); }};
};

TEST_F(SessionWindowTest, OnlyReportsTheSessionHandedOutAreHonoured) {
  ASSERT_TRUE(m_session->Post(kReportMessage, {2, 7, 1}));
  EXPECT_EQ(m_session->PendingReports(), 1u);
  Pump();
  ASSERT_EQ(m_taken.size(), 1u);
  EXPECT_EQ(m_taken[0].kind, 2);
  EXPECT_EQ(m_taken[0].value, 7);
  EXPECT_EQ(m_taken[0].success, 1);
  EXPECT_EQ(m_session->PendingReports(), 0u);

  // Forged values: the same pointer again, a pointer of this process that the session never posted,
  // another session's report, the right report under another message, and junk.
  const WPARAM used = m_raw[0];
  WORKER_REPORT local = {2, 0, 1};
  CWorkerSession other;
  CWorkerSession* otherPtr = &other;
  other.Attach(m_window.Get());
  ASSERT_TRUE(other.Post(kReportMessage, {2, 0, 1}));
  ASSERT_TRUE(m_session->Post(kReportMessage, {1, 50, 0}));
  MSG queued[2] = {};
  ASSERT_TRUE(PeekMessageW(&queued[0], m_window.Get(), kReportMessage, kReportMessage, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&queued[1], m_window.Get(), kReportMessage, kReportMessage, PM_REMOVE));
  const WPARAM others = queued[0].wParam, ours = queued[1].wParam;
  const struct {
    const char* name;
    UINT message;
    WPARAM wParam;
  } forged[] = {
      {"taken already", kReportMessage, used},
      {"never posted", kReportMessage, reinterpret_cast<WPARAM>(&local)},
      {"another session's", kReportMessage, others},
      {"under another message", kOtherMessage, ours},
      {"null", kReportMessage, 0},
      {"junk", kReportMessage, static_cast<WPARAM>(0xDEADBEEF)},
      {"the session itself", kReportMessage, reinterpret_cast<WPARAM>(otherPtr)},
  };
  for (const auto& f : forged) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(m_session->Take(f.message, f.wParam), nullptr);
  }
  EXPECT_EQ(m_session->PendingReports(), 1u);
  EXPECT_NE(m_session->Take(kReportMessage, ours), nullptr);
  EXPECT_NE(other.Take(kReportMessage, others), nullptr);
}

TEST_F(SessionWindowTest, NothingIsPostedOnceTheDialogHasEndedOrCancelled) {
  m_session->Cancel();
  EXPECT_FALSE(m_session->Post(kReportMessage, {2, 0, 1}));
  EXPECT_EQ(m_session->OnProgress(10), 0) << "a cancelled download aborts";

  auto ended = std::make_shared<CWorkerSession>();
  ended->Attach(m_window.Get());
  ended->End();
  EXPECT_TRUE(ended->Cancelled());
  EXPECT_FALSE(ended->Post(kReportMessage, {2, 0, 1}));
  Pump();
  EXPECT_TRUE(m_raw.empty());
  EXPECT_EQ(ended->PendingReports(), 0u);
}

TEST_F(SessionWindowTest, AFailedPostFreesItsReport) {
  // The window is gone (no End was called): the post fails, and the report with it.
  m_window.Destroy();
  EXPECT_FALSE(m_session->Post(kReportMessage, {2, 0, 1}));
  EXPECT_EQ(m_session->PendingReports(), 0u);
}

TEST_F(SessionWindowTest, ProgressIsPostedOncePerPercentage) {
  m_session->SetProgressReport(kReportMessage, 1);
  ASSERT_TRUE(m_session->BeginWork());
  // Many calls per percentage, as libcurl makes them per received chunk.
  std::vector<int> calls;
  for (int percent = 0; percent <= 100; ++percent) {
    for (int chunk = 0; chunk < 40; ++chunk) calls.push_back(percent);
  }
  for (int percent : calls) EXPECT_EQ(m_session->OnProgress(percent), 1);
  Pump();
  ASSERT_EQ(m_taken.size(), 100u) << "0 is where the bar starts";
  for (size_t i = 0; i < m_taken.size(); ++i) {
    EXPECT_EQ(m_taken[i].kind, 1);
    EXPECT_EQ(m_taken[i].value, static_cast<int>(i) + 1);
  }
  m_session->FinishWork();
}

TEST(CWorkerSessionTest, OneWorkerAtATime) {
  CWorkerSession session;
  EXPECT_FALSE(session.IsWorking());
  ASSERT_TRUE(session.BeginWork());
  EXPECT_TRUE(session.IsWorking());
  EXPECT_FALSE(session.BeginWork()) << "a second start while one runs is ignored";
  session.FinishWork();
  EXPECT_FALSE(session.IsWorking());
  EXPECT_TRUE(session.BeginWork());
  session.FinishWork();
}

// The pumping wait dispatches this thread's messages until the worker finishes, but calls no timer
// procedure nobody set, and a WM_QUIT it meets is still there for the thread's own loop afterwards.
TEST(CWorkerSessionTest, TheWaitPumpsAndKeepsAQuit) {
  auto session = std::make_shared<CWorkerSession>();
  ASSERT_TRUE(session->BeginWork());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(release, nullptr);
  int dispatched = 0;
  tavtest::CMessageWindow window([&](UINT message, WPARAM, LPARAM) {
    if (message != kOtherMessage) return false;
    // Only a dispatched message lets the worker finish.
    ++dispatched;
    SetEvent(release);
    return true;
  });
  ASSERT_TRUE(StartWorkerThread(session, [release](CWorkerSession& worker) {
    WaitForSingleObject(release, kWaitMs);
    worker.FinishWork();
  }));
  PostQuitMessage(7);
  tavtest::ForgedTimerCalls() = 0;
  ASSERT_TRUE(tavtest::PostForgedTimers(window.Get(), GetCurrentThreadId()));
  PostMessageW(window.Get(), kOtherMessage, 0, 0);
  session->WaitForWorkPumping();
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(tavtest::ForgedTimerCalls().load(), 0);
  EXPECT_FALSE(session->IsWorking());
  MSG quit = {};
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(quit.wParam, 7u);
  CloseHandle(release);
}

// A worker keeps the session alive after the dialog's side has let go; its late reports go nowhere.
TEST(CWorkerSessionTest, TheSessionOutlivesTheDialog) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::weak_ptr<CWorkerSession> watched;
  bool posted = true;
  {
    tavtest::CMessageWindow window([](UINT, WPARAM, LPARAM) { return true; });
    auto session = std::make_shared<CWorkerSession>();
    watched = session;
    session->Attach(window.Get());
    ASSERT_TRUE(session->BeginWork());
    ASSERT_TRUE(StartWorkerThread(session, [&](CWorkerSession& worker) {
      WaitForSingleObject(release, kWaitMs);
      posted = worker.Post(kReportMessage, {2, 0, 1});
      worker.FinishWork();
      SetEvent(finished);
    }));
    session->End();
  }
  EXPECT_FALSE(watched.expired()) << "the worker still holds it";
  SetEvent(release);
  ASSERT_EQ(WaitForSingleObject(finished, kWaitMs), WAIT_OBJECT_0);
  EXPECT_FALSE(posted);
  EXPECT_TRUE(tavtest::WaitUntil([&] { return watched.expired(); }, kWaitMs));
  CloseHandle(release);
  CloseHandle(finished);
}

}  // namespace
