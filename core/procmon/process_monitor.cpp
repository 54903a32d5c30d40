#include "core/procmon/process_monitor.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// StopWatching's bound on a worker that neither answers nor ends; generous, as only a hung
// worker can reach it.
constexpr DWORD kFenceTimeoutMs = 10000;
constexpr DWORD kFenceStepMs = 50;

bool IsWaitableProcess(HANDLE process) {
  // A thread, an event or a value that is no handle at all has no process id.
  return process != nullptr && ::GetProcessId(process) != 0 && ::WaitForSingleObject(process, 0) != WAIT_FAILED;
}

}  // namespace

// --- CProcessMonitorQueue ------------------------------------------------------------------------

BOOL CProcessMonitorQueue::HandOver(tav::unique_handle process, DWORD processId, DWORD threadId, DWORD tag) {
  if (!process) return FALSE;
  ProcessMonitorReport report;
  report.kind = WM_PROCMON_ADD;
  report.info.dwProcessId = processId;
  report.info.dwThreadId = threadId;
  report.tag = tag;
  ProcessMonitorCommand command;
  command.kind = WM_PROCMON_ADD;
  command.process = process.get();
  command.tag = tag;
  report.handedOver = std::move(process);
  std::lock_guard<tav::slim_lock> lock(m_lock);
  if (!m_open) return FALSE;
  // Report first: the end of the process can only be reported after the owner has its handle.
  m_reports.push_back(std::move(report));
  m_commands.push_back(std::move(command));
  ::PostMessageW(m_notifyWindow, WM_PROCMON_ADD, 0, 0);
  ::PostMessageW(m_workerWindow, WM_PROCMON_ADD, 0, 0);
  return TRUE;
}

BOOL CProcessMonitorQueue::ReportLaunchFailed(DWORD tag) {
  ProcessMonitorReport report;
  report.kind = WM_PROCMON_LAUNCH_FAILED;
  report.tag = tag;
  return QueueReport(std::move(report));
}

BOOL CProcessMonitorQueue::Watch(HANDLE process, DWORD tag) {
  ProcessMonitorCommand command;
  command.kind = WM_PROCMON_ADD;
  command.process = process;
  command.tag = tag;
  return QueueCommand(std::move(command));
}

BOOL CProcessMonitorQueue::Unwatch(HANDLE process) {
  ProcessMonitorCommand command;
  command.kind = WM_PROCMON_EXITED;
  command.process = process;
  return QueueCommand(std::move(command));
}

BOOL CProcessMonitorQueue::Signal(DWORD tag, HANDLE eventInProcess) {
  ProcessMonitorCommand command;
  command.kind = WM_PROCMON_SIGNAL;
  command.tag = tag;
  command.eventInProcess = eventInProcess;
  return QueueCommand(std::move(command));
}

std::shared_ptr<tav::unique_handle> CProcessMonitorQueue::UnwatchAndFence(HANDLE process) {
  auto fence = std::make_shared<tav::unique_handle>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!*fence) return nullptr;
  ProcessMonitorCommand unwatch;
  unwatch.kind = WM_PROCMON_EXITED;
  unwatch.process = process;
  ProcessMonitorCommand fenceCommand;
  fenceCommand.kind = WM_PROCMON_FENCE;
  fenceCommand.fence = fence;
  std::lock_guard<tav::slim_lock> lock(m_lock);
  if (!m_open) return nullptr;
  m_commands.push_back(std::move(unwatch));
  m_commands.push_back(std::move(fenceCommand));
  ::PostMessageW(m_workerWindow, WM_PROCMON_FENCE, 0, 0);
  return fence;
}

BOOL CProcessMonitorQueue::QueueCommand(ProcessMonitorCommand command) {
  const UINT kind = command.kind;
  std::lock_guard<tav::slim_lock> lock(m_lock);
  if (!m_open) return FALSE;
  m_commands.push_back(std::move(command));
  // A lost announcement (a full message queue) only delays the command to the next one: the
  // worker also runs the queue before every wait.
  ::PostMessageW(m_workerWindow, kind, 0, 0);
  return TRUE;
}

void CProcessMonitorQueue::Open(HWND workerWindow, HWND notifyWindow) {
  std::lock_guard<tav::slim_lock> lock(m_lock);
  m_workerWindow = workerWindow;
  m_notifyWindow = notifyWindow;
  m_open = true;
}

void CProcessMonitorQueue::Close() {
  std::deque<ProcessMonitorCommand> commands;
  std::deque<ProcessMonitorReport> reports;
  {
    std::lock_guard<tav::slim_lock> lock(m_lock);
    m_open = false;
    m_workerWindow = nullptr;
    m_notifyWindow = nullptr;
    commands.swap(m_commands);
    reports.swap(m_reports);
  }
  // Handed-over handles nobody took close here, outside the lock.
}

BOOL CProcessMonitorQueue::TakeCommand(ProcessMonitorCommand* command) {
  std::lock_guard<tav::slim_lock> lock(m_lock);
  if (m_commands.empty()) return FALSE;
  *command = std::move(m_commands.front());
  m_commands.pop_front();
  return TRUE;
}

BOOL CProcessMonitorQueue::ReportExited(HANDLE process, DWORD tag) {
  ProcessMonitorReport report;
  report.kind = WM_PROCMON_EXITED;
  report.info.hProcess = process;
  report.tag = tag;
  return QueueReport(std::move(report));
}

BOOL CProcessMonitorQueue::QueueReport(ProcessMonitorReport report) {
  const UINT kind = report.kind;
  std::lock_guard<tav::slim_lock> lock(m_lock);
  if (!m_open) return FALSE;
  m_reports.push_back(std::move(report));
  ::PostMessageW(m_notifyWindow, kind, 0, 0);
  return TRUE;
}

BOOL CProcessMonitorQueue::TakeReport(ProcessMonitorReport* report) {
  std::lock_guard<tav::slim_lock> lock(m_lock);
  if (m_reports.empty()) return FALSE;
  *report = std::move(m_reports.front());
  m_reports.pop_front();
  return TRUE;
}

// --- CProcessMonitor -----------------------------------------------------------------------------

CProcessMonitor::~CProcessMonitor() { m_queue->Close(); }

BOOL CProcessMonitor::Start() {
  if (!CBaseWinThread::Start()) return FALSE;
  // A worker without its window takes no command: the queue stays closed.
  if (GetHwnd() == nullptr || GetNotifyHwnd() == nullptr) return FALSE;
  m_queue->Open(GetHwnd(), GetNotifyHwnd());
  return TRUE;
}

BOOL CProcessMonitor::Stop(DWORD timeoutMs, BOOL pump) {
  const BOOL endedInTime = CBaseWinThread::Stop(timeoutMs, pump);
  // Closed only once the worker is gone, so that no handle it waits on is closed under it.
  m_queue->Close();
  return endedInTime;
}

BOOL CProcessMonitor::OnWindowMessage(HWND, UINT message, WPARAM, LPARAM) {
  // The parameters are not read: whoever posted the message, only queued commands are run.
  if (message >= WM_PROCMON_ADD && message <= WM_PROCMON_FENCE) RunQueuedCommands();
  return FALSE;
}

void CProcessMonitor::RunQueuedCommands() {
  ProcessMonitorCommand command;
  while (m_queue->TakeCommand(&command)) {
    switch (command.kind) {
      case WM_PROCMON_ADD:
        AddProcess(command.process, command.tag);
        break;
      case WM_PROCMON_EXITED:
        RemoveProcess(command.process);
        break;
      case WM_PROCMON_SIGNAL:
        DuplicateAndSignal(command.tag, command.eventInProcess);
        break;
      case WM_PROCMON_FENCE:
        if (command.fence && *command.fence) ::SetEvent(command.fence->get());
        break;
      default:
        break;
    }
  }
}

int CProcessMonitor::Run(HANDLE stopEvent) {
  std::vector<HANDLE> waits;
  for (;;) {
    RunQueuedCommands();
    // Commands handled since the last wait take part from this wait on.
    waits.assign(1, stopEvent);
    for (const WatchEntry& entry : m_entries) waits.push_back(entry.process);
    const DWORD count = static_cast<DWORD>(waits.size());
    const DWORD wait = ::MsgWaitForMultipleObjects(count, waits.data(), FALSE, INFINITE, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0 + count) {
      PumpMessages(0);
      continue;
    }
    if (wait == WAIT_OBJECT_0) break;
    DWORD index = count;
    if (wait > WAIT_OBJECT_0 && wait < WAIT_OBJECT_0 + count) index = wait - WAIT_OBJECT_0;
    if (wait > WAIT_ABANDONED_0 && wait < WAIT_ABANDONED_0 + count) index = wait - WAIT_ABANDONED_0;
    if (index == count) {
      // A handle went bad under the watch: its entry goes, the others stay watched.
      if (DropFailingEntries(stopEvent)) continue;
      break;
    }
    const WatchEntry ended = m_entries[index - 1];
    m_entries.erase(m_entries.begin() + (index - 1));
    (void)m_queue->ReportExited(ended.process, ended.tag);
  }
  CMessageWnd::Destroy();
  return 0;
}

bool CProcessMonitor::DropFailingEntries(HANDLE stopEvent) {
  if (::WaitForSingleObject(stopEvent, 0) != WAIT_TIMEOUT) return false;
  auto failing = [](const WatchEntry& entry) { return ::WaitForSingleObject(entry.process, 0) == WAIT_FAILED; };
  const auto first = std::remove_if(m_entries.begin(), m_entries.end(), failing);
  if (first == m_entries.end()) return false;
  m_entries.erase(first, m_entries.end());
  return true;
}

BOOL CProcessMonitor::OnNotify(HWND, UINT message, WPARAM, LPARAM) {
  // The parameters are not read: only reports the monitor queued itself are delivered.
  if (message == WM_PROCMON_ADD || message == WM_PROCMON_EXITED || message == WM_PROCMON_LAUNCH_FAILED)
    DeliverReports();
  return FALSE;
}

void CProcessMonitor::DeliverReports() {
  ProcessMonitorReport report;
  // One at a time, so that a handler that pumps messages finds the rest still queued.
  while (m_queue->TakeReport(&report)) {
    if (report.kind == WM_PROCMON_ADD) {
      PROCESS_INFORMATION info = report.info;
      info.hProcess = report.handedOver.release();
      OnProcessAdded(&info, report.tag);
    } else if (report.kind == WM_PROCMON_EXITED) {
      OnProcessExited(report.info.hProcess, report.tag);
    } else if (report.kind == WM_PROCMON_LAUNCH_FAILED) {
      OnLaunchFailed(report.tag);
    }
  }
}

void CProcessMonitor::OnProcessAdded(PROCESS_INFORMATION* info, DWORD) {
  // Nobody here keeps the process: its watch ends and its handle closes.
  if (info != nullptr && info->hProcess != nullptr && StopWatching(info->hProcess)) ::CloseHandle(info->hProcess);
}

void CProcessMonitor::OnProcessExited(HANDLE, DWORD) {}

void CProcessMonitor::OnLaunchFailed(DWORD) {}

void CProcessMonitor::AddProcess(HANDLE process, DWORD tag) {
  // A handle that cannot be waited on would make every later wait fail.
  if (!IsWaitableProcess(process)) return;
  auto same = [process](const WatchEntry& entry) { return entry.process == process; };
  if (std::any_of(m_entries.begin(), m_entries.end(), same)) return;
  // One handle more than a wait can hold would fail every wait and end the watch of all others.
  if (m_entries.size() >= kMaxWatchedProcesses) return;
  m_entries.push_back({process, tag});
}

void CProcessMonitor::RemoveProcess(HANDLE process) {
  auto same = [process](const WatchEntry& entry) { return entry.process == process; };
  auto found = std::find_if(m_entries.begin(), m_entries.end(), same);
  if (found != m_entries.end()) m_entries.erase(found);
}

void CProcessMonitor::DuplicateAndSignal(DWORD tag, HANDLE eventInProcess) {
  auto tagged = [tag](const WatchEntry& entry) { return entry.tag == tag; };
  auto found = std::find_if(m_entries.begin(), m_entries.end(), tagged);
  if (found == m_entries.end()) return;
  tav::unique_handle event;
  if (!::DuplicateHandle(found->process, eventInProcess, ::GetCurrentProcess(), event.put(), 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return;
  }
  ::SetEvent(event.get());
}

BOOL CProcessMonitor::StopWatching(HANDLE process) {
  if (process == nullptr || !IsRunning()) return TRUE;
  // Queued behind every command before it: a watch of this handle still waiting is undone too.
  std::shared_ptr<tav::unique_handle> fence = m_queue->UnwatchAndFence(process);
  if (!fence) return !IsRunning();
  for (DWORD waited = 0; waited < kFenceTimeoutMs; waited += kFenceStepMs) {
    if (::WaitForSingleObject(fence->get(), kFenceStepMs) == WAIT_OBJECT_0 || !IsRunning()) return TRUE;
  }
  return FALSE;
}
