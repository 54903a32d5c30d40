#include "shell/pages/crash_restart_backoff.h"

#include <algorithm>
#include <climits>

DWORD CCrashRestartBackoff::OnCrash(ULONGLONG now, ULONGLONG startedAt) {
  if (now < startedAt || now - startedAt >= kQuickCrashMs) {
    m_quickCrashes = 0;
    m_delayMs = 0;
  }
  if (m_quickCrashes < INT_MAX) ++m_quickCrashes;
  if (m_quickCrashes < kQuickCrashesBeforeWaiting) return 0;
  m_delayMs = m_delayMs == 0 ? kFirstRestartDelayMs : std::min(m_delayMs * 2, kLongestRestartDelayMs);
  return m_delayMs;
}
