#pragma once

// Watching processes from a worker thread: the worker waits on the process handles it was given
// and tells its owner when one of the processes ends.
//
// Commands to the worker and reports to the owner travel through the monitor's own in-process
// queue; the window messages below only say that the queue holds work for the receiving thread.
// Their parameters are never read, so that a message another process posts (any process can find
// a message-only window) changes nothing but the moment at which queued work is done.

#include <windows.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "core/base/scoped_handles.h"
#include "core/base/slim_lock.h"
#include "core/channel/base_win_thread.h"

// Messages of a process monitor, to its own window (commands) or to its notify window (reports).
enum : UINT {
  // Own window: a process to watch is queued. Notify window: a started process was handed over.
  WM_PROCMON_ADD = WM_USER + 1000,
  // Notify window: a watched process ended. Own window: a process to stop watching is queued.
  WM_PROCMON_EXITED = WM_USER + 1001,
  // Own window: an event to set inside a watched process is queued.
  WM_PROCMON_SIGNAL = WM_USER + 1002,
  // Own window: a fence is queued, set once every command queued before it is handled.
  WM_PROCMON_FENCE = WM_USER + 1003,
  // Notify window: a launch made no process.
  WM_PROCMON_LAUNCH_FAILED = WM_USER + 1004,
};
static_assert(WM_PROCMON_ADD == 2024 && WM_PROCMON_EXITED == 2025 && WM_PROCMON_SIGNAL == 2026,
              "the process monitor's message numbers");

// How many processes one monitor watches at a time: one wait holds the stop event, the watched
// handles and the thread's input.
inline constexpr size_t kMaxWatchedProcesses = MAXIMUM_WAIT_OBJECTS - 2;

// One command for the worker thread.
struct ProcessMonitorCommand {
  // WM_PROCMON_ADD, WM_PROCMON_EXITED, WM_PROCMON_SIGNAL or WM_PROCMON_FENCE: what to do.
  UINT kind = 0;
  // ADD, EXITED: the process handle, kept open by whoever queued it.
  HANDLE process = nullptr;
  // ADD, SIGNAL: the tag.
  DWORD tag = 0;
  // SIGNAL: an event's handle value inside the tagged process.
  HANDLE eventInProcess = nullptr;
  // FENCE: the event to set; shared, so that a waiter that gave up does not close it under the worker.
  std::shared_ptr<tav::unique_handle> fence;
};

// One report for the owner's thread.
struct ProcessMonitorReport {
  // WM_PROCMON_ADD (a started process was handed over), WM_PROCMON_EXITED (a watched one ended)
  // or WM_PROCMON_LAUNCH_FAILED (a launch made no process).
  UINT kind = 0;
  // ADD: the process's ids (handle fields null). EXITED: hProcess, the handle that was watched.
  PROCESS_INFORMATION info = {};
  DWORD tag = 0;
  // ADD: the handed-over process handle, owned here until the owner takes it.
  tav::unique_handle handedOver;
};

// The monitor's two queues. Threads that hand processes over hold a reference, so that a launch
// that outlives the monitor finds a closed queue instead of a freed object.
// Threading: any thread; every member takes the lock. Open and Close belong to the monitor.
class CProcessMonitorQueue {
 public:
  CProcessMonitorQueue() = default;
  CProcessMonitorQueue(const CProcessMonitorQueue&) = delete;
  CProcessMonitorQueue& operator=(const CProcessMonitorQueue&) = delete;

  // Hands a started process over: the owner learns of it (OnProcessAdded, which takes the handle)
  // before the worker watches it, so that its end is never reported first. FALSE when the
  // monitor does not run; the handle is then closed.
  BOOL HandOver(tav::unique_handle process, DWORD processId, DWORD threadId, DWORD tag);
  // Tells the owner that the launch for tag made no process (OnLaunchFailed); FALSE when the
  // monitor does not run.
  BOOL ReportLaunchFailed(DWORD tag);
  // Queues process (kept open by the caller until it is reported or unwatched) to be watched.
  BOOL Watch(HANDLE process, DWORD tag);
  // Queues process to be no longer watched.
  BOOL Unwatch(HANDLE process);
  // Queues the setting of the event eventInProcess names inside the process watched under tag.
  BOOL Signal(DWORD tag, HANDLE eventInProcess);
  // Queues process to be no longer watched, then a fence; the fence's event, or null when the
  // monitor does not run.
  std::shared_ptr<tav::unique_handle> UnwatchAndFence(HANDLE process);

  // Monitor: commands and reports are taken from now on and announced to these windows.
  void Open(HWND workerWindow, HWND notifyWindow);
  // Monitor: refuses everything from now on and drops what is queued (handed-over handles close).
  void Close();
  // Worker thread: the oldest command; FALSE when none is queued.
  BOOL TakeCommand(ProcessMonitorCommand* command);
  // Worker thread: queues the end of a watched process for the owner.
  BOOL ReportExited(HANDLE process, DWORD tag);
  // Owner's thread: the oldest report; FALSE when none is queued.
  BOOL TakeReport(ProcessMonitorReport* report);

 private:
  BOOL QueueCommand(ProcessMonitorCommand command);
  // Queues report for the owner and announces it to the notify window with its kind.
  BOOL QueueReport(ProcessMonitorReport report);

  tav::slim_lock m_lock;
  bool m_open = false;
  HWND m_workerWindow = nullptr;
  HWND m_notifyWindow = nullptr;
  std::deque<ProcessMonitorCommand> m_commands;
  std::deque<ProcessMonitorReport> m_reports;
};

// A worker thread that watches process handles and reports each process's end to its owner.
// Threading: the watch list and AddProcess, RemoveProcess, DuplicateAndSignal belong to the worker
// thread and are reached only through the queue; OnProcessAdded, OnProcessExited and StopWatching
// run on the owner's thread; WatchProcess and the queue on any thread. The monitor neither
// duplicates nor closes a watched handle: whoever adds one keeps it open until it is reported
// ended or StopWatching returned TRUE.
class CProcessMonitor : public CBaseWinThread {
 public:
  CProcessMonitor() = default;
  // Closes the queue; the worker must have been stopped.
  ~CProcessMonitor() override;

  // Starts the worker, then opens the queue; FALSE when either window is missing.
  BOOL Start() override;
  // Stops the worker, then closes the queue: what it still held is dropped unreported.
  BOOL Stop(DWORD timeoutMs, BOOL pump) override;
  // Worker thread: any of the monitor's messages runs the queued commands; always FALSE.
  BOOL OnWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
  // Worker thread: waits on the stop event, every watched handle and the commands until stopped.
  int Run(HANDLE stopEvent) override;
  // Owner's thread: WM_PROCMON_ADD, WM_PROCMON_EXITED or WM_PROCMON_LAUNCH_FAILED delivers the
  // queued reports; always FALSE.
  BOOL OnNotify(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;

  // Owner's thread: a process was handed over; the owner takes info->hProcess (thread handle null).
  // Here nobody keeps it: its watch ends and the handle is closed.
  virtual void OnProcessAdded(PROCESS_INFORMATION* info, DWORD tag);
  // Owner's thread: a watched process ended; it is no longer watched.
  virtual void OnProcessExited(HANDLE process, DWORD tag);
  // Owner's thread: the launch for tag made no process. Nothing here.
  virtual void OnLaunchFailed(DWORD tag);
  // Worker thread: watches process under tag; a handle that is not a waitable process, one
  // already watched, or one past kMaxWatchedProcesses is refused.
  virtual void AddProcess(HANDLE process, DWORD tag);
  // Worker thread: stops watching process; nothing when it is not watched.
  virtual void RemoveProcess(HANDLE process);
  // Worker thread: sets the event that eventInProcess names inside the process watched under tag.
  virtual void DuplicateAndSignal(DWORD tag, HANDLE eventInProcess);

  // Any thread: queues process to be watched under tag; FALSE when the monitor does not run.
  BOOL WatchProcess(HANDLE process, DWORD tag) { return m_queue->Watch(process, tag); }
  // Owner's thread: returns once the worker no longer watches process, so that the caller may close
  // it; FALSE when that could not be confirmed (the handle must then stay open).
  [[nodiscard]] BOOL StopWatching(HANDLE process);
  // The queue, for threads that hand processes over and may outlive the monitor.
  std::shared_ptr<CProcessMonitorQueue> GetQueue() const { return m_queue; }

 private:
  struct WatchEntry {
    HANDLE process;
    DWORD tag;
  };

  // Worker thread: runs every queued command, oldest first.
  void RunQueuedCommands();
  // Worker thread: drops the entries whose handles no longer wait; FALSE when the failed wait
  // names no entry (the stop event itself failed).
  bool DropFailingEntries(HANDLE stopEvent);
  // Owner's thread: delivers every queued report, oldest first.
  void DeliverReports();

  const std::shared_ptr<CProcessMonitorQueue> m_queue = std::make_shared<CProcessMonitorQueue>();
  // Worker thread only.
  std::vector<WatchEntry> m_entries;
};
