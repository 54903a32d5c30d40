#pragma once

// Navigations and responses, before the page sees them.

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_request.h"

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  // Before a navigation starts; true cancels it.
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                              bool is_redirect) {
    return false;
  }
  // A response arrived; true restarts the request (with a changed request).
  virtual bool OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response) {
    return false;
  }
};
