#include "core/machineid/machine_id.h"

#include <atomic>
#include <cwchar>
#include <new>

#include "core/base/scoped_handles.h"
#include "core/machineid/m2.h"
#include "core/machineid/machine_id_sources.h"
#include "core/machineid/mid.h"

namespace {

constexpr int kMaxMidChars = 510;
constexpr int kMaxM2Chars = 49;

// The identifier pair of this process. Once m_complete is set (release), the texts are never
// written again, so readers that see it set (acquire) may copy them without the lock.
struct IdentifierCache {
  IdentifierCache() { InitializeCriticalSection(&m_lock); }

  CRITICAL_SECTION m_lock;  // recursive: GetMidAndM2 holds it across GetMid and GetM2
  wchar_t m_mid[kMaxMidChars + 1] = {};
  CString m_m2;      // GetM2's own cache
  CString m_pairM2;  // the m2 of the published pair
  std::atomic<bool> m_complete{false};
};

IdentifierCache& Cache() {
  // Never destroyed: statistics threads may still ask while the process exits.
  static auto* cache = new IdentifierCache();
  return *cache;
}

class CCacheLock {
 public:
  CCacheLock() { EnterCriticalSection(&Cache().m_lock); }
  ~CCacheLock() { LeaveCriticalSection(&Cache().m_lock); }
  CCacheLock(const CCacheLock&) = delete;
  CCacheLock& operator=(const CCacheLock&) = delete;
};

CString GetM2() {
  IdentifierCache& cache = Cache();
  CCacheLock lock;
  if (cache.m_m2.IsEmpty()) cache.m_m2 = ComputeM2(WindowsMachineIdSources(), ProductMachineIdKeys()).Left(kMaxM2Chars);
  return cache.m_m2;
}

}  // namespace

BOOL GetMid() {
  const CStringA mid = ComputeMid(WindowsMachineIdSources(), ProductMachineIdKeys());
  wchar_t wide[kMaxMidChars + 1] = {};
  MultiByteToWideChar(CP_THREAD_ACP, 0, mid.GetString(), mid.GetLength(), wide, kMaxMidChars);
  IdentifierCache& cache = Cache();
  CCacheLock lock;
  // A published pair stays as it is: other threads read it without the lock.
  if (!cache.m_complete.load(std::memory_order_acquire)) _snwprintf(cache.m_mid, kMaxMidChars, L"%ls", wide);
  return TRUE;
}

bool GetMidAndM2(CString& mid, CString& m2) {
  IdentifierCache& cache = Cache();
  try {
    if (cache.m_complete.load(std::memory_order_acquire)) {
      mid = cache.m_mid;
      m2 = cache.m_pairM2;
      return true;
    }
    CCacheLock lock;
    if (!cache.m_complete.load(std::memory_order_acquire)) {
      GetMid();
      cache.m_pairM2 = GetM2();
    }
    mid = cache.m_mid;
    m2 = cache.m_pairM2;
    const bool complete = !mid.IsEmpty() && !m2.IsEmpty();
    if (complete) cache.m_complete.store(true, std::memory_order_release);
    return complete;
  } catch (const std::bad_alloc&) {
    // Callers run on worker threads that must not be ended by an exception.
    return false;
  }
}
