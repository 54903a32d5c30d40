#pragma once

// How a test steers the page-process peer and reads what it saw: the environment variables the
// peer reads (a page process inherits its starter's environment) and the journal's line format.

#include <windows.h>

#include <string>

namespace peer {

// The journal file the peer appends to (UTF-8, one tab-separated line per event).
inline constexpr wchar_t kJournalVariable[] = L"TAV_PEER_JOURNAL";
// One of the modes below; empty for the ordinary page process.
inline constexpr wchar_t kModeVariable[] = L"TAV_PEER_MODE";
// A decimal handle value; the peer records whether that handle is open in it.
inline constexpr wchar_t kProbeHandleVariable[] = L"TAV_PEER_PROBE_HANDLE";
// The name of an event the peer waits for (up to a minute) before it reports ready; empty: none.
inline constexpr wchar_t kGoEventVariable[] = L"TAV_PEER_GO_EVENT";

// Ordinary: reports ready, records messages, ends with 0 on IPC_View_Close or when biw is gone.
// Exit: ends with 0 right after its start line. Crash: faults right after its start line, and
// like every fault of the peer posts the launcher's crash notice (its own id) to the main window
// of biw's process, if there is one, before it ends.
// Hang: as ordinary, but never ends on its own. Reopen: on IPC_View_Close closes its channel,
// records "closed", waits for its reopen event, then reports ready from a new channel window.
inline constexpr wchar_t kModeExit[] = L"exit";
inline constexpr wchar_t kModeCrash[] = L"crash";
inline constexpr wchar_t kModeHang[] = L"hang";
inline constexpr wchar_t kModeReopen[] = L"reopen";
// Navigation error: as ordinary, but every navigation ends in OnNavigateError.
inline constexpr wchar_t kModeNavigateError[] = L"naverror";

// Views: on IPC_Process_CreateView the peer makes a real child window of the given parent at the
// rectangle (with a first child of its own that records the wheel), posts WM_MAIN_WEBVIEW_CREATED
// to the parent and reports OnInitViewReady; on IPC_View_Navigate it posts
// WM_MAIN_WEBVIEW_LOADING, then reports OnDocumentComplete (or OnNavigateError) and posts
// WM_MAIN_WEBVIEW_LOAD_END; Show and ChangeSize act on the window.

// The peer's control window: a message-only window of this class whose title is the peer's cp.
// A test sends it WM_COPYDATA with dwData one of the commands below and lpData a UTF-16 text
// (without terminator); the "page" then calls the main program with that text.
inline constexpr wchar_t kControlClass[] = L"TavPagePeerControl";
enum ControlCommand : ULONG_PTR {
  kCommandPlayVideo = 1,       // IPC_View_ZmrPlayVideo(text)
  kCommandOpenLink = 2,        // IPC_View_ZmrOpenLink(text)
  kCommandNewWindow = 3,       // IPC_ViewHost_OnNewWindow3(view, ..., text)
  kCommandTitle = 4,           // IPC_ViewHost_OnTitleChange(view, text)
  kCommandAutoPlayNext = 5,    // IPC_View_ZmrSetAutoPlayNext(text as a decimal)
  kCommandRunVideoEditor = 6,  // IPC_View_ZmrRunVideoEditor(text)
  kCommandCrash = 7,           // the page process faults
  kCommandCloseTab = 8,        // IPC_ViewHost_WebExternalCloseCurrentTab(view, ""), as a page that
                               // closed its browser window: the peer loads nothing more and ends
                               // a moment later (in hang mode never), as such a process does. A
                               // text names another view, whose notice this peer sends instead,
                               // running on as before
  kCommandNewWindowThenClose = 9,  // IPC_ViewHost_OnNewWindow3(view, ..., text) and right behind
                                   // it the close of kCommandCloseTab, as a page that asks for a
                                   // link and closes itself
};

// Journal lines, each beginning with the peer's cp value and its kind:
//   <cp> start <command line> <current folder> <probe: "open" | "closed" | "none">
//   <cp> ready <channel window as a signed decimal>
//   <cp> recv  <message name> <parameter 0> ... <parameter n-1>
//   <cp> closed
//   <cp> view <view id> <window as a signed decimal> <x> <y> <width> <height>
//   <cp> wheel <wParam as a signed decimal>
inline constexpr wchar_t kLineStart[] = L"start";
inline constexpr wchar_t kLineReady[] = L"ready";
inline constexpr wchar_t kLineReceived[] = L"recv";
inline constexpr wchar_t kLineClosed[] = L"closed";
inline constexpr wchar_t kLineView[] = L"view";
inline constexpr wchar_t kLineWheel[] = L"wheel";

// The event a reopen-mode peer of process pid waits for before it opens its new channel.
inline std::wstring ReopenEventName(DWORD pid) { return L"tav_page_peer_reopen_" + std::to_wstring(pid); }

}  // namespace peer
