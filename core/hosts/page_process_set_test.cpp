/*
 * Tests the set against real child processes that linger until terminated. They check which ids
 * Contains accepts, that a query made during a launch passes once the launch ends, and that Add
 * drops the entries of ended processes so handles do not pile up.
 */
#include "core/hosts/page_process_set.h"

#include <windows.h>

#include <thread>

#include <gtest/gtest.h>

#include "core/base/scoped_handles.h"

#include "tests/support/test_process.h"

namespace {

constexpr DWORD kWaitMs = 30000;

// Never returns on its own, so a child in this role lives until the test terminates it.
TAV_TEST_ROLE(page_set_linger) {
  ::Sleep(INFINITE);
  return 0;
}

TEST(CPageProcessSetTest, AcceptsOnlyLiveProcessesItWasGiven) {
  tavtest::CChildProcess running;
  tavtest::CChildProcess ending;
  tavtest::CChildProcess removed;
  tavtest::CChildProcess never;
  for (tavtest::CChildProcess* child : {&running, &ending, &removed, &never}) {
    ASSERT_TRUE(child->StartRole(L"page_set_linger", {}));
  }
  CPageProcessSet set;
  ASSERT_TRUE(set.Add(running.Handle()));
  ASSERT_TRUE(set.Add(ending.Handle()));
  ASSERT_TRUE(set.Add(removed.Handle()));
  // A null handle is refused and leaves the set unchanged.
  EXPECT_FALSE(set.Add(nullptr));
  // Terminated after it was added: its entry stays, but HasEnded now refuses it.
  ending.Terminate();
  set.Remove(removed.Pid());

  struct Case {
    const char* name;
    DWORD processId;
    bool accepted;
  } const cases[] = {
      {"a live page process", running.Pid(), true},
      // Its id may go to another process once it has ended, before its end is reported.
      {"one that ended", ending.Pid(), false},
      {"one that was removed", removed.Pid(), false},
      {"a process that was never added", never.Pid(), false},
      {"this process", ::GetCurrentProcessId(), false},
      {"no process", 0, false},
  };
  // No launch is under way here, so each refused id returns at once instead of waiting
  // kLaunchWaitMs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set.Contains(c.processId), c.accepted);
  }

  // The caller's handle may close at once: the set holds its own.
  tavtest::CChildProcess other;
  ASSERT_TRUE(other.StartRole(L"page_set_linger", {}));
  HANDLE copy = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), other.Handle(), ::GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(set.Add(copy));
  ::CloseHandle(copy);
  EXPECT_TRUE(set.Contains(other.Pid()));
  // After Clear even the live process that was added first is refused.
  set.Clear();
  EXPECT_FALSE(set.Contains(other.Pid()));
  EXPECT_FALSE(set.Contains(running.Pid()));
}

TEST(CPageProcessSetTest, AProcessAskedForDuringItsLaunchPassesOnceTheLaunchEnds) {
  tavtest::CChildProcess launched;
  ASSERT_TRUE(launched.StartRole(L"page_set_linger", {}));
  CPageProcessSet set;
  set.BeginLaunch();
  tav::unique_handle asking(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  bool accepted = false;
  // The event only shows the thread has started. Contains may run before or after EndLaunch, and
  // the result must be true either way.
  std::thread channel([&] {
    ::SetEvent(asking.get());
    accepted = set.Contains(launched.Pid());
  });
  ASSERT_EQ(::WaitForSingleObject(asking.get(), kWaitMs), WAIT_OBJECT_0);
  set.EndLaunch(launched.Handle());
  channel.join();
  // Reading accepted is race-free only after join.
  EXPECT_TRUE(accepted);
  // No launch under way: an unknown process is refused at once.
  EXPECT_FALSE(set.Contains(::GetCurrentProcessId()));
}

TEST(CPageProcessSetTest, EndedProcessesDoNotPileUp) {
  CPageProcessSet set;
  tavtest::CChildProcess first;
  ASSERT_TRUE(first.StartRole(L"page_set_linger", {}));
  ASSERT_TRUE(set.Add(first.Handle()));
  // Counted with first's entry already in the set, so that entry counts among the handles open at
  // this point.
  const DWORD before = tavtest::CountOpenHandles();
  for (int i = 0; i < 5; ++i) {
    tavtest::CChildProcess child;
    ASSERT_TRUE(child.StartRole(L"page_set_linger", {})) << ::GetLastError();
    ASSERT_TRUE(set.Add(child.Handle()));
    child.Terminate();
    // The child must have ended before the next Add, or HasEnded would keep its entry.
    ASSERT_TRUE(child.Wait(kWaitMs));
  }
  // Each add lets the entries of ended processes go; the last one goes with the next add.
  first.Terminate();
  tavtest::CChildProcess last;
  ASSERT_TRUE(last.StartRole(L"page_set_linger", {}));
  ASSERT_TRUE(set.Add(last.Handle()));
  // Had the five ended children's entries stayed, they would exceed this slack of two.
  EXPECT_LE(tavtest::CountOpenHandles(), before + 2);
}

}  // namespace
