#include "shell/pages/crash_restart_backoff.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(CCrashRestartBackoffTest, WaitsOnlyWhenCrashesAtStartRepeat) {
  struct Case {
    const char* name;
    // How long each process ran before it crashed, in ms.
    std::vector<ULONGLONG> runs;
    std::vector<DWORD> delays;
  } const cases[] = {
      {"two quick crashes: at once", {100, 100}, {0, 0}},
      {"the third quick crash waits a second, then the wait doubles",
       {100, 100, 100, 100, 100, 100},
       {0, 0, 1000, 2000, 4000, 8000}},
      {"the wait stops at a minute",
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       {0, 0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}},
      {"a process that ran its ten seconds starts the count afresh",
       {100, 100, 100, 100, kQuickCrashMs, 100, 100, 100},
       {0, 0, 1000, 2000, 0, 0, 1000, 2000}},
      {"crashes far apart never wait", {20000, 30000, 15000, 10000}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCrashRestartBackoff backoff;
    ULONGLONG now = 5000000;
    std::vector<DWORD> delays;
    for (ULONGLONG ran : c.runs) {
      const ULONGLONG started = now;
      now += ran;
      const DWORD delay = backoff.OnCrash(now, started);
      delays.push_back(delay);
      now += delay;
    }
    EXPECT_EQ(delays, c.delays);
  }
}

}  // namespace
