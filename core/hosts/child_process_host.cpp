#include "core/hosts/child_process_host.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <utility>

#include "core/channel/ipc_channel.h"
#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"
#include "core/hosts/child_process_host_manager.h"
#include "core/hosts/page_process_set.h"
#include "core/procmon/process_monitor.h"
#include "core/product_names.h"

namespace {

constexpr wchar_t kPageProcessFormat[] =
    L"\"%s\" -%s:%d -%s:%d -%s:%d %s "
    L"--user-agent=\"Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    L"Chrome/24.0.1312.57\"";

// What a launch thread needs; it owns the record and frees it.
struct LaunchRecord {
  DWORD hostId = 0;
  // Shared with the manager, which the launch may outlive.
  std::shared_ptr<CProcessMonitorQueue> monitor;
  std::shared_ptr<CPageProcessSet> pageProcesses;
  CString commandLine;
  std::shared_ptr<std::atomic<DWORD>> processIdCell;
};

DWORD WINAPI ChildProcessStartThread(LPVOID parameter) {
  std::unique_ptr<LaunchRecord> record(static_cast<LaunchRecord*>(parameter));
  // Until the launch has ended, the channel holds a message from an unknown process back instead
  // of refusing what may be this page process's first one.
  if (record->pageProcesses) record->pageProcesses->BeginLaunch();
  PROCESS_INFORMATION info = {};
  tav::unique_handle process;
  try {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
    CString folder = GetLaunchFolder(record->commandLine);
    // CreateProcessW may write into the command line.
    CString commandLine = record->commandLine;
    // The page process is a peer of a different trust: it inherits none of this process's handles.
    const BOOL created = ::CreateProcessW(nullptr, commandLine.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr,
                                          folder.IsEmpty() ? nullptr : folder.GetString(), &startup, &info);
    commandLine.ReleaseBuffer();
    if (created) {
      process.reset(info.hProcess);
      tav::unique_handle thread(info.hThread);
      record->processIdCell->store(info.dwProcessId);
    }
  } catch (...) {
    // No exception leaves a thread; a launch cut short is a launch that did not happen.
  }
  if (record->pageProcesses) record->pageProcesses->EndLaunch(process.get());
  if (!record->monitor) return 0;
  try {
    if (process) {
      (void)record->monitor->HandOver(std::move(process), info.dwProcessId, info.dwThreadId, record->hostId);
    } else {
      // The launcher may be away or held for a moment (a scanner, an update): the owner decides
      // whether and when to try again.
      (void)record->monitor->ReportLaunchFailed(record->hostId);
    }
  } catch (...) {
    // Out of memory: a process runs unwatched and ends when it finds the channel window gone; a
    // failed launch goes unreported.
  }
  return 0;
}

}  // namespace

CString GetLauncherPath() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH - 1);
  ::PathRemoveFileSpecW(path);
  ::PathAppendW(path, kLauncherFileName);
  return path;
}

CString BuildPageProcessCommandLine(const CString& launcherPath, int kind, DWORD id, HWND biw, const CString& extra) {
  CString commandLine;
  commandLine.Format(kPageProcessFormat, launcherPath.GetString(), L"ptype", kind, L"cp", static_cast<int>(id),
                     L"biw", static_cast<int>(static_cast<LONG>((DWORD)(ULONG_PTR)biw)), extra.GetString());
  return commandLine;
}

CString GetLaunchFolder(const CString& commandLine) {
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(commandLine.GetString(), &count);
  if (arguments == nullptr) return CString();
  wchar_t folder[MAX_PATH + 1] = {};
  if (count > 0) ::lstrcpynW(folder, arguments[0], MAX_PATH + 1);
  ::LocalFree(arguments);
  ::PathRemoveFileSpecW(folder);
  ::StrTrimW(folder, L"\"");
  // A bare file name has no folder: the process then starts in this one's.
  if (folder[0] == 0) return CString();
  ::PathAddBackslashW(folder);
  return folder;
}

CChildProcessHost::CChildProcessHost(DWORD id, CChildProcessHostManager* manager)
    : m_id(id), m_processIdCell(std::make_shared<std::atomic<DWORD>>(static_cast<DWORD>(-1))), m_manager(manager) {}

CChildProcessHost::~CChildProcessHost() {
  bool unwatched = !m_watched;
  if (m_manager != nullptr) {
    m_manager->ForgetHost(this);
    if (!unwatched) unwatched = m_manager->StopWatching(m_process.get()) != FALSE;
  } else {
    // Without a manager there is no monitor left to watch the handle.
    unwatched = true;
  }
  // A handle the monitor may still wait on stays open: closing it could end the whole watch.
  if (!unwatched) m_process.release();
}

BOOL CChildProcessHost::Start(HWND biw, const CString& extra) {
  auto record = std::make_unique<LaunchRecord>();
  record->hostId = m_id;
  if (m_manager != nullptr) {
    record->monitor = m_manager->GetQueue();
    record->pageProcesses = m_manager->m_pageProcesses;
  }
  record->commandLine = BuildPageProcessCommandLine(GetLauncherPath(), m_processKind, m_id, biw, extra);
  record->processIdCell = m_processIdCell;
  const tav::unique_handle thread(::CreateThread(nullptr, 0, &ChildProcessStartThread, record.get(), 0, nullptr));
  // Without a thread the record stays ours and is freed here.
  if (!thread) return FALSE;
  record.release();
  return TRUE;
}

void CChildProcessHost::ProcessCreateView(DWORD viewId, HWND parent, int left, int top, int right, int bottom,
                                          const CString& context) {
  SendOrQueue(IPC_Process_CreateView(viewId, parent, left, top, right - left, bottom - top, context).Pack());
}

void CChildProcessHost::OnWindowBound(DWORD, int, int) {}

void CChildProcessHost::OnProcessExited(DWORD) {
  // The listener may drop itself: it is called from a copy.
  if (const auto listener = m_exitListener) listener(m_processId);
}

void CChildProcessHost::MarkClosedByPage() {
  if (m_closedByPage) return;
  m_closedByPage = true;
  // The listener may drop itself: it is called from a copy.
  if (const auto listener = m_closedListener) listener();
}

BOOL CChildProcessHost::EndProcess(UINT exitCode) {
  if (m_process) return ::TerminateProcess(m_process.get(), exitCode);
  // A launch that made no process leaves nothing to end.
  if (m_launchFailed) return TRUE;
  // The launch has not been reported: whatever it made is ended when it is, host or no host.
  if (m_manager != nullptr) m_manager->EndWhenReported(m_id, exitCode);
  const DWORD processId = GetProcessId();
  if (processId == static_cast<DWORD>(-1)) return FALSE;
  // The launch thread still holds the process, so its id has not passed to another.
  tav::unique_handle opened(::OpenProcess(PROCESS_TERMINATE, FALSE, processId));
  return opened && ::TerminateProcess(opened.get(), exitCode);
}

bool CChildProcessHost::HasProcessEnded() const {
  if (m_process) return ::WaitForSingleObject(m_process.get(), 0) == WAIT_OBJECT_0;
  if (m_launchFailed) return true;
  const DWORD processId = GetProcessId();
  if (processId == static_cast<DWORD>(-1)) return false;
  // Until its launch is reported the launch thread or the monitor's queue holds the process, so
  // the id still names it, ended or not.
  tav::unique_handle opened(::OpenProcess(SYNCHRONIZE, FALSE, processId));
  return opened && ::WaitForSingleObject(opened.get(), 0) == WAIT_OBJECT_0;
}

void CChildProcessHost::SendOrQueue(std::unique_ptr<CParasHelper> message) {
  if (!message) return;
  if (IsBound()) {
    PostToChildWindow(std::move(message));
  } else {
    m_queue.push_back(std::move(message));
  }
}

void CChildProcessHost::FlushQueue() {
  while (IsBound() && !m_queue.empty()) {
    std::unique_ptr<CParasHelper> message = std::move(m_queue.front());
    m_queue.pop_front();
    PostToChildWindow(std::move(message));
  }
}

BOOL CChildProcessHost::ViewNavigate(const CString& url) {
  SendOrQueue(IPC_View_Navigate(m_id, url, FALSE).Pack());
  return 1;
}

BOOL CChildProcessHost::ViewShow(BOOL show) {
  SendOrQueue(IPC_View_Show(m_id, show).Pack());
  return 1;
}

BOOL CChildProcessHost::ViewClose() {
  SendOrQueue(IPC_View_Close(m_id).Pack());
  return 1;
}

BOOL CChildProcessHost::ViewChangeSize(int left, int top, int right, int bottom) {
  SendOrQueue(IPC_View_ChangeSize(m_id, left, top, right - left, bottom - top).Pack());
  return 1;
}

PROCESS_INFORMATION CChildProcessHost::GetProcessInfo() const {
  PROCESS_INFORMATION info = {};
  info.hProcess = m_process.get();
  info.dwProcessId = m_processId;
  info.dwThreadId = m_threadId;
  return info;
}

void CChildProcessHost::AdoptProcess(const PROCESS_INFORMATION& info) {
  if (m_process && m_watched && m_manager != nullptr && !m_manager->StopWatching(m_process.get())) {
    m_process.release();
  }
  m_process.reset(info.hProcess);
  m_processId = info.dwProcessId;
  m_threadId = info.dwThreadId;
  m_watched = info.hProcess != nullptr;
}

void CChildProcessHost::PostToChildWindow(std::unique_ptr<CParasHelper> message) {
  CIPCChannel* channel = m_manager != nullptr ? m_manager->GetChannel() : nullptr;
  // The channel copies the text before it returns; a message it cannot take is lost.
  if (channel != nullptr) (void)channel->PostRequest(m_childWindow, message.get());
}
