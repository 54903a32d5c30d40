#pragma once

// The client of every browser of the browser process: the table of live browsers and their life
// span (the process's loop ends when the last browser has closed). Threading: the engine's UI
// thread.

#include <map>

#include "include/cef_client.h"
#include "webhost/process/application_reference.h"

class CRenderProcess;

class CChromeHandler : public CApplicationReference<CRenderProcess>, public CefClient, public CefLifeSpanHandler {
 public:
  explicit CChromeHandler(CRenderProcess* process) : CApplicationReference(process) {}

  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }

  // Registers browser.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  // Detaches the browser's window from its parent and tells the main program the tab closes;
  // false: the engine goes on closing the (now top-level) window.
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  // Forgets browser; the last one gone ends the message loop.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // The registered browser of browserId, or none.
  CefRefPtr<CefBrowser> GetBrowserById(int browserId) const;

 private:
  struct BrowserEntry {
    CefRefPtr<CefBrowser> browser;
    CefString lastUrl;
    int processKey = 0;
  };
  std::map<int, BrowserEntry> m_browsers;

  IMPLEMENT_REFCOUNTING(CChromeHandler);
};
