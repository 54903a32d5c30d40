#include "core/hosts/browser_process_wnd.h"

#include <shlwapi.h>

#include <cwchar>
#include <string>

#include "core/app_state/app_state.h"
#include "core/base/scoped_handles.h"
#include "core/channel/ipc_dispatch.h"
#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"
#include "core/channel/script_text.h"
#include "core/cmdline/command_line_switches.h"
#include "core/folders/folders.h"
#include "core/hosts/child_process_host.h"
#include "core/hosts/child_process_host_manager.h"
#include "core/product_names.h"

namespace {

constexpr wchar_t kHandOverSection[] = L"common";
// CmdLine is read into this many characters, its terminator included.
constexpr DWORD kHandOverCmdLineChars = 260;

CString AsDecimal(LONG value) {
  CString text;
  text.Format(L"%ld", value);
  return text;
}

// C0 and C1 controls, DEL, the line and paragraph separators, and the bidirectional marks,
// embeddings, overrides and isolates, which end a line or show an address as another one.
bool IsControlCharacter(wchar_t ch) {
  return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F) || ch == 0x061C || ch == 0x200E || ch == 0x200F ||
         (ch >= 0x2028 && ch <= 0x202E) || (ch >= 0x2066 && ch <= 0x2069);
}

bool IsSignedDecimal(const CString& text) {
  int i = text.GetLength() > 0 && text[0] == L'-' ? 1 : 0;
  if (i >= text.GetLength()) return false;
  for (; i < text.GetLength(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
  }
  return true;
}

}  // namespace

std::vector<CString> BuildVideoSiteScripts(const CString& url, BOOL webMode,
                                           const std::function<CString(const wchar_t*)>& readSkinFile) {
  std::vector<CString> scripts;
  CString siteKey;
  if (!CAppState::MatchVideoSite(url, siteKey) || webMode) return scripts;
  const CString common = readSkinFile(L"common.js");
  if (!common.IsEmpty()) scripts.push_back(common);
  if (siteKey.IsEmpty() || common.IsEmpty()) return scripts;

  const CString css = readSkinFile(siteKey + L".css");
  if (!css.IsEmpty()) {
    // The page's script parses the style sheet as a string literal: a quote in it must not be
    // able to end that literal and run as script.
    scripts.push_back(CString(kAddCssFunction) + L"(\"" + EscapeJavaScriptString(css) + L"\")");
  }
  const CString siteScript = readSkinFile(siteKey + L".js");
  if (!siteScript.IsEmpty()) scripts.push_back(siteScript);
  return scripts;
}

bool IsNavigablePageAddress(const CString& url) {
  if (url.GetLength() > kMaxPageAddressChars) return false;
  bool schemeAllowed = false;
  for (const wchar_t* scheme : {L"http://", L"https://"}) {
    const int length = lstrlenW(scheme);
    if (url.GetLength() > length && url.Left(length).CompareNoCase(scheme) == 0) schemeAllowed = true;
  }
  if (!schemeAllowed) return false;
  for (int i = 0; i < url.GetLength(); ++i) {
    if (IsControlCharacter(url[i])) return false;
  }
  return true;
}

CString GetHandOverIniPath(WPARAM wParam, LPARAM lParam) {
  // 32 bits of each, so that both builds name the file a 32-bit sender wrote.
  const CString first = AsDecimal(static_cast<LONG>(wParam));
  const CString second = AsDecimal(static_cast<LONG>(lParam));
  if (!IsSignedDecimal(first) || !IsSignedDecimal(second)) return CString();
  const CString folder = GetAppTempDir();
  const CString path = folder + kCmdLineIniFile + L"." + first + L"." + second;
  wchar_t parent[MAX_PATH] = {};
  if (path.GetLength() >= MAX_PATH) return CString();
  lstrcpynW(parent, path, MAX_PATH);
  PathRemoveFileSpecW(parent);
  PathAddBackslashW(parent);
  if (folder.CompareNoCase(parent) != 0) return CString();
  return path;
}

HandedOverCommandLine TakeHandOverIni(const CString& path) {
  HandedOverCommandLine handed;
  if (path.IsEmpty()) return handed;
  // The profile reader takes the whole file in: a file larger than any command line is refused,
  // and held open against writers while it is read, so that it cannot grow after the check.
  tav::unique_hfile held(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size = {};
  // A missing file gives the defaults; so does one that another program is writing.
  if (!held || !::GetFileSizeEx(held.get(), &size) || size.QuadPart > static_cast<LONGLONG>(kHandOverFileMaxBytes)) {
    held.reset();
    DeleteFileW(path);
    return handed;
  }
  wchar_t cmdLine[kHandOverCmdLineChars] = {};
  GetPrivateProfileStringW(kHandOverSection, L"CmdLine", L"", cmdLine, kHandOverCmdLineChars, path);
  handed.m_cmdLine = cmdLine;
  handed.m_show = static_cast<int>(GetPrivateProfileIntW(kHandOverSection, L"Show", SW_SHOW, path));
  handed.m_flag = static_cast<int>(GetPrivateProfileIntW(kHandOverSection, L"Flag", 0, path));
  held.reset();
  DeleteFileW(path);
  return handed;
}

CBrowserProcessWnd::~CBrowserProcessWnd() {
  if (m_channel) m_channel->Close();
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

CBrowserProcessWnd* CBrowserProcessWnd::Instance() {
  static CBrowserProcessWnd* const instance = new CBrowserProcessWnd();
  return instance;
}

UINT CBrowserProcessWnd::GetExecCommandLineMessage() {
  static const UINT message = ::RegisterWindowMessageW(kExecCommandLineMessage);
  return message;
}

CIPCChannel* CBrowserProcessWnd::GetChannel() {
  if (!m_channel) m_channel = std::make_unique<CIPCChannel>();
  return m_channel.get();
}

LRESULT CBrowserProcessWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  CIPCChannel* channel = GetChannel();
  CChildProcessHostManager& manager = CChildProcessHostManager::Instance();
  // Only page processes this program started may drive the main window through the channel; the
  // set is filled by the launch threads, so the check never waits for this thread.
  channel->SetPeerFilter([pages = manager.GetPageProcesses()](DWORD processId) { return pages->Contains(processId); });
  channel->Start(m_hWnd, WM_IPC_OWNER_MESSAGE);
  manager.SetChannel(channel);
  manager.Start();
  manager.SetWindows(m_mainWindow, m_hWnd);
  return 0;
}

void CBrowserProcessWnd::Stop() {
  if (m_channel) m_channel->Close();
  CChildProcessHostManager& manager = CChildProcessHostManager::Instance();
  manager.Shutdown(0);
  manager.Stop(INFINITE, FALSE);
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

CChildProcessHost* CBrowserProcessWnd::CreateViewHost(LPCWSTR url, CMainPage* page, int pageKind, const RECT& rect) {
  ChildProcessHostRequest request;
  request.id = 0;
  request.biw = GetChannel()->GetChannelWindow();
  CChildProcessHost* host = CChildProcessHostManager::Instance().CreateHost(request);
  if (!host) return nullptr;
  host->SetOwner(page);
  const DWORD id = host->GetId();
  ViewRecord record;
  record.m_viewId = id;
  record.m_pageKind = pageKind;
  host->ProcessCreateView(id, m_mainWindow, rect.left, rect.top, rect.right, rect.bottom, CString());
  SendToHost(host, IPC_View_Navigate(id, CString(url), FALSE).Pack());
  SendToHost(host, IPC_View_Show(id, FALSE).Pack());
  m_views[id] = record;
  return host;
}

void CBrowserProcessWnd::SendToHost(CChildProcessHost* host, std::unique_ptr<CParasHelper> message) {
  host->SendOrQueue(std::move(message));
}

LRESULT CBrowserProcessWnd::OnChannelMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Any process can post this number: only a message the channel delivered is taken.
  DWORD sender = 0;
  std::unique_ptr<CParasHelper> message = m_channel ? m_channel->TakeDelivered(wParam, &sender) : nullptr;
  if (!message) return -1;
  try {
    CString requestKey;
    CString responseKey;
    message = UnwrapEnvelopes(std::move(message), &requestKey, &responseKey);
    if (message) DispatchIpcMessage(*message, sender);
  } catch (...) {
    // A message that cannot be handled is dropped like an unknown one.
  }
  return 0;
}

void CBrowserProcessWnd::DispatchIpcMessage(const CParasHelper& message, DWORD senderProcessId) {
  // A row may send to the main window, whose handling may dispatch again: the sender is restored.
  const tav::scope_exit restore([this, outer = m_sender] { m_sender = outer; });
  m_sender = senderProcessId;
  // Every message a page process sends to the main program and what it becomes here.
  // clang-format off
  static constexpr IpcDispatchRow<CBrowserProcessWnd> kRows[] = {
      IpcRow<&CBrowserProcessWnd::OnZmrPlayVideo>(),
      IpcRow<&CBrowserProcessWnd::OnZmrRunVideoEditor>(),
      IpcRow<&CBrowserProcessWnd::OnZmrUpdateVideoInfo>(),
      IpcRow<&CBrowserProcessWnd::OnZmrSetAutoPlayNext>(),
      IpcRow<&CBrowserProcessWnd::OnRecordPlayHistory>(),
      IpcRow<&CBrowserProcessWnd::OnGetClientInfo>(),
      IpcRow<&CBrowserProcessWnd::OnCloseClientWnd>(),
      IpcRow<&CBrowserProcessWnd::OnZmrOpenLink>(),
      IpcRow<&CBrowserProcessWnd::OnInitReady>(),
      IpcRow<&CBrowserProcessWnd::OnNavigateError>(),
      IpcRow<&CBrowserProcessWnd::OnNewWindow3>(),
      IpcRow<&CBrowserProcessWnd::OnTitleChange>(),
      IpcRow<&CBrowserProcessWnd::OnInitViewReady>(),
      IpcRow<&CBrowserProcessWnd::OnDocumentComplete>(),
      IpcRow<&CBrowserProcessWnd::OnWebExternalCloseCurrentTab>(),
  };
  // clang-format on
  static_assert(IpcRowsFit(kRows, IpcDirection::kToMain), "the main program handles each page message once");
  (void)::DispatchIpcMessage(*this, kRows, message);
}

DWORD CBrowserProcessWnd::GetHostProcessId(const CChildProcessHost* host) const { return host->GetProcessId(); }

void CBrowserProcessWnd::SendTextToMain(UINT notice, const CString& text) {
  ::SendMessageW(m_mainWindow, notice, reinterpret_cast<WPARAM>(text.GetString()), 0);
}

void CBrowserProcessWnd::SendAddressToMain(UINT notice, const CString& url) {
  // A page may be anyone's: it never has a view navigated to script, a local file or a flood.
  if (IsNavigablePageAddress(url)) SendTextToMain(notice, url);
}

void CBrowserProcessWnd::OnZmrPlayVideo(const IPC_View_ZmrPlayVideo& message) {
  SendAddressToMain(WM_MAIN_PLAY_VIDEO, message.m_videoRequest.GetValue());
}

void CBrowserProcessWnd::OnZmrRunVideoEditor(const IPC_View_ZmrRunVideoEditor& message) {
  SendTextToMain(WM_MAIN_RUN_VIDEO_EDITOR, message.m_video.GetValue());
}

void CBrowserProcessWnd::OnZmrUpdateVideoInfo(const IPC_View_ZmrUpdateVideoInfo& message) {
  SendTextToMain(WM_MAIN_UPDATE_VIDEO_INFO, message.m_videoInfo.GetValue());
}

void CBrowserProcessWnd::OnZmrSetAutoPlayNext(const IPC_View_ZmrSetAutoPlayNext& message) {
  ::SendMessageW(m_mainWindow, WM_MAIN_SET_AUTO_PLAY_NEXT, message.m_autoPlayNext.GetValue(), 0);
}

void CBrowserProcessWnd::OnRecordPlayHistory(const IPC_View_RecordPlayHistory& message) {
  PlayHistoryRecord record;
  record.m_param1 = message.m_param1.GetValue();
  record.m_param2 = message.m_param2.GetValue();
  record.m_param3 = message.m_param3.GetValue();
  record.m_param4 = message.m_param4.GetValue();
  record.m_param5 = message.m_param5.GetValue();
  record.m_param6 = message.m_param6.GetValue();
  ::SendMessageW(m_mainWindow, WM_MAIN_RECORD_PLAY_HISTORY, reinterpret_cast<WPARAM>(&record), 0);
}

void CBrowserProcessWnd::OnGetClientInfo(const IPC_View_GetClientInfo& message) {
  ClientInfoRecord record;
  record.m_width = message.m_width.GetValue();
  record.m_height = message.m_height.GetValue();
  record.m_left = message.m_left.GetValue();
  record.m_up = message.m_up.GetValue();
  record.m_title = message.m_title.GetValue();
  record.m_titleMode = message.m_titleMode.GetValue();
  record.m_param6 = message.m_param6.GetValue();
  record.m_titleColour = message.m_titleColour.GetValue();
  record.m_closeSeconds = message.m_closeSeconds.GetValue();
  ::SendMessageW(m_popupWindow, WM_POPUP_SHOW_CLIENT_INFO, reinterpret_cast<WPARAM>(&record), 0);
}

void CBrowserProcessWnd::OnCloseClientWnd(const IPC_View_CloseClientWnd&) {
  ::SendMessageW(m_popupWindow, WM_POPUP_CLOSE, 0, 0);
}

void CBrowserProcessWnd::OnZmrOpenLink(const IPC_View_ZmrOpenLink& message) {
  SendAddressToMain(WM_MAIN_OPEN_LINK, message.m_url.GetValue());
}

void CBrowserProcessWnd::OnInitReady(const IPC_ProcessHost_OnInitReady& message) {
  (void)BindHostWindow(message.m_hostId.GetValue(), message.m_channelWindow.GetValue());
}

BOOL CBrowserProcessWnd::BindHostWindow(DWORD hostId, HWND channelWindow) {
  return CChildProcessHostManager::Instance().BindWindow(hostId, channelWindow);
}

void CBrowserProcessWnd::OnNavigateError(const IPC_ViewHost_OnNavigateError& message) {
  const DWORD viewId = static_cast<DWORD>(message.m_viewId.GetValue());
  if (!FindViewHost(viewId)) return;
  ::SendMessageW(m_mainWindow, WM_MAIN_VIEW_LOAD_STATE, viewId, kViewLoadFailed);
}

void CBrowserProcessWnd::OnNewWindow3(const IPC_ViewHost_OnNewWindow3& message) {
  if (!FindViewHost(message.m_viewId.GetValue())) return;
  SendAddressToMain(WM_MAIN_NEW_WINDOW_URL, message.m_url.GetValue());
}

void CBrowserProcessWnd::OnInitViewReady(const IPC_ViewHost_OnInitViewReady& message) {
  const DWORD viewId = message.m_viewId.GetValue();
  if (!FindViewHost(viewId)) return;
  m_views[viewId].m_viewWindow = message.m_browserWindow.GetValue();
}

CChildProcessHost* CBrowserProcessWnd::FindViewHost(DWORD viewId) const {
  if (m_views.find(viewId) == m_views.end()) return nullptr;
  CChildProcessHost* host = CChildProcessHostManager::Instance().FindHost(viewId);
  // A page process speaks only for its own views.
  if (host == nullptr || m_sender == 0 || GetHostProcessId(host) != m_sender) return nullptr;
  return host;
}

void CBrowserProcessWnd::OnTitleChange(const IPC_ViewHost_OnTitleChange& change) {
  const DWORD viewId = change.m_viewId.GetValue();
  CChildProcessHost* host = FindViewHost(viewId);
  if (!host || !host->GetOwner()) return;
  const CString title = change.m_title.GetValue();
  if (title.CompareNoCase(L"about:blank") == 0) return;
  if (m_views[viewId].m_pageKind == kPageKindWebTab) {
    ::SendMessageW(m_mainWindow, WM_MAIN_TAB_TITLE, reinterpret_cast<WPARAM>(title.GetString()), 0);
  }
}

void CBrowserProcessWnd::OnDocumentComplete(const IPC_ViewHost_OnDocumentComplete& complete) {
  const DWORD viewId = complete.m_viewId.GetValue();
  CChildProcessHost* host = FindViewHost(viewId);
  if (!host) return;
  const std::vector<CString> scripts =
      BuildVideoSiteScripts(complete.m_url.GetValue(), CAppState::Instance()->m_webMode,
                            [this](const wchar_t* name) { return m_readSkinFile ? m_readSkinFile(name) : CString(); });
  for (const CString& script : scripts) SendToHost(host, IPC_View_ExecScript(viewId, script, 1).Pack());
  ::SendMessageW(m_mainWindow, WM_MAIN_VIEW_LOAD_STATE, viewId, kViewLoadComplete);
}

void CBrowserProcessWnd::OnWebExternalCloseCurrentTab(const IPC_ViewHost_WebExternalCloseCurrentTab& message) {
  // Its process ends once the notice is taken: a link sent to it now would be lost.
  if (CChildProcessHost* host = FindViewHost(message.m_viewId.GetValue())) host->MarkClosedByPage();
}

LRESULT CBrowserProcessWnd::OnExecCommandLine(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  try {
    const HandedOverCommandLine handed = TakeHandOverIni(GetHandOverIniPath(wParam, lParam));
    CommandLineSwitches switches(std::wstring(handed.m_cmdLine.GetString()), handed.m_show);
    (void)switches;
  } catch (...) {
    // The hand-over has no effect beyond reading its file; nothing to undo.
  }
  return 0;
}
