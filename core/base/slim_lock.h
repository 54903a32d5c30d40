#pragma once

// A lock for small tables shared between threads: a Windows slim reader/writer lock taken
// exclusively, usable with std::lock_guard and with SleepConditionVariableSRW. It needs no kernel
// object, so it opens no handle, not even when contended.

#include <windows.h>

namespace tav {

class slim_lock {
 public:
  slim_lock() = default;
  slim_lock(const slim_lock&) = delete;
  slim_lock& operator=(const slim_lock&) = delete;

  void lock() noexcept { ::AcquireSRWLockExclusive(&m_lock); }
  void unlock() noexcept { ::ReleaseSRWLockExclusive(&m_lock); }
  // For SleepConditionVariableSRW while the lock is held.
  SRWLOCK* native() noexcept { return &m_lock; }

 private:
  SRWLOCK m_lock = SRWLOCK_INIT;
};

}  // namespace tav
