// Cookie stores in memory: what is set, deleted and asked of them goes to the journal.

#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

#include "engine_state.h"
#include "include/cef_cookie.h"

namespace cef_standin {
namespace {

std::wstring Text(const cef_string_t& s) { return CefString::FromStruct(&s).ToWString(); }

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The host of an http, https or ftp address, in lower case; empty for anything else.
std::wstring HostOf(const std::wstring& url) {
  const size_t scheme = url.find(L"://");
  if (scheme == std::wstring::npos) return std::wstring();
  const std::wstring name = Lower(url.substr(0, scheme));
  if (name != L"http" && name != L"https" && name != L"ftp") return std::wstring();
  const size_t start = scheme + 3;
  const size_t end = url.find_first_of(L"/:?#", start);
  return Lower(url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
}

// The cookie's domain as the store keeps it: the host when it named none.
bool DomainMatches(const std::wstring& cookieDomain, const std::wstring& host) {
  std::wstring domain = Lower(cookieDomain);
  if (!domain.empty() && domain[0] == L'.') domain.erase(0, 1);
  if (domain == host) return true;
  return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == L'.';
}

std::wstring FormatTime(const cef_cookie_t& cookie) {
  if (!cookie.has_expires) return L"none";
  wchar_t text[40];
  _snwprintf(text, std::size(text), L"%04d-%02d-%02d %02d:%02d:%02d", cookie.expires.year, cookie.expires.month,
             cookie.expires.day_of_month, cookie.expires.hour, cookie.expires.minute, cookie.expires.second);
  return text;
}

class CookieManagerImpl : public CefCookieManager {
 public:
  explicit CookieManagerImpl(std::wstring path) : m_path(std::move(path)) {}

  CefString GetStoragePath() override { return m_path; }

  bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) override {
    const std::wstring host = HostOf(url.ToWString());
    Journal(L"cookie set store=%s url=%s name=%s value=%s domain=%s path=%s httponly=%d expires=%s",
            Describe().c_str(), url.c_str(), Text(cookie.name).c_str(), Text(cookie.value).c_str(),
            Text(cookie.domain).c_str(), Text(cookie.path).c_str(), cookie.httponly, FormatTime(cookie).c_str());
    const bool accepted = !host.empty() && (Text(cookie.domain).empty() || DomainMatches(Text(cookie.domain), host));
    if (accepted) {
      CefCookie stored(cookie);
      if (Text(stored.domain).empty()) CefString(&stored.domain) = host;
      Remove([&](const CefCookie& c) {
        return Text(c.name) == Text(stored.name) && Lower(Text(c.domain)) == Lower(Text(stored.domain)) &&
               Text(c.path) == Text(stored.path);
      });
      m_cookies.push_back(stored);
    }
    if (callback) callback->OnComplete(accepted);
    return !host.empty();
  }

  bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override {
    const std::wstring host = HostOf(url.ToWString());
    const std::wstring name = cookie_name.ToWString();
    int deleted = 0;
    if (url.empty()) {
      // The engine's rule: without an address every cookie goes, whatever the name.
      deleted = static_cast<int>(m_cookies.size());
      m_cookies.clear();
    } else if (!host.empty()) {
      deleted = Remove([&](const CefCookie& c) {
        return DomainMatches(Text(c.domain), host) && (name.empty() || Text(c.name) == name);
      });
    }
    Journal(L"cookie delete store=%s url=%s name=%s deleted=%d", Describe().c_str(), url.c_str(), name.c_str(), deleted);
    if (callback) callback->OnComplete(deleted);
    return url.empty() || !host.empty();
  }

 private:
  std::wstring Describe() const { return m_path.empty() ? std::wstring(L"global") : m_path; }

  template <typename Match>
  int Remove(Match match) {
    int removed = 0;
    for (auto it = m_cookies.begin(); it != m_cookies.end();) {
      if (match(*it)) {
        it = m_cookies.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    return removed;
  }

  std::wstring m_path;
  std::vector<CefCookie> m_cookies;
  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

}  // namespace
}  // namespace cef_standin

extern "C" CefCookieManager* CEF_CALL cef_cookie_manager_get_global_manager(CefCompletionCallback* callback) {
  try {
    // One global store for the life of the process.
    static CefCookieManager* const global = [] {
      auto* manager = new cef_standin::CookieManagerImpl(L"");
      manager->AddRef();
      return manager;
    }();
    global->AddRef();
    if (callback != nullptr) callback->OnComplete();
    return global;
  } catch (...) {
    return nullptr;
  }
}

extern "C" CefCookieManager* CEF_CALL cef_cookie_manager_create_manager(const cef_string_t* path,
                                                                        int persist_session_cookies,
                                                                        CefCompletionCallback* callback) {
  try {
    const std::wstring storage = CefString::FromStruct(path).ToWString();
    auto* manager = new cef_standin::CookieManagerImpl(storage);
    manager->AddRef();
    cef_standin::Journal(L"cookie store create path=%s persist=%d", storage.c_str(), persist_session_cookies);
    if (callback != nullptr) callback->OnComplete();
    return manager;
  } catch (...) {
    return nullptr;
  }
}
