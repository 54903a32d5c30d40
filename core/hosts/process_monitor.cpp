#include "core/hosts/process_monitor.h"

#include <algorithm>
#include <memory>

#include "core/base/scoped_handles.h"

namespace {

// StopWatching's bound on a worker that neither answers nor ends; generous, as only a hung
// worker can reach it.
constexpr DWORD kFenceTimeoutMs = 10000;
constexpr DWORD kFenceStepMs = 50;

}  // namespace

CProcessMonitor::~CProcessMonitor() = default;

BOOL CProcessMonitor::OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PROCMON_ADD:
      AddProcess(reinterpret_cast<HANDLE>(wParam), static_cast<DWORD>(lParam));
      break;
    case WM_PROCMON_EXITED:
      RemoveProcess(reinterpret_cast<HANDLE>(wParam));
      break;
    case WM_PROCMON_SIGNAL:
      DuplicateAndSignal(static_cast<DWORD>(wParam), reinterpret_cast<HANDLE>(lParam));
      break;
    case WM_PROCMON_FENCE:
      ::SetEvent(reinterpret_cast<HANDLE>(wParam));
      break;
    default:
      break;
  }
  return FALSE;
}

int CProcessMonitor::Run(HANDLE stopEvent) {
  std::vector<HANDLE> waits;
  for (;;) {
    // Commands handled during the last pump take part from this wait on.
    waits.assign(1, stopEvent);
    for (const WatchEntry& entry : m_entries) waits.push_back(entry.process);
    const DWORD count = static_cast<DWORD>(waits.size());
    const DWORD wait = ::MsgWaitForMultipleObjects(count, waits.data(), FALSE, INFINITE, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0 + count) {
      PumpMessages(0);
      continue;
    }
    DWORD index = count;
    if (wait > WAIT_OBJECT_0 && wait < WAIT_OBJECT_0 + count) index = wait - WAIT_OBJECT_0;
    if (wait > WAIT_ABANDONED_0 && wait < WAIT_ABANDONED_0 + count) index = wait - WAIT_ABANDONED_0;
    if (index == count) break;  // the stop event, or a wait that failed
    const WatchEntry ended = m_entries[index - 1];
    m_entries.erase(m_entries.begin() + (index - 1));
    HWND notify = GetNotifyHwnd();
    if (notify != nullptr && ::IsWindow(notify)) {
      ::PostMessageW(notify, WM_PROCMON_EXITED, reinterpret_cast<WPARAM>(ended.process), static_cast<LPARAM>(ended.tag));
    }
  }
  CMessageWnd::Destroy();
  return 0;
}

BOOL CProcessMonitor::OnNotify(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PROCMON_ADD: {
      std::unique_ptr<PROCESS_INFORMATION> info(reinterpret_cast<PROCESS_INFORMATION*>(wParam));
      if (info) OnProcessAdded(info.get(), static_cast<DWORD>(lParam));
      break;
    }
    case WM_PROCMON_EXITED:
      OnProcessExited(reinterpret_cast<HANDLE>(wParam), static_cast<DWORD>(lParam));
      break;
    default:
      break;
  }
  return FALSE;
}

void CProcessMonitor::OnProcessAdded(PROCESS_INFORMATION*, DWORD) {}

void CProcessMonitor::OnProcessExited(HANDLE, DWORD) {}

void CProcessMonitor::AddProcess(HANDLE process, DWORD tag) {
  // A null handle would make every later wait fail.
  if (process == nullptr) return;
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
  if (process == nullptr) return TRUE;
  HWND own = GetHwnd();
  if (!IsRunning() || own == nullptr) return TRUE;
  HANDLE fence = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (fence == nullptr) return FALSE;
  // Posted, not sent: a command to watch this handle that is still queued must be handled first.
  if (!::PostMessageW(own, WM_PROCMON_EXITED, reinterpret_cast<WPARAM>(process), 0) ||
      !::PostMessageW(own, WM_PROCMON_FENCE, reinterpret_cast<WPARAM>(fence), 0)) {
    ::CloseHandle(fence);
    // Without its window the worker has left its wait for good.
    return !::IsWindow(own);
  }
  for (DWORD waited = 0; waited < kFenceTimeoutMs; waited += kFenceStepMs) {
    if (::WaitForSingleObject(fence, kFenceStepMs) == WAIT_OBJECT_0 || !IsRunning()) {
      ::CloseHandle(fence);
      return TRUE;
    }
  }
  // The worker may still set the event: it stays open rather than be reused under it.
  return FALSE;
}

void PostProcessToMonitor(HWND monitorWindow, HWND notifyWindow, const PROCESS_INFORMATION& info, DWORD tag) {
  ::PostMessageW(monitorWindow, WM_PROCMON_ADD, reinterpret_cast<WPARAM>(info.hProcess), static_cast<LPARAM>(tag));
  auto copy = std::make_unique<PROCESS_INFORMATION>(info);
  copy->hThread = nullptr;
  if (::PostMessageW(notifyWindow, WM_PROCMON_ADD, reinterpret_cast<WPARAM>(copy.get()), static_cast<LPARAM>(tag))) {
    copy.release();
  }
}
