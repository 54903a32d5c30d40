#pragma once

// The page process's window: owner of the channel's deliveries, which it routes by the message
// name's prefix; the watchdog that ends the process when the main program's channel window is
// gone; the screenshot window's close notice. Threading: the process's main thread (CEF's UI
// thread); the channel thread only posts to it.

#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>

#include "core/shared_windows.h"
#include "webhost/process/application_reference.h"
#include "webhost/process/process_messages.h"

class CParasHelper;
class CRenderProcess;

typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0> CRenderProcessWndTraits;

// The prefixes a page process routes by; any other message is dropped.
enum class RouteTarget { kNone, kProcess, kView };
// Where a message of name goes: "IPC_Process_" and "IPC_Loginenrol_" to the process, "IPC_View_"
// to the view of its first parameter (case-sensitive, at the start of the name).
RouteTarget ClassifyMessageName(const CString& name);

class CRenderProcessWnd : public CWindowImpl<CRenderProcessWnd, CWindow, CRenderProcessWndTraits>,
                          public CApplicationReference<CRenderProcess> {
 public:
  DECLARE_WND_CLASS(kRenderProcessWndClass)

  explicit CRenderProcessWnd(CRenderProcess* process) : CApplicationReference(process) {}
  ~CRenderProcessWnd() override = default;

  BEGIN_MSG_MAP(CRenderProcessWnd)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_RENDER_PROCESS_CHANNEL, OnChannelMessage)
  MESSAGE_HANDLER(WM_CAPTURE_NOTIFY, OnCaptureNotify)
  END_MSG_MAP()

  // Routes message by its name's prefix; the handler's result, or 0 for a dropped message.
  LRESULT RouteMessage(const CString& name, const CParasHelper& message);

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&);
  // A message the channel delivered: unwrapped, routed, freed; -1 for a null wParam.
  LRESULT OnChannelMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnCaptureNotify(UINT, WPARAM, LPARAM lParam, BOOL&);
};

// Handles the screenshot window's notice for the process. Threading: the main thread.
class CRenderViewMsg : public CApplicationReference<CRenderProcess> {
 public:
  explicit CRenderViewMsg(CRenderProcess* process) : CApplicationReference(process) {}
  // The view viewId's screenshot window closed; 0.
  LRESULT OnCaptureNotify(LPARAM viewId);
};
