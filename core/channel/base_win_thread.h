#pragma once

// A worker thread that talks to the thread owning it only through posted window messages: each
// worker owns a message-only window on the worker thread (commands in) and a notify window on the
// owner's thread (reports out). No data is shared under a lock; every hand-over is a posted
// message handled on the receiving thread.

#include <windows.h>

#include <atomic>

#include "core/base/scoped_handles.h"

// One message-only window of the class "__MsgWnd__" whose messages go to OnWindowMessage.
// Threading: the window and OnWindowMessage belong to the thread that called Create; the object
// must outlive its window or be destroyed on that thread.
class CMessageWnd {
 public:
  CMessageWnd() = default;
  // Detaches the object from a window that still exists, and destroys that window when the
  // calling thread owns it, so that no later message reaches a freed object.
  virtual ~CMessageWnd();
  CMessageWnd(const CMessageWnd&) = delete;
  CMessageWnd& operator=(const CMessageWnd&) = delete;

  // Handles one message of the window; TRUE when handled (its result is then 1).
  virtual BOOL OnWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Creates the window on the calling thread; TRUE at once when it exists, FALSE when none results.
  BOOL Create();
  // Destroys the window on its own thread; messages during destruction get default processing only.
  void Destroy();
  // The window, or null before Create and after Destroy.
  HWND GetHwnd() const { return m_hWnd; }

 protected:
  // Forgets a window that its thread took down with it (the thread was terminated).
  void ForgetWindow() { m_hWnd = nullptr; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
  const wchar_t* m_className = L"__MsgWnd__";
};

// The two threads of a worker object: the one that constructed it (the owner) and the worker.
// Threading: any thread may ask; the worker id is written by the owner when the worker starts.
class CDualThreadChecker {
 public:
  CDualThreadChecker() : m_ownerThreadId(::GetCurrentThreadId()) {}
  virtual ~CDualThreadChecker() = default;

  // TRUE on the thread that constructed the object.
  BOOL IsOwnerThread() const { return ::GetCurrentThreadId() == m_ownerThreadId; }
  // TRUE on the worker thread while one runs.
  BOOL IsWorkerThread() const {
    DWORD worker = m_workerThreadId.load();
    return worker != 0 && ::GetCurrentThreadId() == worker;
  }

 protected:
  const DWORD m_ownerThreadId;
  std::atomic<DWORD> m_workerThreadId{0};
};

class CBaseWinThread;

// The window through which a worker reports to its owner: its messages go to the owner object's
// OnNotify. Threading: the owner's thread (the one that called CBaseWinThread::Start).
class CThreadNotifyWnd : public CMessageWnd {
 public:
  explicit CThreadNotifyWnd(CBaseWinThread* owner) : m_owner(owner) {}
  // Passes the message to the owner's OnNotify; FALSE without an owner.
  BOOL OnWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CBaseWinThread* m_owner;
};

// A worker thread with its own message-only window (commands, handled on the worker thread by
// OnWindowMessage) and a notify window (reports, handled on the owner's thread by OnNotify).
// Threading: the owner's thread constructs the object, calls Start, Stop and Restart, and must
// run a message loop for reports to arrive; Run, InitQueue, the run hooks and OnWindowMessage run
// on the worker thread; OnStopped and OnNotify on the owner's thread. Data travelling with a
// command or report is allocated by its poster and freed by its receiver. A subclass is stopped
// before it is destroyed (the worker runs its overrides).
class CBaseWinThread : public CMessageWnd, public CDualThreadChecker {
 public:
  CBaseWinThread();
  // Terminates a worker still held; destroys no window of another thread.
  ~CBaseWinThread() override;

  // Commands to the worker's own window; the base handles none.
  BOOL OnWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
  // Dispatches everything queued for the calling thread; TRUE when stopAt (non-zero) was taken.
  virtual BOOL PumpMessages(UINT stopAt);
  // Starts the worker and returns once its queue and own window exist; FALSE when it could not.
  virtual BOOL Start();
  // Asks the worker to end and waits up to timeoutMs (pumping this thread's messages when pump
  // is TRUE); a worker that does not end is suspended and terminated. TRUE when it ended in time.
  virtual BOOL Stop(DWORD timeoutMs, BOOL pump);
  // Ends the worker at once with the exit code 0xFFFFFFFF.
  virtual void Terminate();
  // Stop, then Start again with fresh events; the result is Start's.
  virtual BOOL Restart(DWORD timeoutMs, BOOL pump);
  virtual void Resume();
  virtual void Suspend();
  // Makes the worker's message queue exist, then lets Start return.
  virtual void InitQueue();
  virtual void OnBeforeRun();
  virtual void OnAfterRun();
  virtual void OnBeforeStop();
  // Told once per Stop of a started worker whether it ended within the time-out.
  virtual void OnStopped(BOOL endedInTime);
  // TRUE when the message was handled and must not be dispatched.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // The worker's body: pumps commands until the stop event, then destroys the own window.
  virtual int Run(HANDLE stopEvent);
  // Reports from the worker, on the owner's thread; the base handles none.
  virtual BOOL OnNotify(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Where the worker posts its reports (valid after Start).
  HWND GetNotifyHwnd() const { return m_notifyWnd.GetHwnd(); }
  // The worker's thread id, 0 when none runs.
  DWORD GetWorkerThreadId() const { return m_threadId; }
  // TRUE while the thread procedure runs.
  BOOL IsRunning() const { return m_running.load(); }

 private:
  static unsigned __stdcall ThreadProc(void* argument);
  BOOL CreateEvents();
  void CloseEvents();

  DWORD m_threadId = 0;
  tav::unique_handle m_thread;
  tav::unique_handle m_initEvent;
  tav::unique_handle m_stopEvent;
  std::atomic<BOOL> m_running{FALSE};
  CThreadNotifyWnd m_notifyWnd{this};
};

// Waits for handle while dispatching this thread's messages; each message restarts the full
// timeoutMs. TRUE when signalled; FALSE on time-out, failure or WM_QUIT, which is put back into
// the queue (with its exit code) for the caller's own loop.
BOOL WaitWithMessagePump(HANDLE handle, DWORD timeoutMs);
