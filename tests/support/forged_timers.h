#pragma once

// Forged timer messages: WM_TIMER and WM_SYSTIMER whose lParam names a procedure, as another
// process posts them naming ExitProcess. Here the procedure is the test's own and counts its calls.

#include <windows.h>

#include <atomic>
#include <initializer_list>

namespace tavtest {

// WM_SYSTIMER, whose procedure DispatchMessage calls as WM_TIMER's.
constexpr UINT kSysTimerMessage = 0x0118;

// How often CountForgedTimerCall was called.
inline std::atomic<int>& ForgedTimerCalls() {
  static std::atomic<int> calls{0};
  return calls;
}

inline void CALLBACK CountForgedTimerCall(HWND, UINT, UINT_PTR, DWORD) { ++ForgedTimerCalls(); }

// Posts WM_TIMER and WM_SYSTIMER naming CountForgedTimerCall to window (unless null), then to
// thread; false when a post failed.
inline bool PostForgedTimers(HWND window, DWORD thread) {
  const LPARAM procedure = reinterpret_cast<LPARAM>(&CountForgedTimerCall);
  for (UINT message : {static_cast<UINT>(WM_TIMER), kSysTimerMessage}) {
    if (window != nullptr && !::PostMessageW(window, message, 1, procedure)) return false;
    if (!::PostThreadMessageW(thread, message, 1, procedure)) return false;
  }
  return true;
}

}  // namespace tavtest
