// The statistics requests' sending half: identifiers, settings and the worker thread. Kept apart
// from the URL building, which is a plain function of its inputs.
#include "core/net/stat_reporter.h"

#include <windows.h>

#include <cstdarg>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "core/base/scoped_handles.h"
#include "core/base/slim_lock.h"
#include "core/machineid/machine_id.h"
#include "core/net/http_client.h"
#include "core/service_hosts/web_hosts.h"

namespace {

// Requests waiting for the sender at most; whatever asks for more while the service is slow or
// away is dropped, so no caller can make the process grow.
constexpr size_t kMaxQueuedRequests = 64;

// The one thread that sends statistics requests, one at a time, in the order they were asked
// for. Started on first use and kept for the life of the process. Threading: Queue from any
// thread.
class CStatSender {
 public:
  static CStatSender& Instance() {
    // Never destroyed: its thread may still be sending while the process exits.
    static CStatSender* sender = new CStatSender();
    return *sender;
  }

  // Queues url; false when the queue is full or no sender could be started.
  bool Queue(CString url) {
    std::lock_guard<tav::slim_lock> guard(m_lock);
    if (m_queue.size() >= kMaxQueuedRequests) return false;
    if (!m_started) {
      tav::unique_handle thread(CreateThread(nullptr, 0, &CStatSender::ThreadProc, this, 0, nullptr));
      if (!thread) return false;
      m_started = true;
    }
    m_queue.push_back(std::move(url));
    WakeConditionVariable(&m_queued);
    return true;
  }

 private:
  static DWORD WINAPI ThreadProc(void* parameter) noexcept {
    static_cast<CStatSender*>(parameter)->Run();
    return 0;
  }

  void Run() noexcept {
    for (;;) {
      CString url;
      {
        std::lock_guard<tav::slim_lock> guard(m_lock);
        while (m_queue.empty()) SleepConditionVariableSRW(&m_queued, m_lock.native(), INFINITE, 0);
        url = std::move(m_queue.front());
        m_queue.pop_front();
      }
      try {
        std::string ignored;
        HttpGetToString(url, ignored);
      } catch (...) {
        // The answer does not matter, and nothing may leave a thread procedure.
      }
    }
  }

  tav::slim_lock m_lock;
  CONDITION_VARIABLE m_queued = CONDITION_VARIABLE_INIT;
  std::deque<CString> m_queue;
  bool m_started = false;
};

}  // namespace

void CStatReporter::Send() {
  if (IsEmpty()) return;
  CString mid, m2;
  if (!GetMidAndM2(mid, m2)) return;
  const CString url = BuildUrl(GetWebServiceHost(kStatServiceHost), mid, m2, StatCurrentTime());
  m_pairs.clear();
  m_texts.clear();
  try {
    CStatSender::Instance().Queue(url);
  } catch (...) {
    // Out of memory: the request is dropped, as when the queue is full.
  }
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
