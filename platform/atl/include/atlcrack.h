/*
 * Macros that let a window class route messages to handlers taking typed arguments instead of raw
 * WPARAM and LPARAM. BEGIN_MSG_MAP_EX adds a handled flag and the dispatch functions, and leaves a
 * switch on the map id open at case 0, so every cracker macro after it becomes one test in that
 * case. Each cracker checks uMsg, sets the flag to TRUE, calls the handler with the parameters
 * cast and split as its comment shows, and stores the result in lResult (0 for void handlers). It
 * returns TRUE only if the flag is still set when the handler returns. Otherwise control falls
 * through to the next entry, so a handler that clears the flag lets later entries, or default
 * processing, see the same message. An entry's position in the map therefore decides which handler
 * sees a message first.
 */
#pragma once

// WTL's message crackers: handlers that receive a message's parameters already unpacked. They go
// in a map opened with BEGIN_MSG_MAP_EX (which adds SetMsgHandled / IsMsgHandled; a handler is
// taken as having handled its message unless it calls SetMsgHandled(FALSE)). The ATL handler
// macros work in such a map too.

#include "atlwin.h"

// ProcessWindowMessage saves m_bMsgHandled before dispatch and restores it afterwards, because a
// handler may dispatch another message through the same object, for example by sending one to its
// own window. Example: an outer handler calls SetMsgHandled(FALSE) and then sends a message whose
// cracker sets the flag to TRUE. Without the restore, the outer cracker would read TRUE and return
// TRUE, and the outer message would never reach later entries. bHandled is the local that ATL's
// handler macros take by reference. The (void) casts keep a map with no entries from warning about
// unused parameters. dwMsgMapID chooses the section of the map, and 0 is the default one.
#define BEGIN_MSG_MAP_EX(theClass)                                                                                     \
 public:                                                                                                               \
  BOOL m_bMsgHandled = TRUE;                                                                                           \
  BOOL IsMsgHandled() const { return m_bMsgHandled; }                                                                  \
  void SetMsgHandled(BOOL bHandled) { m_bMsgHandled = bHandled; }                                                      \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,                      \
                            DWORD dwMsgMapID = 0) {                                                                    \
    BOOL bOldMsgHandled = m_bMsgHandled;                                                                               \
    BOOL bRet = _ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);                                \
    m_bMsgHandled = bOldMsgHandled;                                                                                    \
    return bRet;                                                                                                       \
  }                                                                                                                    \
  BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD dwMsgMapID) { \
    BOOL bHandled = TRUE;                                                                                              \
    (void)hWnd;                                                                                                        \
    (void)uMsg;                                                                                                        \
    (void)wParam;                                                                                                      \
    (void)lParam;                                                                                                      \
    (void)lResult;                                                                                                     \
    (void)bHandled;                                                                                                    \
    switch (dwMsgMapID) {                                                                                              \
      case 0:

// int OnCreate(LPCREATESTRUCT lpCreateStruct)
#define MSG_WM_CREATE(func)                                                               \
  if (uMsg == WM_CREATE) {                                                                \
    this->SetMsgHandled(TRUE);                                                            \
    lResult = static_cast<LRESULT>(this->func(reinterpret_cast<LPCREATESTRUCT>(lParam))); \
    if (this->IsMsgHandled()) return TRUE;                                                \
  }

// void OnDestroy()
#define MSG_WM_DESTROY(func)               \
  if (uMsg == WM_DESTROY) {                \
    this->SetMsgHandled(TRUE);             \
    this->func();                          \
    lResult = 0;                           \
    if (this->IsMsgHandled()) return TRUE; \
  }

// void OnClose()
#define MSG_WM_CLOSE(func)                 \
  if (uMsg == WM_CLOSE) {                  \
    this->SetMsgHandled(TRUE);             \
    this->func();                          \
    lResult = 0;                           \
    if (this->IsMsgHandled()) return TRUE; \
  }

// void OnTimer(UINT_PTR nIDEvent)
#define MSG_WM_TIMER(func)                     \
  if (uMsg == WM_TIMER) {                      \
    this->SetMsgHandled(TRUE);                 \
    this->func(static_cast<UINT_PTR>(wParam)); \
    lResult = 0;                               \
    if (this->IsMsgHandled()) return TRUE;     \
  }

// BOOL OnCopyData(CWindow wnd, PCOPYDATASTRUCT pCopyDataStruct)
#define MSG_WM_COPYDATA(func)                                                                                   \
  if (uMsg == WM_COPYDATA) {                                                                                    \
    this->SetMsgHandled(TRUE);                                                                                  \
    lResult = static_cast<LRESULT>(                                                                             \
        this->func(::ATL::CWindow(reinterpret_cast<HWND>(wParam)), reinterpret_cast<PCOPYDATASTRUCT>(lParam))); \
    if (this->IsMsgHandled()) return TRUE;                                                                      \
  }

// void OnCommand(UINT uNotifyCode, int nID, CWindow wndCtl)
#define MSG_WM_COMMAND(func)                                                        \
  if (uMsg == WM_COMMAND) {                                                         \
    this->SetMsgHandled(TRUE);                                                      \
    this->func(static_cast<UINT>(HIWORD(wParam)), static_cast<int>(LOWORD(wParam)), \
               ::ATL::CWindow(reinterpret_cast<HWND>(lParam)));                     \
    lResult = 0;                                                                    \
    if (this->IsMsgHandled()) return TRUE;                                          \
  }

// LRESULT OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam): any message, unpacked by hand.
#define MESSAGE_HANDLER_EX(msg, func)           \
  if (uMsg == static_cast<UINT>(msg)) {         \
    this->SetMsgHandled(TRUE);                  \
    lResult = this->func(uMsg, wParam, lParam); \
    if (this->IsMsgHandled()) return TRUE;      \
  }
