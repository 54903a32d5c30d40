#pragma once

// The main program's end of the channel: the browser-process window receives every message the
// page processes send and turns each into a window message to the main window (or the popup
// window), binds page processes' channel windows to their hosts, creates the page's view hosts,
// injects a known video site's scripts once its page has loaded, and takes the command line that
// an outside program hands over with "Ludvane_RegMsg_ExecCommandLine".

#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/channel/ipc_channel.h"
#include "core/channel/ipc_messages.h"
#include "core/shared_windows.h"

class CChildProcessHost;
class CMainPage;
class CParasHelper;

// The page kind that receives title changes (the web tab); the library and player pages are 2.
inline constexpr int kPageKindWebTab = 1;

// The script function a video site's style sheet is handed to.
inline constexpr wchar_t kAddCssFunction[] = L"AddCssByStyle_Quelmo_";

// wParam of WM_MAIN_RECORD_PLAY_HISTORY, parameters 1 to 6 of IPC_View_RecordPlayHistory; valid
// only during the call.
struct PlayHistoryRecord {
  CString m_param1;
  CString m_param2;
  LONG m_param3 = 0;
  LONG m_param4 = 0;
  CString m_param5;
  CString m_param6;
};

// wParam of WM_POPUP_SHOW_CLIENT_INFO, the nine parameters of IPC_View_GetClientInfo; valid only
// during the call.
struct ClientInfoRecord {
  int m_width = 0;
  int m_height = 0;
  int m_left = 0;
  int m_up = 0;
  CString m_title;
  int m_titleMode = 0;
  int m_param6 = 0;
  int m_titleColour = 0;
  int m_closeSeconds = 0;
};

// The longest address a page may have navigated, in characters.
inline constexpr int kMaxPageAddressChars = 8192;
// Whether url, which a page asked for, may be navigated in a view: an http or https address of at
// most kMaxPageAddressChars characters, with something after its scheme and no control character
// (C0, DEL, C1, the line and paragraph separators, the bidirectional controls).
bool IsNavigablePageAddress(const CString& url);

// What the hand-over file of the exec message holds.
struct HandedOverCommandLine {
  CString m_cmdLine;
  int m_show = SW_SHOW;
  int m_flag = 0;
};

// The scripts injected, in order, into a page of url once it has loaded: nothing for an address
// of no known video site or in web mode; else "common.js", and only when that is not empty, the
// site's style sheet (on one line, escaped, as the argument of kAddCssFunction) and the site's
// "<site key>.js". Empty skin files add nothing.
std::vector<CString> BuildVideoSiteScripts(const CString& url, BOOL webMode,
                                           const std::function<CString(const wchar_t*)>& readSkinFile);

// The hand-over file for the exec message's two numbers: LudvaneCmdLine.ini in the temporary
// folder with "." and each number as a 32-bit signed decimal appended; empty if the name would not
// be a plain file of that folder.
CString GetHandOverIniPath(WPARAM wParam, LPARAM lParam);
// The largest hand-over file read: room for a command line of the longest kind Windows takes
// (32,767 characters) in UTF-16, with its section and keys.
inline constexpr DWORD kHandOverFileMaxBytes = (32768 + 256) * sizeof(wchar_t);
// Reads section "common" of the hand-over file (CmdLine up to 259 characters, Show default 5,
// Flag default 0) and deletes the file; the defaults when it is missing, larger than
// kHandOverFileMaxBytes or being written.
HandedOverCommandLine TakeHandOverIni(const CString& path);

// The browser-process window: a message-only window owning the main program's channel.
// Threading: main (UI) thread only — construction, the window, every operation and the dispatch;
// the channel's peer filter runs on the channel thread and reads only the manager's page-process
// set, never this window.
class CBrowserProcessWnd : public CWindowImpl<CBrowserProcessWnd, CWindow, CIpcChannelTraits> {
 public:
  DECLARE_WND_CLASS_EX(kBrowserProcessWndClass, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

  CBrowserProcessWnd() = default;
  // Closes the channel; the page processes are left to Stop.
  ~CBrowserProcessWnd() override;
  CBrowserProcessWnd(const CBrowserProcessWnd&) = delete;
  CBrowserProcessWnd& operator=(const CBrowserProcessWnd&) = delete;

  // The process's instance, constructed on first use and never deleted.
  static CBrowserProcessWnd* Instance();

  BEGIN_MSG_MAP(CBrowserProcessWnd)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_IPC_OWNER_MESSAGE, OnChannelMessage)
  MESSAGE_HANDLER(GetExecCommandLineMessage(), OnExecCommandLine)
  END_MSG_MAP()

  // The registered exec message's number.
  static UINT GetExecCommandLineMessage();

  // The channel, created empty (no owner, no thread) on the first call and kept with the object.
  CIPCChannel* GetChannel();
  // The target of every notice but the popup's; stored by the main window before Create.
  void SetMainWindow(HWND mainWindow) { m_mainWindow = mainWindow; }
  HWND GetMainWindow() const { return m_mainWindow; }
  // The target of the two popup notices; none unless stored here.
  void SetPopupWindow(HWND popupWindow) { m_popupWindow = popupWindow; }

  // Where the page scripts and style sheets come from (the skin archive's ReadSkinFile); without
  // a reader no script is injected.
  void SetSkinFileReader(std::function<CString(const wchar_t*)> reader) { m_readSkinFile = std::move(reader); }

  // Closes the channel, shuts the page processes down, stops the manager's monitor and destroys
  // the window.
  void Stop();
  // Starts a page process for page (of pageKind) whose view is created in the main window at rect
  // and navigated to url; null when no host could be made.
  CChildProcessHost* CreateViewHost(LPCWSTR url, CMainPage* page, int pageKind, const RECT& rect);

  // Dispatches one received message (envelopes already removed) from process senderProcessId to
  // the row of its exact name; a name without a row is dropped, and so is a message about a view
  // that senderProcessId does not host.
  void DispatchIpcMessage(const CParasHelper& message, DWORD senderProcessId);

 protected:
  // The process id of host's page process, (DWORD)-1 before it was created.
  virtual DWORD GetHostProcessId(const CChildProcessHost* host) const;
  // Hands message to host's page process (sent at once, or queued until its window is bound).
  virtual void SendToHost(CChildProcessHost* host, std::unique_ptr<CParasHelper> message);
  // Binds a page process's channel window to its host (the manager checks both); TRUE when bound.
  virtual BOOL BindHostWindow(DWORD hostId, HWND channelWindow);

 private:
  struct ViewRecord {
    DWORD m_viewId = 0;
    HWND m_viewWindow = nullptr;
    int m_pageKind = 0;
  };

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnChannelMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnExecCommandLine(UINT, WPARAM wParam, LPARAM lParam, BOOL&);

  // The rows of the dispatch table, one per message a page process sends.
  void OnZmrPlayVideo(const IPC_View_ZmrPlayVideo& message);
  void OnZmrRunVideoEditor(const IPC_View_ZmrRunVideoEditor& message);
  void OnZmrUpdateVideoInfo(const IPC_View_ZmrUpdateVideoInfo& message);
  void OnZmrSetAutoPlayNext(const IPC_View_ZmrSetAutoPlayNext& message);
  void OnRecordPlayHistory(const IPC_View_RecordPlayHistory& message);
  void OnGetClientInfo(const IPC_View_GetClientInfo& message);
  void OnCloseClientWnd(const IPC_View_CloseClientWnd& message);
  void OnZmrOpenLink(const IPC_View_ZmrOpenLink& message);
  void OnInitReady(const IPC_ProcessHost_OnInitReady& message);
  void OnNavigateError(const IPC_ViewHost_OnNavigateError& message);
  void OnNewWindow3(const IPC_ViewHost_OnNewWindow3& message);
  void OnTitleChange(const IPC_ViewHost_OnTitleChange& message);
  void OnInitViewReady(const IPC_ViewHost_OnInitViewReady& message);
  void OnDocumentComplete(const IPC_ViewHost_OnDocumentComplete& message);
  // A page closed its own browser window: its host takes no further navigation.
  void OnWebExternalCloseCurrentTab(const IPC_ViewHost_WebExternalCloseCurrentTab& message);
  // Sends notice to the main window with text lent for the call.
  void SendTextToMain(UINT notice, const CString& text);
  // Sends notice with url to the main window, when a page may have it navigated.
  void SendAddressToMain(UINT notice, const CString& url);
  // The host of a view this window created, which the manager still holds and whose page process
  // sent the message being dispatched, or null.
  CChildProcessHost* FindViewHost(DWORD viewId) const;

  std::map<DWORD, ViewRecord> m_views;
  std::function<CString(const wchar_t*)> m_readSkinFile;
  std::unique_ptr<CIPCChannel> m_channel;
  HWND m_mainWindow = nullptr;
  HWND m_popupWindow = nullptr;
  // The process the message being dispatched came from; 0 outside a dispatch.
  DWORD m_sender = 0;
};
