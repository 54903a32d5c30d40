#pragma once

// GDI+ for the whole process: started for its first holder and shut down after its last, so that
// the program's pieces that draw with it never start it twice nor stop it under one another.

#include <windows.h>

#include <mutex>

// A start-up that holders share: start runs for the first holder (again after a failed start or
// after the last holder left), stop after the last. Any thread; the calls are serialised.
class CCountedStartup {
 public:
  using StartFunction = bool (*)(ULONG_PTR* token);
  using StopFunction = void (*)(ULONG_PTR token);
  CCountedStartup(StartFunction start, StopFunction stop) : m_start(start), m_stop(stop) {}
  CCountedStartup(const CCountedStartup&) = delete;
  CCountedStartup& operator=(const CCountedStartup&) = delete;

  // Becomes a holder; false, and no holder, when the start failed.
  [[nodiscard]] bool Acquire();
  // Ends one holding that Acquire granted; a call with no holder left does nothing.
  void Release();

 private:
  const StartFunction m_start;
  const StopFunction m_stop;
  std::mutex m_lock;  // guards m_token and m_holders
  ULONG_PTR m_token = 0;
  int m_holders = 0;
};

// Holds GDI+ for the caller: true when it runs. Pair each true answer with one ReleaseGdiplus.
[[nodiscard]] bool AcquireGdiplus();
void ReleaseGdiplus();
// Holds GDI+ once for the rest of the process (its images may live until the process ends);
// whether it runs.
bool EnsureGdiplusStarted();
