#pragma once

// The process's libcurl, reached only through the table that the maker's network DLL fills.
// Include this header before anything that includes windows.h (libcurl needs winsock2.h first).

#include <maker/maker_curl_table.h>

#include <atomic>

#include "core/base/scoped_handles.h"

// The network DLL and its libcurl table, one per process (GetCurlTable). Loading and unloading are
// serialised; once loaded the table is only read, from any thread.
class CCurlTable {
 public:
  CCurlTable();
  // The exit handler: ends libcurl and frees the DLL unless a request is still running.
  ~CCurlTable();
  CCurlTable(const CCurlTable&) = delete;
  CCurlTable& operator=(const CCurlTable&) = delete;

  // Loads the network DLL at path behind the trust rule and starts libcurl; tried once per process.
  [[nodiscard]] BOOL Load(const wchar_t* path);
  // TRUE once a load has succeeded.
  BOOL IsLoaded() const { return m_state.load() == kLoaded; }
  // TRUE once a load has failed; no later load retries.
  BOOL HasFailed() const { return m_state.load() == kFailed; }

  // Marks a request as running; false (nothing marked) when libcurl is not loaded.
  [[nodiscard]] bool BeginUse();
  // Ends what BeginUse marked.
  void EndUse() { m_users.fetch_sub(1); }
  // The entry points; valid between BeginUse and EndUse.
  const TZO_CURL_TABLE& Functions() const { return m_table; }

  // Test support only: loads the network DLL at path WITHOUT the trust rule. The program never
  // calls this; tests use it to reach a real libcurl while no maker DLL can be trusted.
  [[nodiscard]] BOOL LoadUntrustedForTesting(const wchar_t* path);

 private:
  static constexpr int kNotTried = 0;
  static constexpr int kLoaded = 1;
  static constexpr int kFailed = 2;

  BOOL LoadOnce(const wchar_t* path, bool trusted);
  BOOL LoadAndInit(const wchar_t* path, bool trusted);

  CRITICAL_SECTION m_lock;
  std::atomic<int> m_state{kNotTried};
  std::atomic<long> m_users{0};
  tav::unique_hmodule m_module;
  TZO_CURL_TABLE m_table = {};
};

// The process-wide table, built by the first caller (spin-once) and destroyed at exit.
CCurlTable& GetCurlTable();

// Loads <root>\bin\Tzonetbase.dll into the process-wide table; TRUE when libcurl is usable.
BOOL LoadNetBaseDll();

// curl_easy_setopt through the table; CURLE_FAILED_INIT when the slot is empty.
template <typename T>
CURLcode CurlEasySetopt(CURL* handle, CURLoption option, T value) {
  auto setopt = TzoCurlFunction<TzoCurlEasySetopt>(GetCurlTable().Functions());
  return setopt ? setopt(handle, option, value) : CURLE_FAILED_INIT;
}

// curl_easy_getinfo through the table; CURLE_FAILED_INIT when the slot is empty.
template <typename T>
CURLcode CurlEasyGetinfo(CURL* handle, CURLINFO info, T* out) {
  auto getinfo = TzoCurlFunction<TzoCurlEasyGetinfo>(GetCurlTable().Functions());
  return getinfo ? getinfo(handle, info, out) : CURLE_FAILED_INIT;
}
