#pragma once

// Cookie stores: the global one and stores of their own, each kept at a storage path. A request
// context asks its handler for the store its browsers use.

#include "include/cef_base.h"
#include "include/internal/cef_export.h"

class CefCompletionCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete() = 0;
};

class CefSetCookieCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(bool success) = 0;
};

class CefDeleteCookiesCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(int num_deleted) = 0;
};

// Receives the cookies of a visit, one call each, on the engine's IO thread.
class CefCookieVisitor : public virtual CefBaseRefCounted {
 public:
  // cookie is the count-th of total; setting deleteCookie removes it from the store. Returning
  // false ends the visit.
  virtual bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) = 0;
};

class CefCookieManager : public virtual CefBaseRefCounted {
 public:
  // The global store, kept under the settings' cache path (in memory before CefInitialize).
  static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback) {
    return CefRefPtr<CefCookieManager>::Adopt(cef_cookie_manager_get_global_manager(callback.get()));
  }
  // A store of its own, kept as a file in the folder path (empty: in memory only); session
  // cookies are kept too when persist_session_cookies is set.
  static CefRefPtr<CefCookieManager> CreateManager(const CefString& path, bool persist_session_cookies,
                                                   CefRefPtr<CefCompletionCallback> callback) {
    return CefRefPtr<CefCookieManager>::Adopt(
        cef_cookie_manager_create_manager(path.GetStruct(), persist_session_cookies ? 1 : 0, callback.get()));
  }

  // Where the store keeps its cookies; empty for a store in memory.
  virtual CefString GetStoragePath() = 0;
  // Sets cookie for url; false when url is no valid address. A cookie whose name or value holds
  // ";" or control characters is refused (the callback reports false).
  virtual bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) = 0;
  // Visits, on the IO thread, the cookies sent with a request for url (domain, path and secure
  // matched; HttpOnly ones only when includeHttpOnly), longest path first; the visitor is not
  // called when none matches, and is released on the IO thread. False for an invalid url.
  virtual bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) = 0;
  // Deletes the cookies of url named name (empty: every name); an empty url deletes every cookie
  // of the store, whatever name says.
  virtual bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                             CefRefPtr<CefDeleteCookiesCallback> callback) = 0;
};
