// The statistics requests' sending half: identifiers, settings and the worker thread. Kept apart
// from the URL building, which is a plain function of its inputs.
#include "core/net/stat_reporter.h"

#include <windows.h>

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "core/base/scoped_handles.h"
#include "core/machineid/machine_id.h"
#include "core/net/http_client.h"
#include "core/service_hosts/web_hosts.h"

namespace {

DWORD WINAPI StatRequestThread(void* parameter) noexcept {
  auto* url = static_cast<wchar_t*>(parameter);
  try {
    std::string ignored;
    HttpGetToString(url, ignored);
  } catch (...) {
    // The answer does not matter, and nothing may leave a thread procedure.
  }
  std::free(url);
  return 0;
}

}  // namespace

void CStatReporter::Send() {
  if (IsEmpty()) return;
  CString mid, m2;
  if (!GetMidAndM2(mid, m2)) return;
  const CString url = BuildUrl(GetWebServiceHost(kStatServiceHost), mid, m2, StatCurrentTime());
  m_pairs.clear();
  m_texts.clear();
  wchar_t* block = _wcsdup(url);
  if (!block) return;
  // The thread owns the block from here; nothing waits for it.
  tav::unique_handle thread(CreateThread(nullptr, 0, &StatRequestThread, block, 0, nullptr));
  if (!thread) std::free(block);
}

void SendStatQuery(const CString& line) {
  CStatReporter reporter;
  CString text = line;
  text.Trim();
  if (!text.IsEmpty()) reporter.AddText(text);
  reporter.Send();
}

void SendStatLine(const wchar_t* format, ...) {
  if (!format) return;
  CStatReporter reporter;
  va_list args;
  va_start(args, format);
  // Each argument is encoded as it is printed, so none can reshape the line.
  reporter.AddFormattedText(format, args);
  va_end(args);
  reporter.Send();
}
