#pragma once

// Request contexts: the global one, and contexts that share its storage but ask their own
// handler for a cookie store.

#include "include/cef_base.h"
#include "include/cef_cookie.h"
#include "include/internal/cef_export.h"

class CefRequestContextHandler : public virtual CefBaseRefCounted {
 public:
  // The cookie store of the context's browsers; null: the global store.
  virtual CefRefPtr<CefCookieManager> GetCookieManager() { return nullptr; }
};

class CefRequestContext : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefRequestContext> GetGlobalContext() {
    return CefRefPtr<CefRequestContext>::Adopt(cef_request_context_get_global_context());
  }
  // A context that shares other's storage and asks handler for its cookie store.
  static CefRefPtr<CefRequestContext> CreateContext(CefRefPtr<CefRequestContext> other,
                                                    CefRefPtr<CefRequestContextHandler> handler) {
    return CefRefPtr<CefRequestContext>::Adopt(cef_request_context_create_context(other.get(), handler.get()));
  }

  virtual bool IsSame(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsSharingWith(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsGlobal() = 0;
  virtual CefRefPtr<CefRequestContextHandler> GetHandler() = 0;
};
