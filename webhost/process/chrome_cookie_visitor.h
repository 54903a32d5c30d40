#pragma once

// CChromeCookieVistor (the name is spelled so): answers one cookie request. It collects the
// visited cookies as "name=value; name=" and replies exactly once into the requester's block
// named by the request: at the last cookie, or when the engine lets it go (no cookie matched, or
// the visit stopped early). Threading: made on the engine's UI thread; Visit and the release on
// the engine's IO thread.

#include <windows.h>

#include <atlstr.h>

#include "include/cef_cookie.h"

class CChromeCookieVistor : public CefCookieVisitor {
 public:
  // How a reply reaches the requester: CWebNewWindowMarshalData::Reply's shape.
  using ReplyFunction = int (*)(DWORD processId, DWORD data, DWORD size, const void* reply, DWORD length);

  explicit CChromeCookieVistor(const CString& request, ReplyFunction reply = nullptr);
  ~CChromeCookieVistor() override;
  CChromeCookieVistor(const CChromeCookieVistor&) = delete;
  CChromeCookieVistor& operator=(const CChromeCookieVistor&) = delete;

  bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) override;

 private:
  // Sends the collected list (ANSI, with its terminating zero), or no bytes when noBytes is set,
  // when the request names a block and nothing was sent yet.
  void ReplyOnce(bool noBytes) noexcept;

  const CString m_request;
  const ReplyFunction m_reply;
  CString m_cookies;
  bool m_replied = false;
  IMPLEMENT_REFCOUNTING(CChromeCookieVistor);
};
