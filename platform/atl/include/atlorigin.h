#pragma once

// Where a window's lifetime messages and timers must come from. Shared by ATL's window and dialog
// procedures and by any other window procedure that acts on these messages.
//
// Any process may send or post any message to any window, so the message itself proves nothing.
// WM_DESTROY and WM_NCDESTROY count only while the window's own thread is destroying it or a
// window it is a child of. InSendMessageEx cannot tell: a real destruction may nest inside a
// message sent from another thread (a close request handled by DefWindowProc), and a flag set
// around the program's own DestroyWindow calls misses those the system makes (EndDialog, a
// parent taking its children, an owner its owned windows). What every one of them passes through
// is DestroyWindow on the window's thread, which calls the thread's WH_CBT hooks with
// HCBT_DESTROYWND before anything is sent (on Windows and on Wine alike): CAtlThreadWatch keeps
// such a hook on each thread that holds windows of this module and records the windows whose
// destruction has begun. Each module has its own hooks, removed when its last window on the thread
// is gone, so no hook outlives the code it calls.
//
// One destruction passes no hook of the window's thread: that of an ancestor of another thread or
// process (a parent window another program set, the page process's windows under the main
// program's), which sends WM_DESTROY from the ancestor's thread and, on Wine, WM_NCDESTROY after
// the window is already gone on the server. Such messages are held back, and the thread looks
// whether the window is gone once they are handled (CAtlThreadWatch::WatchForGone): only the end
// of the window proves its destruction, and only then does its object hear of it.
//
// WM_TIMER counts only when the window set that timer and it is due (CAtlTimerSchedule). A posted
// WM_TIMER cannot be told from one the system made, but it cannot make a timer run earlier or
// more often than its period, nor run one that is not set. A WM_TIMER (or WM_SYSTIMER) whose
// lParam names a timer procedure is called by DispatchMessage at that address, and not every
// system checks that a timer was set with it (nor does the address in the message always equal
// the one given to SetTimer): the same watch, in every message loop of the thread
// (WH_GETMESSAGE), gives such a message the procedure recorded for its window and timer id
// (CAtlThreadWatch::AllowTimerProc), and empties it when none is. A thread without that hook (a
// worker's, the channel's) gets the same screen from its own loop (ScreenTimerMessage), which every
// loop of this module runs, so that no loop depends on which windows its thread holds just then.
// The record is per module: a loop screens with the record of the module that sets its thread's
// timers.

#include <windows.h>

#include <cstddef>
#include <vector>

namespace ATL {

// True for the messages that only a window's own destruction sends.
inline bool AtlIsDestroyMessage(UINT uMsg) noexcept { return uMsg == WM_DESTROY || uMsg == WM_NCDESTROY; }

// What a thread's hooks see of its windows: the destructions it has begun and the timer
// procedures it has set. Threading: everything acts on the calling thread's record; call it on
// the thread of the window concerned.
class CAtlThreadWatch {
 public:
  // What a holder asks the thread's hooks for.
  enum Watch : unsigned {
    kDestruction = 1,  // IsGenuine knows the destructions
    // Also only timer procedures given to AllowTimerProc are called. For the module whose windows
    // set the thread's timers: the procedures given here are this module's record alone.
    kDestructionAndTimerProcs = 3,
  };

  // Keeps the hooks asked for on this thread while anything holds them; false when they could
  // not be set.
  static bool Hold(Watch watch = kDestruction) noexcept {
    State& state = ThreadState();
    if (state.hook == nullptr) {
      state.hook = ::SetWindowsHookExW(WH_CBT, &CbtProc, nullptr, ::GetCurrentThreadId());
      if (state.hook == nullptr) return false;
      state.count = 0;
    }
    if (watch == kDestructionAndTimerProcs && state.timerHook == nullptr) {
      state.timerHook = ::SetWindowsHookExW(WH_GETMESSAGE, &GetMessageProc, nullptr, ::GetCurrentThreadId());
      if (state.timerHook == nullptr) {
        if (state.holders == 0) Unhook(state.hook);
        return false;
      }
    }
    ++state.holders;
    if (watch == kDestructionAndTimerProcs) ++state.timerHolders;
    return true;
  }
  // Gives up one Hold of the same watch; the last one of each removes its hook.
  static void Release(Watch watch = kDestruction) noexcept {
    State& state = ThreadState();
    if (watch == kDestructionAndTimerProcs && state.timerHolders != 0 && --state.timerHolders == 0) {
      Unhook(state.timerHook);
    }
    if (state.holders == 0 || --state.holders != 0) return;
    Unhook(state.hook);
    state.count = 0;
  }
  // Records proc as the procedure of timer id of hWnd (null: a timer of this thread); false when
  // there is no room, and then that timer's messages call nothing.
  static bool AllowTimerProc(HWND hWnd, UINT_PTR id, TIMERPROC proc) noexcept {
    State& state = ThreadState();
    ForgetTimerProc(hWnd, id);
    if (proc == nullptr) return true;
    if (state.procCount == kMaxTimerProcs) return false;
    state.procs[state.procCount++] = {hWnd, id, proc};
    return true;
  }
  // Screens a message that a loop of this thread took, hook or not: a WM_TIMER or WM_SYSTIMER
  // that names a procedure gets the one on record for its window and timer id; false when none
  // is, and then the message must not be dispatched. Every loop of this module calls it.
  static bool ScreenTimerMessage(MSG& msg) noexcept {
    constexpr UINT kSysTimer = 0x0118;  // WM_SYSTIMER, which DispatchMessage treats alike
    if ((msg.message != WM_TIMER && msg.message != kSysTimer) || msg.lParam == 0) return true;
    const State& state = ThreadState();
    for (size_t i = 0; i < state.procCount && msg.message == WM_TIMER; ++i) {
      if (state.procs[i].hWnd == msg.hwnd && state.procs[i].id == msg.wParam) {
        msg.lParam = reinterpret_cast<LPARAM>(state.procs[i].proc);
        return true;
      }
    }
    return false;
  }
  // Forgets the procedures of every timer of hWnd.
  static void ForgetTimerProcs(HWND hWnd) noexcept {
    State& state = ThreadState();
    for (size_t i = state.procCount; i-- > 0;) {
      if (state.procs[i].hWnd == hWnd) state.procs[i] = state.procs[--state.procCount];
    }
  }
  // Forgets the procedure of timer id of hWnd.
  static void ForgetTimerProc(HWND hWnd, UINT_PTR id) noexcept {
    State& state = ThreadState();
    for (size_t i = 0; i < state.procCount; ++i) {
      if (state.procs[i].hWnd == hWnd && state.procs[i].id == id) {
        state.procs[i] = state.procs[--state.procCount];
        return;
      }
    }
  }
  // What WatchForGone calls once the window is gone: the context it was given, and the window.
  typedef void (*GoneProc)(void* context, HWND hWnd);
  // For a WM_DESTROY or WM_NCDESTROY of hWnd that IsGenuine refused: when hWnd has an ancestor of
  // another thread or process, looks from this thread's message loop whether hWnd is gone once the
  // message is handled, and then calls gone(context, hWnd) once. One record per context; false
  // when nothing was recorded (no such ancestor: the message was forged; or no room).
  static bool WatchForGone(HWND hWnd, void* context, GoneProc gone) noexcept {
    if (!HasForeignAncestor(hWnd)) return false;
    State& state = ThreadState();
    size_t i = 0;
    while (i < state.goneCount && state.gone[i].context != context) ++i;
    if (i == kMaxGone) return false;
    state.gone[i] = {hWnd, context, gone};
    if (i == state.goneCount) ++state.goneCount;
    CheckGoneSoon();
    return true;
  }
  // Forgets what WatchForGone recorded for context.
  static void ForgetGone(void* context) noexcept {
    State& state = ThreadState();
    for (size_t i = 0; i < state.goneCount; ++i) {
      if (state.gone[i].context == context) {
        state.gone[i] = state.gone[--state.goneCount];
        return;
      }
    }
  }
  // Looks soon whether the windows WatchForGone recorded are gone: for a WM_DESTROY or WM_NCDESTROY
  // of a window whose object can no longer be found (its destruction has gone that far).
  static void CheckGoneSoon() noexcept {
    State& state = ThreadState();
    if (state.goneCount == 0 || state.goneTimer != 0) return;
    // A timer of the thread: any message loop of the thread calls it, modal ones too.
    state.goneTimer = ::SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &GoneTimerProc);
    if (state.goneTimer != 0 && !AllowTimerProc(nullptr, state.goneTimer, &GoneTimerProc)) StopGoneTimer();
  }
  // True when this thread watches destructions (something holds the hook).
  static bool IsWatching() noexcept { return ThreadState().hook != nullptr; }
  // True while this thread is destroying hWnd or a window hWnd is a child of.
  static bool IsBeingDestroyed(HWND hWnd) noexcept {
    const State& state = ThreadState();
    for (HWND window = hWnd; window != nullptr; window = ParentOf(window)) {
      for (size_t i = 0; i < state.count; ++i) {
        if (state.windows[i] == window) return true;
      }
    }
    return false;
  }
  // Whether a WM_DESTROY or WM_NCDESTROY that hWnd receives now comes from its destruction. A
  // thread that could not set its hook takes them as they come.
  static bool IsGenuine(HWND hWnd) noexcept { return !IsWatching() || IsBeingDestroyed(hWnd); }

 private:
  // More destructions than this under way at once on one thread do not happen; the oldest record
  // makes way.
  static constexpr size_t kMaxWindows = 32;
  // Timers with a procedure of their own are rare; these are plenty.
  static constexpr size_t kMaxTimerProcs = 16;
  // Windows of one thread whose ancestor of another thread sent them a destruction message.
  static constexpr size_t kMaxGone = 64;

  struct TimerProc {
    HWND hWnd;
    UINT_PTR id;
    TIMERPROC proc;
  };

  struct Gone {
    HWND hWnd;
    void* context;
    GoneProc proc;
  };

  struct State {
    HHOOK hook;
    HHOOK timerHook;
    unsigned holders;
    unsigned timerHolders;
    size_t count;
    HWND windows[kMaxWindows];
    size_t procCount;
    TimerProc procs[kMaxTimerProcs];
    size_t goneCount;
    Gone gone[kMaxGone];
    UINT_PTR goneTimer;
  };

  static State& ThreadState() noexcept {
    static thread_local State state = {};
    return state;
  }
  static HWND ParentOf(HWND hWnd) noexcept {
    return (::GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD) ? ::GetParent(hWnd) : nullptr;
  }
  // True when a window above hWnd, up to the desktop or the message-only windows' root, belongs
  // to another thread or is gone.
  static bool HasForeignAncestor(HWND hWnd) noexcept {
    const DWORD thread = ::GetCurrentThreadId();
    for (HWND ancestor = ::GetAncestor(hWnd, GA_PARENT); ancestor != nullptr;) {
      if (!::IsWindow(ancestor)) return true;
      const HWND above = ::GetAncestor(ancestor, GA_PARENT);
      // The roots belong to no thread of a program.
      if (above == nullptr) return false;
      if (::GetWindowThreadProcessId(ancestor, nullptr) != thread) return true;
      ancestor = above;
    }
    return false;
  }
  static void StopGoneTimer() noexcept {
    State& state = ThreadState();
    ::KillTimer(nullptr, state.goneTimer);
    ForgetTimerProc(nullptr, state.goneTimer);
    state.goneTimer = 0;
  }
  static void CALLBACK GoneTimerProc(HWND, UINT, UINT_PTR, DWORD) noexcept {
    State& state = ThreadState();
    if (state.goneTimer != 0) StopGoneTimer();
    // One at a time: a call may end other objects, which then forget their records.
    for (size_t i = 0; i < state.goneCount;) {
      if (::IsWindow(state.gone[i].hWnd)) {
        ++i;
        continue;
      }
      const Gone gone = state.gone[i];
      state.gone[i] = state.gone[--state.goneCount];
      gone.proc(gone.context, gone.hWnd);
      i = 0;
    }
  }
  static void Record(HWND hWnd) noexcept {
    State& state = ThreadState();
    // Destructions that have finished leave no window behind.
    size_t kept = 0;
    for (size_t i = 0; i < state.count; ++i) {
      if (state.windows[i] != hWnd && ::IsWindow(state.windows[i])) state.windows[kept++] = state.windows[i];
    }
    if (kept == kMaxWindows) {
      for (size_t i = 1; i < kept; ++i) state.windows[i - 1] = state.windows[i];
      --kept;
    }
    state.windows[kept++] = hWnd;
    state.count = kept;
  }
  static void Unhook(HHOOK& hook) noexcept {
    ::UnhookWindowsHookEx(hook);
    hook = nullptr;
  }
  static LRESULT CALLBACK GetMessageProc(int code, WPARAM wParam, LPARAM lParam) noexcept {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    // Also covers the loops the system runs (menus, modal dialogs, message boxes).
    if (code == HC_ACTION && msg != nullptr && !ScreenTimerMessage(*msg)) msg->message = WM_NULL;
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) noexcept {
    const LRESULT result = ::CallNextHookEx(nullptr, code, wParam, lParam);
    // A later hook may have refused the destruction; then nothing begins.
    if (code == HCBT_DESTROYWND && result == 0) Record(reinterpret_cast<HWND>(wParam));
    return result;
  }
};

// The timers a window has set and when each is next due. Threading: the window's thread.
class CAtlTimerSchedule {
 public:
  // Records timer id, due elapse milliseconds after now (as SetTimer clamps it), the system having
  // started to count at most spread milliseconds after now; an existing id starts again. False
  // when it could not be recorded.
  bool Set(UINT_PTR id, UINT elapse, ULONGLONG now, ULONGLONG spread = 0) noexcept {
    if (elapse < USER_TIMER_MINIMUM) elapse = USER_TIMER_MINIMUM;
    if (elapse > USER_TIMER_MAXIMUM) elapse = USER_TIMER_MAXIMUM;
    for (Entry& entry : m_entries) {
      if (entry.id == id) {
        entry = {id, elapse, now + elapse, spread};
        return true;
      }
    }
    try {
      m_entries.push_back({id, elapse, now + elapse, spread});
    } catch (...) {
      return false;
    }
    return true;
  }
  void Kill(UINT_PTR id) noexcept {
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].id == id) {
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }
  void Clear() noexcept { m_entries.clear(); }
  // True when timer id is set and due at now, the system having taken the tick off the queue age
  // milliseconds before; it is then due at the first of its periods, counted from when it was
  // set, that ends after the system took it.
  bool Fire(UINT_PTR id, ULONGLONG now, ULONGLONG age = 0) noexcept {
    for (Entry& entry : m_entries) {
      if (entry.id != id) continue;
      // The system's clock and this one tick apart by a little; never by half a period.
      const ULONGLONG slack = entry.elapse / 2 < kSlackMs ? entry.elapse / 2 : kSlackMs;
      if (now + slack < entry.due) return false;
      // As the system keeps its timers: a late tick does not move the next one, and periods that
      // passed before the system took it are skipped, not owed. Its periods may end up to spread
      // (and the part of a millisecond the clocks leave out) after these; neither that nor age
      // counts for more than the slack.
      const ULONGLONG lag = (age < slack ? age : slack) + (entry.spread < slack ? entry.spread : slack) + 1;
      const ULONGLONG taken = now > lag ? now - lag : 0;
      entry.due += entry.elapse;
      if (entry.due <= taken) entry.due += (taken - entry.due) / entry.elapse * entry.elapse + entry.elapse;
      return true;
    }
    return false;
  }

 private:
  static constexpr ULONGLONG kSlackMs = 50;

  struct Entry {
    UINT_PTR id;
    UINT elapse;
    ULONGLONG due;
    ULONGLONG spread;
  };
  std::vector<Entry> m_entries;
};

}  // namespace ATL
