// libcurl first: it needs winsock2.h before windows.h.
#include "core/net/curl_table.h"

#include "core/net/http_client.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/base/scoped_handles.h"

namespace {

constexpr long kGetTextTimeoutMs = 10000;
constexpr long kPostTimeoutMs = 15000;
constexpr char kPragmaNoCache[] = "Pragma: no-cache";
constexpr char kKeepAlive[] = "Connection: Keep-Alive";
constexpr char kCacheControlNoCache[] = "Cache-Control: no-cache";
constexpr long kHttpOk = 200;

using WriteFunction = size_t (*)(char*, size_t, size_t, void*);

// One request's hold on libcurl: while it lives, the exit handler leaves the DLL loaded.
class CCurlUse {
 public:
  CCurlUse() : m_held(GetCurlTable().BeginUse()) {}
  ~CCurlUse() {
    if (m_held) GetCurlTable().EndUse();
  }
  CCurlUse(const CCurlUse&) = delete;
  CCurlUse& operator=(const CCurlUse&) = delete;
  explicit operator bool() const { return m_held; }
  template <typename Entry>
  typename Entry::Function Get() const {
    return m_held ? TzoCurlFunction<Entry>(GetCurlTable().Functions()) : nullptr;
  }

 private:
  bool m_held;
};

// The URL in the thread's ANSI code page, as libcurl reads it; empty when it cannot be converted.
std::string ToThreadAnsi(const wchar_t* url) {
  if (!url || !*url) return std::string();
  const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, url, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string converted(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_THREAD_ACP, 0, url, -1, &converted[0], size, nullptr, nullptr) != size) {
    return std::string();
  }
  converted.resize(static_cast<size_t>(size) - 1);
  return converted;
}

// A header list freed with the scope.
class CHeaderList {
 public:
  explicit CHeaderList(const CCurlUse& curl) : m_curl(curl) {}
  ~CHeaderList() {
    if (m_list) {
      if (auto freeAll = m_curl.Get<TzoCurlSlistFreeAll>()) freeAll(m_list);
    }
  }
  CHeaderList(const CHeaderList&) = delete;
  CHeaderList& operator=(const CHeaderList&) = delete;
  void Append(const char* line) {
    auto append = m_curl.Get<TzoCurlSlistAppend>();
    if (!append) return;
    if (curl_slist* longer = append(m_list, line)) m_list = longer;
  }
  curl_slist* Get() const { return m_list; }

 private:
  const CCurlUse& m_curl;
  curl_slist* m_list = nullptr;
};

// Redirects (and the request itself) only to http and https, a bounded number of times: a reply
// must not turn a download into a read of a local file or another protocol. A libcurl built
// without TLS knows no https; http alone is then the whole list.
bool RestrictProtocols(CURL* handle) {
  for (const char* protocols : {"http,https", "http"}) {
    if (CurlEasySetopt(handle, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
        CurlEasySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK) {
      return CurlEasySetopt(handle, CURLOPT_MAXREDIRS, kHttpMaxRedirects) == CURLE_OK;
    }
  }
  return false;
}

// Runs the transfer; CURLE_FAILED_INIT when the entry point is missing or the handle cannot be
// limited to http.
CURLcode Perform(const CCurlUse& curl, CURL* handle, bool restricted) {
  if (!restricted) return CURLE_FAILED_INIT;
  auto perform = curl.Get<TzoCurlEasyPerform>();
  return perform ? perform(handle) : CURLE_FAILED_INIT;
}

// The text GET's receiving end.
struct TextTransfer {
  std::string text;
  uint64_t received = 0;
};

size_t WriteText(char* data, size_t size, size_t count, void* context) noexcept {
  const size_t bytes = size * count;
  try {
    auto* transfer = static_cast<TextTransfer*>(context);
    // A reply that does not end must not fill memory until the time-out.
    if (bytes > kHttpGetTextCap - std::min<uint64_t>(transfer->received, kHttpGetTextCap)) return 0;
    transfer->text.append(data, strnlen(data, bytes));
    transfer->received += bytes;
    return bytes;
  } catch (...) {
    return 0;  // libcurl ends the transfer with a write error
  }
}

// The file GET's receiving end.
struct FileTransfer {
  HANDLE file = INVALID_HANDLE_VALUE;
  uint64_t written = 0;
  CURL* handle = nullptr;
  bool firstChunk = true;
  uint64_t expectedLength = 0;
  IDownloadControl* progress = nullptr;
};

// Percent of expected written so far; 0 while the length is unknown.
int ProgressPercent(uint64_t written, uint64_t expected) {
  if (expected == 0) return 0;
  const double percent = static_cast<double>(written) / static_cast<double>(expected) * 100.0;
  return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

size_t WriteFileChunk(char* data, size_t size, size_t count, void* context) noexcept {
  constexpr size_t kAbort = static_cast<size_t>(-1);
  try {
    auto* transfer = static_cast<FileTransfer*>(context);
    const size_t bytes = size * count;
    if (transfer->firstChunk && transfer->handle) {
      curl_off_t length = -1;
      if (CurlEasyGetinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
        transfer->expectedLength = static_cast<uint64_t>(length);
      }
    }
    transfer->firstChunk = false;
    if (bytes > MAXDWORD) return kAbort;
    DWORD done = 0;
    if (!WriteFile(transfer->file, data, static_cast<DWORD>(bytes), &done, nullptr) || done != bytes) return kAbort;
    transfer->written += bytes;
    if (transfer->progress && transfer->progress->OnProgress(ProgressPercent(transfer->written, transfer->expectedLength)) == 0) {
      return kAbort;
    }
    return bytes;
  } catch (...) {
    return kAbort;
  }
}

// Creates an empty file of a fresh name in the folder of path (the current folder for a bare
// name); its full name in temporary.
bool MakeTemporaryBeside(const wchar_t* path, wchar_t (&temporary)[MAX_PATH]) {
  wchar_t full[MAX_PATH] = {};
  wchar_t* name = nullptr;
  const DWORD length = GetFullPathNameW(path, MAX_PATH, full, &name);
  if (length == 0 || length >= MAX_PATH || !name || name == full) return false;
  *name = L'\0';
  return GetTempFileNameW(full, L"dl", 0, temporary) != 0;
}

// The easy handle of one GET, cleaned up with the scope.
class CEasyHandle {
 public:
  explicit CEasyHandle(const CCurlUse& curl) : m_curl(curl) {
    if (auto init = curl.Get<TzoCurlEasyInit>()) m_handle = init();
  }
  ~CEasyHandle() {
    if (m_handle) {
      if (auto cleanup = m_curl.Get<TzoCurlEasyCleanup>()) cleanup(m_handle);
    }
  }
  CEasyHandle(const CEasyHandle&) = delete;
  CEasyHandle& operator=(const CEasyHandle&) = delete;
  CURL* Get() const { return m_handle; }

 private:
  const CCurlUse& m_curl;
  CURL* m_handle = nullptr;
};

}  // namespace

BOOL HttpGetToString(const wchar_t* url, std::string& out) {
  CCurlUse curl;
  CEasyHandle easy(curl);
  if (!easy.Get()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  CURL* handle = easy.Get();
  const std::string ansiUrl = ToThreadAnsi(url);
  TextTransfer transfer;
  CHeaderList headers(curl);
  headers.Append(kPragmaNoCache);
  CurlEasySetopt(handle, CURLOPT_URL, ansiUrl.c_str());
  CurlEasySetopt(handle, CURLOPT_TIMEOUT_MS, kGetTextTimeoutMs);
  CurlEasySetopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  CurlEasySetopt(handle, CURLOPT_WRITEFUNCTION, static_cast<WriteFunction>(&WriteText));
  CurlEasySetopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  const bool restricted = RestrictProtocols(handle);
  CurlEasySetopt(handle, CURLOPT_HTTPHEADER, headers.Get());
  CURLcode result = Perform(curl, handle, restricted);
  long status = 0;
  // An error page is no answer: its text must not reach a caller as if the service had replied.
  if (result == CURLE_OK && CurlEasyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
      (status < 200 || status > 299)) {
    result = CURLE_HTTP_RETURNED_ERROR;
  }
  SetLastError(static_cast<DWORD>(result));
  if (result != CURLE_OK || transfer.received == 0) return FALSE;
  out.swap(transfer.text);
  return TRUE;
}

BOOL HttpGetToFile(const wchar_t* url, const wchar_t* path, DWORD timeoutMs, IDownloadControl* progress) {
  CCurlUse curl;
  CEasyHandle easy(curl);
  if (!easy.Get() || !path || !*path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  CURL* handle = easy.Get();
  // The download goes to a file of its own beside path, so a failure leaves path as it was.
  wchar_t temporary[MAX_PATH] = {};
  if (!MakeTemporaryBeside(path, temporary)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  tav::scope_exit removeTemporary([&temporary] { DeleteFileW(temporary); });
  tav::unique_hfile file(CreateFileW(temporary, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const std::string ansiUrl = ToThreadAnsi(url);
  FileTransfer transfer;
  transfer.file = file.get();
  transfer.handle = handle;
  transfer.progress = progress;
  CHeaderList headers(curl);
  headers.Append(kPragmaNoCache);
  CurlEasySetopt(handle, CURLOPT_URL, ansiUrl.c_str());
  CurlEasySetopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs > LONG_MAX ? LONG_MAX : timeoutMs));
  CurlEasySetopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  CurlEasySetopt(handle, CURLOPT_WRITEFUNCTION, static_cast<WriteFunction>(&WriteFileChunk));
  CurlEasySetopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  const bool restricted = RestrictProtocols(handle);
  CurlEasySetopt(handle, CURLOPT_HTTPHEADER, headers.Get());
  CURLcode result = Perform(curl, handle, restricted);
  file.reset();
  long status = 0;
  const bool haveStatus = CurlEasyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
  if (result == CURLE_OK && haveStatus && status != kHttpOk) result = CURLE_HTTP_RETURNED_ERROR;
  // An error page, an empty reply or a cut-off download is no file the caller may use.
  if (result != CURLE_OK || transfer.written == 0 || !haveStatus) {
    SetLastError(static_cast<DWORD>(result));
    return FALSE;
  }
  if (!MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  removeTemporary.release();
  SetLastError(static_cast<DWORD>(result));
  return TRUE;
}

CSimpleHttpPost::CSimpleHttpPost() { LoadNetBaseDll(); }

CSimpleHttpPost::~CSimpleHttpPost() {
  ReleaseHandle();
  m_response.FreeBuffer();
}

void CSimpleHttpPost::ReleaseHandle() {
  if (!m_handle) return;
  CCurlUse curl;
  if (auto cleanup = curl.Get<TzoCurlEasyCleanup>()) cleanup(static_cast<CURL*>(m_handle));
  m_handle = nullptr;
}

size_t CSimpleHttpPost::WriteResponse(char* data, size_t size, size_t count, void* context) noexcept {
  constexpr size_t kAbort = static_cast<size_t>(-1);
  auto* self = static_cast<CSimpleHttpPost*>(context);
  if (!self) return kAbort;
  const size_t bytes = size * count;
  if (self->m_responseCap != 0 &&
      static_cast<uint64_t>(self->m_responseCap) < static_cast<uint64_t>(self->m_response.GetLength()) + bytes) {
    return kAbort;
  }
  return self->m_response.Write(data, bytes) ? bytes : kAbort;
}

BOOL CSimpleHttpPost::Post(const wchar_t* url, const void* data, DWORD size) {
  ReleaseHandle();
  // Each reply starts from an empty buffer: a shorter reply must not keep the tail of a longer one.
  m_response.SetLength(0);
  m_response.Seek(0, 0);
  m_status = 0;
  const std::string ansiUrl = ToThreadAnsi(url);
  if (ansiUrl.empty() || size > static_cast<DWORD>(LONG_MAX)) return FALSE;
  CCurlUse curl;
  auto init = curl.Get<TzoCurlEasyInit>();
  CURL* handle = init ? init() : nullptr;
  if (!handle) return FALSE;
  m_handle = handle;
  CHeaderList headers(curl);
  headers.Append(kKeepAlive);
  headers.Append(kCacheControlNoCache);
  CurlEasySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kPostTimeoutMs);
  CurlEasySetopt(handle, CURLOPT_TIMEOUT_MS, kPostTimeoutMs);
  CurlEasySetopt(handle, CURLOPT_URL, ansiUrl.c_str());
  CurlEasySetopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  const bool restricted = RestrictProtocols(handle);
  CurlEasySetopt(handle, CURLOPT_POST, 1L);
  CurlEasySetopt(handle, CURLOPT_POSTFIELDS, data ? data : "");
  CurlEasySetopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(data ? size : 0));
  CurlEasySetopt(handle, CURLOPT_HTTPHEADER, headers.Get());
  CurlEasySetopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(this));
  CurlEasySetopt(handle, CURLOPT_WRITEFUNCTION, static_cast<WriteFunction>(&CSimpleHttpPost::WriteResponse));
  const CURLcode result = Perform(curl, handle, restricted);
  long status = 0;
  if (result == CURLE_OK && CurlEasyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) m_status = status;
  // The header list goes with this scope: the handle must not point at it any longer.
  CurlEasySetopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  return result == CURLE_OK;
}
