#include "webhost/process/render_process_wnd.h"

#include <memory>

#include "core/channel/ipc_channel.h"
#include "core/channel/paras_helper.h"
#include "webhost/process/render_process.h"
#include "webhost/process/render_view.h"

RouteTarget ClassifyMessageName(const CString& name) {
  auto startsWith = [&name](const wchar_t* prefix) {
    const int length = static_cast<int>(::wcslen(prefix));
    return name.GetLength() >= length && ::wcsncmp(name.GetString(), prefix, length) == 0;
  };
  if (startsWith(L"IPC_Process_") || startsWith(L"IPC_Loginenrol_")) return RouteTarget::kProcess;
  if (startsWith(L"IPC_View_")) return RouteTarget::kView;
  return RouteTarget::kNone;
}

LRESULT CRenderProcessWnd::RouteMessage(const CString& name, const CParasHelper& message) {
  switch (ClassifyMessageName(name)) {
    case RouteTarget::kProcess:
      return m_application->HandleProcessMessage(name, message, 0);
    case RouteTarget::kView:
      return m_application->RouteViewMessage(name, message);
    default:
      return 0;
  }
}

LRESULT CRenderProcessWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  SetTimer(kWatchdogTimerId, kWatchdogPeriodMs, nullptr);
  return 0;
}

LRESULT CRenderProcessWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  KillTimer(kWatchdogTimerId);
  return 0;
}

LRESULT CRenderProcessWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // A page process without its main program has nobody to serve: it ends at once, cleaning up
  // nothing (the engine's windows go with the process).
  if (wParam == kWatchdogTimerId && !::IsWindow(m_application->GetMainChannelWindow())) {
    ::TerminateProcess(::GetCurrentProcess(), 0);
  }
  return 0;
}

LRESULT CRenderProcessWnd::OnChannelMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (wParam == 0) return -1;
  // Any process can post this number to the window: only what this process's channel delivered,
  // under the key it delivered it with, is taken, once.
  std::unique_ptr<CParasHelper> message = m_application->GetChannel().TakeDelivered(wParam);
  if (!message) return 0;
  try {
    CString requestKey;
    CString responseKey;
    message = UnwrapEnvelopes(std::move(message), &requestKey, &responseKey);
    if (message) RouteMessage(message->GetName(), *message);
  } catch (...) {
    // A message that cannot be handled is dropped like an unknown one.
  }
  return 0;
}

LRESULT CRenderProcessWnd::OnCaptureNotify(UINT, WPARAM, LPARAM lParam, BOOL&) {
  return m_application->GetRenderViewMsg().OnCaptureNotify(lParam);
}

LRESULT CRenderViewMsg::OnCaptureNotify(LPARAM viewId) {
  if (CRenderView* view = m_application->FindView(static_cast<DWORD>(viewId))) view->OnCaptureClosed();
  return 0;
}
