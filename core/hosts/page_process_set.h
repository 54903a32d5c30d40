#pragma once

// The page processes this program started and that have not ended: the peers whose messages the
// main program's channel accepts.

#include <windows.h>

#include <map>

#include "core/base/scoped_handles.h"
#include "core/base/slim_lock.h"

// Page processes by process id, each held by a handle of the set's own. While that handle is open
// the id cannot pass to another process, and a process that ended no longer counts even before
// its end is reported, so a reused id never passes.
// Threading: any thread; every member takes the lock. Launch threads add, the main thread
// removes, the channel thread asks.
class CPageProcessSet {
 public:
  // How long Contains waits for launches under way before it refuses an unknown process.
  static constexpr DWORD kLaunchWaitMs = 5000;

  CPageProcessSet() = default;
  CPageProcessSet(const CPageProcessSet&) = delete;
  CPageProcessSet& operator=(const CPageProcessSet&) = delete;

  // A launch begins: until EndLaunch, an unknown process may be the one being started.
  void BeginLaunch();
  // The launch begun last ends; process (a handle the caller keeps, null when the launch failed)
  // joins the set.
  void EndLaunch(HANDLE process);
  // Adds the process of process (a handle the caller keeps); entries of ended processes go.
  // FALSE when no handle of the set's own could be made.
  BOOL Add(HANDLE process);
  // Removes the process of processId; nothing when it is not in the set.
  void Remove(DWORD processId);
  // TRUE when processId is in the set and its process has not ended. While launches are under
  // way an unknown id waits for them (up to kLaunchWaitMs), so that a page process's first
  // message never races its own launch.
  bool Contains(DWORD processId) const;
  // Empties the set.
  void Clear();

 private:
  mutable tav::slim_lock m_lock;
  mutable CONDITION_VARIABLE m_launched = CONDITION_VARIABLE_INIT;
  int m_launching = 0;
  std::map<DWORD, tav::unique_handle> m_processes;
};
