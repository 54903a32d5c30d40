#include "setup/helper/send_http_get.h"

#include <iterator>
#include <memory>

#include "setup/helper/vyq_internet.h"
#include "setup/helper/wininet_binding.h"

namespace {

constexpr wchar_t kHttpScheme[] = L"http://";

}  // namespace

bool SplitHttpUrl(const CString& url, CString& host, CString& path) {
  const int schemeLength = static_cast<int>(std::size(kHttpScheme)) - 1;
  if (url.Left(schemeLength) != kHttpScheme) return false;
  const int slash = url.Find(L'/', schemeLength);
  host = slash < 0 ? url.Mid(schemeLength) : url.Mid(schemeLength, slash - schemeLength);
  path = slash < 0 ? CString() : url.Mid(slash);
  return !host.IsEmpty();
}

void SendHttpGet(const CString& url) {
  CString host, path;
  if (!SplitHttpUrl(url, host, path)) return;
  if (!LoadWinInet()) return;
  std::unique_ptr<CVyqInternetAsynSession> session;
  std::unique_ptr<CVyqHttpConnection> connection;
  std::unique_ptr<CVyqHttpFile> file;
  try {
    session.reset(new CVyqInternetAsynSession());
    connection.reset(session->OpenConnection(host));
    file.reset(connection->OpenRequest(path));
    file->StartBudget();
    file->Send();
    DWORD status = 0;
    file->QueryStatusCode(&status);
  } catch (...) {
    // Every failure is silent; what exists is closed below.
  }
  if (file && !file->Close()) {
    // WinINet still holds the request and will call back into it: it must outlive the call.
    file.release();
  }
  file.reset();
  connection.reset();
  const bool openedAsyncHandle = session != nullptr;
  session.reset();
  // WinINet's own threads may still run its code after an asynchronous session; the process ends
  // soon after this call.
  if (!openedAsyncHandle) UnloadWinInet();
}
