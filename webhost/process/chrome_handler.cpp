/*
 * Turns engine browser events into channel messages for the main program's views and into window
 * messages for its main window. It also applies the key, context-menu, popup, download and
 * error-page rules. Every per-browser report goes through ViewOfBrowser, which maps a browser id
 * to the view id of the application's CRenderView and drops the report when no view shows that
 * browser. m_browsers is filled in OnAfterCreated and emptied in OnBeforeClose, and emptying it
 * ends the message loop. It also keeps each browser's last main-frame address from OnBeforeBrowse
 * for ReloadCrashedBrowsers.
 */
#include "webhost/process/chrome_handler.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "core/base/registry_values.h"
#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"
#include "core/channel/script_text.h"
#include "core/product_names.h"
#include "core/shared_windows.h"
#include "include/cef_app.h"
#include "webhost/common/launch_process.h"
#include "webhost/common/text_convert.h"
#include "webhost/common/webhost_paths.h"
#include "webhost/process/chrome_context.h"
#include "webhost/process/chrome_js_handler.h"
#include "webhost/process/render_process.h"
#include "webhost/process/render_view.h"
#include "webhost/process/trusted_pages.h"

namespace {

// Windows virtual-key codes of F5 and F12, compared with CefKeyEvent::windows_key_code.
constexpr int kVkF5 = 0x74;
constexpr int kVkF12 = 0x7B;
// The load error that OnLoadError leaves alone: no error page replaces such a load.
constexpr int kLoadAborted = -3;
constexpr int kErrorPageResourceId = 113;
constexpr wchar_t kErrorPageResourceType[] = L"page";
// Text in the error page resource that BuildErrorPage replaces with the escaped last good address.
constexpr wchar_t kPreviousPagePlaceholder[] = L"{%_PREV_SUCC_PAGE%}";
constexpr wchar_t kLiveHideIni[] = L"live_hide.ini";
// Buffer size in characters, terminating zero included, for one script read from live_hide.ini; a
// longer value is cut short.
constexpr DWORD kLiveHideValueChars = 2048;

// The live-streaming sites whose pages get a script from live_hide.ini, by host label; a setting
// of the build.
struct LiveSite {
  // label is searched for in the main-frame URL, and key names the value in the [url] section of
  // live_hide.ini; only gamewave has a key that differs from its label.
  const wchar_t* label;
  const wchar_t* key;
};
constexpr LiveSite kLiveSites[] = {
    {L"livecast", L"livecast"}, {L"streamora", L"streamora"}, {L"showfeed", L"showfeed"},
    {L"castbay", L"castbay"},   {L"playtide", L"playtide"},   {L"zhibotv", L"zhibotv"},
    {L"gamewave", L"g_gamewave"}, {L"huddlelive", L"huddlelive"},
};
// Ties the table to the count stated here, so adding a site means changing both.
static_assert(sizeof(kLiveSites) / sizeof(kLiveSites[0]) == 8, "eight live sites");

// A setting is on only when its DWORD exists under kSettingKey of the current user and is
// non-zero; a missing value means off.
bool SettingOn(const wchar_t* name) {
  const std::optional<DWORD> value = tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, name);
  return value && *value != 0;
}

// Posts without waiting; when no window of kMainWindowClass exists the message is dropped.
void PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HWND mainWindow = ::FindWindowW(kMainWindowClass, nullptr)) ::PostMessageW(mainWindow, message, wParam, lParam);
}

}  // namespace

// Example: F12 with no modifier outside an edit field gives kDevTools only when f12DevTool is set,
// while Ctrl+F5 gives kNone whatever the settings.
KeyAction ChooseKeyAction(int windowsKeyCode, uint32_t modifiers, bool editable, bool f5Refresh, bool f12DevTool) {
  if (editable || modifiers != 0) return KeyAction::kNone;
  if (windowsKeyCode == kVkF5 && f5Refresh) return KeyAction::kReload;
  if (windowsKeyCode == kVkF12 && f12DevTool) return KeyAction::kDevTools;
  return KeyAction::kNone;
}

std::unique_ptr<CParasHelper> MapRendererMessage(const CString& name, CefRefPtr<CefListValue> arguments) {
  // Argument 0 is read as text up front, and only the string-carrying messages use it; with no
  // list the text is empty.
  const CString text = arguments ? CString(arguments->GetString(0).c_str()) : CString();
  if (name == kBridgePlayVideo) return IPC_View_ZmrPlayVideo(text).Pack();
  if (name == kBridgeUpdateVideoInfo) return IPC_View_ZmrUpdateVideoInfo(text).Pack();
  if (name == kBridgeRunVideoEditor) return IPC_View_ZmrRunVideoEditor(text).Pack();
  if (name == kBridgeSetAutoPlayNext) {
    // The auto-play switch alone carries a bool, sent on as 1 or 0; a missing list counts as off.
    return IPC_View_ZmrSetAutoPlayNext(arguments && arguments->GetBool(0) ? 1 : 0).Pack();
  }
  if (name == kBridgeOpenLink) return IPC_View_ZmrOpenLink(text).Pack();
  return nullptr;
}

CString MatchLiveSiteLabel(const CString& url) {
  for (const LiveSite& site : kLiveSites) {
    const int at = url.Find(site.label);
    if (at >= 6 && at <= 19) return site.key;
  }
  return CString();
}

CString BuildErrorPage(const CString& pageText, const CString& previousPage) {
  CString escaped = EscapeJavaScriptString(previousPage);
  // The string sits in a script element: "</script>" inside it would end the element.
  escaped.Replace(L"<", L"\\u003C");
  CString page = pageText;
  // Every occurrence of the placeholder is replaced; a page without it comes back unchanged.
  page.Replace(kPreviousPagePlaceholder, escaped);
  return page;
}

bool LoadErrorPage(HMODULE module, CString& text) {
  text.Empty();
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(kErrorPageResourceId), kErrorPageResourceType);
  if (resource == nullptr) return false;
  HGLOBAL loaded = ::LoadResource(module, resource);
  const DWORD size = ::SizeofResource(module, resource);
  // LockResource is only tried when LoadResource succeeded; the memory belongs to the module and
  // is not freed here.
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  // A size above INT_MAX is refused before it reaches std::string and the conversion.
  if (bytes == nullptr || size == 0 || size > INT_MAX) return false;
  try {
    // The resource is taken as UTF-8 bytes with no terminating zero, so its size bounds the copy.
    text = Utf8ToWide(std::string(static_cast<const char*>(bytes), size));
    return true;
  } catch (...) {
    // A failed conversion leaves text empty rather than half-filled.
    text.Empty();
    return false;
  }
}

bool CChromeHandler::ViewOfBrowser(int browserId, DWORD* viewId) {
  CRenderView* view = m_application->FindViewByBrowserId(browserId);
  if (view == nullptr) return false;
  *viewId = view->GetViewId();
  return true;
}

bool CChromeHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                              CefRefPtr<CefProcessMessage> message) {
  const CString name = message->GetName().c_str();
  ::OutputDebugStringW(name);
  std::unique_ptr<CParasHelper> channelMessage = MapRendererMessage(name, message->GetArgumentList());
  // Names that are not bridge messages are left to other handlers without any frame check.
  if (!channelMessage) return false;
  // A renderer may have been made to send by a page the bridge was never given to.
  CefRefPtr<CefFrame> main = browser->GetMainFrame();
  if (!main || !IsTrustedPage(main->GetURL().c_str())) return false;
  m_application->SendToMainProgram(std::move(channelMessage));
  return false;
}

void CChromeHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
  // A menu whose flags include page or frame loses all its items, so nothing shows; a menu with
  // neither flag keeps its items.
  if ((params->GetTypeFlags() & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)) != 0 && model->GetCount() > 0) model->Clear();
}

bool CChromeHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                          CefRefPtr<CefContextMenuParams>, int command_id, int) {
  // Commands come only from menus that were not emptied. The first two user ids open and close the
  // developer tools. Every id, unknown ones included, returns true, so the engine runs no default
  // command.
  switch (command_id) {
    case MENU_ID_BACK:
      browser->GoBack();
      break;
    case MENU_ID_FORWARD:
      browser->GoForward();
      break;
    case MENU_ID_COPY:
      browser->GetMainFrame()->Copy();
      break;
    case MENU_ID_PRINT:
      browser->GetHost()->Print();
      break;
    case MENU_ID_VIEW_SOURCE:
      browser->GetMainFrame()->ViewSource();
      break;
    case MENU_ID_USER_FIRST:
      RequestDevTools(browser);
      break;
    case MENU_ID_USER_FIRST + 1:
      CloseDevTools(browser);
      break;
    default:
      break;
  }
  return true;
}

void CChromeHandler::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) {
  // Only the main frame's address reaches the view; sub-frame address changes are not reported.
  if (frame->IsMain()) OnUrlChange(browser->GetIdentifier(), url.c_str());
}

void CChromeHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
  OnTitleChange(browser->GetIdentifier(), CString(title.c_str()));
}

bool CChromeHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, const CefString& target_url,
                                   const CefString&, WindowOpenDisposition, bool, const CefPopupFeatures&,
                                   CefWindowInfo&, CefRefPtr<CefClient>& client, CefBrowserSettings&, bool*) {
  // Returning true cancels the engine's own popup window, so the main program is only told the
  // address, with an empty context, and decides where it opens.
  client = this;
  NotifyNewWindow(browser->GetIdentifier(), target_url.c_str(), CString());
  return true;
}

void CChromeHandler::NotifyNewWindow(int openerBrowserId, const CString& url, const CString& context) {
  DWORD viewId = 0;
  // Nothing is sent when the opener has no view.
  if (!ViewOfBrowser(openerBrowserId, &viewId)) return;
  m_application->SendToMainProgram(IPC_ViewHost_OnNewWindow3(viewId, 0, nullptr, 0, context, url).Pack());
}

void CChromeHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  BrowserEntry entry;
  entry.browser = browser;
  // Registered before the hand-over checks, so every created browser is in the table even when a
  // check below stops early; a reused id replaces its entry.
  m_browsers[browser->GetIdentifier()] = std::move(entry);
  HWND window = browser->GetHost() ? browser->GetHost()->GetWindowHandle() : nullptr;
  HWND parent = window != nullptr ? ::GetParent(window) : nullptr;
  if (parent == nullptr) return;
  // Any process may set properties on the main program's window: a pointer in one is honoured
  // only on a window of this process, where only this process could have put it.
  DWORD owner = 0;
  ::GetWindowThreadProcessId(parent, &owner);
  if (owner != ::GetCurrentProcessId()) return;
  // The opener id was stored as the property's handle value; zero or a negative value means no
  // hand-over.
  const int openerId = static_cast<int>(reinterpret_cast<INT_PTR>(::GetPropW(parent, kPropClickBrowserId)));
  auto* url = static_cast<wchar_t*>(::GetPropW(parent, kPropClickBrowserUrl));
  // Both properties must be set; with only one of them nothing is removed or freed.
  if (openerId <= 0 || url == nullptr) return;
  ::RemovePropW(parent, kPropClickBrowserId);
  ::RemovePropW(parent, kPropClickBrowserUrl);
  // The new browser's id travels in the context so the main program shows this existing browser
  // instead of making a new one.
  CChromeContext context;
  context.m_browserId = browser->GetIdentifier();
  NotifyNewWindow(openerId, url, context.ToJson());
  // The URL was allocated for free() by whoever set the property; it is freed only after
  // NotifyNewWindow, which got its own CString copy.
  std::free(url);
}

bool CChromeHandler::DoClose(CefRefPtr<CefBrowser> browser) {
  ::SetParent(browser->GetHost()->GetWindowHandle(), nullptr);
  // Reports the close with empty text for the browser's view.
  WebExternalCloseCurrentTab(browser->GetIdentifier(), CString());
  return false;
}

void CChromeHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  m_browsers.erase(browser->GetIdentifier());
  // Erasing an unknown id does nothing; the loop quits only when the table is empty afterwards.
  if (m_browsers.empty()) CefQuitMessageLoop();
}

void CChromeHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool, bool canGoBack, bool canGoForward) {
  OnCommandStateChange(browser->GetIdentifier(), canGoBack, canGoForward);
}

void CChromeHandler::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>) {
  if (CefRefPtr<CefBrowserHost> host = browser->GetHost()) {
    // wParam carries the browser window's handle; without a host or a window nothing is posted.
    if (HWND window = host->GetWindowHandle()) PostToMainWindow(WM_MAIN_WEBVIEW_LOADING, reinterpret_cast<WPARAM>(window), 0);
  }
}

bool CChromeHandler::OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefRequest>, CefRefPtr<CefResponse>) {
  // Each resource response is also reported as a load start, so one page load can post
  // WM_MAIN_WEBVIEW_LOADING many times; false lets the response go on unchanged.
  OnLoadStart(browser, frame);
  return false;
}

void CChromeHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus) {
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  if (!host) return;
  // Nothing of the dead page shows while the browser goes.
  if (HWND window = host->GetWindowHandle()) ::ShowWindow(window, SW_HIDE);
  // true closes without asking the page, and the close then runs through DoClose and OnBeforeClose
  // like any other.
  host->CloseBrowser(true);
}

void CChromeHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, int) {
  // Posted at every load end, of any frame, before the view lookup.
  PostToMainWindow(WM_MAIN_WEBVIEW_LOAD_END, 0, 0);
  CRenderView* view = m_application->FindViewByBrowserId(browser->GetIdentifier());
  if (view == nullptr) return;
  const CString mainUrl = browser->GetMainFrame()->GetURL().c_str();
  const CString key = MatchLiveSiteLabel(mainUrl);
  if (!key.IsEmpty()) {
    CString script;
    ::GetPrivateProfileStringW(L"url", key, L"", script.GetBuffer(kLiveHideValueChars), kLiveHideValueChars,
                               GetDataPath(kLiveHideIni));
    // ReleaseBuffer takes the length from the zero the read wrote; a missing ini, section or key
    // gives the empty default, and no script runs.
    script.ReleaseBuffer();
    if (!script.IsEmpty()) view->ExecScript(script);
  }
  // Reported after the script, always with the main frame's address, even when a sub-frame
  // finished.
  OnDocumentComplete(browser->GetIdentifier(), mainUrl);
  ::OutputDebugStringW(mainUrl);
}

void CChromeHandler::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                                 const CefString&, const CefString& failedUrl) {
  if (errorCode == kLoadAborted) return;
  CString page;
  (void)LoadErrorPage(m_application->GetInstance(), page);
  // Filled only once, from the frame's address at the first error; nothing in this handler updates
  // it afterwards, so later errors reuse that address.
  if (m_previousSuccessfulPage.empty()) m_previousSuccessfulPage = frame->GetURL();
  // The page is loaded as the content of failedUrl, in the frame that failed.
  frame->LoadString(BuildErrorPage(page, m_previousSuccessfulPage.c_str()).GetString(), failedUrl);
}

bool CChromeHandler::OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, cef_event_handle_t,
                                   bool*) {
  // Tested before the registry is read, so edit fields and modified keys cost no lookup;
  // ChooseKeyAction repeats the test.
  if (event.focus_on_editable_field || event.modifiers != 0) return false;
  // Each setting is read only when its own key was pressed.
  const bool f5 = event.windows_key_code == kVkF5 && SettingOn(kValueF5Refresh);
  const bool f12 = event.windows_key_code == kVkF12 && SettingOn(kValueF12DevTool);
  switch (ChooseKeyAction(event.windows_key_code, event.modifiers, event.focus_on_editable_field != 0, f5, f12)) {
    case KeyAction::kReload:
      browser->Reload();
      // A reload lets the key event go on to the page; a developer-tools request consumes it.
      return false;
    case KeyAction::kDevTools:
      RequestDevTools(browser);
      return true;
    default:
      return false;
  }
}

void CChromeHandler::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> download_item,
                                      const CefString&, CefRefPtr<CefBeforeDownloadCallback>) {
  // Only web addresses, quoted, reach the shell; the engine itself downloads nothing.
  (void)OpenUrlInPreferredBrowser(download_item->GetURL().c_str());
}

bool CChromeHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, bool) {
  // Sub-frame navigations never overwrite the remembered address; false lets every navigation go
  // on.
  if (!frame->IsMain()) return false;
  auto it = m_browsers.find(browser->GetIdentifier());
  if (it != m_browsers.end()) it->second.lastUrl = request->GetURL();
  return false;
}

void CChromeHandler::OnDocumentComplete(int browserId, const CString& url) {
  DWORD viewId = 0;
  if (ViewOfBrowser(browserId, &viewId)) {
    m_application->SendToMainProgram(IPC_ViewHost_OnDocumentComplete(viewId, nullptr, url).Pack());
  }
}

void CChromeHandler::OnUrlChange(int browserId, const CString& url) {
  DWORD viewId = 0;
  if (ViewOfBrowser(browserId, &viewId)) m_application->SendToMainProgram(IPC_ViewHost_OnUrlChange(viewId, url).Pack());
}

void CChromeHandler::OnTitleChange(int browserId, const CString& title) {
  DWORD viewId = 0;
  if (ViewOfBrowser(browserId, &viewId)) {
    m_application->SendToMainProgram(IPC_ViewHost_OnTitleChange(viewId, title).Pack());
  }
}

void CChromeHandler::OnCommandStateChange(int browserId, bool canGoBack, bool canGoForward) {
  DWORD viewId = 0;
  if (!ViewOfBrowser(browserId, &viewId)) return;
  // Two reports per change: command 1 with the forward state, then command 2 with the back state.
  m_application->SendToMainProgram(IPC_ViewHost_OnCommandStateChange(viewId, 1, canGoForward).Pack());
  m_application->SendToMainProgram(IPC_ViewHost_OnCommandStateChange(viewId, 2, canGoBack).Pack());
}

void CChromeHandler::WebExternalCloseCurrentTab(int browserId, const CString&) {
  DWORD viewId = 0;
  if (ViewOfBrowser(browserId, &viewId)) {
    m_application->SendToMainProgram(IPC_ViewHost_WebExternalCloseCurrentTab(viewId, CString()).Pack());
  }
}

CefRefPtr<CefBrowser> CChromeHandler::GetBrowserById(int browserId) const {
  auto it = m_browsers.find(browserId);
  // An id that was never registered, or has already closed, gives a null browser.
  return it == m_browsers.end() ? nullptr : it->second.browser;
}

void CChromeHandler::ReloadCrashedBrowsers(int processKey) {
  for (auto& [id, entry] : m_browsers) {
    if (entry.processKey != processKey) continue;
    // No address, or the crash page's address, ends the whole walk: the browsers after this one
    // are not reloaded either.
    if (entry.lastUrl.empty() || entry.lastUrl == CefString(L"chrome://crash")) return;
    CefRefPtr<CefFrame> main = entry.browser->GetMainFrame();
    // A main frame with no address also ends the walk.
    if (main->GetURL().empty()) return;
    // Loads the address remembered by OnBeforeBrowse, not the frame's current one.
    main->LoadURL(entry.lastUrl);
  }
}

void CChromeHandler::RequestDevTools(CefRefPtr<CefBrowser> browser) {
  // Off the UI thread the request is dropped without a report.
  if (!CefCurrentlyOn(TID_UI)) return;
  m_application->NotifyShowDevTools(browser->GetIdentifier());
}

void CChromeHandler::CloseDevTools(CefRefPtr<CefBrowser> browser) {
  if (CefRefPtr<CefBrowserHost> host = browser->GetHost()) host->CloseDevTools();
}
