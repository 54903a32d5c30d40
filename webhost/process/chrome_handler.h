#pragma once

// The client of every browser of the browser process: the table of live browsers and their life
// span (the process's loop ends when the last browser has closed). Threading: the engine's UI
// thread.

#include <map>

#include "include/cef_client.h"
#include "webhost/process/application_reference.h"

class CRenderProcess;

class CChromeHandler : public CApplicationReference<CRenderProcess>,
                       public CefClient,
                       public CefLifeSpanHandler,
                       public CefRequestHandler {
 public:
  explicit CChromeHandler(CRenderProcess* process) : CApplicationReference(process) {}

  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  // Registers browser.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  // Detaches the browser's window from its parent and tells the main program the tab closes;
  // false: the engine goes on closing the (now top-level) window.
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  // Forgets browser; the last one gone ends the message loop.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // Remembers the address of a main-frame navigation about to start; false: it goes on.
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                      bool is_redirect) override;

  // The registered browser of browserId, or none.
  CefRefPtr<CefBrowser> GetBrowserById(int browserId) const;
  // Reloads, in ascending id, the browsers of the sub-process processKey at their last address;
  // stops at one with no address (or the crash page's) or whose page has none.
  void ReloadCrashedBrowsers(int processKey);

 private:
  struct BrowserEntry {
    CefRefPtr<CefBrowser> browser;
    CefString lastUrl;
    int processKey = 0;
  };
  std::map<int, BrowserEntry> m_browsers;

  IMPLEMENT_REFCOUNTING(CChromeHandler);
};
