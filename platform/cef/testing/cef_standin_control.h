#pragma once

// Test control of the browser-engine stand-in: for tests only, never for the program's own code.
// The stand-in reads these variables from its process's environment (a page process inherits
// its starter's), answers commands on its control window, and writes what it was asked to the
// stand-in journal (module kCefJournalModule).

#include <windows.h>

#include <string>

// An INI file of sites: one section per URL, exactly as loaded. Keys (all optional):
//   title=<text>        the page's title (default: the URL)
//   status=<n>          the HTTP status of the response (default 200)
//   error=<n>           a load error code (for example -105); the load then fails
//   errortext=<text>    the error's text
//   subframes=<n>       sub-frames that load with the page (default 0)
//   popup=<url>         once loaded, the page asks for a new window with this URL
//   download=<url>      once loaded, the page starts a download of this URL
// A URL that no section names loads with its own text as title and status 200.
inline constexpr wchar_t kCefSitesVariable[] = L"TAV_STANDIN_CEF_SITES";
// "fail": CefInitialize answers false.
inline constexpr wchar_t kCefInitializeVariable[] = L"TAV_STANDIN_CEF_INITIALIZE";
// Space-separated "type" values: after CefInitialize the browser process starts one sub-process
// of each type, from its own executable (or the settings' sub-process path).
inline constexpr wchar_t kCefChildSwitchesVariable[] = L"TAV_STANDIN_CEF_CHILD_SWITCHES";
// A "type" value: a sub-process of that type, before it waits for its parent, calls
// CreateProcessW and CreateProcessA for a program that does not exist with the thread's last
// error set to kCefProbeSentinel, and journals each result and the last error after it.
inline constexpr wchar_t kCefProcessProbeVariable[] = L"TAV_STANDIN_CEF_PROCESS_PROBE";
inline constexpr DWORD kCefProbeSentinel = 0x2BAD5EED;
// A "type" value, or "browser": that process faults (an access violation) in CefExecuteProcess,
// or, in the browser process, when CefRunMessageLoop begins.
inline constexpr wchar_t kCefCrashVariable[] = L"TAV_STANDIN_CEF_CRASH";
// A file: while it exists, every renderer launch fails as one whose program is held open by
// another (ERROR_SHARING_VIOLATION), and the browser's client hears of it as TS_LAUNCH_FAILED.
inline constexpr wchar_t kCefRendererHoldVariable[] = L"TAV_STANDIN_CEF_RENDERER_HOLD";

// The control window: a message-only window of this class, titled with the browser process's id
// in decimal, made by CefInitialize where the test runner enabled the test controls
// (kStandinTestControlVariable); no such window exists elsewhere. It takes WM_COPYDATA with dwData kCefControlCopyDataCode and
// a UTF-16 command (no terminator needed); the result is the command's answer. Fields are
// separated by one space; <text> and <url> run to the end of the command.
//   key <browser> <type 0-3> <modifiers> <vk> <editable 0|1>
//                       keyboard handler: 1 swallowed by OnPreKeyEvent, 2 handled by OnKeyEvent, 0
//   contextmenu <browser> <type flags>   the menu's item count after OnBeforeContextMenu
//   menucommand <browser> <command id>   1 when OnContextMenuCommand handled it
//   popup <browser> <url>               1 when OnBeforePopup cancelled it, 0 when a popup opened
//   download <browser> <url>            1 when the handler continued the download
//   dragenter <browser> <url>           1 when OnDragEnter cancelled the drag
//   dragout                             calls Ole32's DoDragDrop through the library's own import
//                                       with no data object and no source; the HRESULT
//   console <browser> <text>            OnConsoleMessage's answer
//   windowclose <browser>               the user closes the browser's window (CloseBrowser(false)); 1
//   title <browser> <text>              the page's title changes; 1 when a display handler heard it
//   call <browser> <frame> <name> <json>
//                       the page calls the script function name of frame ("main" or "frame<n>")
//                       with the arguments of a JSON array, in the browser's renderer: 1 when
//                       the program's handler handled it, 0 when not (the script gets
//                       undefined), -1 when the frame has no such function or no renderer
//                       answered; the journal line "call <browser> <frame> <name> -> <value>"
//                       holds the value as JSON ("undefined" when there is none)
//   send <browser> <name> <json>        the browser's renderer sends the process message name
//                                       with the values of a JSON array, whatever its page; 1
//                                       when it was told
//   crashrenderer <browser>             the browser's renderer faults; 1 when it was told
//   crash                               faults in the browser process
// An unknown command or browser id answers -1.
//
// Every browser has a renderer process (the sub-process program with --type=renderer), which
// journals as "renderer context <browser> <frame> <url> functions=<names in order>" each script
// context it made, "renderer navigation ...", "renderer sends <name>" and "renderer received
// <name> handled=<0|1>"; the browser process journals "received <browser> <name> handled=<0|1>"
// for each renderer message and "renderer-gone <browser> status=<n>" (the TerminationStatus the
// client hears: 1 killed, 2 crashed, 3 not started) when the renderer ends first or cannot start.
inline constexpr wchar_t kCefControlWindowClass[] = L"TavCefStandinControl";
inline constexpr ULONG_PTR kCefControlCopyDataCode = 0x54415643;

inline constexpr wchar_t kCefJournalModule[] = L"libcef";

// The control window of browser process pid, or null.
inline HWND FindCefControlWindow(DWORD pid) {
  return ::FindWindowExW(HWND_MESSAGE, nullptr, kCefControlWindowClass, std::to_wstring(pid).c_str());
}

// Sends command to the control window and returns its answer (-1 when there is no window).
inline LRESULT SendCefControlCommand(HWND control, const std::wstring& command) {
  if (control == nullptr) return -1;
  COPYDATASTRUCT data = {};
  data.dwData = kCefControlCopyDataCode;
  data.cbData = static_cast<DWORD>(command.size() * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(command.data());
  DWORD_PTR result = static_cast<DWORD_PTR>(-1);
  if (!::SendMessageTimeoutW(control, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 60000,
                             &result)) {
    return -1;
  }
  return static_cast<LRESULT>(result);
}
