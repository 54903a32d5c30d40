#pragma once

// The client of every browser of the browser process: the table of live browsers, the page
// events that become channel messages to the main program or window messages to its main window,
// the bridge's forwarded requests, the emptied context menu, F5 and F12, the error page, popups
// handed to the main program, downloads handed to an outside browser and refused drags.
// Threading: the engine's UI thread.

#include <windows.h>

#include <atlstr.h>

#include <map>
#include <memory>

#include "include/cef_client.h"
#include "webhost/process/application_reference.h"

class CParasHelper;
class CRenderProcess;

// The handler's own events that reach the main program, each for the view of a browser id.
class IChromeEventDelegate {
 public:
  virtual ~IChromeEventDelegate() = default;
  virtual void ReservedEvent1(int, int) {}
  virtual void ReservedEvent2(int, int, int) {}
  virtual void ReservedEvent3(int, int) {}
  virtual void OnDocumentComplete(int browserId, const CString& url) {}
  virtual void OnUrlChange(int browserId, const CString& url) {}
  virtual void OnTitleChange(int browserId, const CString& title) {}
  virtual void OnCommandStateChange(int browserId, bool canGoBack, bool canGoForward) {}
  virtual void WebExternalCloseCurrentTab(int browserId, const CString& text) {}
};

// What a key event does: nothing, a reload (the event goes on) or a developer-tools request (the
// event is consumed). Only events outside editable fields with no modifier count.
enum class KeyAction { kNone, kReload, kDevTools };
KeyAction ChooseKeyAction(int windowsKeyCode, uint32_t modifiers, bool editable, bool f5Refresh, bool f12DevTool);

// The channel message a renderer's bridge message becomes, or none for any other name.
std::unique_ptr<CParasHelper> MapRendererMessage(const CString& name, CefRefPtr<CefListValue> arguments);

// The live-site key of url: the first of the built-in labels whose first occurrence starts at
// character 6 to 19; empty when none does.
CString MatchLiveSiteLabel(const CString& url);

// The error page with its placeholder replaced by previousPage as the body of a script string.
CString BuildErrorPage(const CString& pageText, const CString& previousPage);
// The error page (resource "page" 113 of module) as text; false when it cannot be read.
bool LoadErrorPage(HMODULE module, CString& text);

// Window properties with which a party of this process hands a new browser to the main program:
// the opener's browser id, and a URL the handler frees with free().
inline constexpr wchar_t kPropClickBrowserId[] = L"PROP_CLICK_BROWSER_ID";
inline constexpr wchar_t kPropClickBrowserUrl[] = L"PROP_CLICK_BROWSER_URL";

class CChromeHandler : public CApplicationReference<CRenderProcess>,
                       public CefClient,
                       public CefContextMenuHandler,
                       public CefDisplayHandler,
                       public CefLifeSpanHandler,
                       public CefLoadHandler,
                       public CefKeyboardHandler,
                       public CefDownloadHandler,
                       public CefRequestHandler,
                       public CefDragHandler,
                       public IChromeEventDelegate {
 public:
  explicit CChromeHandler(CRenderProcess* process) : CApplicationReference(process) {}

  // CefClient
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  // The bridge's five requests become channel messages, only from a trusted main frame; false.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // CefContextMenuHandler: page and frame menus are emptied; the commands of the table run.
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id, int event_flags) override;

  // CefDisplayHandler
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString&, const CefString&, int) override { return true; }

  // CefLifeSpanHandler
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                     const CefString& target_frame_name, WindowOpenDisposition target_disposition, bool user_gesture,
                     const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                     CefBrowserSettings& settings, bool* no_javascript_access) override;
  // Registers browser; a hand-over prepared on its parent is honoured only when this process owns
  // the parent.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  // Detaches the browser's window from its parent and tells the main program the tab closes;
  // false: the engine goes on closing the (now top-level) window.
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  // Forgets browser; the last one gone ends the message loop.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefLoadHandler
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack, bool canGoForward) override;
  void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                   const CefString& errorText, const CefString& failedUrl) override;

  // CefKeyboardHandler: F5 reloads and F12 asks for the developer tools, each when its setting is on.
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, cef_event_handle_t os_event,
                     bool* is_keyboard_shortcut) override;

  // CefDownloadHandler: the address goes to an outside browser; nothing is downloaded here.
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) override;

  // CefRequestHandler: remembers the address of a main-frame navigation about to start; false.
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                      bool is_redirect) override;
  bool OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                          CefRefPtr<CefResponse> response) override;
  // The browser's renderer crashed, was ended or could not be started: its page is dead. The
  // browser is hidden and closed as a page closing itself would close it, so that the main
  // program opens the page again in a new page process.
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override;

  // CefDragHandler: every drag is refused.
  bool OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData>, DragOperationsMask) override { return true; }

  // IChromeEventDelegate
  void OnDocumentComplete(int browserId, const CString& url) override;
  void OnUrlChange(int browserId, const CString& url) override;
  void OnTitleChange(int browserId, const CString& title) override;
  void OnCommandStateChange(int browserId, bool canGoBack, bool canGoForward) override;
  void WebExternalCloseCurrentTab(int browserId, const CString& text) override;

  // The registered browser of browserId, or none.
  CefRefPtr<CefBrowser> GetBrowserById(int browserId) const;
  // Reloads, in ascending id, the browsers of the sub-process processKey at their last address;
  // stops at one with no address (or the crash page's) or whose page has none.
  void ReloadCrashedBrowsers(int processKey);
  // Asks the main program to show browser's developer tools (UI thread only).
  void RequestDevTools(CefRefPtr<CefBrowser> browser);
  void CloseDevTools(CefRefPtr<CefBrowser> browser);

 private:
  struct BrowserEntry {
    CefRefPtr<CefBrowser> browser;
    CefString lastUrl;
    int processKey = 0;
  };

  // The view showing browserId; false when none does (its messages are then not sent).
  bool ViewOfBrowser(int browserId, DWORD* viewId);
  void NotifyNewWindow(int openerBrowserId, const CString& url, const CString& context);

  std::map<int, BrowserEntry> m_browsers;
  CefString m_previousSuccessfulPage;

  IMPLEMENT_REFCOUNTING(CChromeHandler);
};
