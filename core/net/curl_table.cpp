/*
 * Keeps one CCurlTable in static storage, built by the first GetCurlTable call and destroyed by an
 * atexit handler. Loads are serialised by the table's critical section and checked twice, so the
 * first caller's outcome, loaded or failed, holds for every later call. BeginUse and EndUse count
 * running requests, and the destructor frees the network DLL only when none is counted.
 */
#include "core/net/curl_table.h"

#include <cstdlib>
#include <new>

#include <atlstr.h>

#include "core/base/proc_address.h"
#include "core/folders/folders.h"
#include "core/trust/base_dll.h"

namespace {

// Storage for the one table: zero-initialised, so the spin-once guard needs no constructor.
alignas(CCurlTable) unsigned char g_tableStorage[sizeof(CCurlTable)];
// 0 means not built, 1 means being built by the thread that won the exchange, and 2 means ready.
std::atomic<int> g_tableGuard{0};

// std::launder is needed because the object lives in a byte array created by placement new.
CCurlTable* TablePointer() { return std::launder(reinterpret_cast<CCurlTable*>(g_tableStorage)); }

void DestroyCurlTable() { TablePointer()->~CCurlTable(); }

// Holds the table's lock for one scope.
class CTableLock {
 public:
  explicit CTableLock(CRITICAL_SECTION* lock) : m_lock(lock) { EnterCriticalSection(m_lock); }
  ~CTableLock() { LeaveCriticalSection(m_lock); }
  CTableLock(const CTableLock&) = delete;
  CTableLock& operator=(const CTableLock&) = delete;

 private:
  CRITICAL_SECTION* m_lock;
};

}  // namespace

CCurlTable::CCurlTable() { InitializeCriticalSection(&m_lock); }

CCurlTable::~CCurlTable() {
  {
    CTableLock lock(&m_lock);
    // The state is reset before the user count is read, so a later BeginUse backs out while an
    // earlier one is counted here.
    if (m_state.load() == kLoaded) {
      m_state.store(kNotTried);
      // A request thread still inside libcurl would crash if its code went away under it; the
      // process is ending, so the DLL simply stays.
      if (m_users.load() == 0) {
        if (auto cleanup = TzoCurlFunction<TzoCurlGlobalCleanup>(m_table)) cleanup();
        m_table = {};
        m_module.reset();
      } else {
        // release gives up the handle without freeing it, so the DLL stays mapped.
        m_module.release();
      }
    } else {
      m_module.reset();
      m_state.store(kNotTried);
    }
  }
  DeleteCriticalSection(&m_lock);
}

bool CCurlTable::BeginUse() {
  // Counted before the state is read, so that the exit handler sees every user that got through.
  m_users.fetch_add(1);
  // If the table is not loaded, the count is undone and nothing is marked.
  if (m_state.load() == kLoaded) return true;
  m_users.fetch_sub(1);
  return false;
}

BOOL CCurlTable::Load(const wchar_t* path) { return LoadOnce(path, true); }

BOOL CCurlTable::LoadUntrustedForTesting(const wchar_t* path) { return LoadOnce(path, false); }

BOOL CCurlTable::LoadOnce(const wchar_t* path, bool trusted) {
  const int state = m_state.load();
  if (state == kLoaded) return TRUE;
  if (state == kFailed) return FALSE;
  CTableLock lock(&m_lock);
  // The state is read again because another thread may have finished a load while this one waited
  // for the lock.
  if (m_state.load() == kLoaded) return TRUE;
  if (m_state.load() == kFailed) return FALSE;
  const BOOL loaded = LoadAndInit(path, trusted);
  // A failure is final: later calls return FALSE without trying again.
  m_state.store(loaded ? kLoaded : kFailed);
  return loaded;
}

BOOL CCurlTable::LoadAndInit(const wchar_t* path, bool trusted) {
  if (!m_module) {
    if (!path || !*path) return FALSE;
    // trusted chooses the trust-checked loader; the plain LoadLibraryW is used only through
    // LoadUntrustedForTesting.
    m_module.reset(trusted ? LoadTrustedLibrary(path) : LoadLibraryW(path));
    if (!m_module) return FALSE;
  }
  auto initLibs = tav::GetProcAddressAs<TzoNetInitLibsFn>(m_module.get(), kTzoInitLibsExport);
  if (initLibs && initLibs(&m_table) >= 0) {
    auto globalInit = TzoCurlFunction<TzoCurlGlobalInit>(m_table);
    if (globalInit && globalInit(CURL_GLOBAL_WIN32) == CURLE_OK) return TRUE;
  }
  // On any failure the table is cleared and the DLL freed, so no entry points into an unloaded
  // module remain.
  m_table = {};
  m_module.reset();
  return FALSE;
}

CCurlTable& GetCurlTable() {
  int expected = 0;
  // Losing threads wait in Sleep(1) until the winner has constructed the table and registered its
  // exit handler.
  if (g_tableGuard.compare_exchange_strong(expected, 1)) {
    new (g_tableStorage) CCurlTable();
    std::atexit(DestroyCurlTable);
    g_tableGuard.store(2);
  } else {
    while (g_tableGuard.load() != 2) Sleep(1);
  }
  return *TablePointer();
}

BOOL LoadNetBaseDll() {
  CCurlTable& table = GetCurlTable();
  if (table.IsLoaded()) return TRUE;
  if (table.HasFailed()) return FALSE;
  const CString path = GetBinDir() + L"\\" + kTzonetbaseDllName;
  return table.Load(path);
}
