#pragma once

// Shared ground of the ATL/WTL stand-in: the namespace, assertions, the exception type and the
// module that every window class and resource lookup of this module (EXE or DLL) refers to.

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>

#include <cstdio>
#include <new>
#include <vector>

#ifndef ATLASSERT
#ifdef NDEBUG
#define ATLASSERT(expr) ((void)0)
#else
#define ATLASSERT(expr) ((expr) ? (void)0 : ::ATL::_AtlAssertFailed(#expr, __FILE__, __LINE__))
#endif
#endif
#ifndef ATLVERIFY
#define ATLVERIFY(expr) ((expr) ? (void)0 : ATLASSERT(!#expr))
#endif
#ifndef ATLTRACE
#define ATLTRACE(...) ((void)0)
#endif
#define ATLTRACE2 ATLTRACE
#ifndef ATL_NO_VTABLE
#define ATL_NO_VTABLE
#endif
#ifndef _ATL_NO_VTABLE
#define _ATL_NO_VTABLE
#endif

// mingw ld names the image base of every module; it is the module's HINSTANCE.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace ATL {

// Reports a failed ATLASSERT to the debugger; the program goes on, as a release build would.
inline void _AtlAssertFailed(const char* expr, const char* file, int line) noexcept {
  char text[512];
  std::snprintf(text, sizeof(text), "ATLASSERT failed: %s (%s:%d)\n", expr, file, line);
  ::OutputDebugStringA(text);
}

// What ATL throws: an HRESULT.
class CAtlException {
 public:
  CAtlException() noexcept : m_hr(E_FAIL) {}
  explicit CAtlException(HRESULT hr) noexcept : m_hr(hr) {}
  operator HRESULT() const noexcept { return m_hr; }

  HRESULT m_hr;
};

// Throws a CAtlException carrying hr.
[[noreturn]] inline void AtlThrow(HRESULT hr) { throw CAtlException(hr); }
// Throws the thread's last Win32 error as an HRESULT (E_FAIL when it is 0).
[[noreturn]] inline void AtlThrowLastWin32() {
  DWORD error = ::GetLastError();
  AtlThrow(error ? HRESULT_FROM_WIN32(error) : E_FAIL);
}

// Records the window classes this module registered, so that module termination can remove them
// (a DLL unloaded with its classes still registered leaves them pointing at freed code).
class _AtlWndClassRegistry {
 public:
  struct Entry {
    ATOM* pAtom;
    HINSTANCE hInstance;
  };

  _AtlWndClassRegistry() noexcept { ::InitializeCriticalSection(&m_lock); }
  ~_AtlWndClassRegistry() { ::DeleteCriticalSection(&m_lock); }
  _AtlWndClassRegistry(const _AtlWndClassRegistry&) = delete;
  _AtlWndClassRegistry& operator=(const _AtlWndClassRegistry&) = delete;

  void Lock() noexcept { ::EnterCriticalSection(&m_lock); }
  void Unlock() noexcept { ::LeaveCriticalSection(&m_lock); }
  // Called with the lock held, after a successful registration.
  void Add(ATOM* pAtom, HINSTANCE hInstance) { m_entries.push_back(Entry{pAtom, hInstance}); }
  // Unregisters every recorded class; the next Create registers again.
  void UnregisterAll() noexcept {
    Lock();
    for (const Entry& entry : m_entries) {
      if (*entry.pAtom != 0) ::UnregisterClassW(MAKEINTATOM(*entry.pAtom), entry.hInstance);
      *entry.pAtom = 0;
    }
    m_entries.clear();
    Unlock();
  }

 private:
  CRITICAL_SECTION m_lock;
  std::vector<Entry> m_entries;
};

// The module this code is linked into: its instance, where resources come from, its classes.
class CAtlBaseModule {
 public:
  CAtlBaseModule() noexcept : m_hInst(reinterpret_cast<HINSTANCE>(&__ImageBase)), m_hInstResource(m_hInst) {}

  HINSTANCE GetModuleInstance() const noexcept { return m_hInst; }
  HINSTANCE GetResourceInstance() const noexcept { return m_hInstResource; }
  // Changes where dialogs, strings and icons are loaded from; returns the previous one.
  HINSTANCE SetResourceInstance(HINSTANCE hInst) noexcept {
    HINSTANCE old = m_hInstResource;
    m_hInstResource = hInst;
    return old;
  }

  HINSTANCE m_hInst;
  HINSTANCE m_hInstResource;
  _AtlWndClassRegistry m_classes;
};

// One per module (each EXE and DLL that includes these headers has its own).
inline CAtlBaseModule _AtlBaseModule;

}  // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
