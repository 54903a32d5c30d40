/*
 * Tracks page processes by id, each entry holding a handle duplicated for the set alone, all under
 * one slim lock. BeginLaunch and EndLaunch keep a count of launches under way. EndLaunch adds the
 * launched handle, lowers the count and wakes every Contains call waiting on the condition
 * variable. Add also drops entries whose processes have ended, so the map does not grow with dead
 * processes.
 */
#include "core/hosts/page_process_set.h"

#include <mutex>
#include <utility>

namespace {

// A zero timeout only polls the handle. Any result other than WAIT_TIMEOUT, WAIT_FAILED included,
// counts as ended.
bool HasEnded(HANDLE process) { return ::WaitForSingleObject(process, 0) != WAIT_TIMEOUT; }

}  // namespace

void CPageProcessSet::BeginLaunch() {
  std::lock_guard<tav::slim_lock> lock(m_lock);
  ++m_launching;
}

void CPageProcessSet::EndLaunch(HANDLE process) {
  // The entry goes in before the count drops, so a woken Contains finds it.
  if (process != nullptr) (void)Add(process);
  {
    std::lock_guard<tav::slim_lock> lock(m_lock);
    // Keeps an EndLaunch without a matching BeginLaunch from driving the count negative.
    if (m_launching > 0) --m_launching;
  }
  ::WakeAllConditionVariable(&m_launched);
}

BOOL CPageProcessSet::Add(HANDLE process) {
  tav::unique_handle own;
  // The set's own handle carries only wait and limited query rights and stays valid after the
  // caller closes theirs.
  if (process == nullptr || !::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), own.put(),
                                               SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
    return FALSE;
  }
  const DWORD processId = ::GetProcessId(own.get());
  if (processId == 0) return FALSE;
  std::lock_guard<tav::slim_lock> lock(m_lock);
  for (auto entry = m_processes.begin(); entry != m_processes.end();) {
    entry = HasEnded(entry->second.get()) ? m_processes.erase(entry) : std::next(entry);
  }
  // A repeated id replaces the earlier entry rather than adding a second one.
  m_processes[processId] = std::move(own);
  return TRUE;
}

void CPageProcessSet::Remove(DWORD processId) {
  std::lock_guard<tav::slim_lock> lock(m_lock);
  m_processes.erase(processId);
}

bool CPageProcessSet::Contains(DWORD processId) const {
  if (processId == 0) return false;
  const ULONGLONG deadline = ::GetTickCount64() + kLaunchWaitMs;
  std::lock_guard<tav::slim_lock> lock(m_lock);
  for (;;) {
    auto found = m_processes.find(processId);
    if (found != m_processes.end()) return !HasEnded(found->second.get());
    const ULONGLONG now = ::GetTickCount64();
    // The sleep releases the lock so EndLaunch can add. A timeout or spurious wake loops back to
    // look again.
    if (m_launching == 0 || now >= deadline) return false;
    ::SleepConditionVariableSRW(&m_launched, m_lock.native(), static_cast<DWORD>(deadline - now), 0);
  }
}

void CPageProcessSet::Clear() {
  std::lock_guard<tav::slim_lock> lock(m_lock);
  m_processes.clear();
}
