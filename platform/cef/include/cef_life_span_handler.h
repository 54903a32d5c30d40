#pragma once

// A browser's life: popups before they open, creation, the close request and the end.

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"

class CefClient;

class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_window_open_disposition_t WindowOpenDisposition;

  // A page asks for a new window; true cancels it. Otherwise the engine opens a popup browser
  // with windowInfo, client and settings, which the handler may change.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                             const CefString& target_frame_name, WindowOpenDisposition target_disposition,
                             bool user_gesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                             CefRefPtr<CefClient>& client, CefBrowserSettings& settings, bool* no_javascript_access) {
    return false;
  }
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
  // A close was asked for. False: the engine sends WM_CLOSE to the browser's top-level window.
  // True: the handler takes the window down itself.
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }
  // The browser's window is gone; the last call for this browser.
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};
