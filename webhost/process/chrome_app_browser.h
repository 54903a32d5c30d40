#pragma once

// The browser process's application object: adjusts the engine's command lines, creates each
// view's browser with its background, style and request context, tells the main window of every
// new browser window, and keeps the cookie contexts. Threading: the engine's UI thread.

#include <windows.h>

#include <atlstr.h>

#include <map>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_request_context.h"
#include "webhost/process/application_reference.h"
#include "webhost/process/chrome_handler.h"

class CRenderProcess;

// The Pepper Flash plug-in handed to the engine, a path relative to the current folder.
inline constexpr wchar_t kPepperFlashSwitch[] = L"ppapi-flash-path";
inline constexpr wchar_t kPepperFlashPath[] = L"chrome//ppflash//pepflashplayer32_25_0_0_127.dll";
// The process kind every sub-process carries, as the browser process does.
inline constexpr wchar_t kProcessKindSwitch[] = L"ptype";
// Browser windows: WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, and an
// opaque dark background.
inline constexpr DWORD kBrowserWindowStyle = 0x56010000;
inline constexpr cef_color_t kBrowserBackground = 0xFF1E1F23;
// The cookie context of the engine's global store.
inline constexpr wchar_t kDefaultCookieContext[] = L"default";

class CChromeAppBrowser : public CApplicationReference<CRenderProcess>,
                          public CefApp,
                          public CefBrowserProcessHandler {
 public:
  explicit CChromeAppBrowser(CRenderProcess* process);

  // CefApp
  void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  // CefBrowserProcessHandler
  void OnContextInitialized() override {}
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override;

  // A browser as a child of parent in the rectangle, with the cookie context contextName; none
  // when the engine made none. Posts the new window to the main window.
  CefRefPtr<CefBrowser> CreateBrowser(HWND parent, const CString& contextName, int left, int top, int right,
                                      int bottom);
  // The registered browser of browserId, or none.
  CefRefPtr<CefBrowser> GetBrowser(int browserId);
  // Shows browser's developer tools as a child of parent in the rectangle.
  void ShowDevTools(CefRefPtr<CefBrowser> browser, HWND parent, int left, int top, int right, int bottom);
  // The client handler shared by every browser; none before the first browser.
  CefRefPtr<CChromeHandler> GetClientHandler() const { return m_clientHandler; }

  // The handler of the cookie context name, made on first use. Names that differ only in case
  // name one context (one folder on Windows).
  CefRefPtr<CefRequestContextHandler> GetCookieHandler(const CString& name);
  // The handler of the cookie context name, or none; never makes one.
  CefRefPtr<CefRequestContextHandler> FindCookieHandler(const CString& name);
  // Sets the cookie of cookieLine for url in handler's store.
  void SetCookie(CefRefPtr<CefRequestContextHandler> handler, const CString& url, const CString& cookieLine);
  // Answers the cookie request request (a request block naming the requester, or a plain URL,
  // which gets no answer) with the cookies of its URL in handler's store, asynchronously.
  void GetCookie(CefRefPtr<CefRequestContextHandler> handler, const CString& request, bool includeHttpOnly);
  // Deletes the cookies of url named name from handler's store; a url is required, so that no
  // call empties the whole store.
  void DeleteCookies(CefRefPtr<CefRequestContextHandler> handler, const CString& url, const CString& name);
  // The same in the "default" context's store, made when missing so that the delete reaches the
  // cookies a previous page process left there.
  void DeleteDefaultCookies(const CString& url, const CString& name);

 private:
  struct NoCaseLess {
    bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
  };

  CefRefPtr<CChromeHandler> m_clientHandler;
  std::map<CString, CefRefPtr<CefRequestContextHandler>, NoCaseLess> m_cookieHandlers;

  IMPLEMENT_REFCOUNTING(CChromeAppBrowser);
};
