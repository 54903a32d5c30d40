// The shared start-up: one start for many holders on many threads, one stop after the last, a
// failed start that leaves no holder behind.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/gdiplus/gdiplus_startup.h"

namespace {

constexpr ULONG_PTR kToken = 0x5EED;

// What the fake start and stop saw; the start yields to widen the window two first holders race in.
std::atomic<int> g_starts{0};
std::atomic<int> g_stops{0};
std::atomic<ULONG_PTR> g_stoppedToken{0};
std::atomic<bool> g_startFails{false};

bool FakeStart(ULONG_PTR* token) {
  ++g_starts;
  for (int i = 0; i < 100; ++i) ::SwitchToThread();
  *token = kToken;
  return !g_startFails;
}

void FakeStop(ULONG_PTR token) {
  ++g_stops;
  g_stoppedToken = token;
}

class CCountedStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_starts = 0;
    g_stops = 0;
    g_stoppedToken = 0;
    g_startFails = false;
  }
  CCountedStartup m_startup{FakeStart, FakeStop};
};

TEST_F(CCountedStartupTest, HoldersOnManyThreadsStartOnceAndStopAfterTheLast) {
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      while (!go) ::SwitchToThread();
      if (m_startup.Acquire()) ++granted;
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(granted, kThreads);
  EXPECT_EQ(g_starts, 1);

  threads.clear();
  for (int i = 0; i < kThreads - 1; ++i) threads.emplace_back([&] { m_startup.Release(); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(g_stops, 0) << "stopped while one holder was left";
  m_startup.Release();
  EXPECT_EQ(g_stops, 1);
  EXPECT_EQ(g_stoppedToken, kToken);
  m_startup.Release();  // no holder left
  EXPECT_EQ(g_stops, 1);

  ASSERT_TRUE(m_startup.Acquire());
  EXPECT_EQ(g_starts, 2) << "a holder after the last one left starts again";
  m_startup.Release();
}

TEST_F(CCountedStartupTest, AFailedStartGrantsNothingAndIsTriedAgain) {
  g_startFails = true;
  EXPECT_FALSE(m_startup.Acquire());
  m_startup.Release();  // the failed holder's release must not stop anything
  EXPECT_EQ(g_stops, 0);
  g_startFails = false;
  ASSERT_TRUE(m_startup.Acquire());
  EXPECT_EQ(g_starts, 2);
  m_startup.Release();
  EXPECT_EQ(g_stops, 1);
}

}  // namespace
