#include "core/hosts/child_process_host_manager.h"

#include <new>

#include "core/hosts/child_process_host.h"

namespace {

// The last id handed out, process-wide; main thread only.
DWORD g_lastHostId = kFirstHostId - 1;

}  // namespace

CChildProcessHostManager& CChildProcessHostManager::Instance() {
  static CChildProcessHostManager instance;
  return instance;
}

CChildProcessHostManager::~CChildProcessHostManager() {
  for (auto& [id, host] : m_hosts) host->DetachManager();
  m_hosts.clear();
}

CChildProcessHost* CChildProcessHostManager::CreateHost(const ChildProcessHostRequest& request) {
  if (request.id != 0) {
    if (CChildProcessHost* existing = FindHost(request.id)) return existing;
  }
  const DWORD id = request.id != 0 ? request.id : ++g_lastHostId;
  auto* host = new (std::nothrow) CChildProcessHost(id, this);
  if (host == nullptr) return nullptr;
  m_hosts[id] = host;
  (void)host->Start(request.biw, CString());
  return host;
}

CChildProcessHost* CChildProcessHostManager::FindHost(DWORD id) const {
  auto found = m_hosts.find(id);
  return found != m_hosts.end() ? found->second : nullptr;
}

BOOL CChildProcessHostManager::IsWindowOfHost(DWORD id, HWND window) const {
  const CChildProcessHost* host = FindHost(id);
  if (host == nullptr || window == nullptr) return FALSE;
  const DWORD hostProcessId = host->GetProcessId();
  if (hostProcessId == static_cast<DWORD>(-1)) return FALSE;
  DWORD windowProcessId = 0;
  if (::GetWindowThreadProcessId(window, &windowProcessId) == 0) return FALSE;
  return windowProcessId == hostProcessId;
}

BOOL CChildProcessHostManager::BindWindow(DWORD id, HWND childWindow) {
  // Any process can send the announcement; only the host's own page process may take its messages.
  if (!IsWindowOfHost(id, childWindow)) return FALSE;
  CChildProcessHost* host = FindHost(id);
  host->SetChildWindow(childWindow);
  host->FlushQueue();
  host->OnWindowBound(id, -1, -1);
  return TRUE;
}

BOOL CChildProcessHostManager::Shutdown(int) {
  DWORD budget = 0;
  auto entry = m_hosts.begin();
  while (entry != m_hosts.end()) {
    HANDLE process = entry->second->GetProcessHandle();
    switch (::WaitForSingleObject(process, kShutdownGraceMs)) {
      case WAIT_TIMEOUT:
        ::TerminateProcess(process, static_cast<UINT>(-1));
        budget += kShutdownGraceMs;
        break;
      case WAIT_ABANDONED:
        ::TerminateProcess(process, static_cast<UINT>(-1));
        break;
      default:
        break;
    }
    entry = m_hosts.erase(entry);
    if (budget >= kShutdownBudgetMs) {
      for (const auto& [id, host] : m_hosts) ::TerminateProcess(host->GetProcessHandle(), static_cast<UINT>(-1));
      m_hosts.clear();
      break;
    }
  }
  m_pageProcesses->Clear();
  m_endWhenReported.clear();
  return TRUE;
}

void CChildProcessHostManager::SetWindows(HWND mainWindow, HWND browserProcessWindow) {
  m_mainWindow = mainWindow;
  m_browserProcessWindow = browserProcessWindow;
}

void CChildProcessHostManager::OnProcessAdded(PROCESS_INFORMATION* info, DWORD id) {
  if (info == nullptr) return;
  if (CChildProcessHost* host = FindHost(id)) {
    host->AdoptProcess(*info);
    return;
  }
  // The host went (or its process ended and it left the map) before the launch was reported:
  // nobody else will close this handle, and a host that was ended wants its process gone too.
  auto ended = m_endWhenReported.find(id);
  if (ended != m_endWhenReported.end()) {
    if (info->hProcess != nullptr) ::TerminateProcess(info->hProcess, ended->second);
    m_endWhenReported.erase(ended);
  }
  if (info->hProcess != nullptr && StopWatching(info->hProcess)) ::CloseHandle(info->hProcess);
}

void CChildProcessHostManager::EndWhenReported(DWORD id, UINT exitCode) {
  try {
    m_endWhenReported[id] = exitCode;
  } catch (...) {
    // Out of memory: the process is ended through its id if it can be.
  }
}

void CChildProcessHostManager::OnProcessExited(HANDLE process, DWORD id) {
  CChildProcessHost* host = FindHost(id);
  // Only the end of the host's own process unregisters it.
  if (host == nullptr || process == nullptr || host->GetProcessHandle() != process) return;
  if (::WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return;
  m_pageProcesses->Remove(host->GetProcessInfo().dwProcessId);
  host->MarkProcessEnded();
  host->OnProcessExited(id);
  m_hosts.erase(id);
}

void CChildProcessHostManager::OnLaunchFailed(DWORD id) {
  // Nothing was made, so nothing is left to end once reported.
  m_endWhenReported.erase(id);
  CChildProcessHost* host = FindHost(id);
  if (host == nullptr || host->GetProcessHandle() != nullptr) return;
  host->MarkLaunchFailed();
  host->OnProcessExited(id);
  m_hosts.erase(id);
}

void CChildProcessHostManager::ForgetHost(const CChildProcessHost* host) {
  for (auto entry = m_hosts.begin(); entry != m_hosts.end();) {
    entry = entry->second == host ? m_hosts.erase(entry) : std::next(entry);
  }
}
