#pragma once

// Watching processes from a worker thread: the worker waits on the process handles it was given
// and tells its owner when one of the processes ends.

#include <windows.h>

#include <cstddef>
#include <vector>

#include "core/channel/base_win_thread.h"

// Messages of a process monitor, to its own window (commands) or to its notify window (reports).
enum : UINT {
  // Own window: wParam a process handle, lParam its tag; watch it. Notify window: wParam a heap
  // PROCESS_INFORMATION that the monitor frees after OnProcessAdded, lParam the tag.
  WM_PROCMON_ADD = WM_USER + 1000,
  // Notify window: wParam the handle of a watched process that ended, lParam its tag. Own window:
  // wParam a handle to stop watching.
  WM_PROCMON_EXITED = WM_USER + 1001,
  // Own window: wParam a tag, lParam an event handle valid in the tagged process; set that event.
  WM_PROCMON_SIGNAL = WM_USER + 1002,
  // Own window: wParam an event the worker sets once every command posted before it is handled.
  WM_PROCMON_FENCE = WM_USER + 1003,
};
static_assert(WM_PROCMON_ADD == 2024 && WM_PROCMON_EXITED == 2025 && WM_PROCMON_SIGNAL == 2026,
              "the process monitor's message numbers");

// How many processes one monitor watches at a time: one wait holds the stop event, the watched
// handles and the thread's input.
inline constexpr size_t kMaxWatchedProcesses = MAXIMUM_WAIT_OBJECTS - 2;

// A worker thread that watches process handles and reports each process's end to its owner.
// Threading: the watch list and AddProcess, RemoveProcess, DuplicateAndSignal belong to the worker
// thread and are reached by posting commands to the own window; OnProcessAdded, OnProcessExited
// and StopWatching run on the owner's thread. The monitor neither duplicates nor closes a watched
// handle: whoever adds one keeps it open until it is reported ended or StopWatching returned TRUE.
class CProcessMonitor : public CBaseWinThread {
 public:
  CProcessMonitor() = default;
  ~CProcessMonitor() override;

  // Worker thread: WM_PROCMON_ADD, WM_PROCMON_EXITED, WM_PROCMON_SIGNAL and WM_PROCMON_FENCE; always FALSE.
  BOOL OnWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
  // Worker thread: waits on the stop event, every watched handle and the commands until stopped.
  int Run(HANDLE stopEvent) override;
  // Owner's thread: WM_PROCMON_ADD and WM_PROCMON_EXITED reports; always FALSE.
  BOOL OnNotify(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;

  // Owner's thread: a process was started and handed to the monitor; info is freed afterwards.
  virtual void OnProcessAdded(PROCESS_INFORMATION* info, DWORD tag);
  // Owner's thread: a watched process ended; it is no longer watched.
  virtual void OnProcessExited(HANDLE process, DWORD tag);
  // Worker thread: watches process under tag; a null handle, one already watched, or one past
  // kMaxWatchedProcesses is refused.
  virtual void AddProcess(HANDLE process, DWORD tag);
  // Worker thread: stops watching process; nothing when it is not watched.
  virtual void RemoveProcess(HANDLE process);
  // Worker thread: sets the event that eventInProcess names inside the process watched under tag.
  virtual void DuplicateAndSignal(DWORD tag, HANDLE eventInProcess);

  // Owner's thread: returns once the worker no longer watches process, so that the caller may close
  // it; FALSE when that could not be confirmed (the handle must then stay open).
  [[nodiscard]] BOOL StopWatching(HANDLE process);

 private:
  struct WatchEntry {
    HANDLE process;
    DWORD tag;
  };

  // Worker thread only.
  std::vector<WatchEntry> m_entries;
};

// Hands a started process to monitor: its own window starts watching process, its notify window
// receives a heap copy of info (whose thread handle must be closed and zero). Any thread.
void PostProcessToMonitor(HWND monitorWindow, HWND notifyWindow, const PROCESS_INFORMATION& info, DWORD tag);
