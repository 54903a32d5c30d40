#pragma once

// One page process as the main program sees it: its launch, its identity and the channel
// messages for it, which wait in a queue until the process has announced its channel window.

#include <windows.h>

#include <atlstr.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "core/base/scoped_handles.h"

class CChildProcessHostManager;
class CMainPage;
class CParasHelper;

// The process kind of every page-process host of this system (the page process's "ptype").
inline constexpr int kPageProcessKind = 12;

// The launcher's full path: the running program's folder with "\clipvane.exe" appended.
CString GetLauncherPath();
// The page process's command line for launcherPath, kind, host id, biw window and extra switches.
CString BuildPageProcessCommandLine(const CString& launcherPath, int kind, DWORD id, HWND biw, const CString& extra);
// The folder a page process starts in: its command line's first argument without its file name,
// unquoted, with a trailing backslash.
CString GetLaunchFolder(const CString& commandLine);

// A page process: started by Start on a short launch thread, addressed through its view id (the
// host id), fed through SendOrQueue.
// Threading: main thread only (construction, every operation, destruction); the launch thread
// writes only the shared process-id cell, adds the process to the manager's page-process set and
// hands it over through the monitor's queue, all shared objects it may outlive. The manager
// frees no host: the host's owner deletes it on the main thread, which first takes it out of the
// manager's index and out of the monitor's watch, then closes its process handle.
class CChildProcessHost {
 public:
  // Kind 12, no process (process id -1), no window, no owner.
  CChildProcessHost(DWORD id, CChildProcessHostManager* manager);
  // Leaves the manager and the monitor, closes the process handle and deletes queued messages;
  // the process itself keeps running.
  virtual ~CChildProcessHost();
  CChildProcessHost(const CChildProcessHost&) = delete;
  CChildProcessHost& operator=(const CChildProcessHost&) = delete;

  // Starts the launcher on a launch thread with the page-process command line; FALSE when the
  // thread could not be created (nothing is started and the host keeps queueing).
  virtual BOOL Start(HWND biw, const CString& extra);
  // Sends IPC_Process_CreateView(viewId, parent, left, top, width, height, context).
  virtual void ProcessCreateView(DWORD viewId, HWND parent, int left, int top, int right, int bottom,
                                 const CString& context);
  // Told after a window was bound and the queue flushed; nothing here.
  virtual void OnWindowBound(DWORD id, int param1, int param2);
  // Told when the process has ended, or its launch made none; tells the exit listener, if any.
  virtual void OnProcessExited(DWORD id);
  // Whom OnProcessExited tells, with the ended process's id (0 when the launch made no process);
  // empty: nobody.
  void SetExitListener(std::function<void(DWORD processId)> listener) { m_exitListener = std::move(listener); }
  // Ends the page process with exitCode: at once when it is known, and in any case as soon as its
  // launch is reported, even when this host is gone by then. FALSE when it could not be ended now;
  // TRUE when its launch made no process.
  BOOL EndProcess(UINT exitCode);
  // TRUE when the page process was created and has ended, or when its launch made none.
  bool HasProcessEnded() const;
  // TRUE once the launch was reported to have made no process.
  bool HasLaunchFailed() const { return m_launchFailed; }
  // TRUE once the page told the main program that it closed its browser window: its process is
  // ending and takes no further navigation.
  bool IsClosedByPage() const { return m_closedByPage; }
  // Marks the host closed by its page; the first time, tells the closed listener, if any.
  void MarkClosedByPage();
  // Whom MarkClosedByPage tells; empty: nobody.
  void SetClosedListener(std::function<void()> listener) { m_closedListener = std::move(listener); }

  // Sends message to the bound window at once, or queues it until a window is bound; a message the
  // channel refuses is dropped.
  void SendOrQueue(std::unique_ptr<CParasHelper> message);
  // Sends every queued message, oldest first, when a window is bound.
  void FlushQueue();
  // IPC_View_Navigate(id, url, FALSE); 1.
  BOOL ViewNavigate(const CString& url);
  // IPC_View_Show(id, show); 1.
  BOOL ViewShow(BOOL show);
  // IPC_View_Close(id); 1.
  BOOL ViewClose();
  // IPC_View_ChangeSize(id, left, top, width, height); 1.
  BOOL ViewChangeSize(int left, int top, int right, int bottom);

  // The host id, which is also its view's id.
  DWORD GetId() const { return m_id; }
  int GetProcessKind() const { return m_processKind; }
  // The page process's channel window, or null; it may have died since it was bound.
  HWND GetChildWindow() const { return m_childWindow; }
  // TRUE while the bound window is a live window.
  BOOL IsBound() const { return m_childWindow != nullptr && ::IsWindow(m_childWindow); }
  // The launched process (handle, ids) once the manager was told of it; all zero before. The
  // thread handle is always zero; the process handle belongs to the host.
  PROCESS_INFORMATION GetProcessInfo() const;
  // The process handle, or null before the launch is reported.
  HANDLE GetProcessHandle() const { return m_process.get(); }
  // The page process's id as soon as it was created, (DWORD)-1 until then.
  DWORD GetProcessId() const { return m_processIdCell->load(); }
  // The page object that owns the host, or null.
  CMainPage* GetOwner() const { return m_owner; }
  void SetOwner(CMainPage* owner) { m_owner = owner; }

 private:
  friend class CChildProcessHostManager;

  // Manager: takes the launched process's handle and ids; the process is watched by the monitor.
  void AdoptProcess(const PROCESS_INFORMATION& info);
  // Manager: the monitor reported the process ended and no longer watches its handle.
  void MarkProcessEnded() { m_watched = false; }
  // Manager: the launch made no process.
  void MarkLaunchFailed() { m_launchFailed = true; }
  // Manager: the window the page process announced.
  void SetChildWindow(HWND window) { m_childWindow = window; }
  // Manager: the manager is going away; the host must not call it again.
  void DetachManager() { m_manager = nullptr; }
  // Hands message to the manager's channel for the bound window; the message is consumed.
  void PostToChildWindow(std::unique_ptr<CParasHelper> message);

  const DWORD m_id;
  const int m_processKind = kPageProcessKind;
  HWND m_childWindow = nullptr;
  tav::unique_handle m_process;
  DWORD m_processId = 0;
  DWORD m_threadId = 0;
  // Whether the manager's monitor may still be watching m_process.
  bool m_watched = false;
  bool m_launchFailed = false;
  bool m_closedByPage = false;
  std::deque<std::unique_ptr<CParasHelper>> m_queue;
  // Shared with the launch thread, which may outlive the host.
  std::shared_ptr<std::atomic<DWORD>> m_processIdCell;
  CChildProcessHostManager* m_manager;
  CMainPage* m_owner = nullptr;
  std::function<void(DWORD)> m_exitListener;
  std::function<void()> m_closedListener;
};
