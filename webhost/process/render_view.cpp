#include "webhost/process/render_view.h"

#include <utility>

#include "core/channel/ipc_dispatch.h"
#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"
#include "core/product_names.h"
#include "webhost/common/web_app_url.h"
#include "webhost/common/webhost_paths.h"
#include "webhost/draw/screen_capture_wnd.h"
#include "webhost/draw/view_overlays.h"
#include "webhost/marshal/web_new_window_marshal_data.h"
#include "webhost/process/chrome_app_browser.h"
#include "webhost/process/chrome_context.h"
#include "webhost/process/process_messages.h"
#include "webhost/process/render_process.h"

namespace {

constexpr UINT kAdoptPlacement = SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;
constexpr UINT kMovePlacement = SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
static_assert(kAdoptPlacement == 0x54 && kMovePlacement == 0x21C, "view placement flags");

}  // namespace

CRenderView::CRenderView(CRenderProcess* process, DWORD viewId)
    : CApplicationReference(process), CRenderViewIPCEvent(this), m_viewId(viewId) {}

CRenderView::~CRenderView() = default;

CefRefPtr<CefBrowser> CRenderView::GetBrowser() {
  CefRefPtr<CChromeAppBrowser> app = m_application->GetBrowserApp();
  return app ? app->GetBrowser(m_browserId) : nullptr;
}

HWND CRenderView::GetBrowserWindow() {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  return browser ? browser->GetHost()->GetWindowHandle() : nullptr;
}

void CRenderView::AnnounceReady() {
  m_application->SendToMainProgram(IPC_ViewHost_OnInitViewReady(m_viewId, GetBrowserWindow()).Pack());
}

HWND CRenderView::Create(HWND parent, const CString& context, int left, int top, int right, int bottom) {
  if (!::IsWindow(parent)) return nullptr;
  CefRefPtr<CChromeAppBrowser> app = m_application->GetBrowserApp();
  if (!app) return nullptr;
  const CChromeContext chromeContext(context);
  if (chromeContext.m_browserId < 1) {
    const CString cookieContext =
        chromeContext.m_cookieContext.IsEmpty() ? CString(kDefaultCookieContext) : chromeContext.m_cookieContext;
    if (CefRefPtr<CefBrowser> browser = app->CreateBrowser(parent, cookieContext, left, top, right, bottom)) {
      m_browserId = browser->GetIdentifier();
    }
  } else if (CefRefPtr<CefBrowser> browser = app->GetBrowser(chromeContext.m_browserId)) {
    m_browserId = browser->GetIdentifier();
    HWND window = browser->GetHost()->GetWindowHandle();
    ::SetParent(window, parent);
    ::SetWindowPos(window, nullptr, left, top, right - left, bottom - top, kAdoptPlacement);
  }
  if (!GetBrowser()) return nullptr;
  AnnounceReady();
  return GetBrowserWindow();
}

void CRenderView::Rebind(HWND parent, const RECT& rect) {
  SetParentWindow(parent);
  Move(rect);
  AnnounceReady();
}

void CRenderView::Close() {
  // The browser's window closes later, on its own; the overlays inside it must not outlive the view.
  if (m_overlays) m_overlays->DestroyWindows();
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GetHost()->CloseBrowser(true);
}

bool CRenderView::HandleViewMessage(const CString&, const CParasHelper& message) {
  static constexpr IpcDispatchRow<CRenderView> kRows[] = {
      IpcRow<&CRenderView::OnClose>(),
      IpcRow<&CRenderView::OnIgnored<IPC_View_Closing>>(),
      IpcRow<&CRenderView::OnRefresh>(),
      IpcRow<&CRenderView::OnChangeSize>(),
      IpcRow<&CRenderView::OnIgnored<IPC_View_Active>>(),
      IpcRow<&CRenderView::OnIgnored<IPC_View_Move>>(),
      IpcRow<&CRenderView::OnShow>(),
      IpcRow<&CRenderView::OnNavigate>(),
      IpcRow<&CRenderView::OnBack>(),
      IpcRow<&CRenderView::OnForward>(),
      IpcRow<&CRenderView::OnExecScript>(),
      IpcRow<&CRenderView::OnIgnored<IPC_View_ExecScriptWhenDocumentReady>>(),
      IpcRow<&CRenderView::OnIgnored<IPC_View_AutoRefresh>>(),
      IpcRow<&CRenderView::OnShowDevTools>(),
      IpcRow<&CRenderView::OnCloseDevTools>(),
      IpcRow<&CRenderView::OnNavigateFlashGame>(),
      IpcRow<&CRenderView::OnNavigateGameArena>(),
      IpcRow<&CRenderView::OnSetLANGameState>(),
      IpcRow<&CRenderView::OnLoginEnd>(),
      IpcRow<&CRenderView::OnCaptureScreen>(),
      IpcRow<&CRenderView::OnPause>(),
      IpcRow<&CRenderView::OnZoom>(),
      IpcRow<&CRenderView::OnIgnored<IPC_View_Mute>>(),
      IpcRow<&CRenderView::OnRestart>(),
      IpcRow<&CRenderView::OnIgnored<IPC_View_ChangeSpeed>>(),
  };
  static_assert(IpcRowsFit(kRows, IpcDirection::kToPage), "the view messages come from the main program, once each");
  return ::DispatchIpcMessage(*this, kRows, message) != FALSE;
}

void CRenderView::OnClose(const IPC_View_Close& message) {
  if (message.m_viewId.GetValue() == m_viewId) m_application->DestroyView(m_viewId);
}

void CRenderView::OnRefresh(const IPC_View_Refresh& message) {
  if (message.m_viewId.GetValue() == m_viewId) Reload();
}

void CRenderView::OnChangeSize(const IPC_View_ChangeSize& message) {
  const int x = message.m_x.GetValue();
  const int y = message.m_y.GetValue();
  Move(RECT{x, y, x + message.m_width.GetValue(), y + message.m_height.GetValue()});
}

void CRenderView::OnShow(const IPC_View_Show& message) {
  if (message.m_viewId.GetValue() == m_viewId) Show(message.m_show.GetValue());
}

void CRenderView::OnNavigate(const IPC_View_Navigate& message) { Navigate(message.m_url.GetValue()); }

void CRenderView::OnBack(const IPC_View_Back&) { GoBack(); }

void CRenderView::OnForward(const IPC_View_Forward&) { GoForward(); }

void CRenderView::OnExecScript(const IPC_View_ExecScript& message) { ExecScript(message.m_script.GetValue()); }

void CRenderView::OnShowDevTools(const IPC_View_ShowDevTools& message) {
  const int x = message.m_x.GetValue();
  const int y = message.m_y.GetValue();
  ShowDevTools(message.m_window.GetValue(), RECT{x, y, x + message.m_width.GetValue(), y + message.m_height.GetValue()});
}

void CRenderView::OnCloseDevTools(const IPC_View_CloseDevTools&) { CloseDevTools(); }

void CRenderView::OnNavigateFlashGame(const IPC_View_NavigateFlashGame& message) {
  NavigateFlashGame(message.m_folder.GetValue(), message.m_name.GetValue());
}

void CRenderView::OnNavigateGameArena(const IPC_View_NavigateGameArena& message) { Navigate(message.m_url.GetValue()); }

void CRenderView::OnSetLANGameState(const IPC_View_SetLANGameState& message) {
  // The state is inserted as it came, between the parentheses.
  CString script;
  script.Format(L"%s(%s)", L"setLANGameState", message.m_state.GetValue().GetString());
  ExecScript(script);
}

void CRenderView::OnLoginEnd(const IPC_View_OnLoginEnd&) { ExecScript(L"OnLoginEnd()"); }

void CRenderView::OnCaptureScreen(const IPC_View_CaptureScreen&) { CaptureScreen(); }

void CRenderView::OnPause(const IPC_View_Pause& message) { Pause(message.m_pause.GetValue()); }

void CRenderView::OnZoom(const IPC_View_Zoom&) { ResetZoom(); }

void CRenderView::OnRestart(const IPC_View_Restart&) { Reload(); }

void CRenderView::ExecScript(const CString& script) {
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) {
    browser->GetMainFrame()->ExecuteJavaScript(script.GetString(), CefString(), 0);
  }
}

void CRenderView::OnCaptureClosed() {
  if (m_overlays && m_overlays->OnCaptureClosed()) {
    m_application->SendToMainProgram(IPC_ViewHost_OnDestroyScreenCapture(m_viewId).Pack());
  }
}

CViewOverlays& CRenderView::GetOverlays() {
  if (!m_overlays) {
    m_overlays =
        std::make_unique<CViewOverlays>(m_application->GetInstance(), m_viewId, WM_PAUSE_NOTIFY, WM_CAPTURE_NOTIFY);
  }
  return *m_overlays;
}

void CRenderView::Pause(BOOL pause) {
  // Without a browser there is nothing to pause (a resume still takes the overlay away).
  GetOverlays().Pause(pause != FALSE, GetBrowserWindow(), m_application->GetProcessWindow());
}

void CRenderView::CaptureScreen() {
  HWND window = GetBrowserWindow();
  if (window == nullptr || !::IsWindow(window)) return;
  GetOverlays().CaptureScreen(window, m_application->GetProcessWindow());
}

void CRenderView::Move(const RECT& rect) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (HWND window = GetBrowserWindow()) ::SetWindowPos(window, nullptr, rect.left, rect.top, width, height, kMovePlacement);
  // The screenshot window covers the whole view, whatever its size.
  CScreenCaptureWnd* capture = m_overlays ? m_overlays->GetCaptureWindow() : nullptr;
  if (capture && capture->IsWindow()) capture->MoveWindow(0, 0, width, height, TRUE);
}

void CRenderView::Show(BOOL show) {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  if (!browser) return;
  ::ShowWindow(browser->GetHost()->GetWindowHandle(), show ? SW_SHOW : SW_HIDE);
  browser->GetHost()->WasHidden(!show);
}

void CRenderView::Reload() {
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->Reload();
}

void CRenderView::GoBack() {
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GoBack();
}

void CRenderView::GoForward() {
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GoForward();
}

void CRenderView::Navigate(const CString& address) {
  if (address.IsEmpty()) return;
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) {
    browser->GetMainFrame()->LoadURL(GetUrlFromRequest(address).GetString());
  }
}

void CRenderView::ShowDevTools(HWND parent, const RECT& rect) {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  CefRefPtr<CChromeAppBrowser> app = m_application->GetBrowserApp();
  if (browser && app) app->ShowDevTools(browser, parent, rect.left, rect.top, rect.right, rect.bottom);
}

void CRenderView::CloseDevTools() {
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GetHost()->CloseDevTools();
}

void CRenderView::NavigateFlashGame(const CString& folder, const CString& name) {
  CString path = folder;
  if (folder.Find(name) < 0) {
    if (path.IsEmpty() || path[path.GetLength() - 1] != L'\\') path += L'\\';
    path += name;
  }
  CString address = BuildWebAppUrl(path).url;
  if (address.IsEmpty()) {
    address = GetExeRelativePath((CString(kAppPagesFolder) + L"installtempapp.html").GetString());
    m_application->SendToMainProgram(IPC_ViewHost_OnFlashGameBeginOpen(m_viewId).Pack());
  }
  Navigate(address);
}

void CRenderView::ResetZoom() {
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GetHost()->SetZoomLevel(0.0);
}

void CRenderView::SetParentWindow(HWND parent) {
  if (HWND window = GetBrowserWindow()) ::SetParent(window, parent);
}
