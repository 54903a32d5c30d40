#include "webhost/process/chrome_app_browser.h"

#include "core/shared_windows.h"
#include "webhost/marshal/web_new_window_marshal_data.h"
#include "webhost/process/chrome_cookie_handler.h"
#include "webhost/process/chrome_cookie_visitor.h"
#include "webhost/process/chrome_handler.h"
#include "webhost/process/cookie_text.h"

CChromeAppBrowser::CChromeAppBrowser(CRenderProcess* process) : CApplicationReference(process) {}

void CChromeAppBrowser::OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine> command_line) {
  command_line->AppendSwitchWithValue(kPepperFlashSwitch, kPepperFlashPath);
}

void CChromeAppBrowser::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {
  if (!command_line->HasSwitch(kProcessKindSwitch)) {
    wchar_t kind[16];
    _snwprintf(kind, std::size(kind), L"%d", 12);
    command_line->AppendSwitchWithValue(kProcessKindSwitch, kind);
  }
}

CefRefPtr<CefBrowser> CChromeAppBrowser::CreateBrowser(HWND parent, const CString& contextName, int left, int top,
                                                       int right, int bottom) {
  CefWindowInfo info;
  info.style = kBrowserWindowStyle;
  info.parent_window = parent;
  info.x = left;
  info.y = top;
  info.width = right - left;
  info.height = bottom - top;
  if (!m_clientHandler) m_clientHandler = new CChromeHandler(m_application);
  CefRefPtr<CefRequestContext> context;
  if (contextName.CompareNoCase(kDefaultCookieContext) != 0) {
    context = CefRequestContext::CreateContext(CefRequestContext::GetGlobalContext(), GetCookieHandler(contextName));
  }
  CefBrowserSettings settings;
  settings.background_color = kBrowserBackground;
  CefRefPtr<CefBrowser> browser =
      CefBrowserHost::CreateBrowserSync(info, m_clientHandler.get(), CefString(), settings, context);
  if (browser) {
    if (HWND window = browser->GetHost()->GetWindowHandle()) {
      if (HWND mainWindow = ::FindWindowW(kMainWindowClass, nullptr)) {
        ::PostMessageW(mainWindow, WM_MAIN_WEBVIEW_CREATED, reinterpret_cast<WPARAM>(window), 0);
      }
    }
  }
  return browser;
}

CefRefPtr<CefBrowser> CChromeAppBrowser::GetBrowser(int browserId) {
  return m_clientHandler ? m_clientHandler->GetBrowserById(browserId) : nullptr;
}

void CChromeAppBrowser::ShowDevTools(CefRefPtr<CefBrowser> browser, HWND parent, int left, int top, int right,
                                     int bottom) {
  if (!browser) return;
  CefWindowInfo info;
  info.style = kBrowserWindowStyle;
  info.parent_window = parent;
  info.x = left;
  info.y = top;
  info.width = right - left;
  info.height = bottom - top;
  CefBrowserSettings settings;
  browser->GetHost()->ShowDevTools(info, m_clientHandler.get(), settings, POINT{0, 0});
}

CefRefPtr<CefRequestContextHandler> CChromeAppBrowser::GetCookieHandler(const CString& name) {
  auto it = m_cookieHandlers.find(name);
  if (it != m_cookieHandlers.end()) return it->second;
  CefRefPtr<CefRequestContextHandler> handler(new CChromeCookieHandler(name));
  m_cookieHandlers.emplace(name, handler);
  return handler;
}

CefRefPtr<CefRequestContextHandler> CChromeAppBrowser::FindCookieHandler(const CString& name) {
  auto it = m_cookieHandlers.find(name);
  return it == m_cookieHandlers.end() ? nullptr : it->second;
}

void CChromeAppBrowser::SetCookie(CefRefPtr<CefRequestContextHandler> handler, const CString& url,
                                  const CString& cookieLine) {
  if (!handler) return;
  if (CefRefPtr<CefCookieManager> manager = handler->GetCookieManager()) {
    manager->SetCookie(url.GetString(), ParseCookieLine(cookieLine), nullptr);
  }
}

void CChromeAppBrowser::DeleteCookies(CefRefPtr<CefRequestContextHandler> handler, const CString& url,
                                      const CString& name) {
  // The engine reads an empty address as "every cookie of the store".
  if (!handler || url.IsEmpty()) return;
  if (CefRefPtr<CefCookieManager> manager = handler->GetCookieManager()) {
    manager->DeleteCookies(url.GetString(), name.GetString(), nullptr);
  }
}

void CChromeAppBrowser::DeleteDefaultCookies(const CString& url, const CString& name) {
  DeleteCookies(GetCookieHandler(kDefaultCookieContext), url, name);
}

void CChromeAppBrowser::GetCookie(CefRefPtr<CefRequestContextHandler> handler, const CString& request,
                                  bool includeHttpOnly) {
  if (!handler) return;
  if (CefRefPtr<CefCookieManager> manager = handler->GetCookieManager()) {
    // A visit that cannot start lets the visitor go at once, which answers with no bytes.
    manager->VisitUrlCookies(GetUrlFromRequest(request).GetString(), includeHttpOnly, new CChromeCookieVistor(request));
  }
}
