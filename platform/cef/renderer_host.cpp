/*
 * Runs one renderer child process per browser and talks to it over two one-way named pipes. Start
 * creates the pipes and events, launches the child, and starts a thread. That thread connects both
 * pipes, flushes the frames Send queued before the connection, then reads frames until the pipe
 * ends or stop is signalled. Frames of kind "result" are filed by call id for Call to collect;
 * every other frame goes into an inbox, which the owning window drains with TakeInbox after a
 * posted notice. m_lock guards the queue, the inbox, the results and the connected and gone flags.
 */
#include "renderer_host.h"

#include <string>
#include <utility>
#include <vector>

#include "engine_state.h"
#include "include/cef_request_handler.h"
#include "testing/cef_standin_control.h"
#include "standin/standin_setting.h"

namespace cef_standin {
namespace {

// The in and out buffer size of each pipe.
constexpr DWORD kPipeBufferBytes = 64 * 1024;
// A write to the renderer that has not finished in 20 seconds is cancelled and counts as failed.
constexpr DWORD kWriteTimeoutMs = 20000;

// Waits for an overlapped operation that was issued; false when it failed, or when one of the
// other handles was signalled first (the operation is then cancelled).
bool Finish(HANDLE pipe, OVERLAPPED& overlapped, BOOL issued, const std::vector<HANDLE>& abandon, DWORD timeoutMs,
            DWORD* bytes) {
  // A false result with ERROR_IO_PENDING is the normal asynchronous case; any other error is a
  // real failure.
  if (!issued && ::GetLastError() != ERROR_IO_PENDING) return false;
  std::vector<HANDLE> handles{overlapped.hEvent};
  handles.insert(handles.end(), abandon.begin(), abandon.end());
  // The operation's event is first in the list, so only WAIT_OBJECT_0 means it completed.
  const DWORD waited = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeoutMs);
  // A signalled abandon handle, a timeout or a failed wait all cancel the operation.
  if (waited != WAIT_OBJECT_0) {
    ::CancelIo(pipe);
    // Waits for the cancelled operation to settle, so the caller's OVERLAPPED and buffer are not
    // written after this returns.
    DWORD ignored = 0;
    ::GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
    return false;
  }
  return ::GetOverlappedResult(pipe, &overlapped, bytes, FALSE) != FALSE;
}

// How a renderer that ended on its own is told to the client: an exception's code is a crash,
// any other end was forced from outside.
int EndStatus(HANDLE process) {
  DWORD code = 0;
  // The pipes close a moment before the process has ended.
  ::WaitForSingleObject(process, 5000);
  // A missing exit code, or a process still running after 5 seconds, counts as abnormal
  // termination.
  if (!::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE) return TS_ABNORMAL_TERMINATION;
  // Example: exit code 1, which Start passes to TerminateProcess, counts as killed; 0xC0000005
  // counts as crashed.
  return code >= 0xC0000000u ? TS_PROCESS_CRASHED : TS_PROCESS_WAS_KILLED;
}

// Whether the test control holds the renderer's program: its file exists.
bool RendererLaunchHeld() {
  const std::optional<std::wstring> hold = StandinSetting(kCefRendererHoldVariable);
  // If the variable is unset or the file is missing, the launch goes ahead.
  return hold && ::GetFileAttributesW(hold->c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ReadExactly(HANDLE pipe, void* buffer, DWORD size, HANDLE stop) {
  // A manual-reset event, reset before each partial read and reused across them.
  tav::unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  auto* at = static_cast<char*>(buffer);
  while (size > 0) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.get();
    ::ResetEvent(event.get());
    DWORD read = 0;
    const BOOL issued = ::ReadFile(pipe, at, size, nullptr, &overlapped);
    // There is no timeout: only stop, a failure or the end of the pipe ends the read.
    if (!Finish(pipe, overlapped, issued, {stop}, INFINITE, &read) || read == 0) return false;
    at += read;
    size -= read;
  }
  return true;
}

}  // namespace

RendererHost::RendererHost(int browserId, HWND notifyWindow, UINT notifyMessage)
    : m_browserId(browserId), m_notifyWindow(notifyWindow), m_notifyMessage(notifyMessage) {}

RendererHost::~RendererHost() { Stop(); }

bool RendererHost::Start() {
  wchar_t name[96];
  // The process id, browser id and tick count make each host's name distinct; the two pipes append
  // .in and .out to it.
  _snwprintf(name, std::size(name), L"\\\\.\\pipe\\tav-cef-%lu-%d-%lu", ::GetCurrentProcessId(), m_browserId,
             ::GetTickCount());
  // _snwprintf does not terminate a truncated result, so the last slot is forced to NUL.
  name[std::size(name) - 1] = 0;
  m_pipeName = name;
  // One instance each: nobody can open a second end beside the renderer's.
  const DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
  // The renderer reads .in and writes .out. Overlapped mode lets Finish abandon a pending
  // operation when stop is signalled.
  m_toRenderer.reset(::CreateNamedPipeW((m_pipeName + L".in").c_str(),
                                        PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                        mode, 1, kPipeBufferBytes, kPipeBufferBytes, 0, nullptr));
  m_fromRenderer.reset(::CreateNamedPipeW((m_pipeName + L".out").c_str(),
                                          PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                          mode, 1, kPipeBufferBytes, kPipeBufferBytes, 0, nullptr));
  m_stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // An auto-reset event: each SetEvent wakes one waiting Call, which then checks the results map
  // again.
  m_resultReady.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!m_toRenderer || !m_fromRenderer || !m_stop || !m_resultReady) {
    Journal(L"renderer %d pipes failed error=%lu", m_browserId, ::GetLastError());
    // Gone queues a "gone" frame and posts a notice, so the window learns of a launch failure the
    // same way it learns of a later end.
    Gone(TS_LAUNCH_FAILED);
    return false;
  }
  // While held, no process is launched; m_process stays empty, and the branch below reports a
  // launch failure.
  if (RendererLaunchHeld()) {
    Journal(L"child renderer failed error=%lu (held by the test control)", static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
  } else {
    m_process = LaunchChildProcess(
        L"renderer", {{kRendererPipeSwitch, m_pipeName}, {kRendererBrowserSwitch, std::to_wstring(m_browserId)}},
        &m_rendererPid);
  }
  // The thread receives this; Stop, called by the destructor, joins the thread before the members
  // go.
  if (m_process) m_thread.reset(::CreateThread(nullptr, 0, &RendererHost::ThreadProc, this, 0, nullptr));
  if (!m_thread) {
    // A renderer that cannot be served is ended: it would wait for its pipes for ever.
    if (m_process) ::TerminateProcess(m_process.get(), 1);
    Gone(TS_LAUNCH_FAILED);
    return false;
  }
  return true;
}

void RendererHost::MarkGone() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Queued frames are dropped, since nothing will ever send them.
    m_gone = true;
    m_unsent.clear();
  }
  // Wakes a waiting Call so it sees m_gone now rather than at its deadline.
  if (m_resultReady) ::SetEvent(m_resultReady.get());
}

void RendererHost::Gone(int status) {
  MarkGone();
  Deliver({std::wstring(L"gone"), status});
}

DWORD WINAPI RendererHost::ThreadProc(LPVOID self) {
  // No exception may leave a thread procedure, so any exception escaping Run is swallowed here.
  try {
    static_cast<RendererHost*>(self)->Run();
  } catch (...) {
  }
  return 0;
}

bool RendererHost::Connect(HANDLE pipe) {
  tav::unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event.get();
  const BOOL issued = ::ConnectNamedPipe(pipe, &overlapped);
  DWORD ignored = 0;
  // ERROR_PIPE_CONNECTED counts as success. Otherwise the wait also watches the process handle, so
  // it ends if the child exits before connecting.
  if (!issued && ::GetLastError() == ERROR_PIPE_CONNECTED) {
    // Connected between creation and the call.
  } else if (!Finish(pipe, overlapped, issued, {m_stop.get(), m_process.get()}, INFINITE, &ignored)) {
    return false;
  }
  // Only the renderer this host started may be at the other end.
  ULONG client = 0;
  // Each pipe has a single instance, so any other process found on the other end fails the
  // connection, and with it the host.
  if (!::GetNamedPipeClientProcessId(pipe, &client) || client != m_rendererPid) {
    Journal(L"renderer %d refused a client pid=%lu", m_browserId, client);
    return false;
  }
  return true;
}

void RendererHost::Run() {
  // Both pipes must connect; if the first fails, the second is not attempted.
  bool ok = Connect(m_toRenderer.get()) && Connect(m_fromRenderer.get());
  if (ok) {
    // m_connected is set and the queue is flushed under m_lock, so a concurrent Send waits and
    // cannot write ahead of the queued frames.
    std::lock_guard<std::mutex> guard(m_lock);
    m_connected = true;
    while (ok && !m_unsent.empty()) {
      ok = WriteNow(m_unsent.front());
      // The frame is popped even when its write failed; the loop then stops with ok false.
      m_unsent.pop_front();
    }
  }
  Journal(L"renderer %d %s pid=%lu", m_browserId, ok ? L"connected" : L"never connected", m_rendererPid);
  while (ok) {
    uint32_t length = 0;
    // Applies the same length limit as ReadPipeFrame, but here stop can also abort the read.
    if (!ReadExactly(m_fromRenderer.get(), &length, sizeof(length), m_stop.get()) || length > kMaxPipeFrameBytes) break;
    std::string bytes(length, '\0');
    if (length > 0 && !ReadExactly(m_fromRenderer.get(), &bytes[0], length, m_stop.get())) break;
    std::optional<PipeFrame> frame = DecodePipeFrame(bytes);
    // An undecodable or empty frame ends the connection, since the stream can no longer be
    // followed.
    if (!frame || frame->empty()) break;
    if (FrameText(*frame, 0) == L"result") {
      std::lock_guard<std::mutex> guard(m_lock);
      // Results are keyed by the int at index 1. A repeated id replaces the earlier result, and a
      // result nobody collects stays in the map.
      m_results[FrameInt(*frame, 1)] = std::move(*frame);
      ::SetEvent(m_resultReady.get());
      continue;
    }
    Deliver(std::move(*frame));
  }
  MarkGone();
  // A host that is being stopped reports nothing; otherwise the window gets a "gone" frame saying
  // how the process ended.
  if (::WaitForSingleObject(m_stop.get(), 0) != WAIT_OBJECT_0) Deliver({std::wstring(L"gone"), EndStatus(m_process.get())});
}

void RendererHost::Deliver(PipeFrame frame) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inbox.push_back(std::move(frame));
  }
  // A bare notice: the window drains this host's own inbox, nothing travels in the message.
  ::PostMessageW(m_notifyWindow, m_notifyMessage, 0, 0);
}

bool RendererHost::WriteNow(const std::string& bytes) {
  tav::unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  size_t at = 0;
  while (at < bytes.size()) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.get();
    ::ResetEvent(event.get());
    DWORD written = 0;
    // Each call asks to write the whole remainder; a partial write advances at and the loop
    // continues.
    const BOOL issued = ::WriteFile(m_toRenderer.get(), bytes.data() + at, static_cast<DWORD>(bytes.size() - at),
                                    nullptr, &overlapped);
    // Besides the timeout, only stop abandons the write.
    if (!Finish(m_toRenderer.get(), overlapped, issued, {m_stop.get()}, kWriteTimeoutMs, &written) || written == 0) {
      return false;
    }
    at += written;
  }
  return true;
}

bool RendererHost::Send(const PipeFrame& frame) {
  const std::string bytes = EncodePipeFrame(frame);
  std::lock_guard<std::mutex> guard(m_lock);
  // Once the host is gone, every Send fails without writing.
  if (m_gone) return false;
  if (!m_connected) {
    // Before the connection, frames are queued and count as sent; Run flushes them in order once
    // both pipes are connected.
    m_unsent.push_back(bytes);
    return true;
  }
  // Writes under m_lock, so frames from several threads never interleave on the pipe; a failed
  // write marks the host gone for good.
  if (!WriteNow(bytes)) m_gone = true;
  return !m_gone;
}

std::optional<PipeFrame> RendererHost::Call(const PipeFrame& frame, DWORD timeoutMs) {
  int id = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Ids increase for each host, so every outstanding call has its own.
    id = m_nextCall++;
  }
  // The call's id follows its kind, so that its result frame can be told apart.
  PipeFrame sent;
  sent.reserve(frame.size() + 1);
  for (size_t i = 0; i < frame.size(); ++i) {
    sent.push_back(frame[i]);
    // The id goes right after the kind: {L"eval", x} with id 5 is sent as {L"eval", 5, x},
    // matching the index Run files results by. An empty frame gets no id.
    if (i == 0) sent.emplace_back(std::in_place_type<int>, id);
  }
  if (!Send(sent)) return std::nullopt;
  // A single deadline covers all wake-ups, so wake-ups for other calls do not extend the wait.
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_results.find(id);
      if (it != m_results.end()) {
        PipeFrame result = std::move(it->second);
        m_results.erase(it);
        return result;
      }
      // Checked after the lookup, so a result filed just before the host went is still returned.
      if (m_gone) return std::nullopt;
    }
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return std::nullopt;
    ::WaitForSingleObject(m_resultReady.get(), static_cast<DWORD>(deadline - now));
  }
}

std::deque<PipeFrame> RendererHost::TakeInbox() {
  std::lock_guard<std::mutex> guard(m_lock);
  std::deque<PipeFrame> taken;
  // Swapping hands over everything queued so far and leaves the inbox empty, in one locked step.
  taken.swap(m_inbox);
  return taken;
}

void RendererHost::Stop() {
  // The stop event makes pending Finish waits in the thread give up. The thread is joined before
  // the pipes close, so it never uses a closed handle. A second call, as from the destructor, only
  // sets the event again.
  if (m_stop) ::SetEvent(m_stop.get());
  if (m_thread) {
    ::WaitForSingleObject(m_thread.get(), INFINITE);
    m_thread.reset();
  }
  m_toRenderer.reset();
  m_fromRenderer.reset();
}

}  // namespace cef_standin
