#include "core/channel/base_win_thread.h"

#include <process.h>

#include <atlorigin.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The class is registered by the module that holds the procedure, so that a copy of this code in
// a DLL never runs another module's procedure or one that was unloaded.
HINSTANCE OwnModule() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

}  // namespace

// --- CMessageWnd ---------------------------------------------------------------------------------

CMessageWnd::~CMessageWnd() {
  if (m_hWnd == nullptr) return;
  ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
  if (::GetWindowThreadProcessId(m_hWnd, nullptr) == ::GetCurrentThreadId()) ::DestroyWindow(m_hWnd);
}

BOOL CMessageWnd::OnWindowMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

BOOL CMessageWnd::Create() {
  if (m_hWnd != nullptr) return TRUE;
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &CMessageWnd::WindowProc;
  windowClass.hInstance = OwnModule();
  windowClass.lpszClassName = m_className;
  // Usually registered already by an earlier window of the family.
  ::RegisterClassExW(&windowClass);
  HWND hWnd = ::CreateWindowExW(0, m_className, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, OwnModule(), nullptr);
  if (hWnd == nullptr) return FALSE;
  ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_hWnd = hWnd;
  return TRUE;
}

void CMessageWnd::Destroy() {
  if (m_hWnd == nullptr) return;
  ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
  ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

LRESULT CALLBACK CMessageWnd::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CMessageWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  if (self != nullptr) {
    try {
      if (self->OnWindowMessage(hWnd, message, wParam, lParam)) return 1;
    } catch (...) {
      // A handler that throws has not handled its message.
    }
  }
  return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// --- CThreadNotifyWnd ----------------------------------------------------------------------------

BOOL CThreadNotifyWnd::OnWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return m_owner != nullptr ? m_owner->OnNotify(hWnd, message, wParam, lParam) : FALSE;
}

// --- CBaseWinThread ------------------------------------------------------------------------------

CBaseWinThread::CBaseWinThread() { CreateEvents(); }

CBaseWinThread::~CBaseWinThread() {
  if (m_thread) {
    Terminate();
    ::WaitForSingleObject(m_thread.get(), INFINITE);
    // The worker's windows went with its thread.
    ForgetWindow();
  }
}

BOOL CBaseWinThread::OnWindowMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

BOOL CBaseWinThread::PumpMessages(UINT stopAt) {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A worker's thread holds no window of the base, whose hook would screen timer procedures.
    if (!ATL::CAtlThreadWatch::ScreenTimerMessage(msg)) continue;
    if (stopAt != 0 && msg.message == stopAt) return TRUE;
    if (!PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return FALSE;
}

BOOL CBaseWinThread::Start() {
  if (m_thread) return FALSE;
  // Stop closed the events of an earlier run.
  if (!CreateEvents()) return FALSE;
  if (!m_notifyWnd.Create()) return FALSE;
  unsigned threadId = 0;
  m_thread.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CBaseWinThread::ThreadProc, this, 0, &threadId)));
  if (!m_thread) return FALSE;
  m_threadId = threadId;
  m_workerThreadId = threadId;
  // The thread's end counts too: a worker that dies before InitQueue must not hang its owner.
  HANDLE waits[] = {m_initEvent.get(), m_thread.get()};
  ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  return m_threadId != 0;
}

unsigned __stdcall CBaseWinThread::ThreadProc(void* argument) {
  auto* self = static_cast<CBaseWinThread*>(argument);
  self->m_running = TRUE;
  try {
    self->CMessageWnd::Create();
    self->InitQueue();
    self->OnBeforeRun();
    self->Run(self->m_stopEvent.get());
    self->OnAfterRun();
  } catch (...) {
    // No exception leaves a thread; the worker simply ends.
  }
  self->m_running = FALSE;
  return 0;
}

int CBaseWinThread::Run(HANDLE stopEvent) {
  int result = 0;
  for (;;) {
    DWORD wait = ::MsgWaitForMultipleObjects(1, &stopEvent, FALSE, INFINITE, QS_ALLINPUT);
    if (wait != WAIT_OBJECT_0 + 1) break;
    result = PumpMessages(0);
    if (result != 0) break;
  }
  CMessageWnd::Destroy();
  return result;
}

BOOL CBaseWinThread::Stop(DWORD timeoutMs, BOOL pump) {
  if (!m_thread) {
    CloseEvents();
    m_notifyWnd.Destroy();
    return FALSE;
  }
  OnBeforeStop();
  ::SetThreadPriority(m_thread.get(), THREAD_PRIORITY_ABOVE_NORMAL);
  ::SetEvent(m_stopEvent.get());

  BOOL endedInTime = FALSE;
  if (pump) {
    ULONGLONG started = ::GetTickCount64();
    endedInTime = WaitWithMessagePump(m_thread.get(), timeoutMs);
    if (!endedInTime) {
      // Pumping ends early at a WM_QUIT, which is back in the queue for the caller's loop; the
      // rest of the time-out is waited for without pumping.
      ULONGLONG elapsed = ::GetTickCount64() - started;
      DWORD rest = elapsed < timeoutMs ? static_cast<DWORD>(timeoutMs - elapsed) : 0;
      endedInTime = ::WaitForSingleObject(m_thread.get(), rest) == WAIT_OBJECT_0;
    }
  } else {
    endedInTime = ::WaitForSingleObject(m_thread.get(), timeoutMs) == WAIT_OBJECT_0;
  }
  if (!endedInTime) {
    Suspend();
    Terminate();
    // TerminateThread only starts the ending; the object's fields are touched below.
    ::WaitForSingleObject(m_thread.get(), INFINITE);
    ForgetWindow();
    m_running = FALSE;
  }
  m_thread.reset();
  m_threadId = 0;
  m_workerThreadId = 0;
  CloseEvents();
  OnStopped(endedInTime);
  m_notifyWnd.Destroy();
  return endedInTime;
}

void CBaseWinThread::Terminate() {
  if (m_thread) ::TerminateThread(m_thread.get(), 0xFFFFFFFF);
}

BOOL CBaseWinThread::Restart(DWORD timeoutMs, BOOL pump) {
  Stop(timeoutMs, pump);
  return Start();
}

void CBaseWinThread::Resume() {
  if (m_thread) ::ResumeThread(m_thread.get());
}

void CBaseWinThread::Suspend() {
  if (m_thread) ::SuspendThread(m_thread.get());
}

void CBaseWinThread::InitQueue() {
  MSG msg;
  ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  ::SetEvent(m_initEvent.get());
}

void CBaseWinThread::OnBeforeRun() {}
void CBaseWinThread::OnAfterRun() {}
void CBaseWinThread::OnBeforeStop() {}
void CBaseWinThread::OnStopped(BOOL) {}
BOOL CBaseWinThread::PreTranslateMessage(MSG*) { return FALSE; }
BOOL CBaseWinThread::OnNotify(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

BOOL CBaseWinThread::CreateEvents() {
  if (!m_initEvent) m_initEvent.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!m_stopEvent) m_stopEvent.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  return m_initEvent && m_stopEvent;
}

void CBaseWinThread::CloseEvents() {
  m_initEvent.reset();
  m_stopEvent.reset();
}

// --- WaitWithMessagePump -------------------------------------------------------------------------

BOOL WaitWithMessagePump(HANDLE handle, DWORD timeoutMs) {
  for (;;) {
    DWORD wait = ::MsgWaitForMultipleObjects(1, &handle, FALSE, timeoutMs, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0) return TRUE;
    if (wait != WAIT_OBJECT_0 + 1) return FALSE;
    // The whole queue is drained: the wait would not wake again for messages already seen.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        return FALSE;
      }
      // The calling thread may hold no window of the base, whose hook would screen timer procedures.
      if (!ATL::CAtlThreadWatch::ScreenTimerMessage(msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}
