#pragma once

// The process-wide registry of page-process hosts: host ids, creation and start, binding of a
// page process's channel window, the end of each page process, and the shutdown of them all.

#include <windows.h>

#include <atlstr.h>

#include <map>
#include <memory>

#include "core/hosts/page_process_set.h"
#include "core/procmon/process_monitor.h"

class CChildProcessHost;
class CIPCChannel;

// What CreateHost is asked for.
struct ChildProcessHostRequest {
  // The host's id; 0 asks for a new one.
  DWORD id = 0;
  // The channel window the page process reports to (its "biw" switch).
  HWND biw = nullptr;
  // Carried for callers; not used.
  CString text1;
  CString text2;
};

// The first id handed out; ids are never reused.
inline constexpr DWORD kFirstHostId = 101;
// How long Shutdown gives each page process to end before it is terminated.
inline constexpr DWORD kShutdownGraceMs = 1000;
// Once the processes that had to be terminated cost this much, the rest are terminated unwaited.
inline constexpr DWORD kShutdownBudgetMs = 3000;

// Hosts by id, the monitor that watches every page process they start, and the set of those
// processes that the channel accepts as peers.
// Threading: CreateHost, FindHost, BindWindow, IsWindowOfHost, Shutdown and the setters run on
// the main thread, which also constructed the instance and started its monitor; OnProcessAdded
// and OnProcessExited run there too, from the monitor's queued reports. The map is therefore not
// locked; IsPageProcess and the page-process set serve any thread. The manager owns no host; a
// host leaves the map before it is freed.
class CChildProcessHostManager : public CProcessMonitor {
 public:
  // The one instance, constructed on first use.
  static CChildProcessHostManager& Instance();
  // Empties the map and detaches the hosts still in it; the hosts themselves are left alone.
  ~CChildProcessHostManager() override;

  // The registered host of a non-zero request.id, else a new, registered and started host; null
  // only when no memory is left.
  CChildProcessHost* CreateHost(const ChildProcessHostRequest& request);
  // The host registered under id, or null.
  CChildProcessHost* FindHost(DWORD id) const;
  // TRUE when a host is registered under id and window belongs to that host's page process.
  BOOL IsWindowOfHost(DWORD id, HWND window) const;
  // Binds window to host id, flushes its queue and tells it; FALSE (nothing done) for an unknown
  // id or a window that is not of the host's page process.
  BOOL BindWindow(DWORD id, HWND childWindow);
  // Ends every registered page process: each has kShutdownGraceMs to end before it is terminated,
  // until terminations cost kShutdownBudgetMs; the rest are terminated at once. Empties the map
  // and the page-process set; always TRUE.
  BOOL Shutdown(int unused);
  // Any thread: TRUE when processId is a page process this program started that has not ended.
  bool IsPageProcess(DWORD processId) const { return m_pageProcesses->Contains(processId); }
  // The page-process set, for a peer filter that may outlive the manager.
  std::shared_ptr<const CPageProcessSet> GetPageProcesses() const { return m_pageProcesses; }

  // The main window and the browser-process window, kept for their owner.
  void SetWindows(HWND mainWindow, HWND browserProcessWindow);
  HWND GetMainWindow() const { return m_mainWindow; }
  HWND GetBrowserProcessWindow() const { return m_browserProcessWindow; }
  // The channel through which hosts send; null until the browser-process window sets it.
  void SetChannel(CIPCChannel* channel) { m_channel = channel; }
  CIPCChannel* GetChannel() const { return m_channel; }

  // Hands the launched process to its host, or closes it when the host is gone (ending it first
  // when the host asked for that).
  void OnProcessAdded(PROCESS_INFORMATION* info, DWORD id) override;
  // When process is the host's own and has ended: takes it out of the page-process set, tells the
  // host and removes it from the map. Any other report changes nothing.
  void OnProcessExited(HANDLE process, DWORD id) override;
  // When host id is registered and holds no process: marks its launch failed, tells the host as of
  // an ended process and removes it from the map. An end asked for before is dropped.
  void OnLaunchFailed(DWORD id) override;

 private:
  friend class CChildProcessHost;

  CChildProcessHostManager() = default;
  // A host being freed leaves the map under every id that names it.
  void ForgetHost(const CChildProcessHost* host);
  // The process launched for host id is ended with exitCode once its launch is reported.
  void EndWhenReported(DWORD id, UINT exitCode);

  std::map<DWORD, CChildProcessHost*> m_hosts;
  // Exit codes for the processes of host ids that were ended before their launch was reported.
  std::map<DWORD, UINT> m_endWhenReported;
  // Shared with the launch threads, which add to it, and with the channel's peer filter.
  const std::shared_ptr<CPageProcessSet> m_pageProcesses = std::make_shared<CPageProcessSet>();
  HWND m_mainWindow = nullptr;
  HWND m_browserProcessWindow = nullptr;
  CIPCChannel* m_channel = nullptr;
};
