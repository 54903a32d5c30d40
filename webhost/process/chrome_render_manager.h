#pragma once

// The browser process's render manager: a process monitor meant to reload the browsers of a
// renderer process that ended. Its watch list holds (process, tag) pairs, one per tag; nothing in
// this system registers a process with it yet. Threading: the process's main thread starts and
// stops it and hears of ended processes; AddProcess and RemoveProcess run on its worker thread.

#include <windows.h>

#include <map>

#include "core/procmon/process_monitor.h"
#include "webhost/process/application_reference.h"

class CRenderProcess;

class CChromeRenderManager : public CApplicationReference<CRenderProcess>, public CProcessMonitor {
 public:
  explicit CChromeRenderManager(CRenderProcess* process) : CApplicationReference(process) {}
  ~CChromeRenderManager() override = default;

  // Main thread: the renderer of tag ended; its browsers reload.
  void OnProcessExited(HANDLE process, DWORD tag) override;
  // Worker thread: watches process under tag. A tag watched already keeps its first process, and
  // the new handle is closed.
  void AddProcess(HANDLE process, DWORD tag) override;
  // Worker thread: stops watching process.
  void RemoveProcess(HANDLE process) override;
  // Worker thread: stops watching the process of tag; nothing when no process has it.
  void RemoveProcess(HANDLE process, DWORD tag);

 private:
  // Worker thread only: the watched process of each tag.
  std::map<DWORD, HANDLE> m_tags;
};
