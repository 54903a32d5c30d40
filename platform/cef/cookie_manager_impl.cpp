// Cookie stores: the global one (under the settings' cache path) and stores of their own, each a
// file "Cookies" in its storage folder, or in memory when it has none. Sets and deletes run on
// the caller's thread; visits run on the IO thread, a thread of this module that runs queued
// tasks one after another. What is set, deleted and visited goes to the journal.

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/scoped_handles.h"
#include "engine_state.h"
#include "include/cef_cookie.h"

namespace cef_standin {
namespace {

constexpr wchar_t kCookieFileName[] = L"Cookies";
constexpr char kCookieFileHeader[] = "tav-standin-cookies 1";

std::wstring Text(const cef_string_t& s) { return CefString::FromStruct(&s).ToWString(); }

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

struct Address {
  std::wstring scheme;  // lower case
  std::wstring host;    // lower case
  std::wstring path;    // "/" when the address has none
};

// The parts of an http, https or ftp address; an empty host for anything else.
Address ParseAddress(const std::wstring& url) {
  Address address;
  const size_t scheme = url.find(L"://");
  if (scheme == std::wstring::npos) return address;
  const std::wstring name = Lower(url.substr(0, scheme));
  if (name != L"http" && name != L"https" && name != L"ftp") return address;
  const size_t start = scheme + 3;
  const size_t hostEnd = url.find_first_of(L"/:?#", start);
  address.scheme = name;
  address.host = Lower(url.substr(start, hostEnd == std::wstring::npos ? std::wstring::npos : hostEnd - start));
  const size_t pathStart = url.find(L'/', start);
  if (pathStart != std::wstring::npos) {
    const size_t pathEnd = url.find_first_of(L"?#", pathStart);
    address.path = url.substr(pathStart, pathEnd == std::wstring::npos ? std::wstring::npos : pathEnd - pathStart);
  }
  if (address.path.empty()) address.path = L"/";
  return address;
}

std::wstring HostOf(const std::wstring& url) { return ParseAddress(url).host; }

// The cookie's domain as the store keeps it: the host when it named none.
bool DomainMatches(const std::wstring& cookieDomain, const std::wstring& host) {
  std::wstring domain = Lower(cookieDomain);
  if (!domain.empty() && domain[0] == L'.') domain.erase(0, 1);
  if (domain == host) return true;
  return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == L'.';
}

// A request path is within a cookie's path when it is that path or lies below it.
bool PathMatches(std::wstring cookiePath, const std::wstring& requestPath) {
  if (cookiePath.empty()) cookiePath = L"/";
  if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == L'/' || requestPath[cookiePath.size()] == L'/';
}

// The engine refuses what a cookie header could not carry.
bool IsCookieText(const std::wstring& text) {
  return std::none_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F || c == L';'; });
}

bool HasExpired(const cef_cookie_t& cookie, time_t now) {
  if (!cookie.has_expires) return false;
  time_t expires = 0;
  return cef_time_to_timet(&cookie.expires, &expires) && expires < now;
}

std::wstring FormatTime(const cef_cookie_t& cookie) {
  if (!cookie.has_expires) return L"none";
  wchar_t text[40];
  _snwprintf(text, std::size(text), L"%04d-%02d-%02d %02d:%02d:%02d", cookie.expires.year, cookie.expires.month,
             cookie.expires.day_of_month, cookie.expires.hour, cookie.expires.minute, cookie.expires.second);
  return text;
}

std::string ToUtf8(const std::wstring& text) { return CefString(text).ToString(); }

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<size_t>(length) : 0, L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::atomic<DWORD> g_ioThreadId{0};

// The thread cookie visits run on: made on first use, it lives as long as the process and runs
// each task as an APC, in the order queued.
class IoThread {
 public:
  static IoThread& Get() {
    // Never freed: the thread may still run while the module's statics are destroyed.
    static IoThread* const thread = new IoThread();
    return *thread;
  }

  bool Post(std::function<void()> task) {
    auto queued = std::make_unique<std::function<void()>>(std::move(task));
    if (!m_thread || !::QueueUserAPC(&IoThread::RunTask, m_thread.get(), reinterpret_cast<ULONG_PTR>(queued.get()))) {
      return false;
    }
    queued.release();
    return true;
  }


 private:
  IoThread() {
    DWORD threadId = 0;
    m_thread.reset(::CreateThread(nullptr, 0, &IoThread::Main, nullptr, 0, &threadId));
    if (m_thread) g_ioThreadId = threadId;
  }

  static DWORD WINAPI Main(void*) {
    for (;;) ::SleepEx(INFINITE, TRUE);
  }

  static void CALLBACK RunTask(ULONG_PTR parameter) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(parameter));
    try {
      (*task)();
    } catch (...) {
    }
  }

  tav::unique_handle m_thread;
};

class CookieManagerImpl : public CefCookieManager {
 public:
  CookieManagerImpl(std::wstring path, bool persistSessionCookies, bool global)
      : m_path(std::move(path)), m_persistSessionCookies(persistSessionCookies), m_global(global) {
    Load();
  }

  CefString GetStoragePath() override { return m_path; }

  bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) override {
    const std::wstring host = HostOf(url.ToWString());
    Journal(L"cookie set store=%s url=%s name=%s value=%s domain=%s path=%s httponly=%d expires=%s",
            Describe().c_str(), url.c_str(), Text(cookie.name).c_str(), Text(cookie.value).c_str(),
            Text(cookie.domain).c_str(), Text(cookie.path).c_str(), cookie.httponly, FormatTime(cookie).c_str());
    const bool accepted = !host.empty() && IsCookieText(Text(cookie.name)) && IsCookieText(Text(cookie.value)) &&
                          IsCookieText(Text(cookie.domain)) && IsCookieText(Text(cookie.path)) &&
                          Text(cookie.name).find(L'=') == std::wstring::npos &&
                          (Text(cookie.domain).empty() || DomainMatches(Text(cookie.domain), host));
    if (accepted) {
      CefCookie stored(cookie);
      if (Text(stored.domain).empty()) CefString(&stored.domain) = host;
      if (Text(stored.path).empty()) CefString(&stored.path) = L"/";
      std::lock_guard<std::mutex> lock(m_lock);
      RemoveLocked([&](const CefCookie& c) {
        return Text(c.name) == Text(stored.name) && Lower(Text(c.domain)) == Lower(Text(stored.domain)) &&
               Text(c.path) == Text(stored.path);
      });
      // A cookie set already expired only takes its older copy away.
      if (!HasExpired(stored, std::time(nullptr))) m_cookies.push_back(stored);
      SaveLocked();
    }
    if (callback) callback->OnComplete(accepted);
    return !host.empty();
  }

  bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) override {
    const Address address = ParseAddress(url.ToWString());
    if (address.host.empty() || !visitor) return false;
    CefRefPtr<CookieManagerImpl> self(this);
    const std::wstring text = url.ToWString();
    // The caller keeps no reference of its own, so the last one goes on the IO thread.
    return IoThread::Get().Post([self, address, text, includeHttpOnly, visitor = std::move(visitor)]() mutable {
      self->RunVisit(address, text, includeHttpOnly, visitor);
      // The engine lets go of the visitor on its IO thread.
      visitor = nullptr;
    });
  }

  bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override {
    const std::wstring host = HostOf(url.ToWString());
    const std::wstring name = cookie_name.ToWString();
    int deleted = 0;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (url.empty()) {
        // The engine's rule: without an address every cookie goes, whatever the name.
        deleted = static_cast<int>(m_cookies.size());
        m_cookies.clear();
      } else if (!host.empty()) {
        deleted = RemoveLocked([&](const CefCookie& c) {
          return DomainMatches(Text(c.domain), host) && (name.empty() || Text(c.name) == name);
        });
      }
      if (deleted > 0) SaveLocked();
    }
    Journal(L"cookie delete store=%s url=%s name=%s deleted=%d", Describe().c_str(), url.c_str(), name.c_str(), deleted);
    if (callback) callback->OnComplete(deleted);
    return url.empty() || !host.empty();
  }

 private:
  std::wstring Describe() const { return m_global ? std::wstring(L"global") : m_path; }

  void RunVisit(const Address& address, const std::wstring& url, bool includeHttpOnly,
                CefRefPtr<CefCookieVisitor> visitor) {
    std::vector<CefCookie> matched;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      const time_t now = std::time(nullptr);
      for (const CefCookie& c : m_cookies) {
        if (!DomainMatches(Text(c.domain), address.host) || !PathMatches(Text(c.path), address.path)) continue;
        if ((c.secure && address.scheme != L"https") || (c.httponly && !includeHttpOnly) || HasExpired(c, now)) continue;
        matched.push_back(c);
      }
    }
    std::stable_sort(matched.begin(), matched.end(),
                     [](const CefCookie& a, const CefCookie& b) { return a.path.length > b.path.length; });
    Journal(L"cookie visit store=%s url=%s httponly=%d matched=%u", Describe().c_str(), url.c_str(),
            includeHttpOnly ? 1 : 0, static_cast<unsigned>(matched.size()));
    const int total = static_cast<int>(matched.size());
    for (int i = 0; i < total; ++i) {
      bool deleteCookie = false;
      const bool goOn = visitor->Visit(matched[i], i, total, deleteCookie);
      if (deleteCookie) {
        const CefCookie& gone = matched[i];
        std::lock_guard<std::mutex> lock(m_lock);
        RemoveLocked([&](const CefCookie& c) {
          return Text(c.name) == Text(gone.name) && Lower(Text(c.domain)) == Lower(Text(gone.domain)) &&
                 Text(c.path) == Text(gone.path);
        });
        SaveLocked();
      }
      if (!goOn) break;
    }
  }

  template <typename Match>
  int RemoveLocked(Match match) {
    const auto end = std::remove_if(m_cookies.begin(), m_cookies.end(), match);
    const int removed = static_cast<int>(m_cookies.end() - end);
    m_cookies.erase(end, m_cookies.end());
    return removed;
  }

  std::wstring FilePath() const { return m_path + L"\\" + kCookieFileName; }

  // One cookie a line, fields separated by tabs (which no stored cookie holds): name, value,
  // domain, path, secure, httponly, expiry in seconds since 1970 or "-" for a session cookie.
  void SaveLocked() {
    if (m_path.empty()) return;
    std::ostringstream out;
    out << kCookieFileHeader << "\n";
    for (const CefCookie& c : m_cookies) {
      time_t expires = 0;
      const bool hasExpiry = c.has_expires && cef_time_to_timet(&c.expires, &expires);
      if (!hasExpiry && !m_persistSessionCookies) continue;
      out << ToUtf8(Text(c.name)) << '\t' << ToUtf8(Text(c.value)) << '\t' << ToUtf8(Text(c.domain)) << '\t'
          << ToUtf8(Text(c.path)) << '\t' << c.secure << '\t' << c.httponly << '\t';
      if (hasExpiry) {
        out << static_cast<long long>(expires);
      } else {
        out << '-';
      }
      out << "\n";
    }
    // The engine makes its storage folder; a path it cannot make keeps the store in memory.
    const int made = ::SHCreateDirectoryExW(nullptr, m_path.c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) return;
    const std::wstring file = FilePath();
    const std::wstring temporary = file + L".new";
    {
      tav::unique_hfile handle(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!handle) return;
      const std::string bytes = out.str();
      DWORD written = 0;
      if (!::WriteFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written != bytes.size()) {
        handle.reset();
        ::DeleteFileW(temporary.c_str());
        return;
      }
    }
    ::MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
  }

  void Load() {
    if (m_path.empty()) return;
    tav::unique_hfile handle(::CreateFileW(FilePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return;
    LARGE_INTEGER size = {};
    constexpr LONGLONG kMaxFileBytes = 4 << 20;
    if (!::GetFileSizeEx(handle.get(), &size) || size.QuadPart > kMaxFileBytes) return;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && (!::ReadFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
      return;
    }
    std::istringstream in(bytes);
    std::string line;
    if (!std::getline(in, line) || line != kCookieFileHeader) return;
    const time_t now = std::time(nullptr);
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      if (fields.size() != 7) continue;
      CefCookie cookie;
      CefString(&cookie.name) = FromUtf8(fields[0]);
      CefString(&cookie.value) = FromUtf8(fields[1]);
      CefString(&cookie.domain) = FromUtf8(fields[2]);
      CefString(&cookie.path) = FromUtf8(fields[3]);
      cookie.secure = fields[4] == "1" ? 1 : 0;
      cookie.httponly = fields[5] == "1" ? 1 : 0;
      if (fields[6] != "-") {
        char* end = nullptr;
        const long long seconds = std::strtoll(fields[6].c_str(), &end, 10);
        if (end == fields[6].c_str() || *end != 0 || seconds < 0 ||
            !cef_time_from_timet(static_cast<time_t>(seconds), &cookie.expires)) {
          continue;
        }
        cookie.has_expires = 1;
      }
      if (!HasExpired(cookie, now)) m_cookies.push_back(cookie);
    }
  }

  const std::wstring m_path;
  const bool m_persistSessionCookies;
  const bool m_global;
  std::mutex m_lock;
  std::vector<CefCookie> m_cookies;
  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

}  // namespace

bool OnIoThread() {
  const DWORD io = g_ioThreadId.load();
  return io != 0 && io == ::GetCurrentThreadId();
}

}  // namespace cef_standin

extern "C" CefCookieManager* CEF_CALL cef_cookie_manager_get_global_manager(CefCompletionCallback* callback) {
  try {
    // One global store for the life of the process, kept where the settings said when it is
    // first asked for after CefInitialize.
    static CefCookieManager* const global = [] {
      const cef_standin::EngineState& state = cef_standin::State();
      auto* manager = new cef_standin::CookieManagerImpl(state.m_initialized ? state.m_cachePath : std::wstring(),
                                                         state.m_persistSessionCookies, true);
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
    auto* manager = new cef_standin::CookieManagerImpl(storage, persist_session_cookies != 0, false);
    manager->AddRef();
    cef_standin::Journal(L"cookie store create path=%s persist=%d", storage.c_str(), persist_session_cookies);
    if (callback != nullptr) callback->OnComplete();
    return manager;
  } catch (...) {
    return nullptr;
  }
}
