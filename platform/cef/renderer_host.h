#pragma once

// The browser process's end of one renderer: two private pipes (one each way) that only the
// renderer process this host started may open, a thread that connects them and reads what the
// renderer sends, and an inbox the browser's window drains on the UI thread.
//
// Threading: Send, Call, TakeInbox and Stop on the UI thread; the host's own thread connects and
// reads. A renderer that ends (or crashes), or cannot be started, leaves a "gone" frame in the
// inbox: {"gone", TerminationStatus}.

#include <windows.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/scoped_handles.h"
#include "pipe_frame.h"

namespace cef_standin {

class RendererHost {
 public:
  // notifyWindow gets notifyMessage (no parameters) whenever the inbox has something.
  RendererHost(int browserId, HWND notifyWindow, UINT notifyMessage);
  ~RendererHost();
  RendererHost(const RendererHost&) = delete;
  RendererHost& operator=(const RendererHost&) = delete;

  // Makes the pipes and starts the renderer process; false when either failed, and the host is
  // then gone with a "gone" frame for a failed launch in its inbox.
  bool Start();
  // Queues frame for the renderer (sent once it is connected); false once it is gone.
  bool Send(const PipeFrame& frame);
  // Sends a call frame and waits up to timeoutMs for its result frame; nothing on time-out or
  // when the renderer is gone.
  std::optional<PipeFrame> Call(const PipeFrame& frame, DWORD timeoutMs);
  // What the renderer sent since the last call, oldest first.
  std::deque<PipeFrame> TakeInbox();
  // Closes the pipes (the renderer then ends) and waits for the thread.
  void Stop();
  DWORD RendererProcessId() const { return m_rendererPid; }

 private:
  static DWORD WINAPI ThreadProc(LPVOID self);
  void Run();
  bool Connect(HANDLE pipe);
  bool WriteNow(const std::string& bytes);
  void Deliver(PipeFrame frame);
  // Nothing more is sent, and waiting calls end.
  void MarkGone();
  // MarkGone, and the inbox gets a "gone" frame with status.
  void Gone(int status);

  const int m_browserId;
  const HWND m_notifyWindow;
  const UINT m_notifyMessage;
  std::wstring m_pipeName;
  tav::unique_hfile m_toRenderer;
  tav::unique_hfile m_fromRenderer;
  tav::unique_handle m_process;
  DWORD m_rendererPid = 0;
  tav::unique_handle m_stop;
  tav::unique_handle m_thread;
  tav::unique_handle m_resultReady;

  std::mutex m_lock;
  bool m_connected = false;
  bool m_gone = false;
  std::deque<std::string> m_unsent;
  std::deque<PipeFrame> m_inbox;
  std::map<int, PipeFrame> m_results;
  int m_nextCall = 1;
};

// Switches of a renderer's command line: the pipes' base name and the browser it renders.
inline constexpr wchar_t kRendererPipeSwitch[] = L"renderer-pipe";
inline constexpr wchar_t kRendererBrowserSwitch[] = L"renderer-browser";

}  // namespace cef_standin
