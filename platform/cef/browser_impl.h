#pragma once

// A browser of the stand-in engine: a real window that paints its background colour, a main
// frame with sub-frames, a history, and navigations that run the client's handlers in the order
// the engine does (from the sites table of the test control, never from the network).
// Threading: the UI thread only; navigations are queued and run from the browser window's own
// message, so handlers never run inside the call that asked for a load.

#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_request_context.h"
#include "renderer_host.h"

namespace cef_standin {

class BrowserImpl;

class FrameImpl : public CefFrame {
 public:
  FrameImpl(BrowserImpl* browser, int64_t identifier, std::wstring name, bool main);

  bool IsValid() override { return m_browser != nullptr; }
  bool IsMain() override { return m_main; }
  bool IsFocused() override { return m_main; }
  int64_t GetIdentifier() override { return m_identifier; }
  CefString GetName() override { return m_name; }
  CefString GetURL() override { return m_url; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefFrame> GetParent() override;
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString& string_val, const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
  void Undo() override { Edit(L"undo"); }
  void Redo() override { Edit(L"redo"); }
  void Cut() override { Edit(L"cut"); }
  void Copy() override { Edit(L"copy"); }
  void Paste() override { Edit(L"paste"); }
  void SelectAll() override { Edit(L"selectall"); }
  void ViewSource() override { Edit(L"viewsource"); }

  void SetUrl(const std::wstring& url) { m_url = url; }
  // The browser is gone: the frame stays as an invalid object.
  void Detach();

 private:
  void Edit(const wchar_t* operation);

  CefRefPtr<BrowserImpl> m_browser;
  int m_browserId;
  int64_t m_identifier;
  std::wstring m_name;
  std::wstring m_url;
  bool m_main;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  // Creates the browser's window from window_info and registers the browser; null when the window
  // could not be made. Tells the life-span handler and starts loading url (when not empty).
  static CefRefPtr<BrowserImpl> Create(const cef_window_info_t& window_info, CefRefPtr<CefClient> client,
                                       const std::wstring& url, const cef_browser_settings_t* settings,
                                       CefRefPtr<CefRequestContext> context, bool popup);

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override { return m_index > 0; }
  void GoBack() override;
  bool CanGoForward() override { return m_index >= 0 && m_index + 1 < static_cast<int>(m_history.size()); }
  void GoForward() override;
  bool IsLoading() override { return m_loading; }
  void Reload() override;
  void ReloadIgnoreCache() override { Reload(); }
  void StopLoad() override;
  int GetIdentifier() override { return m_id; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == static_cast<CefBrowser*>(this); }
  bool IsPopup() override { return m_popup; }
  bool HasDocument() override { return m_index >= 0; }
  CefRefPtr<CefFrame> GetMainFrame() override { return m_mainFrame.get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return m_mainFrame.get(); }
  size_t GetFrameCount() override { return 1 + m_subFrames.size(); }
  bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  void SetFocus(bool focus) override;
  cef_window_handle_t GetWindowHandle() override { return m_window; }
  cef_window_handle_t GetOpenerWindowHandle() override { return nullptr; }
  CefRefPtr<CefClient> GetClient() override { return m_client; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return m_context; }
  double GetZoomLevel() override { return m_zoom; }
  void SetZoomLevel(double zoom_level) override;
  void Print() override;
  void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client, const CefBrowserSettings& settings,
                    const POINT& inspect_element_at) override;
  void CloseDevTools() override;
  void WasResized() override {}
  void WasHidden(bool hidden) override;
  void NotifyScreenInfoChanged() override {}

  // Queues a load of url (main frame) or of content as the page of url.
  void QueueLoad(const std::wstring& url);
  void QueueString(const std::wstring& content, const std::wstring& url);

  // Test control: the page or the user does something; each returns the command's answer.
  LRESULT SimulateKey(int type, int modifiers, int virtualKey, bool editable);
  LRESULT SimulateContextMenu(int typeFlags);
  LRESULT SimulateMenuCommand(int commandId);
  LRESULT SimulatePopup(const std::wstring& url);
  LRESULT SimulateDownload(const std::wstring& url);
  LRESULT SimulateDragEnter(const std::wstring& url);
  LRESULT SimulateConsole(const std::wstring& text);
  LRESULT SimulateTitle(const std::wstring& title);
  // Calls the script function name in frame ("main" or a sub-frame's name) with a JSON array of
  // arguments, in the renderer: -1 no such function or renderer, 0 not handled, 1 handled.
  LRESULT CallFunction(const std::wstring& frame, const std::wstring& name, const std::wstring& jsonArguments);
  // The renderer sends the process message name with the values of a JSON array; 1 when it was told.
  LRESULT SendFromRenderer(const std::wstring& name, const std::wstring& jsonArguments);
  // The renderer faults; 1 when it was told.
  LRESULT CrashRenderer();

  // The engine is shutting down: the window goes without a word to the client.
  void DestroySilently();

  // The browser's window procedure.
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  enum class NavigationKind { kLoad, kBack, kForward, kReload, kString };
  struct Navigation {
    NavigationKind kind;
    std::wstring url;
    std::wstring content;
  };

  BrowserImpl(int id, CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context, cef_color_t background,
              bool popup);

  void Queue(Navigation navigation);
  // Runs the oldest queued navigation.
  void RunNextNavigation();
  void RunLoad(NavigationKind kind, const std::wstring& requestedUrl);
  void RunString(const std::wstring& content, const std::wstring& url);
  void Paint(HDC dc, const RECT& rect) const;
  // The window is being destroyed: the browser leaves the registry and its client hears of it.
  void OnWindowDestroyed();
  // Hands what the renderer sent to the client, on the UI thread.
  void DrainRenderer();
  // Tells the renderer (when there is one) what happened to the browser.
  void TellRenderer(const PipeFrame& frame);
  void StopRenderer();

  CefRefPtr<CefLoadHandler> LoadHandler() { return m_client ? m_client->GetLoadHandler() : nullptr; }
  CefRefPtr<CefDisplayHandler> DisplayHandler() { return m_client ? m_client->GetDisplayHandler() : nullptr; }
  CefRefPtr<CefRequestHandler> RequestHandler() { return m_client ? m_client->GetRequestHandler() : nullptr; }
  CefRefPtr<CefLifeSpanHandler> LifeSpanHandler() { return m_client ? m_client->GetLifeSpanHandler() : nullptr; }

  const int m_id;
  HWND m_window = nullptr;
  // The browser holds its window thread's destruction watch.
  bool m_watchingDestruction = false;
  CefRefPtr<CefClient> m_client;
  CefRefPtr<CefRequestContext> m_context;
  const cef_color_t m_background;
  const bool m_popup;
  CefRefPtr<FrameImpl> m_mainFrame;
  std::vector<CefRefPtr<FrameImpl>> m_subFrames;
  std::vector<std::wstring> m_history;
  int m_index = -1;
  std::deque<Navigation> m_pending;
  bool m_loading = false;
  bool m_closing = false;
  bool m_closed = false;
  double m_zoom = 0.0;
  uint32_t m_nextDownloadId = 1;
  std::unique_ptr<RendererHost> m_renderer;

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

}  // namespace cef_standin
