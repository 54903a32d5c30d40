/*
 * Implements a browser and its frames on top of a plain Win32 window, a per-browser renderer
 * process link and the client's CEF handler interfaces. BrowserImpl::Create makes the window,
 * enters the browser in the engine's table and starts its renderer; the window procedure then
 * drives everything through posted messages. Loads and history moves are queued and run one per
 * WM_STANDIN_NAVIGATE, each replaying the client callbacks of a real navigation against a
 * looked-up site entry. Browser and frames refer to each other until the frames are detached at
 * close. Every client callback may end the browser, so the code rechecks m_closed after each one
 * and stops calling the client once it is set.
 */
#include "browser_impl.h"

#include <ole2.h>

#include <string>
#include <utility>

#include <atlorigin.h>

#include "engine_state.h"
#include "include/cef_process_message.h"
#include "objects_impl.h"
#include "sites_table.h"

namespace cef_standin {

// --- FrameImpl ------------------------------------------------------------------------------

FrameImpl::FrameImpl(BrowserImpl* browser, int64_t identifier, std::wstring name, bool main)
    : m_browser(browser),
      m_browserId(browser ? browser->GetIdentifier() : 0),
      m_identifier(identifier),
      m_name(std::move(name)),
      m_main(main) {}

// Returns null once the frame has been detached from its browser.
CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return m_browser.get(); }

// The main frame has no parent; a subframe's parent is its browser's current main frame, or null
// after detach.
CefRefPtr<CefFrame> FrameImpl::GetParent() {
  if (m_main || !m_browser) return nullptr;
  return m_browser->GetMainFrame();
}

// Breaks the frame-to-browser reference; m_browserId was cached at construction so journaling
// still names the browser afterwards.
void FrameImpl::Detach() { m_browser = nullptr; }

// The call is journaled even when detached. Only the main frame navigates, through the browser's
// queue, so the load runs later from the window's message loop. A subframe just records the URL.
void FrameImpl::LoadURL(const CefString& url) {
  Journal(L"loadurl %d %s %s", m_browserId, m_main ? L"main" : m_name.c_str(), url.c_str());
  if (!m_browser) return;
  if (m_main) {
    m_browser->QueueLoad(url.ToWString());
  } else {
    m_url = url.ToWString();
  }
}

// Same split as LoadURL: the main frame queues the content with its URL, while a subframe keeps
// only the URL and drops the content.
void FrameImpl::LoadString(const CefString& string_val, const CefString& url) {
  Journal(L"loadstring %d %s %s length=%u", m_browserId, m_main ? L"main" : m_name.c_str(), url.c_str(),
          static_cast<unsigned>(string_val.length()));
  if (!m_browser) return;
  if (m_main) {
    m_browser->QueueString(string_val.ToWString(), url.ToWString());
  } else {
    m_url = url.ToWString();
  }
}

// Runs nothing; the script is only written to the journal.
void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
  Journal(L"js %d %s %s", m_browserId, m_main ? L"main" : m_name.c_str(), code.c_str());
}

// Shared by the edit commands such as Copy and ViewSource, which are only journaled under their
// operation name.
void FrameImpl::Edit(const wchar_t* operation) {
  Journal(L"frame %d %s %s", m_browserId, m_main ? L"main" : m_name.c_str(), operation);
}

// --- BrowserImpl: creation and window -------------------------------------------------------

BrowserImpl::BrowserImpl(int id, CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context,
                         cef_color_t background, bool popup)
    : m_id(id), m_client(std::move(client)), m_context(std::move(context)), m_background(background), m_popup(popup) {
  // Main frame identifier is id*1000; RunLoad numbers subframes id*1000+1, +2 and so on, so
  // browser 3's main frame is 3000 and its first subframe 3001.
  m_mainFrame = new FrameImpl(this, static_cast<int64_t>(id) * 1000, L"", true);
}

// Returns null if the window cannot be made; otherwise the browser is registered, has its window
// and has had OnAfterCreated before the initial URL is queued.
CefRefPtr<BrowserImpl> BrowserImpl::Create(const cef_window_info_t& info, CefRefPtr<CefClient> client,
                                           const std::wstring& url, const cef_browser_settings_t* settings,
                                           CefRefPtr<CefRequestContext> context, bool popup) {
  EngineState& state = State();
  // Without settings the background is 0, which Paint draws as black.
  const cef_color_t background = settings != nullptr ? settings->background_color : 0;
  CefRefPtr<BrowserImpl> browser(new BrowserImpl(state.m_nextBrowserId, client, context, background, popup));
  const std::wstring name = CefString::FromStruct(&info.window_name).ToWString();
  // The browser pointer goes in as the creation parameter; WindowProc takes its reference at
  // WM_NCCREATE during this call.
  HWND window = ::CreateWindowExW(info.ex_style, BrowserWindowClass(), name.c_str(), info.style, info.x, info.y,
                                  info.width, info.height, info.parent_window, info.menu, ModuleInstance(),
                                  browser.get());
  const std::wstring contextName = DescribeRequestContext(context.get());
  if (window == nullptr) {
    Journal(L"createbrowser failed error=%lu parent=%ld", ::GetLastError(),
            static_cast<long>((DWORD)(ULONG_PTR)info.parent_window));
    // The main frame holds the browser, so it is detached to let the unused browser be freed.
    browser->m_mainFrame->Detach();
    return nullptr;
  }
  ++state.m_nextBrowserId;
  browser->m_window = window;
  // Only the window's real destruction closes the browser; the watch lives on the window's thread.
  browser->m_watchingDestruction = ATL::CAtlThreadWatch::Hold();
  state.m_browsers[browser->m_id] = browser;
  // One renderer per browser; the browser lives on without one when it cannot start, and its client
  // hears of that from the window's queue, as of any end of its renderer.
  browser->m_renderer = std::make_unique<RendererHost>(browser->m_id, window, WM_STANDIN_RENDERER);
  // "created" is sent only if the renderer actually started; otherwise the browser runs with a
  // host that sends nothing.
  if (browser->m_renderer->Start()) browser->m_renderer->Send({std::wstring(L"created")});
  Journal(L"createbrowser %d window=%ld parent=%ld style=0x%08lX exstyle=0x%08lX x=%d y=%d width=%d height=%d "
          L"background=0x%08lX context=%s popup=%d url=%s",
          browser->m_id, static_cast<long>((DWORD)(ULONG_PTR)window),
          static_cast<long>((DWORD)(ULONG_PTR)info.parent_window), static_cast<unsigned long>(info.style),
          static_cast<unsigned long>(info.ex_style), info.x, info.y, info.width, info.height,
          static_cast<unsigned long>(background), contextName.c_str(), popup ? 1 : 0, url.c_str());
  // OnAfterCreated always comes before any navigation. If the handler closed the browser inside
  // it, the initial URL is not queued.
  if (CefRefPtr<CefLifeSpanHandler> handler = browser->LifeSpanHandler()) handler->OnAfterCreated(browser.get());
  if (!url.empty() && !browser->m_closed) browser->QueueLoad(url);
  return browser;
}

// Static procedure for every browser window; the browser is found through GWLP_USERDATA.
LRESULT CALLBACK BrowserImpl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // The creating call handed its own browser over; nothing from outside reaches this slot. The
    // window holds a reference until WM_NCDESTROY: the browser leaves the engine's table at
    // WM_DESTROY, and the window's last messages still find it.
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // lpCreateParams is the pointer Create passed to CreateWindowExW.
    auto* created = static_cast<BrowserImpl*>(create->lpCreateParams);
    created->AddRef();
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  // A local reference keeps the browser alive for the whole message, even when a handler or
  // WM_NCDESTROY drops the others.
  CefRefPtr<BrowserImpl> browser(reinterpret_cast<BrowserImpl*>(::GetWindowLongPtrW(window, GWLP_USERDATA)));
  // Messages before WM_NCCREATE or after WM_NCDESTROY have no browser and get default handling.
  if (!browser) return ::DefWindowProcW(window, message, wParam, lParam);
  // A copy sent or posted by anyone else closes nothing.
  if (ATL::AtlIsDestroyMessage(message) && browser->m_watchingDestruction &&
      !ATL::CAtlThreadWatch::IsGenuine(window))
    return 0;
  // Every case below is guarded, so a throwing client callback cannot escape into the system's
  // message dispatch.
  try {
    switch (message) {
      case WM_ERASEBKGND:
        // Nonzero tells Windows the background is handled; WM_PAINT fills it, which avoids a
        // separate erase.
        return 1;
      case WM_PAINT: {
        PAINTSTRUCT paint = {};
        HDC dc = ::BeginPaint(window, &paint);
        if (dc != nullptr) browser->Paint(dc, paint.rcPaint);
        ::EndPaint(window, &paint);
        return 0;
      }
      case WM_PRINTCLIENT: {
        RECT client = {};
        ::GetClientRect(window, &client);
        // wParam carries the target device context for WM_PRINTCLIENT; the whole client area is
        // drawn.
        browser->Paint(reinterpret_cast<HDC>(wParam), client);
        return 0;
      }
      case WM_STANDIN_NAVIGATE:
        browser->RunNextNavigation();
        return 0;
      case WM_STANDIN_RENDERER:
        browser->DrainRenderer();
        return 0;
      // Closing this window always destroys it; the path then continues at WM_DESTROY.
      case WM_CLOSE:
        ::DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        browser->OnWindowDestroyed();
        return 0;
      // Last message the window receives: the userdata slot is cleared first so nothing later
      // finds the browser through it.
      case WM_NCDESTROY:
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        browser->m_window = nullptr;
        if (std::exchange(browser->m_watchingDestruction, false)) ATL::CAtlThreadWatch::Release();
        // The window's own reference; the one held here lasts until this call returns.
        browser->Release();
        // Falls through to DefWindowProcW like the other handled-by-default messages.
        break;
      default:
        break;
    }
  } catch (...) {
    // No exception leaves a window procedure.
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// m_background is read as 0xAARRGGBB with alpha ignored: 0xFF336699 gives RGB(0x33, 0x66, 0x99).
void BrowserImpl::Paint(HDC dc, const RECT& rect) const {
  const COLORREF colour = RGB((m_background >> 16) & 0xFF, (m_background >> 8) & 0xFF, m_background & 0xFF);
  HBRUSH brush = ::CreateSolidBrush(colour);
  // If the brush cannot be made, nothing is drawn.
  if (brush == nullptr) return;
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

// Runs once per browser: m_closed is set before any callback so re-entry and later queue or drain
// calls do nothing.
void BrowserImpl::OnWindowDestroyed() {
  if (m_closed) return;
  m_closed = true;
  m_pending.clear();
  // Holds the browser while it leaves the engine's table and through OnBeforeClose.
  CefRefPtr<BrowserImpl> self(this);
  State().m_browsers.erase(m_id);
  Journal(L"closed %d", m_id);
  // The renderer is stopped before OnBeforeClose, so the client's last callback sees no live
  // renderer.
  StopRenderer();
  if (CefRefPtr<CefLifeSpanHandler> handler = LifeSpanHandler()) handler->OnBeforeClose(this);
  // The frames hold their browser; the cycle ends here.
  m_mainFrame->Detach();
  for (auto& frame : m_subFrames) frame->Detach();
  m_subFrames.clear();
}

// Ends the browser without telling the client. Setting m_closed before DestroyWindow makes the
// resulting WM_DESTROY return early in OnWindowDestroyed, so neither OnBeforeClose nor the table
// removal happens on this path.
void BrowserImpl::DestroySilently() {
  m_closed = true;
  m_pending.clear();
  StopRenderer();
  if (m_window != nullptr) ::DestroyWindow(m_window);
  m_mainFrame->Detach();
  for (auto& frame : m_subFrames) frame->Detach();
  m_subFrames.clear();
}

// --- BrowserImpl: navigation ----------------------------------------------------------------

void BrowserImpl::Queue(Navigation navigation) {
  // Nothing is queued once the browser is closed or has no window. Each entry gets its own posted
  // message, so N queued loads run in N separate message-loop turns.
  if (m_closed || m_window == nullptr) return;
  m_pending.push_back(std::move(navigation));
  ::PostMessageW(m_window, WM_STANDIN_NAVIGATE, 0, 0);
}

void BrowserImpl::QueueLoad(const std::wstring& url) { Queue({NavigationKind::kLoad, url, L""}); }

void BrowserImpl::QueueString(const std::wstring& content, const std::wstring& url) {
  Queue({NavigationKind::kString, url, content});
}

// GoBack, GoForward and Reload only queue a request; whether history allows it is decided when
// RunLoad runs.
void BrowserImpl::GoBack() {
  Journal(L"goback %d", m_id);
  Queue({NavigationKind::kBack, L"", L""});
}

void BrowserImpl::GoForward() {
  Journal(L"goforward %d", m_id);
  Queue({NavigationKind::kForward, L"", L""});
}

void BrowserImpl::Reload() {
  Journal(L"reload %d", m_id);
  Queue({NavigationKind::kReload, L"", L""});
}

void BrowserImpl::StopLoad() {
  Journal(L"stopload %d", m_id);
  // Drops queued navigations only; messages already posted then find an empty queue and do
  // nothing.
  m_pending.clear();
}

void BrowserImpl::RunNextNavigation() {
  // Handles one queued entry per WM_STANDIN_NAVIGATE, in the order queued.
  if (m_pending.empty() || m_closed) return;
  Navigation navigation = std::move(m_pending.front());
  m_pending.pop_front();
  if (navigation.kind == NavigationKind::kString) {
    RunString(navigation.content, navigation.url);
  } else {
    RunLoad(navigation.kind, navigation.url);
  }
}

// Replays one navigation. The target index is chosen by kind; a Back, Forward or Reload with
// nowhere to go returns silently with no callbacks.
void BrowserImpl::RunLoad(NavigationKind kind, const std::wstring& requestedUrl) {
  int index = m_index;
  switch (kind) {
    case NavigationKind::kBack:
      if (!CanGoBack()) return;
      index = m_index - 1;
      break;
    case NavigationKind::kForward:
      if (!CanGoForward()) return;
      index = m_index + 1;
      break;
    case NavigationKind::kReload:
      // Reload needs a current entry; m_index is -1 before the first load.
      if (m_index < 0) return;
      break;
    default:
      break;
  }
  // For kLoad the index is not used. For history moves the URL comes from the chosen slot: with
  // history [a, b, c] at index 2, Back reads b.
  const std::wstring url = kind == NavigationKind::kLoad ? requestedUrl : m_history[static_cast<size_t>(index)];
  CefRefPtr<CefBrowser> self(this);
  CefRefPtr<CefFrame> main(m_mainFrame.get());
  CefRefPtr<RequestImpl> request(new RequestImpl(url));
  if (CefRefPtr<CefRequestHandler> handler = RequestHandler()) {
    // A true return cancels before history changes, so a refused load leaves m_index and the
    // address as they were.
    if (handler->OnBeforeBrowse(self, main, request.get(), false)) {
      Journal(L"cancelled %d %s", m_id, url.c_str());
      return;
    }
  }
  if (m_closed) return;
  if (kind == NavigationKind::kLoad) {
    // A new load drops forward entries: [a, b, c] at index 1, loading d, is cut to [a, b] and
    // becomes [a, b, d] at index 2.
    m_history.resize(static_cast<size_t>(m_index + 1));
    m_history.push_back(url);
    m_index = static_cast<int>(m_history.size()) - 1;
  } else {
    m_index = index;
  }
  const SiteEntry site = LookUpSite(url);
  Journal(L"navigate %d %s", m_id, url.c_str());
  TellRenderer({std::wstring(L"navigate"), std::wstring(L"main"), url});

  m_loading = true;
  CefRefPtr<CefLoadHandler> load = LoadHandler();
  CefRefPtr<CefDisplayHandler> display = DisplayHandler();
  // CanGoBack and CanGoForward already reflect the new index here.
  if (load) load->OnLoadingStateChange(self, true, CanGoBack(), CanGoForward());
  if (m_closed) return;
  m_mainFrame->SetUrl(url);
  if (display) display->OnAddressChange(self, main, url);
  if (load) load->OnLoadStart(self, main);
  if (m_closed) return;
  if (CefRefPtr<CefRequestHandler> handler = RequestHandler()) {
    // A failing site reports status 0 in the response.
    CefRefPtr<ResponseImpl> response(new ResponseImpl(site.error != 0 ? 0 : site.status));
    handler->OnResourceResponse(self, main, request.get(), response.get());
  }
  if (m_closed) return;

  // Subframes of the previous page are detached and dropped before the new page's frames are made,
  // even when the new page fails.
  for (auto& frame : m_subFrames) frame->Detach();
  m_subFrames.clear();
  if (site.error != 0) {
    Journal(L"loaderror %d %s error=%d", m_id, url.c_str(), site.error);
    if (load) load->OnLoadError(self, main, static_cast<cef_errorcode_t>(site.error), site.errorText, url);
  } else {
    TellRenderer({std::wstring(L"context"), std::wstring(L"main"), url});
    if (display) display->OnTitleChange(self, site.title);
    // Each subframe gets a start and end at about:blank, status 200, before the main frame's
    // OnLoadEnd; the loop stops if a callback closes the browser.
    for (int i = 0; i < site.subFrames && !m_closed; ++i) {
      CefRefPtr<FrameImpl> frame(new FrameImpl(this, static_cast<int64_t>(m_id) * 1000 + i + 1,
                                               L"frame" + std::to_wstring(i + 1), false));
      frame->SetUrl(L"about:blank");
      m_subFrames.push_back(frame);
      TellRenderer({std::wstring(L"context"), L"frame" + std::to_wstring(i + 1), std::wstring(L"about:blank")});
      if (load) load->OnLoadStart(self, frame.get());
      if (load && !m_closed) load->OnLoadEnd(self, frame.get(), 200);
    }
    if (m_closed) return;
    Journal(L"loaded %d %s status=%d subframes=%d", m_id, url.c_str(), site.status, site.subFrames);
    if (load) load->OnLoadEnd(self, main, site.status);
  }
  if (m_closed) return;
  m_loading = false;
  if (load) load->OnLoadingStateChange(self, false, CanGoBack(), CanGoForward());
  // A popup or download named by the site entry is only simulated after a successful load that
  // left the browser open.
  if (m_closed || site.error != 0) return;
  if (!site.popup.empty()) SimulatePopup(site.popup);
  if (!site.download.empty() && !m_closed) SimulateDownload(site.download);
}

// Loads given content without OnBeforeBrowse, history or subframe changes; the main frame just
// takes the URL.
void BrowserImpl::RunString(const std::wstring& content, const std::wstring& url) {
  CefRefPtr<CefBrowser> self(this);
  CefRefPtr<CefFrame> main(m_mainFrame.get());
  CefRefPtr<CefLoadHandler> load = LoadHandler();
  CefRefPtr<CefDisplayHandler> display = DisplayHandler();
  std::wstring title = url;
  const size_t open = content.find(L"<title>");
  const size_t close = open == std::wstring::npos ? open : content.find(L"</title>", open);
  // The title is the text between the first <title> and the next </title>: in
  // <html><title>Hi</title> open is 6 and close is 15, giving substr(13, 2), "Hi". Without both
  // tags the title stays the URL.
  if (close != std::wstring::npos) title = content.substr(open + 7, close - open - 7);
  m_loading = true;
  if (load) load->OnLoadingStateChange(self, true, CanGoBack(), CanGoForward());
  if (m_closed) return;
  m_mainFrame->SetUrl(url);
  if (display) display->OnAddressChange(self, main, url);
  if (load) load->OnLoadStart(self, main);
  TellRenderer({std::wstring(L"context"), std::wstring(L"main"), url});
  if (display && !m_closed) display->OnTitleChange(self, title);
  if (load && !m_closed) load->OnLoadEnd(self, main, 200);
  if (m_closed) return;
  m_loading = false;
  if (load) load->OnLoadingStateChange(self, false, CanGoBack(), CanGoForward());
}

// --- BrowserImpl: host ----------------------------------------------------------------------

bool BrowserImpl::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
  Journal(L"processmessage %d to=%s %s", m_id, target_process == PID_RENDERER ? L"renderer" : L"browser",
          message ? message->GetName().c_str() : L"");
  // Only messages to the renderer go anywhere; a null message, a browser target or a missing
  // renderer returns false.
  if (!message || target_process != PID_RENDERER || !m_renderer) return false;
  // Frame layout: field 0 "message", field 1 the name, then the argument list values.
  PipeFrame frame{std::wstring(L"message"), message->GetName().ToWString()};
  AppendListValues(frame, message->GetArgumentList().get());
  return m_renderer->Send(frame);
}

void BrowserImpl::TellRenderer(const PipeFrame& frame) {
  // Send failures are ignored; with no renderer this does nothing.
  if (m_renderer) (void)m_renderer->Send(frame);
}

void BrowserImpl::StopRenderer() {
  if (!m_renderer) return;
  // The renderer is told first, then stopped; the reset makes every later TellRenderer, Send or
  // Call a no-op.
  TellRenderer({std::wstring(L"destroyed")});
  m_renderer->Stop();
  m_renderer.reset();
}

// Runs on WM_STANDIN_RENDERER, the message the RendererHost was given at creation. The whole inbox
// is taken at once; if a handler closes the browser, the rest of that batch is dropped.
void BrowserImpl::DrainRenderer() {
  if (!m_renderer) return;
  CefRefPtr<BrowserImpl> self(this);
  for (PipeFrame& frame : m_renderer->TakeInbox()) {
    if (m_closed) return;
    // Field 0 names the kind; kinds other than "message" and "gone" are ignored.
    const std::wstring kind = FrameText(frame, 0);
    if (kind == L"message") {
      CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(FrameText(frame, 1));
      // Arguments start at field 2, mirroring SendProcessMessage's layout.
      ReadListValues(frame, 2, message->GetArgumentList().get());
      const bool handled = m_client && m_client->OnProcessMessageReceived(this, PID_RENDERER, message);
      Journal(L"received %d %s handled=%d", m_id, FrameText(frame, 1).c_str(), handled ? 1 : 0);
    } else if (kind == L"gone") {
      const auto status = static_cast<cef_termination_status_t>(FrameInt(frame, 1));
      Journal(L"renderer-gone %d status=%d", m_id, static_cast<int>(status));
      if (CefRefPtr<CefRequestHandler> handler = RequestHandler()) handler->OnRenderProcessTerminated(this, status);
    }
  }
}

// Asks the client first; m_closing stays set, so once DoClose has run, later calls return at once
// whatever the client answered.
void BrowserImpl::CloseBrowser(bool force_close) {
  Journal(L"close %d force=%d", m_id, force_close ? 1 : 0);
  if (m_closing || m_closed || m_window == nullptr) return;
  m_closing = true;
  CefRefPtr<CefBrowser> self(this);
  bool handled = false;
  if (CefRefPtr<CefLifeSpanHandler> handler = LifeSpanHandler()) handled = handler->DoClose(self);
  Journal(L"doclose %d -> %d", m_id, handled ? 1 : 0);
  // DoClose returning true leaves the closing to the client; nothing is posted.
  if (handled || m_closed || m_window == nullptr) return;
  // As the engine does: the close request goes to the top-level window that holds the browser.
  HWND root = ::GetAncestor(m_window, GA_ROOT);
  // Without an ancestor the browser's own window is used, and its WM_CLOSE destroys it.
  if (root == nullptr) root = m_window;
  if (root != m_window) Journal(L"close %d sends WM_CLOSE to top-level %ld", m_id, static_cast<long>((DWORD)(ULONG_PTR)root));
  ::PostMessageW(root, WM_CLOSE, 0, 0);
}

void BrowserImpl::SetFocus(bool focus) {
  // Only gaining focus is acted on; false is ignored.
  if (focus && m_window != nullptr) ::SetFocus(m_window);
}

void BrowserImpl::SetZoomLevel(double zoom_level) {
  m_zoom = zoom_level;
  Journal(L"zoom %d %.2f", m_id, zoom_level);
}

void BrowserImpl::Print() { Journal(L"print %d", m_id); }

void BrowserImpl::ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                               const CefBrowserSettings& settings, const POINT& inspect_element_at) {
  Journal(L"devtools-show %d parent=%ld style=0x%08lX x=%d y=%d width=%d height=%d at=%ld,%ld", m_id,
          static_cast<long>((DWORD)(ULONG_PTR)window_info.parent_window), static_cast<unsigned long>(window_info.style),
          window_info.x, window_info.y, window_info.width, window_info.height, inspect_element_at.x,
          inspect_element_at.y);
}

void BrowserImpl::CloseDevTools() { Journal(L"devtools-close %d", m_id); }

void BrowserImpl::WasHidden(bool hidden) { Journal(L"hidden %d %d", m_id, hidden ? 1 : 0); }

// --- BrowserImpl: what the page and the user do ---------------------------------------------

LRESULT BrowserImpl::SimulateKey(int type, int modifiers, int virtualKey, bool editable) {
  CefKeyEvent event;
  event.type = static_cast<cef_key_event_type_t>(type);
  event.modifiers = static_cast<uint32_t>(modifiers);
  event.windows_key_code = virtualKey;
  // The native code is the scan code Windows maps from the virtual key.
  event.native_key_code = static_cast<int>(::MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC));
  event.focus_on_editable_field = editable ? 1 : 0;
  CefRefPtr<CefKeyboardHandler> handler = m_client ? m_client->GetKeyboardHandler() : nullptr;
  if (!handler) return 0;
  bool shortcut = false;
  // The shortcut flag the handler may set is not used.
  if (handler->OnPreKeyEvent(this, event, nullptr, &shortcut)) return 1;
  if (m_closed) return 0;
  return handler->OnKeyEvent(this, event, nullptr) ? 2 : 0;
}

// Returns the model's item count after the handler has had the chance to change it.
LRESULT BrowserImpl::SimulateContextMenu(int typeFlags) {
  CefRefPtr<MenuModelImpl> model(new MenuModelImpl());
  if (CefRefPtr<CefContextMenuHandler> handler = m_client ? m_client->GetContextMenuHandler() : nullptr) {
    CefRefPtr<ContextMenuParamsImpl> params(new ContextMenuParamsImpl(typeFlags, m_mainFrame->GetURL()));
    handler->OnBeforeContextMenu(this, m_mainFrame.get(), params.get(), model.get());
  }
  return model->GetCount();
}

// Returns 1 only when the handler consumed the command; otherwise the built-in command, if any,
// runs and 0 is returned.
LRESULT BrowserImpl::SimulateMenuCommand(int commandId) {
  CefRefPtr<CefContextMenuHandler> handler = m_client ? m_client->GetContextMenuHandler() : nullptr;
  CefRefPtr<ContextMenuParamsImpl> params(new ContextMenuParamsImpl(CM_TYPEFLAG_PAGE, m_mainFrame->GetURL()));
  if (handler && handler->OnContextMenuCommand(this, m_mainFrame.get(), params.get(), commandId, 0)) return 1;
  // Not handled: the engine carries out its own commands.
  switch (commandId) {
    case MENU_ID_BACK:
      GoBack();
      break;
    case MENU_ID_FORWARD:
      GoForward();
      break;
    case MENU_ID_RELOAD:
      Reload();
      break;
    case MENU_ID_PRINT:
      Print();
      break;
    case MENU_ID_VIEW_SOURCE:
      m_mainFrame->ViewSource();
      break;
    case MENU_ID_COPY:
      m_mainFrame->Copy();
      break;
    default:
      break;
  }
  return 0;
}

// The handler may rewrite the window info, client and settings before the popup is created from
// them. Returns 1 when cancelled and 0 otherwise, including when Create fails.
LRESULT BrowserImpl::SimulatePopup(const std::wstring& url) {
  CefWindowInfo info;
  // A popup window of its own, owned by no window (an owner must be a top-level window).
  info.SetAsPopup(nullptr, L"");
  CefRefPtr<CefClient> client = m_client;
  CefBrowserSettings settings;
  settings.background_color = m_background;
  CefPopupFeatures features;
  bool noJavascriptAccess = false;
  if (CefRefPtr<CefLifeSpanHandler> handler = LifeSpanHandler()) {
    if (handler->OnBeforePopup(this, m_mainFrame.get(), url, L"", WOD_NEW_FOREGROUND_TAB, true, features, info, client,
                               settings, &noJavascriptAccess)) {
      Journal(L"popup %d %s cancelled", m_id, url.c_str());
      return 1;
    }
  }
  // The popup shares this browser's request context and is registered like any other browser.
  CefRefPtr<BrowserImpl> popup = Create(info, client, url, &settings, m_context, true);
  Journal(L"popup %d %s opened %d", m_id, url.c_str(), popup ? popup->m_id : 0);
  return 0;
}

// Returns 1 only if the callback was continued by the time OnBeforeDownload returned.
LRESULT BrowserImpl::SimulateDownload(const std::wstring& url) {
  CefRefPtr<CefDownloadHandler> handler = m_client ? m_client->GetDownloadHandler() : nullptr;
  if (!handler) {
    Journal(L"download %d %s refused: no handler", m_id, url.c_str());
    return 0;
  }
  std::wstring name = url.substr(url.find_last_of(L"/\\") == std::wstring::npos ? 0 : url.find_last_of(L"/\\") + 1);
  if (name.empty()) name = L"download";
  // Download ids count up per browser.
  CefRefPtr<DownloadItemImpl> item(new DownloadItemImpl(m_nextDownloadId++, url, name));
  CefRefPtr<BeforeDownloadCallbackImpl> callback(new BeforeDownloadCallbackImpl(m_id));
  handler->OnBeforeDownload(this, item.get(), name, callback.get());
  Journal(L"download %d %s continued=%d", m_id, url.c_str(), callback->Continued() ? 1 : 0);
  return callback->Continued() ? 1 : 0;
}

LRESULT BrowserImpl::SimulateDragEnter(const std::wstring& url) {
  CefRefPtr<CefDragHandler> handler = m_client ? m_client->GetDragHandler() : nullptr;
  if (!handler) return 0;
  CefRefPtr<DragDataImpl> data(new DragDataImpl(url));
  // Returns the handler's answer as 1 or 0.
  return handler->OnDragEnter(this, data.get(), DRAG_OPERATION_EVERY) ? 1 : 0;
}

LRESULT BrowserImpl::SimulateTitle(const std::wstring& title) {
  CefRefPtr<CefDisplayHandler> handler = DisplayHandler();
  if (handler) handler->OnTitleChange(this, title);
  // Reports only whether a display handler was there to receive the title.
  return handler ? 1 : 0;
}

// Blocks up to 30 seconds for the renderer's reply; -1 means no renderer or no answer in time.
LRESULT BrowserImpl::CallFunction(const std::wstring& frame, const std::wstring& name, const std::wstring& jsonArguments) {
  if (!m_renderer) return -1;
  constexpr DWORD kCallTimeoutMs = 30000;
  const std::optional<PipeFrame> result =
      m_renderer->Call({std::wstring(L"call"), frame, name, jsonArguments}, kCallTimeoutMs);
  if (!result) {
    Journal(L"call %d %s %s no answer", m_id, frame.c_str(), name.c_str());
    return -1;
  }
  Journal(L"call %d %s %s -> %s", m_id, frame.c_str(), name.c_str(), FrameText(*result, 3).c_str());
  // The reply's field 2 is the returned number and field 3 its text form, which is only journaled.
  return FrameInt(*result, 2);
}

// 1 when the request went out to the renderer, 0 otherwise; nothing waits for a result.
LRESULT BrowserImpl::SendFromRenderer(const std::wstring& name, const std::wstring& jsonArguments) {
  return m_renderer && m_renderer->Send({std::wstring(L"send"), name, jsonArguments}) ? 1 : 0;
}

// Only asks the renderer to crash; its end reaches the client later as a "gone" frame in
// DrainRenderer.
LRESULT BrowserImpl::CrashRenderer() { return m_renderer && m_renderer->Send({std::wstring(L"crash")}) ? 1 : 0; }

LRESULT BrowserImpl::SimulateConsole(const std::wstring& text) {
  CefRefPtr<CefDisplayHandler> handler = DisplayHandler();
  return handler && handler->OnConsoleMessage(this, text, m_mainFrame->GetURL(), 1) ? 1 : 0;
}

}  // namespace cef_standin
