// Plays a page process for the page-process host's tests: reads the page-process switches,
// reports ready to the biw window over the real channel, and journals what it receives.

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/base/scoped_handles.h"
#include "core/channel/base_win_thread.h"
#include "core/channel/ipc_channel.h"
#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"
#include "core/cmdline/command_line_switches.h"
#include "core/shared_windows.h"
#include "tests/support/page_process_peer/peer_control.h"

namespace {

// Polls every kWatchPeriodMs for the main program's channel window and ends the message loop once
// it is gone.
constexpr UINT_PTR kWatchTimer = 1;
constexpr UINT kWatchPeriodMs = 50;
// How long a page process whose page closed its browser window takes to end.
constexpr UINT_PTR kClosingTimer = 2;
// After a close-tab command the process quits this long later, unless the mode is hang.
constexpr UINT kClosingMs = 300;
// How long reopen mode waits, after a close request, for the test to signal the reopen event.
constexpr DWORD kReopenTimeoutMs = 60000;
// Upper bound on waiting for the go event before the peer creates its windows and opens its
// channel.
constexpr DWORD kGoTimeoutMs = 60000;

std::wstring Variable(const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD length = ::GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  // Values of 1024 characters or more count as unset.
  return length > 0 && length < std::size(value) ? std::wstring(value) : std::wstring();
}

// Appends tab-separated lines to the journal file named by the environment. Each line starts with
// this process's raw cp switch, so a test can tell several peers apart.
class CJournal {
 public:
  CJournal(std::wstring path, std::wstring cp) : m_path(std::move(path)), m_cp(std::move(cp)) {}

  void Write(const std::wstring& kind, const std::wstring& rest = L"") const {
    // Without a journal path every write is a no-op.
    if (m_path.empty()) return;
    std::wstring line = m_cp + L"\t" + kind + (rest.empty() ? L"" : L"\t" + rest) + L"\n";
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr, nullptr);
    // One appending write per line, so that several peers can share one journal.
    tav::unique_hfile file(::CreateFileW(m_path.c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) ::WriteFile(file.get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  }

 private:
  std::wstring m_path;
  std::wstring m_cp;
};

constexpr wchar_t kViewClass[] = L"TavPagePeerView";
constexpr wchar_t kViewContentClass[] = L"TavPagePeerViewContent";

class CPeer;
// Globals for the window procedures and the fault filter, which receive no object pointer. wmain
// sets them only once the peer and journal exist; until then those handlers skip their work.
CPeer* g_peer = nullptr;
const CJournal* g_journal = nullptr;
// The main program's channel window, whose process's main window hears of a fault.
HWND g_biw = nullptr;

// Ends the process as the launcher does on a crash: the main window hears of it first.
[[noreturn]] void EndAsCrashed(DWORD code) {
  // Posts WM_VIEW_PROCESS_CRASH, carrying this process id, to each top-level main-class window
  // owned by the process of the biw window. Without a biw window it only terminates.
  DWORD mainProgram = 0;
  if (g_biw && ::GetWindowThreadProcessId(g_biw, &mainProgram)) {
    for (HWND window = nullptr; (window = ::FindWindowExW(nullptr, window, kMainWindowClass, nullptr)) != nullptr;) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(window, &owner);
      if (owner == mainProgram) ::PostMessageW(window, WM_VIEW_PROCESS_CRASH, ::GetCurrentProcessId(), 0);
    }
  }
  // No debugger and no dialog: the process simply ends with the fault's code.
  ::TerminateProcess(::GetCurrentProcess(), code);
  // The endless sleep keeps the function from returning, as [[noreturn]] requires.
  for (;;) ::Sleep(INFINITE);
}

LRESULT CALLBACK ViewContentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Journals each wheel message's wParam, which holds the wheel delta and key states, as a signed
  // number, and swallows the message.
  if ((message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) && g_journal) {
    g_journal->Write(peer::kLineWheel, std::to_wstring(static_cast<LONG>(wParam)));
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The three classes share one base: the content class adds the wheel journal, and the control
// class routes WM_COPYDATA to the peer. A second registration in the same process fails, so this
// runs once.
bool RegisterPeerClasses() {
  WNDCLASSEXW view = {sizeof(view)};
  view.lpfnWndProc = ::DefWindowProcW;
  view.hInstance = ::GetModuleHandleW(nullptr);
  view.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  view.lpszClassName = kViewClass;
  WNDCLASSEXW content = view;
  content.lpfnWndProc = ViewContentProc;
  content.lpszClassName = kViewContentClass;
  WNDCLASSEXW control = view;
  control.lpfnWndProc = ControlProc;
  control.lpszClassName = peer::kControlClass;
  return ::RegisterClassExW(&view) && ::RegisterClassExW(&content) && ::RegisterClassExW(&control);
}

class CPeer : public CMessageWnd {
 public:
  CPeer(const CJournal& journal, std::wstring mode, DWORD cp, HWND biw)
      : m_journal(journal), m_mode(std::move(mode)), m_cp(cp), m_biw(biw) {}

  // Starts the IPC channel on this window and journals the channel window's handle as a 32-bit
  // number. Then posts init-ready, carrying cp and that handle, to the biw window.
  bool OpenChannel() {
    if (!m_channel.Start(GetHwnd(), WM_IPC_OWNER_MESSAGE)) return false;
    HWND window = m_channel.GetChannelWindow();
    m_journal.Write(peer::kLineReady, std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)window)));
    auto ready = IPC_ProcessHost_OnInitReady(m_cp, window, -1, -1).Pack();
    return m_channel.PostRequest(m_biw, ready.get()) != FALSE;
  }

  BOOL OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM) override {
    // The watch timer exists only when the mode isn't hang.
    if (message == WM_TIMER && wParam == kWatchTimer) {
      // A page process ends when the main program's channel window is gone.
      if (!::IsWindow(m_biw)) ::PostQuitMessage(0);
      return TRUE;
    }
    if (message == WM_TIMER && wParam == kClosingTimer) {
      ::PostQuitMessage(0);
      return TRUE;
    }
    if (message != WM_IPC_OWNER_MESSAGE) return FALSE;
    // wParam identifies the delivered message; a null result is ignored.
    std::unique_ptr<CParasHelper> received = m_channel.TakeDelivered(wParam);
    if (!received) return TRUE;
    // Every received message is journalled first, its name and then each parameter tab-separated,
    // including messages the peer does not act on.
    std::wstring line = received->GetName().GetString();
    for (int i = 0; i < received->GetParamCount(); ++i) line += L"\t" + std::wstring(received->GetParam(i).GetString());
    m_journal.Write(peer::kLineReceived, line);
    const CString name = received->GetName();
    // View_Close destroys the view, and OnCloseRequest then picks by mode: reopen the channel,
    // keep running (hang), or quit.
    if (name == IPC_View_Close::GetName()) {
      if (m_view) ::DestroyWindow(m_view);
      m_view = nullptr;
      OnCloseRequest();
    } else if (name == IPC_Process_CreateView::GetName() && received->GetParamCount() >= 6) {
      CreateView(*received);
    } else if (name == IPC_View_Navigate::GetName() && received->GetParamCount() >= 2) {
      // Parameter 1 is the URL; parameter 0 is not used here.
      Navigate(received->GetParam(1));
    } else if (name == IPC_View_Show::GetName() && received->GetParamCount() >= 2 && m_view) {
      ::ShowWindow(m_view, std::wcstol(received->GetParam(1), nullptr, 10) ? SW_SHOWNA : SW_HIDE);
    } else if (name == IPC_View_ChangeSize::GetName() && received->GetParamCount() >= 5 && m_view) {
      ::MoveWindow(m_view, Number(*received, 1), Number(*received, 2), Number(*received, 3), Number(*received, 4), TRUE);
    }
    return TRUE;
  }

  // A command of the control window: the "page" calls the main program.
  void OnControl(ULONG_PTR command, const std::wstring& text) {
    // Each command packs one IPC message that is posted to biw at the end; an unknown command
    // posts nothing.
    std::unique_ptr<CParasHelper> message;
    const CString value(text.c_str());
    switch (command) {
      case peer::kCommandPlayVideo:
        message = IPC_View_ZmrPlayVideo(value).Pack();
        break;
      case peer::kCommandOpenLink:
        message = IPC_View_ZmrOpenLink(value).Pack();
        break;
      case peer::kCommandNewWindow:
        message = IPC_ViewHost_OnNewWindow3(m_viewId, 0, nullptr, 0, L"{}", value).Pack();
        break;
      case peer::kCommandTitle:
        message = IPC_ViewHost_OnTitleChange(m_viewId, value).Pack();
        break;
      case peer::kCommandAutoPlayNext:
        // Text that isn't a number gives 0.
        message = IPC_View_ZmrSetAutoPlayNext(std::wcstoul(text.c_str(), nullptr, 10)).Pack();
        break;
      case peer::kCommandRunVideoEditor:
        message = IPC_View_ZmrRunVideoEditor(value).Pack();
        break;
      case peer::kCommandCloseTab: {
        // Empty text closes this peer's own view. Only closing the own view starts the closing
        // timer; another view's id just sends the request.
        const DWORD view = text.empty() ? m_viewId : std::wcstoul(text.c_str(), nullptr, 10);
        message = IPC_ViewHost_WebExternalCloseCurrentTab(view, CString()).Pack();
        if (view == m_viewId) StartClosing();
        break;
      }
      case peer::kCommandNewWindowThenClose: {
        // The new-window request is posted before the close request, so the main program receives
        // them in that order.
        auto link = IPC_ViewHost_OnNewWindow3(m_viewId, 0, nullptr, 0, L"{}", value).Pack();
        (void)m_channel.PostRequest(m_biw, link.get());
        message = IPC_ViewHost_WebExternalCloseCurrentTab(m_viewId, CString()).Pack();
        StartClosing();
        break;
      }
      case peer::kCommandCrash:
        // Answered first: the caller need not wait for a process that is going.
        ::ReplyMessage(TRUE);
        EndAsCrashed(EXCEPTION_ACCESS_VIOLATION);
        return;
      default:
        return;
    }
    (void)m_channel.PostRequest(m_biw, message.get());
  }

  bool Hangs() const { return m_mode == peer::kModeHang; }

 private:
  // A parameter that is not a number reads as 0.
  static int Number(const CParasHelper& message, int index) {
    return static_cast<int>(std::wcstol(message.GetParam(index), nullptr, 10));
  }

  void CreateView(const CParasHelper& message) {
    // Parameters, in order: view id, parent window as a 32-bit number, then x, y, width and
    // height.
    m_viewId = std::wcstoul(message.GetParam(0), nullptr, 10);
    m_parent = (HWND)(LONG_PTR)(LONG)std::wcstol(message.GetParam(1), nullptr, 10);
    const int x = Number(message, 2), y = Number(message, 3), width = Number(message, 4), height = Number(message, 5);
    m_view = ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_CLIPSIBLINGS, x, y, width, height, m_parent, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
    // If the view cannot be created, nothing is journalled or announced.
    if (!m_view) return;
    ::CreateWindowExW(0, kViewContentClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, m_view, nullptr,
                      ::GetModuleHandleW(nullptr), nullptr);
    // Journals the id, the view handle and its geometry, then tells the parent window and the main
    // program that the view exists.
    m_journal.Write(peer::kLineView, std::to_wstring(m_viewId) + L"\t" +
                                         std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)m_view)) + L"\t" +
                                         std::to_wstring(x) + L"\t" + std::to_wstring(y) + L"\t" +
                                         std::to_wstring(width) + L"\t" + std::to_wstring(height));
    ::PostMessageW(m_parent, WM_MAIN_WEBVIEW_CREATED, (WPARAM)(DWORD)(ULONG_PTR)m_view, 0);
    auto ready = IPC_ViewHost_OnInitViewReady(m_viewId, m_view).Pack();
    (void)m_channel.PostRequest(m_biw, ready.get());
  }

  // The page closed its browser window: nothing more loads, and the process ends a moment later.
  void StartClosing() {
    m_closing = true;
    // In hang mode the flag still blocks navigation, but the process never quits on its own.
    if (!Hangs()) ::SetTimer(GetHwnd(), kClosingTimer, kClosingMs, nullptr);
  }

  void Navigate(const CString& url) {
    // A navigation before a view exists, or after a close command, is ignored entirely.
    if (!m_view || m_closing) return;
    ::PostMessageW(m_parent, WM_MAIN_WEBVIEW_LOADING, (WPARAM)(DWORD)(ULONG_PTR)m_view, 0);
    std::unique_ptr<CParasHelper> done;
    // Navigate-error mode answers every navigation with an error, other modes with
    // document-complete for the same URL. Either answer sits between the loading and load-end
    // posts to the parent.
    if (m_mode == peer::kModeNavigateError) {
      done = IPC_ViewHost_OnNavigateError(static_cast<LONG>(m_viewId)).Pack();
    } else {
      done = IPC_ViewHost_OnDocumentComplete(m_viewId, nullptr, url).Pack();
    }
    (void)m_channel.PostRequest(m_biw, done.get());
    ::PostMessageW(m_parent, WM_MAIN_WEBVIEW_LOAD_END, 0, 0);
  }

  void OnCloseRequest() {
    // The auto-reset event is created before the channel closes and the line is journalled, so it
    // already exists when a test sees the closed line. The loop then blocks for up to a minute. If
    // the event is set, the channel reopens and init-ready is sent again; on a timeout the process
    // runs on without a channel.
    if (m_mode == peer::kModeReopen) {
      tav::unique_handle reopen(::CreateEventW(nullptr, FALSE, FALSE, peer::ReopenEventName(::GetCurrentProcessId()).c_str()));
      m_channel.Close();
      m_journal.Write(peer::kLineClosed);
      if (::WaitForSingleObject(reopen.get(), kReopenTimeoutMs) == WAIT_OBJECT_0) OpenChannel();
      return;
    }
    // Hang mode keeps the process and its loop running after the close.
    if (!Hangs()) ::PostQuitMessage(0);
  }

  const CJournal& m_journal;
  std::wstring m_mode;
  DWORD m_cp;
  HWND m_biw;
  CIPCChannel m_channel;
  DWORD m_viewId = 0;
  HWND m_parent = nullptr;
  HWND m_view = nullptr;
  bool m_closing = false;
};

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // dwData is the command, and the payload is taken as exactly cbData / 2 UTF-16 characters, so an
  // odd trailing byte is dropped.
  if (message == WM_COPYDATA && g_peer) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::wstring text;
    if (data && data->lpData) text.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    if (data) g_peer->OnControl(data->dwData, text);
    // TRUE is returned whenever the peer exists, even for an unknown command.
    return TRUE;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// Installed as the unhandled-exception filter, so any fault, including crash mode's null write,
// ends the process through EndAsCrashed with the exception's code.
LONG WINAPI EndOnFault(EXCEPTION_POINTERS* pointers) {
  EndAsCrashed(pointers->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Reports on the handle whose decimal value the probe variable holds: "open" if
// GetHandleInformation succeeds in this process, "closed" if not, "none" without the variable.
std::wstring ProbeInheritedHandle() {
  const std::wstring text = Variable(peer::kProbeHandleVariable);
  if (text.empty()) return L"none";
  HANDLE probe = (HANDLE)(LONG_PTR)(LONG)std::wcstoul(text.c_str(), nullptr, 10);
  DWORD flags = 0;
  return ::GetHandleInformation(probe, &flags) ? L"open" : L"closed";
}

}  // namespace

int wmain(int, wchar_t**) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(&EndOnFault);

  // cp is parsed as a number for the channel but journalled as the switch's raw text; biw is the
  // main program's channel window as a decimal 32-bit value.
  CommandLineSwitches switches(::GetCommandLineW(), SW_SHOWNORMAL);
  const DWORD cp = std::wcstoul(switches.GetSwitch(L"cp").c_str(), nullptr, 10);
  HWND biw = (HWND)(LONG_PTR)(LONG)std::wcstol(switches.GetSwitch(L"biw").c_str(), nullptr, 10);
  g_biw = biw;
  const std::wstring mode = Variable(peer::kModeVariable);
  CJournal journal(Variable(peer::kJournalVariable), switches.GetSwitch(L"cp"));

  wchar_t folder[MAX_PATH * 2] = {};
  ::GetCurrentDirectoryW(static_cast<DWORD>(std::size(folder)), folder);
  // The start line is written before any mode acts, so exit and crash modes also leave their
  // command line, current folder and probe result.
  journal.Write(peer::kLineStart, std::wstring(::GetCommandLineW()) + L"\t" + folder + L"\t" + ProbeInheritedHandle());

  // Exit mode ends at once with 0, before any window or channel exists.
  if (mode == peer::kModeExit) return 0;
  if (mode == peer::kModeCrash) {
    // Crash mode writes through a null pointer; the fault filter then ends the process with the
    // access-violation code.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
  }

  // A named go event that can be opened holds the peer back, for up to a minute, before any window
  // exists.
  const std::wstring goEvent = Variable(peer::kGoEventVariable);
  if (!goEvent.empty()) {
    tav::unique_handle go(::OpenEventW(SYNCHRONIZE, FALSE, goEvent.c_str()));
    if (go) ::WaitForSingleObject(go.get(), kGoTimeoutMs);
  }

  CPeer peer(journal, mode, cp, biw);
  // Set before any window is created, so the control and content procedures find the peer and
  // journal from their first message.
  g_peer = &peer;
  g_journal = &journal;
  // Order matters: OpenChannel needs the peer's window handle, which Create makes. Any failure
  // exits with 1.
  if (!RegisterPeerClasses() || !peer.Create() || !peer.OpenChannel()) return 1;
  ::CreateWindowExW(0, peer::kControlClass, switches.GetSwitch(L"cp").c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                    ::GetModuleHandleW(nullptr), nullptr);
  // Hang mode never starts the watch timer, so the process outlives the main program's channel
  // window.
  if (!peer.Hangs()) ::SetTimer(peer.GetHwnd(), kWatchTimer, kWatchPeriodMs, nullptr);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  // The loop ends on WM_QUIT, posted by the watch timer, the closing timer or a close request.
  return 0;
}
