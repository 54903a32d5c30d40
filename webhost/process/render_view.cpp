#include "webhost/process/render_view.h"

#include <utility>

#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"
#include "core/product_names.h"
#include "webhost/common/web_app_url.h"
#include "webhost/common/webhost_paths.h"
#include "webhost/process/chrome_app_browser.h"
#include "webhost/process/chrome_context.h"
#include "webhost/process/render_process.h"

namespace {

constexpr UINT kAdoptPlacement = SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;
constexpr UINT kMovePlacement = SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
static_assert(kAdoptPlacement == 0x54 && kMovePlacement == 0x21C, "view placement flags");

using ViewMessageAction = void (*)(CRenderView& view, const CParasHelper& message);

struct ViewMessageEntry {
  const wchar_t* name;
  ViewMessageAction action;
};

template <typename Message>
Message Read(const CParasHelper& paras) {
  Message message;
  message.Unpack(paras);
  return message;
}

template <typename Message>
void ReadOnly(CRenderView&, const CParasHelper& paras) {
  Read<Message>(paras);
}

// The view messages in the order they are compared. Close, Refresh and Show act only for the
// view's own id.
const ViewMessageEntry kViewMessages[] = {
    {IPC_View_Close::kName,
     [](CRenderView& view, const CParasHelper& paras) {
       if (Read<IPC_View_Close>(paras).m_viewId.GetValue() == view.GetViewId()) {
         view.GetApplication()->DestroyView(view.GetViewId());
       }
     }},
    {IPC_View_Closing::kName, &ReadOnly<IPC_View_Closing>},
    {IPC_View_Refresh::kName,
     [](CRenderView& view, const CParasHelper& paras) {
       if (Read<IPC_View_Refresh>(paras).m_viewId.GetValue() == view.GetViewId()) view.Reload();
     }},
    {IPC_View_ChangeSize::kName,
     [](CRenderView& view, const CParasHelper& paras) {
       const auto size = Read<IPC_View_ChangeSize>(paras);
       const int x = size.m_x.GetValue();
       const int y = size.m_y.GetValue();
       view.Move(RECT{x, y, x + size.m_width.GetValue(), y + size.m_height.GetValue()});
     }},
    {IPC_View_Active::kName, &ReadOnly<IPC_View_Active>},
    {IPC_View_Move::kName, &ReadOnly<IPC_View_Move>},
    {IPC_View_Show::kName,
     [](CRenderView& view, const CParasHelper& paras) {
       const auto show = Read<IPC_View_Show>(paras);
       if (show.m_viewId.GetValue() == view.GetViewId()) view.Show(show.m_show.GetValue());
     }},
    {IPC_View_Navigate::kName,
     [](CRenderView& view, const CParasHelper& paras) { view.Navigate(Read<IPC_View_Navigate>(paras).m_url.GetValue()); }},
    {IPC_View_Back::kName, [](CRenderView& view, const CParasHelper&) { view.GoBack(); }},
    {IPC_View_Forward::kName, [](CRenderView& view, const CParasHelper&) { view.GoForward(); }},
    {IPC_View_ExecScript::kName,
     [](CRenderView& view, const CParasHelper& paras) {
       view.ExecScript(Read<IPC_View_ExecScript>(paras).m_script.GetValue());
     }},
    {IPC_View_ExecScriptWhenDocumentReady::kName, &ReadOnly<IPC_View_ExecScriptWhenDocumentReady>},
    {IPC_View_AutoRefresh::kName, &ReadOnly<IPC_View_AutoRefresh>},
    {IPC_View_ShowDevTools::kName,
     [](CRenderView& view, const CParasHelper& paras) {
       const auto tools = Read<IPC_View_ShowDevTools>(paras);
       const int x = tools.m_x.GetValue();
       const int y = tools.m_y.GetValue();
       view.ShowDevTools(tools.m_window.GetValue(),
                         RECT{x, y, x + tools.m_width.GetValue(), y + tools.m_height.GetValue()});
     }},
    {IPC_View_CloseDevTools::kName, [](CRenderView& view, const CParasHelper&) { view.CloseDevTools(); }},
    {IPC_View_NavigateFlashGame::kName,
     [](CRenderView& view, const CParasHelper& paras) {
       const auto game = Read<IPC_View_NavigateFlashGame>(paras);
       view.NavigateFlashGame(game.m_folder.GetValue(), game.m_name.GetValue());
     }},
    {IPC_View_NavigateGameArena::kName,
     [](CRenderView& view, const CParasHelper& paras) {
       view.Navigate(Read<IPC_View_NavigateGameArena>(paras).m_url.GetValue());
     }},
    {IPC_View_SetLANGameState::kName,
     [](CRenderView& view, const CParasHelper& paras) {
       CString script;
       script.Format(L"%s(%s)", L"setLANGameState", Read<IPC_View_SetLANGameState>(paras).m_state.GetValue().GetString());
       view.ExecScript(script);
     }},
    {IPC_View_OnLoginEnd::kName,
     [](CRenderView& view, const CParasHelper& paras) {
       Read<IPC_View_OnLoginEnd>(paras);
       view.ExecScript(L"OnLoginEnd()");
     }},
    {IPC_View_CaptureScreen::kName, &ReadOnly<IPC_View_CaptureScreen>},
    {IPC_View_Pause::kName, &ReadOnly<IPC_View_Pause>},
    {IPC_View_Zoom::kName, [](CRenderView& view, const CParasHelper&) { view.ResetZoom(); }},
    {IPC_View_Mute::kName, &ReadOnly<IPC_View_Mute>},
    {IPC_View_Restart::kName, [](CRenderView& view, const CParasHelper&) { view.Reload(); }},
    {IPC_View_ChangeSpeed::kName, &ReadOnly<IPC_View_ChangeSpeed>},
};

}  // namespace

CRenderView::CRenderView(CRenderProcess* process, DWORD viewId)
    : CApplicationReference(process), CRenderViewIPCEvent(this), m_viewId(viewId) {}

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
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GetHost()->CloseBrowser(true);
}

bool CRenderView::HandleViewMessage(const CString& name, const CParasHelper& message) {
  for (const ViewMessageEntry& entry : kViewMessages) {
    if (name.Compare(entry.name) != 0) continue;
    entry.action(*this, message);
    return true;
  }
  return false;
}

void CRenderView::ExecScript(const CString& script) {
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) {
    browser->GetMainFrame()->ExecuteJavaScript(script.GetString(), CefString(), 0);
  }
}

void CRenderView::OnCaptureClosed() {
  // Only a screenshot window that exists reports back; this view has none.
}

void CRenderView::Move(const RECT& rect) {
  if (HWND window = GetBrowserWindow()) {
    ::SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, kMovePlacement);
  }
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
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GetMainFrame()->LoadURL(address.GetString());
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
