#pragma once

// How long a page waits before it starts a new page process after its last one crashed: at once,
// unless the crashes repeat quickly, when the wait doubles up to a limit.

#include <windows.h>

// A page process that crashes within this time of its start counts as crashing at start.
inline constexpr ULONGLONG kQuickCrashMs = 10000;
// Crashes at start in a row after which the next start waits.
inline constexpr int kQuickCrashesBeforeWaiting = 3;
// The first wait, doubled with each further crash at start.
inline constexpr DWORD kFirstRestartDelayMs = 1000;
// The longest wait.
inline constexpr DWORD kLongestRestartDelayMs = 60000;

// The restart delays of one page. Main thread only.
class CCrashRestartBackoff {
 public:
  // A crash at now of a process started at startedAt (tick counts in ms): the wait before the next
  // start, 0 for at once. A process that ran kQuickCrashMs or longer starts the count afresh.
  DWORD OnCrash(ULONGLONG now, ULONGLONG startedAt);
  // The crashes at start in a row, this one included.
  int QuickCrashes() const { return m_quickCrashes; }

 private:
  int m_quickCrashes = 0;
  DWORD m_delayMs = 0;
};
