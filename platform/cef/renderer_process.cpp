// A renderer process of the stand-in: one browser's pages, as the browser process reports them
// over the private pipes, with the program's render-process handler and its script functions.
// Everything runs on the process's main thread, which reads the pipe and answers in order.

#include <windows.h>

#include <map>
#include <string>

#include "cef_null_browser.h"
#include "core/base/scoped_handles.h"
#include "engine_state.h"
#include "include/cef_app.h"
#include "include/cef_command_line.h"
#include "objects_impl.h"
#include "pipe_frame.h"
#include "renderer_host.h"
#include "v8_impl.h"

namespace cef_standin {
namespace {

class RendererBrowser;

// One frame of the renderer's browser, named by its key ("main" or another key the browser process
// sends). LoadURL, LoadString and ExecuteJavaScript only write a journal line with the key;
// nothing is loaded or run.
class RendererFrame : public CefFrame {
 public:
  RendererFrame(CefRefPtr<CefBrowser> browser, std::wstring key, bool main)
      : m_browser(browser), m_key(std::move(key)), m_main(main) {}
  // Stays valid until Detach drops the browser reference, which RendererBrowser::Detach does for
  // every frame when the renderer ends.
  bool IsValid() override { return m_browser != nullptr; }
  bool IsMain() override { return m_main; }
  bool IsFocused() override { return m_main; }
  int64_t GetIdentifier() override { return 0; }
  // The main frame has an empty name; any other frame answers with its key, for example "frame1".
  CefString GetName() override { return m_main ? std::wstring() : m_key; }
  CefString GetURL() override { return m_url; }
  CefRefPtr<CefBrowser> GetBrowser() override { return m_browser; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  void LoadURL(const CefString& url) override { Journal(L"renderer loadurl %s %s", m_key.c_str(), url.c_str()); }
  void LoadString(const CefString&, const CefString& url) override {
    Journal(L"renderer loadstring %s %s", m_key.c_str(), url.c_str());
  }
  void ExecuteJavaScript(const CefString& code, const CefString&, int) override {
    Journal(L"renderer js %s %s", m_key.c_str(), code.c_str());
  }
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void SelectAll() override {}
  void ViewSource() override {}

  // Set by NewContext each time the browser process reports a new script context, so GetURL gives
  // the URL of the latest one.
  void SetUrl(const std::wstring& url) { m_url = url; }
  void Detach() { m_browser = nullptr; }

 private:
  CefRefPtr<CefBrowser> m_browser;
  std::wstring m_key;
  std::wstring m_url;
  bool m_main;
  IMPLEMENT_REFCOUNTING(RendererFrame);
};

// The renderer's view of its browser: its id, its frames, and its way to the browser process.
class RendererBrowser : public CefNullBrowser {
 public:
  RendererBrowser(int id, HANDLE toBrowser) : m_id(id), m_toBrowser(toBrowser) {}

  int GetIdentifier() override { return m_id; }
  CefRefPtr<CefFrame> GetMainFrame() override { return Frame(L"main"); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return Frame(L"main"); }
  size_t GetFrameCount() override { return m_frames.size(); }
  // Only messages for the browser process go out, and none after Detach has cleared the pipe. The
  // frame is "message", then the name, then the argument list's values; the result is that of the
  // pipe write.
  bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override {
    if (target_process != PID_BROWSER || !message || m_toBrowser == nullptr) return false;
    PipeFrame frame{std::wstring(L"message"), message->GetName().ToWString()};
    AppendListValues(frame, message->GetArgumentList().get());
    Journal(L"renderer sends %s", message->GetName().c_str());
    return WritePipeBytes(m_toBrowser, EncodePipeFrame(frame));
  }

  // A frame is made on the first use of its key and then kept, so each later lookup of the same
  // key returns the same object; only the key "main" makes a main frame.
  CefRefPtr<RendererFrame> Frame(const std::wstring& key) {
    auto it = m_frames.find(key);
    if (it != m_frames.end()) return it->second;
    CefRefPtr<RendererFrame> frame(new RendererFrame(this, key, key == L"main"));
    m_frames[key] = frame;
    return frame;
  }
  // Returns the map's slot by reference: a key with no context yet gets an empty slot added, which
  // NewContext fills and Answer reads as empty.
  CefRefPtr<V8ContextImpl>& Context(const std::wstring& key) { return m_contexts[key]; }
  // The frames hold their browser; the cycle ends here.
  void Detach() {
    for (auto& [key, frame] : m_frames) frame->Detach();
    m_frames.clear();
    m_contexts.clear();
    m_toBrowser = nullptr;
  }

 private:
  const int m_id;
  HANDLE m_toBrowser;
  std::map<std::wstring, CefRefPtr<RendererFrame>> m_frames;
  std::map<std::wstring, CefRefPtr<V8ContextImpl>> m_contexts;
  IMPLEMENT_REFCOUNTING(RendererBrowser);
};

// Opens the renderer's end of a pipe the browser process serves. While the pipe is busy it waits
// up to 100 ms and tries again, at most 100 times. A handle that opened, or any other error, ends
// the loop at once; running out of attempts gives an empty handle.
tav::unique_hfile OpenPipe(const std::wstring& name, DWORD access) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tav::unique_hfile pipe(::CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe || ::GetLastError() != ERROR_PIPE_BUSY) return pipe;
    ::WaitNamedPipeW(name.c_str(), 100);
  }
  return {};
}

// The process at the other end is this process's parent: no other one may drive the renderer.
bool ServedByParent(HANDLE pipe, DWORD parentId) {
  // A parent id of 0 never matches, and neither does a pipe whose server id cannot be read.
  ULONG server = 0;
  return parentId != 0 && ::GetNamedPipeServerProcessId(pipe, &server) && server == parentId;
}

// Turns frames from the browser process into calls on the program's render-process handler, which
// may be absent. Every handler call is guarded, so with no handler, frames are still read,
// journaled and answered.
class Renderer {
 public:
  Renderer(CefApp* application, HANDLE toBrowser, int browserId)
      : m_handler(application ? application->GetRenderProcessHandler() : nullptr),
        m_toBrowser(toBrowser),
        m_browser(new RendererBrowser(browserId, toBrowser)) {}
  // Detaching here breaks the reference cycle between the browser and its frames and clears the
  // contexts, so neither outlives the renderer.
  ~Renderer() { m_browser->Detach(); }

  // Handles one frame from the browser process; false ends the renderer.
  bool Handle(const PipeFrame& frame) {
    // Field 0 names the frame's kind; an unknown kind is ignored and reading goes on.
    const std::wstring kind = FrameText(frame, 0);
    if (kind == L"created") {
      if (m_handler) m_handler->OnBrowserCreated(m_browser.get());
    } else if (kind == L"navigate") {
      CefRefPtr<RendererFrame> target = m_browser->Frame(FrameText(frame, 1));
      CefRefPtr<RequestImpl> request(new RequestImpl(FrameText(frame, 2)));
      // The handler's cancel answer is only journaled; nothing is sent back to the browser
      // process.
      const bool cancel =
          m_handler && m_handler->OnBeforeNavigation(m_browser.get(), target.get(), request.get(), NAVIGATION_OTHER, false);
      Journal(L"renderer navigation %d %s %s cancel=%d", m_browser->GetIdentifier(), FrameText(frame, 1).c_str(),
              FrameText(frame, 2).c_str(), cancel ? 1 : 0);
    } else if (kind == L"context") {
      NewContext(FrameText(frame, 1), FrameText(frame, 2));
    } else if (kind == L"message") {
      CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(FrameText(frame, 1));
      ReadListValues(frame, 2, message->GetArgumentList().get());
      const bool handled = m_handler && m_handler->OnProcessMessageReceived(m_browser.get(), PID_BROWSER, message);
      Journal(L"renderer received %s handled=%d", FrameText(frame, 1).c_str(), handled ? 1 : 0);
    } else if (kind == L"call") {
      // The fields are the call id, the frame key, the function name and the JSON arguments; a
      // failed write of the result ends the renderer.
      return Answer(FrameInt(frame, 1), FrameText(frame, 2), FrameText(frame, 3), FrameText(frame, 4));
    } else if (kind == L"send") {
      // As a page the program gave no functions could make its renderer do.
      CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(FrameText(frame, 1));
      // When FillListFromJson fails, no message is sent.
      if (FillListFromJson(FrameText(frame, 2), message->GetArgumentList().get())) {
        m_browser->SendProcessMessage(PID_BROWSER, message);
      }
    } else if (kind == L"crash") {
      Journal(L"crash renderer");
      // Answers the test control's crashrenderer command: a write through a null pointer faults
      // the process, so the browser process sees the renderer end as a crash.
      volatile int* nowhere = nullptr;
      *nowhere = 0x0BAD;
    } else if (kind == L"destroyed") {
      if (m_handler) m_handler->OnBrowserDestroyed(m_browser.get());
      // After OnBrowserDestroyed, the loop in RunRendererProcess stops.
      return false;
    }
    return true;
  }

 private:
  // If the key already had a context, that context is first reported released and then
  // invalidated, so a frame never has two live contexts. The frame's URL is then updated, and the
  // new context replaces the old one in its slot.
  void NewContext(const std::wstring& key, const std::wstring& url) {
    CefRefPtr<RendererFrame> target = m_browser->Frame(key);
    CefRefPtr<V8ContextImpl>& slot = m_browser->Context(key);
    if (slot) {
      if (m_handler) m_handler->OnContextReleased(m_browser.get(), target.get(), slot.get());
      slot->Invalidate();
    }
    target->SetUrl(url);
    slot = new V8ContextImpl(m_browser.get(), target.get());
    if (m_handler) {
      // The new context is current while OnContextCreated runs, where the handler may add its
      // script functions; the journal line then lists them.
      ScopedCurrentContext scope(slot.get());
      m_handler->OnContextCreated(m_browser.get(), target.get(), slot.get());
    }
    Journal(L"renderer context %d %s %s functions=%s", m_browser->GetIdentifier(), key.c_str(), url.c_str(),
            DescribeGlobalFunctions(slot.get()).c_str());
  }

  // Runs the named global function of the frame's context with the JSON arguments. The result
  // frame is {"result", callId, code, value}: code is -1 when the frame has no context and
  // otherwise comes from CallGlobalFunction, and value stays "undefined" unless that call sets it.
  bool Answer(int callId, const std::wstring& key, const std::wstring& name, const std::wstring& json) {
    CefRefPtr<V8ContextImpl> context = m_browser->Context(key);
    std::wstring value = L"undefined";
    const int code = context ? CallGlobalFunction(context.get(), name, json, &value) : -1;
    return WritePipeBytes(m_toBrowser, EncodePipeFrame({std::wstring(L"result"), callId, code, value}));
  }

  CefRefPtr<CefRenderProcessHandler> m_handler;
  HANDLE m_toBrowser;
  CefRefPtr<RendererBrowser> m_browser;
};

}  // namespace

// Entry point of a renderer sub-process. It connects to the pipes named on the command line,
// checks that the parent serves both, then handles frames until the browser process closes the
// pipe, sends an empty frame or destroys the browser. A failure to connect is journaled; the exit
// code is 0 either way.
int RunRendererProcess(CefApp* application, DWORD parentId) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
  const std::wstring base = line->GetSwitchValue(kRendererPipeSwitch).ToWString();
  // A missing or non-numeric switch gives browser id 0.
  const int browserId = static_cast<int>(std::wcstol(line->GetSwitchValue(kRendererBrowserSwitch).c_str(), nullptr, 10));
  // The browser process connects its pipes in this order.
  tav::unique_hfile fromBrowser = OpenPipe(base + L".in", GENERIC_READ);
  // The write pipe is only tried once the read pipe has opened.
  tav::unique_hfile toBrowser = fromBrowser ? OpenPipe(base + L".out", GENERIC_WRITE) : tav::unique_hfile();
  if (!fromBrowser || !toBrowser || !ServedByParent(fromBrowser.get(), parentId) ||
      !ServedByParent(toBrowser.get(), parentId)) {
    Journal(L"renderer %d has no browser process", browserId);
    return 0;
  }
  CefRefPtr<CefRenderProcessHandler> handler = application ? application->GetRenderProcessHandler() : nullptr;
  // OnWebKitInitialized comes once, before any frame is read.
  if (handler) handler->OnWebKitInitialized();
  Renderer renderer(application, toBrowser.get(), browserId);
  while (std::optional<PipeFrame> frame = ReadPipeFrame(fromBrowser.get())) {
    // A failed read ends the loop through the empty optional; an empty frame or Handle returning
    // false ends it too.
    if (frame->empty() || !renderer.Handle(*frame)) break;
  }
  return 0;
}

}  // namespace cef_standin
