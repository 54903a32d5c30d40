#pragma once

// What a dialog shares with the worker threads that download and install for it: the cancel and
// hold flags, the "no worker runs" event, and the reports the workers post to the dialog's window.
// Held by shared pointers, so it outlives whichever side ends last; once the dialog has ended, no
// report reaches any window. Threads: the dialog's UI thread (Attach, End, Take, BeginWork,
// WaitForWorkPumping) and worker threads (Post, OnProgress, FinishWork); the flags from either.

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/base/scoped_handles.h"
#include "core/net/http_client.h"

// One report a worker posts to its dialog: what happened, a value, and whether it succeeded.
struct WORKER_REPORT {
  int kind;
  int value;
  int success;
};

class CWorkerSession final : public IDownloadControl {
 public:
  CWorkerSession();
  // Frees the reports that were posted but never taken (their window has gone).
  ~CWorkerSession();
  CWorkerSession(const CWorkerSession&) = delete;
  CWorkerSession& operator=(const CWorkerSession&) = delete;

  // UI thread: reports are posted to window from now on.
  void Attach(HWND window);
  // Any way the dialog ends: sets the cancel flag and forgets the window, so that nothing is
  // posted once End has returned.
  void End();
  // The report a message of this session carries: wParam is honoured only when this session posted
  // it with message and has not taken it back yet; null for anything else (a forged, repeated or
  // foreign value is never dereferenced).
  std::unique_ptr<WORKER_REPORT> Take(UINT message, WPARAM wParam);
  // Reports posted and not yet taken.
  size_t PendingReports() const;

  // Marks a worker as running (the event reset); false, changing nothing, while one runs.
  bool BeginWork();
  // Whether a worker marked by BeginWork still runs.
  bool IsWorking() const;
  // UI thread: waits until no worker runs, dispatching this thread's messages meanwhile; a WM_QUIT
  // met is posted again.
  void WaitForWorkPumping();

  // Worker thread: the last touch of a worker marked by BeginWork (the event set).
  void FinishWork();
  // Worker thread: posts report with message to the window, unless the session is cancelled or has
  // ended; a report whose post fails is freed. true when it was posted.
  bool Post(UINT message, const WORKER_REPORT& report);
  // Downloads report progress as message with kind; each percentage is posted once, when it
  // changes (BeginWork starts again from 0).
  void SetProgressReport(UINT message, int kind);
  // Worker thread: 0 (abort) once cancelled; else posts the progress when the percentage changed.
  int OnProgress(int percent) override;

  void Cancel() { m_cancel.store(true); }
  bool Cancelled() const { return m_cancel.load(); }
  // Set while the dialog asks the user whether to stop; a worker holds back its next step meanwhile.
  void SetHold(bool hold) { m_hold.store(hold); }
  bool Held() const { return m_hold.load(); }

 private:
  mutable std::mutex m_lock;
  HWND m_window = nullptr;                        // under m_lock
  std::map<const WORKER_REPORT*, UINT> m_posted;  // under m_lock; owned until taken
  tav::unique_handle m_idle;                      // manual-reset; signalled while no worker runs
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_hold{false};
  std::atomic<int> m_lastPercent{0};
  UINT m_progressMessage = 0;
  int m_progressKind = 0;
};

// Runs work on a new thread that holds session until work returns; the thread's handle is closed at
// once. false when no thread could be started (work does not run then).
bool StartWorkerThread(std::shared_ptr<CWorkerSession> session, std::function<void(CWorkerSession&)> work);
