#include "shell/updater/worker_session.h"

#include <atlorigin.h>

#include <new>
#include <utility>

namespace {

// One worker's start block: the thread owns it, and through it its reference to the session.
struct WORKER_START {
  std::shared_ptr<CWorkerSession> session;
  std::function<void(CWorkerSession&)> work;
};

DWORD WINAPI WorkerThread(void* parameter) noexcept {
  std::unique_ptr<WORKER_START> start(static_cast<WORKER_START*>(parameter));
  try {
    start->work(*start->session);
  } catch (...) {
    // Nothing may leave a thread procedure; the work's own clean-up has run by now.
  }
  return 0;
}

}  // namespace

CWorkerSession::CWorkerSession() : m_idle(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

CWorkerSession::~CWorkerSession() {
  for (const auto& posted : m_posted) delete posted.first;
}

void CWorkerSession::Attach(HWND window) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_window = window;
}

void CWorkerSession::End() {
  m_cancel.store(true);
  std::lock_guard<std::mutex> lock(m_lock);
  m_window = nullptr;
}

std::unique_ptr<WORKER_REPORT> CWorkerSession::Take(UINT message, WPARAM wParam) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Looked up by value: the pointer is only compared until it is known to be one of ours.
  const auto found = m_posted.find(reinterpret_cast<const WORKER_REPORT*>(wParam));
  if (found == m_posted.end() || found->second != message) return nullptr;
  std::unique_ptr<WORKER_REPORT> report(const_cast<WORKER_REPORT*>(found->first));
  m_posted.erase(found);
  return report;
}

size_t CWorkerSession::PendingReports() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_posted.size();
}

bool CWorkerSession::BeginWork() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_idle || WaitForSingleObject(m_idle.get(), 0) != WAIT_OBJECT_0) return false;
  m_lastPercent.store(0);
  return ResetEvent(m_idle.get()) != FALSE;
}

bool CWorkerSession::IsWorking() const { return m_idle && WaitForSingleObject(m_idle.get(), 0) == WAIT_TIMEOUT; }

void CWorkerSession::WaitForWorkPumping() {
  if (!m_idle) return;
  while (WaitForSingleObject(m_idle.get(), 1) == WAIT_TIMEOUT) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The loop that runs this thread must still see it.
        PostQuitMessage(static_cast<int>(message.wParam));
        break;
      }
      // The calling thread may hold no window of the base, whose hook would screen timer procedures.
      if (!ATL::CAtlThreadWatch::ScreenTimerMessage(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void CWorkerSession::FinishWork() {
  if (m_idle) SetEvent(m_idle.get());
}

bool CWorkerSession::Post(UINT message, const WORKER_REPORT& report) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Read before anything is posted, and under the lock End takes: once End has returned, no report
  // can reach a window, which may be gone or belong to someone else by then.
  if (m_cancel.load() || !m_window) return false;
  auto* posted = new (std::nothrow) WORKER_REPORT(report);
  if (!posted) return false;
  m_posted.emplace(posted, message);
  if (!PostMessageW(m_window, message, reinterpret_cast<WPARAM>(posted), 0)) {
    m_posted.erase(posted);
    delete posted;
    return false;
  }
  return true;
}

void CWorkerSession::SetProgressReport(UINT message, int kind) {
  m_progressMessage = message;
  m_progressKind = kind;
}

int CWorkerSession::OnProgress(int percent) {
  if (m_cancel.load()) return 0;
  // One report per percentage: a report per received chunk could fill the window's queue.
  if (m_progressMessage && m_lastPercent.exchange(percent) != percent) {
    Post(m_progressMessage, {m_progressKind, percent, 0});
  }
  return 1;
}

bool StartWorkerThread(std::shared_ptr<CWorkerSession> session, std::function<void(CWorkerSession&)> work) {
  if (!session || !work) return false;
  auto* start = new (std::nothrow) WORKER_START{std::move(session), std::move(work)};
  if (!start) return false;
  tav::unique_handle thread(CreateThread(nullptr, 0, &WorkerThread, start, 0, nullptr));
  if (!thread) {
    delete start;
    return false;
  }
  return true;
}
