/*
 * Builds the reply to one cookie request from the engine's cookie walk. Visit appends each
 * formatted cookie to m_cookies, and the last visit sends the list through ReplyOnce. The
 * destructor sends what was collected if no reply went out yet, and m_replied keeps it to a single
 * reply.
 */
#include "webhost/process/chrome_cookie_visitor.h"

#include <ctime>
#include <string>

#include "webhost/common/text_convert.h"
#include "webhost/marshal/web_new_window_marshal_data.h"
#include "webhost/process/cookie_text.h"

CChromeCookieVistor::CChromeCookieVistor(const CString& request, ReplyFunction reply)
    : m_request(request), m_reply(reply != nullptr ? reply : &CWebNewWindowMarshalData::Reply) {}

CChromeCookieVistor::~CChromeCookieVistor() {
  // The requester never waits for cookies that do not exist; a visit that stopped early still
  // answers with what it collected.
  if (!m_replied) ReplyOnce(m_cookies.IsEmpty());
}

bool CChromeCookieVistor::Visit(const CefCookie& cookie, int count, int total, bool&) {
  try {
    const CString text = FormatCookie(cookie, std::time(nullptr));
    if (!text.IsEmpty()) {
      if (!m_cookies.IsEmpty()) m_cookies += L" ";
      m_cookies += text;
      m_cookies += L";";
    }
    // count is zero-based, so with total 3 the reply goes out at count 2.
    if (count == total - 1) ReplyOnce(false);
  } catch (...) {
  }
  return true;
}

void CChromeCookieVistor::ReplyOnce(bool noBytes) noexcept {
  if (m_replied) return;
  // Set before any work, so a throw below still counts as the single reply.
  m_replied = true;
  try {
    const CWebNewWindowMarshalData request(m_request);
    if (request.GetData() == 0 || request.GetSize() == 0) return;
    if (noBytes) {
      m_reply(request.GetProcessId(), request.GetData(), request.GetSize(), nullptr, 0);
      return;
    }
    CString list = m_cookies;
    // Drops the trailing separator: "a=1; b=2;" is sent as "a=1; b=2".
    if (!list.IsEmpty() && list[list.GetLength() - 1] == L';') list.Delete(list.GetLength() - 1);
    const std::string ansi = WideToAnsi(list);
    m_reply(request.GetProcessId(), request.GetData(), request.GetSize(), ansi.c_str(),
            static_cast<DWORD>(ansi.size() + 1));
  } catch (...) {
  }
}
