#include "webhost/process/chrome_handler.h"

#include "core/channel/ipc_messages.h"
#include "include/cef_app.h"
#include "webhost/process/render_process.h"
#include "webhost/process/render_view.h"

void CChromeHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  BrowserEntry entry;
  entry.browser = browser;
  m_browsers[browser->GetIdentifier()] = std::move(entry);
}

bool CChromeHandler::DoClose(CefRefPtr<CefBrowser> browser) {
  ::SetParent(browser->GetHost()->GetWindowHandle(), nullptr);
  if (CRenderView* view = m_application->FindViewByBrowserId(browser->GetIdentifier())) {
    m_application->SendToMainProgram(IPC_ViewHost_WebExternalCloseCurrentTab(view->GetViewId(), CString()).Pack());
  }
  return false;
}

void CChromeHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  m_browsers.erase(browser->GetIdentifier());
  if (m_browsers.empty()) CefQuitMessageLoop();
}

CefRefPtr<CefBrowser> CChromeHandler::GetBrowserById(int browserId) const {
  auto it = m_browsers.find(browserId);
  return it == m_browsers.end() ? nullptr : it->second.browser;
}

bool CChromeHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, bool) {
  if (!frame->IsMain()) return false;
  auto it = m_browsers.find(browser->GetIdentifier());
  if (it != m_browsers.end()) it->second.lastUrl = request->GetURL();
  return false;
}

void CChromeHandler::ReloadCrashedBrowsers(int processKey) {
  for (auto& [id, entry] : m_browsers) {
    if (entry.processKey != processKey) continue;
    if (entry.lastUrl.empty() || entry.lastUrl == CefString(L"chrome://crash")) return;
    CefRefPtr<CefFrame> main = entry.browser->GetMainFrame();
    if (main->GetURL().empty()) return;
    main->LoadURL(entry.lastUrl);
  }
}
