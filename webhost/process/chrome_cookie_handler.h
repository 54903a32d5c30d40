#pragma once

// The cookie store of one cookie context: the engine's global store for "default" (any case), a
// persistent store under session\<name>\GameCookies for any other storable name, and a store in
// memory for a name that may not become a folder. Threading: the engine's UI thread makes it; the
// engine asks for the store on threads of its choosing.

#include <atlstr.h>

#include "include/cef_cookie.h"
#include "include/cef_request_context.h"

class CChromeCookieHandler : public CefRequestContextHandler {
 public:
  explicit CChromeCookieHandler(const CString& name);

  CefRefPtr<CefCookieManager> GetCookieManager() override { return m_manager; }

 private:
  CefRefPtr<CefCookieManager> m_manager;
  IMPLEMENT_REFCOUNTING(CChromeCookieHandler);
};
