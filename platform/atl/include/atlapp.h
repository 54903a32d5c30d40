#pragma once

// WTL's application support: message filters, idle handlers, the message loop and the
// application module that finds each thread's loop.
//
// The program defines the module once (`CAppModule _Module;`), calls _Module.Init(nullptr,
// hInstance) at start and _Module.Term() at the end; a thread that runs a loop registers it with
// AddMessageLoop so that its windows can add their filters (GetMessageLoop()->AddMessageFilter).

#include "atlbase.h"
#include "atlwin.h"

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <vector>

namespace WTL {

// Sees each message before it is translated and dispatched; TRUE swallows it.
class CMessageFilter {
 public:
  virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

// Called when the thread's queue runs empty.
class CIdleHandler {
 public:
  virtual BOOL OnIdle() = 0;
};

// A thread's message loop. Filters are consulted most recently added first; a message no filter
// swallows is translated and dispatched. Threading: the thread that runs it.
class CMessageLoop {
 public:
  std::vector<CMessageFilter*> m_aMsgFilter;
  std::vector<CIdleHandler*> m_aIdleHandler;
  MSG m_msg = {};

  CMessageLoop() = default;
  virtual ~CMessageLoop() = default;
  CMessageLoop(const CMessageLoop&) = delete;
  CMessageLoop& operator=(const CMessageLoop&) = delete;

  BOOL AddMessageFilter(CMessageFilter* pMessageFilter) {
    if (pMessageFilter == nullptr) return FALSE;
    m_aMsgFilter.push_back(pMessageFilter);
    return TRUE;
  }
  // FALSE when the filter was not registered.
  BOOL RemoveMessageFilter(CMessageFilter* pMessageFilter) { return Remove(m_aMsgFilter, pMessageFilter); }
  BOOL AddIdleHandler(CIdleHandler* pIdleHandler) {
    if (pIdleHandler == nullptr) return FALSE;
    m_aIdleHandler.push_back(pIdleHandler);
    return TRUE;
  }
  BOOL RemoveIdleHandler(CIdleHandler* pIdleHandler) { return Remove(m_aIdleHandler, pIdleHandler); }

  // Runs until WM_QUIT and returns its exit code (the wParam of PostQuitMessage).
  int Run() {
    BOOL bDoIdle = TRUE;
    int nIdleCount = 0;
    for (;;) {
      while (bDoIdle && !::PeekMessageW(&m_msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!OnIdle(nIdleCount++)) bDoIdle = FALSE;
      }
      BOOL bRet = ::GetMessageW(&m_msg, nullptr, 0, 0);
      if (bRet == -1) continue;
      if (!bRet) break;
      // Also while the thread holds no window of the base, whose hook screens them as well.
      if (!ATL::CAtlThreadWatch::ScreenTimerMessage(m_msg)) continue;
      if (!PreTranslateMessage(&m_msg)) {
        ::TranslateMessage(&m_msg);
        ::DispatchMessageW(&m_msg);
      }
      if (IsIdleMessage(&m_msg)) {
        bDoIdle = TRUE;
        nIdleCount = 0;
      }
    }
    return static_cast<int>(m_msg.wParam);
  }

  // Messages after which the loop goes idle again (not mouse moves, paints or caret blinks).
  static BOOL IsIdleMessage(MSG* pMsg) {
    switch (pMsg->message) {
      case WM_MOUSEMOVE:
      case WM_NCMOUSEMOVE:
      case WM_PAINT:
      case 0x0118:  // WM_SYSTIMER (caret blink)
        return FALSE;
      default:
        return TRUE;
    }
  }

  // Asks the filters, newest first; a filter may remove itself (or others) while being asked.
  virtual BOOL PreTranslateMessage(MSG* pMsg) {
    for (size_t i = m_aMsgFilter.size(); i > 0; --i) {
      if (i > m_aMsgFilter.size()) continue;
      CMessageFilter* pMessageFilter = m_aMsgFilter[i - 1];
      if (pMessageFilter != nullptr && pMessageFilter->PreTranslateMessage(pMsg)) return TRUE;
    }
    return FALSE;
  }
  // Calls every idle handler; returning FALSE stops idle processing until the next message.
  virtual BOOL OnIdle(int nIdleCount) {
    (void)nIdleCount;
    for (size_t i = 0; i < m_aIdleHandler.size(); ++i) {
      CIdleHandler* pIdleHandler = m_aIdleHandler[i];
      if (pIdleHandler != nullptr) pIdleHandler->OnIdle();
    }
    return FALSE;
  }

 private:
  template <class P>
  static BOOL Remove(std::vector<P*>& list, P* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return FALSE;
    list.erase(it);
    return TRUE;
  }
};

// The application module: ATL's module plus each thread's message loop.
class CAppModule : public ATL::CComModule {
 public:
  CAppModule() { ::InitializeCriticalSection(&m_lock); }
  ~CAppModule() { ::DeleteCriticalSection(&m_lock); }

  // Records the module's instance handle; objMap is accepted and ignored (pass nullptr).
  HRESULT Init(ATL::_ATL_OBJMAP_ENTRY* pObjMap, HINSTANCE hInstance, const GUID* pLibID = nullptr) {
    return ATL::CComModule::Init(pObjMap, hInstance, pLibID);
  }
  // Forgets the message loops and unregisters the module's window classes.
  void Term() {
    ::EnterCriticalSection(&m_lock);
    m_loops.clear();
    ::LeaveCriticalSection(&m_lock);
    ATL::CComModule::Term();
  }

  // Registers the calling thread's loop; FALSE when the thread already has one.
  BOOL AddMessageLoop(CMessageLoop* pMsgLoop) {
    if (pMsgLoop == nullptr) return FALSE;
    ::EnterCriticalSection(&m_lock);
    bool added = m_loops.emplace(::GetCurrentThreadId(), pMsgLoop).second;
    ::LeaveCriticalSection(&m_lock);
    return added ? TRUE : FALSE;
  }
  // Unregisters the calling thread's loop; FALSE when it had none.
  BOOL RemoveMessageLoop() {
    ::EnterCriticalSection(&m_lock);
    bool removed = m_loops.erase(::GetCurrentThreadId()) != 0;
    ::LeaveCriticalSection(&m_lock);
    return removed ? TRUE : FALSE;
  }
  // The loop registered by thread dwThreadID (default: the calling thread), or null.
  CMessageLoop* GetMessageLoop(DWORD dwThreadID = ::GetCurrentThreadId()) const {
    ::EnterCriticalSection(&m_lock);
    auto it = m_loops.find(dwThreadID);
    CMessageLoop* pLoop = it == m_loops.end() ? nullptr : it->second;
    ::LeaveCriticalSection(&m_lock);
    return pLoop;
  }

 private:
  mutable CRITICAL_SECTION m_lock;
  std::map<DWORD, CMessageLoop*> m_loops;
};

// Registers the common control classes in dwFlags (ICC_*).
inline BOOL AtlInitCommonControls(DWORD dwFlags) {
  INITCOMMONCONTROLSEX iccx = {sizeof(INITCOMMONCONTROLSEX), dwFlags};
  return ::InitCommonControlsEx(&iccx);
}

}  // namespace WTL

#ifndef _WTL_NO_AUTOMATIC_NAMESPACE
using namespace WTL;
#endif
