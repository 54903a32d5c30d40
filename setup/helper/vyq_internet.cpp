#include "setup/helper/vyq_internet.h"

#include "setup/helper/wininet_binding.h"

namespace {

constexpr wchar_t kUserAgent[] = L"Tavimeroka PC Client";
constexpr INTERNET_PORT kHttpPort = 80;
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;  // 0x84000000
constexpr DWORD kBudgetMs = 5000;
// WinINet's closing notice follows a finished request's close at once.
constexpr DWORD kCloseNoticeMs = 1000;

tav::unique_handle NewEvent() { return tav::unique_handle(CreateEventW(nullptr, FALSE, FALSE, nullptr)); }

}  // namespace

CVyqInternetAsynSession::CVyqInternetAsynSession() {
  m_session = WinInet().InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  if (m_session == nullptr) throw kVyqInternetError;
}

CVyqInternetAsynSession::~CVyqInternetAsynSession() { WinInet().InternetCloseHandle(m_session); }

CVyqHttpConnection* CVyqInternetAsynSession::OpenConnection(const CString& host) {
  return new CVyqHttpConnection(*this, host);
}

CVyqHttpConnection::CVyqHttpConnection(CVyqInternetAsynSession& session, const CString& host) {
  m_connection = WinInet().InternetConnectW(session.Handle(), host, kHttpPort, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
  if (m_connection == nullptr) throw kVyqInternetError;
}

CVyqHttpConnection::~CVyqHttpConnection() { WinInet().InternetCloseHandle(m_connection); }

CVyqHttpFile* CVyqHttpConnection::OpenRequest(const CString& path) { return new CVyqHttpFile(*this, path); }

CVyqHttpFile::CVyqHttpFile(CVyqHttpConnection& connection, const CString& path)
    : m_complete(NewEvent()), m_cancel(NewEvent()), m_closing(NewEvent()) {
  if (!m_complete || !m_cancel || !m_closing) throw kVyqInternetError;
  m_request = WinInet().HttpOpenRequestW(connection.Handle(), L"GET", path, L"HTTP/1.1", nullptr, nullptr,
                                         kRequestFlags, reinterpret_cast<DWORD_PTR>(this));
  if (m_request == nullptr) throw kVyqInternetError;
  if (WinInet().InternetSetStatusCallbackA(m_request, &CVyqHttpFile::StatusCallback) ==
      INTERNET_INVALID_STATUS_CALLBACK) {
    // No callback is set, so closing calls nothing back into this half-made object.
    WinInet().InternetCloseHandle(m_request);
    throw kVyqInternetError;
  }
  m_closed = false;
}

CVyqHttpFile::~CVyqHttpFile() { Close(); }

void CVyqHttpFile::StartBudget() {
  m_budgetStart = GetTickCount();
  m_budgetLength = kBudgetMs;
}

void CVyqHttpFile::Send() {
  if (WinInet().HttpSendRequestW(m_request, nullptr, 0, nullptr, 0)) return;
  const DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING && Wait()) return;
  // A pending send's outcome is the callback's; only another failure is remembered here.
  if (error != ERROR_IO_PENDING) m_lastError = error;
  throw kVyqInternetError;
}

bool CVyqHttpFile::Wait() {
  // A used-up budget is a time-out, not a wrap-around into a very long wait.
  const DWORD elapsed = GetTickCount() - m_budgetStart;
  if (elapsed >= m_budgetLength) return false;
  const HANDLE events[] = {m_complete.get(), m_cancel.get(), m_closing.get()};
  const DWORD signalled = WaitForMultipleObjects(3, events, FALSE, m_budgetLength - elapsed);
  if (signalled == WAIT_OBJECT_0 + 1) {
    m_cancelled = true;
    return false;
  }
  if (signalled != WAIT_OBJECT_0) return false;
  const DWORD error = m_lastError;
  if (error == 0 || error == ERROR_IO_PENDING) return true;
  SetLastError(error);
  return false;
}

bool CVyqHttpFile::QueryStatusCode(DWORD* code) {
  DWORD size = sizeof(*code);
  return WinInet().HttpQueryInfoW(m_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, code, &size, nullptr) !=
         FALSE;
}

bool CVyqHttpFile::Close() {
  if (m_closed) return true;
  if (m_request != nullptr) {
    ResetEvent(m_closing.get());
    WinInet().InternetCloseHandle(m_request);
    m_request = nullptr;
  }
  m_closed = WaitForSingleObject(m_closing.get(), kCloseNoticeMs) == WAIT_OBJECT_0;
  return m_closed;
}

void CALLBACK CVyqHttpFile::StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                           DWORD informationLength) {
  // The context is the request object this process gave WinINet for this handle.
  auto* file = reinterpret_cast<CVyqHttpFile*>(context);
  if (file == nullptr) return;
  if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    SetEvent(file->m_closing.get());
  } else if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    DWORD error = 0;
    if (information != nullptr && informationLength >= sizeof(INTERNET_ASYNC_RESULT)) {
      const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(information);
      if (result->dwResult == 0) error = result->dwError;
    }
    file->m_lastError = error;
    SetEvent(file->m_complete.get());
  }
}
