#pragma once

// The program's HTTP requests over libcurl: a GET into text, a GET into a file with progress and
// cancellation, and a POST whose reply is kept in memory. Any thread; each request has its own
// libcurl handle. Redirects are followed, to http and https only and a bounded number of times.

#include <windows.h>

#include <string>

#include "core/net/mem_buf_file.h"

// Progress of one download, implemented by its caller.
class IDownloadControl {
 public:
  // percent: 0..100 (0 while the length is unknown); answering 0 aborts the download.
  virtual int OnProgress(int percent) = 0;

 protected:
  ~IDownloadControl() = default;
};

// Redirects followed before a request fails (CURLE_TOO_MANY_REDIRECTS).
inline constexpr long kHttpMaxRedirects = 5;

// The longest body HttpGetToString takes: its callers read short version and reply texts.
inline constexpr size_t kHttpGetTextCap = 1024 * 1024;

// GET url; TRUE with the body in out (up to each chunk's first zero byte) when the transfer
// succeeded with a 2xx status and the body was not empty. A body longer than kHttpGetTextCap ends
// the transfer as a write error. out is unchanged on failure. The thread's last error is the
// libcurl result (22 for an error status, 23 past the cap), or 2 when libcurl is not loaded.
BOOL HttpGetToString(const wchar_t* url, std::string& out);

// GET url into the file at path within timeoutMs; TRUE only for a non-empty body with status 200.
// The body goes to a temporary file beside path that replaces path only on success: on failure a
// file already at path is left as it was, and no new one is made. progress may be null. The
// thread's last error is the libcurl result (22 for another status), or 2 when libcurl is not
// loaded or the file cannot be made or put in place.
BOOL HttpGetToFile(const wchar_t* url, const wchar_t* path, DWORD timeoutMs, IDownloadControl* progress);

// POSTs with the reply kept in memory. Serves one thread.
class CSimpleHttpPost {
 public:
  // Loads the network DLL when no one has yet.
  CSimpleHttpPost();
  virtual ~CSimpleHttpPost();
  CSimpleHttpPost(const CSimpleHttpPost&) = delete;
  CSimpleHttpPost& operator=(const CSimpleHttpPost&) = delete;

  // POSTs size bytes of data to url; TRUE when the transfer succeeded. The reply (this one only)
  // is then in GetResponse.
  BOOL Post(const wchar_t* url, const void* data, DWORD size);
  // The reply of the last Post.
  const CMemBufFile& GetResponse() const { return m_response; }
  // The HTTP status of the last Post's reply; 0 when no reply arrived.
  long GetStatus() const { return m_status; }
  // Replies longer than cap bytes fail the Post; 0 (the default) accepts any length.
  void SetResponseCap(DWORD cap) { m_responseCap = cap; }

 private:
  static size_t WriteResponse(char* data, size_t size, size_t count, void* context) noexcept;
  void ReleaseHandle();

  void* m_handle = nullptr;  // the easy handle of the last Post
  DWORD m_responseCap = 0;
  long m_status = 0;
  CMemBufFile m_response{4096};
};
