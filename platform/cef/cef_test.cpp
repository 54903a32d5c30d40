// The browser-engine stand-in as the web host meets it: start-up, browsers as real windows,
// the order of a load's events, closing, the test control's commands and sub-processes.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cef_standin_control.h"
#include "core/base/scoped_handles.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_cookie.h"
#include "include/cef_request_context.h"
#include "include/cef_web_plugin.h"
#include "standin/standin_test_support.h"
#include "tests/support/test_process.h"

namespace {

constexpr cef_color_t kBackground = 0xFF1E1F23;

// Records what the engine tells it, as "event arguments" lines; answers as it is told.
class RecordingClient : public CefClient,
                        public CefContextMenuHandler,
                        public CefDisplayHandler,
                        public CefDownloadHandler,
                        public CefDragHandler,
                        public CefKeyboardHandler,
                        public CefLifeSpanHandler,
                        public CefLoadHandler,
                        public CefRequestHandler {
 public:
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool loading, bool back, bool forward) override {
    Record(L"loading " + Flag(loading) + L" " + Flag(back) + L" " + Flag(forward));
  }
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) override {
    Record(L"loadstart " + FrameName(frame));
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
    Record(L"loadend " + FrameName(frame) + L" " + std::to_wstring(status));
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode code, const CefString& text,
                   const CefString& url) override {
    Record(L"loaderror " + FrameName(frame) + L" " + std::to_wstring(code) + L" " + url.ToWString());
  }
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& url) override {
    Record(L"address " + url.ToWString());
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override { Record(L"title " + title.ToWString()); }
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) override {
    Record(L"console " + message.ToWString());
    return m_consoleAnswer;
  }
  bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request, bool) override {
    Record(L"beforebrowse " + request->GetURL().ToWString());
    return request->GetURL().ToWString() == m_cancelUrl;
  }
  bool OnResourceResponse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                          CefRefPtr<CefResponse> response) override {
    Record(L"response " + std::to_wstring(response->GetStatus()));
    return false;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    Record(L"created " + std::to_wstring(browser->GetIdentifier()));
  }
  bool DoClose(CefRefPtr<CefBrowser> browser) override {
    Record(L"doclose");
    if (m_detachOnClose) ::SetParent(browser->GetHost()->GetWindowHandle(), nullptr);
    return m_doCloseAnswer;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    Record(L"beforeclose " + std::to_wstring(browser->GetIdentifier()));
  }
  bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url, const CefString&,
                     WindowOpenDisposition, bool, const CefPopupFeatures&, CefWindowInfo& info, CefRefPtr<CefClient>&,
                     CefBrowserSettings&, bool*) override {
    Record(L"popup " + url.ToWString());
    // Hidden: taking a shown top-level window down costs Wine seconds without a window manager.
    info.style &= ~static_cast<DWORD>(WS_VISIBLE);
    return m_cancelPopups;
  }
  bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, cef_event_handle_t, bool*) override {
    Record(L"prekey " + std::to_wstring(event.windows_key_code) + L" " + std::to_wstring(event.modifiers) + L" " +
           std::to_wstring(event.focus_on_editable_field));
    return event.windows_key_code == VK_F12;
  }
  bool OnKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, cef_event_handle_t) override {
    return event.windows_key_code == VK_F5;
  }
  void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override {
    if (params->GetTypeFlags() & (CM_TYPEFLAG_FRAME | CM_TYPEFLAG_LINK)) model->Clear();
  }
  bool OnContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>, int id,
                            int) override {
    return id >= MENU_ID_USER_FIRST;
  }
  void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, const CefString& name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override {
    Record(L"download " + item->GetURL().ToWString() + L" " + name.ToWString());
    if (m_continueDownloads) callback->Continue(L"", false);
  }
  bool OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData> data, DragOperationsMask) override {
    Record(L"dragenter " + data->GetLinkURL().ToWString());
    return true;
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId source, CefRefPtr<CefProcessMessage> message) override {
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    std::wstring event = L"message " + message->GetName().ToWString();
    for (size_t i = 0; i < arguments->GetSize(); ++i) {
      event += L" " + (arguments->GetType(i) == VTYPE_INT ? std::to_wstring(arguments->GetInt(i))
                                                          : arguments->GetString(i).ToWString());
    }
    Record(source == PID_RENDERER ? event : L"wrong source");
    return true;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override {
    Record(L"terminated " + std::to_wstring(static_cast<int>(status)));
  }

  std::vector<std::wstring> Take() { return std::exchange(m_events, {}); }
  bool Saw(const std::wstring& event) const {
    return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
  }

  std::wstring m_cancelUrl;
  bool m_doCloseAnswer = false;
  bool m_detachOnClose = true;
  bool m_cancelPopups = true;
  bool m_continueDownloads = false;
  bool m_consoleAnswer = true;

 private:
  static std::wstring Flag(bool value) { return value ? L"1" : L"0"; }
  static std::wstring FrameName(const CefRefPtr<CefFrame>& frame) {
    return frame->IsMain() ? std::wstring(L"main") : frame->GetName().ToWString();
  }
  void Record(const std::wstring& event) { m_events.push_back(event); }

  std::vector<std::wstring> m_events;
  IMPLEMENT_REFCOUNTING(RecordingClient);
};

class TestApp : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnBeforeCommandLineProcessing(const CefString& type, CefRefPtr<CefCommandLine> line) override {
    line->AppendSwitchWithValue(L"test-flash-path", L"chrome//flash.dll");
  }
  void OnContextInitialized() override { m_contextInitialized = true; }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> line) override {
    if (!line->HasSwitch(L"ptype")) line->AppendSwitchWithValue(L"ptype", L"12");
  }
  bool m_contextInitialized = false;
  IMPLEMENT_REFCOUNTING(TestApp);
};

class TestContextHandler : public CefRequestContextHandler {
  IMPLEMENT_REFCOUNTING(TestContextHandler);
};

// A top-level window that survives WM_CLOSE (and records it), to parent browsers.
class CParentWindow {
 public:
  CParentWindow() {
    static const ATOM atom = [] {
      WNDCLASSEXW wc = {};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = &Proc;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpszClassName = L"TavCefTestParent";
      return ::RegisterClassExW(&wc);
    }();
    (void)atom;
    m_window.reset(::CreateWindowExW(0, L"TavCefTestParent", L"parent", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                     600, 400, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
  }
  HWND Get() const { return m_window.get(); }
  static int CloseRequests() { return s_closeRequests; }
  // Pumps this thread until a marker posted now has arrived: everything posted to this thread
  // before it has been handled.
  void Drain() const {
    const int marker = ++s_markersPosted;
    ::PostMessageW(m_window.get(), kMarker, 0, 0);
    tavtest::WaitUntil([marker] { return s_markersSeen >= marker; }, 20000);
  }

 private:
  static constexpr UINT kMarker = WM_APP + 7;
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
      ++s_closeRequests;
      return 0;
    }
    if (message == kMarker) {
      ++s_markersSeen;
      return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  static inline int s_closeRequests = 0;
  static inline int s_markersPosted = 0;
  static inline int s_markersSeen = 0;
  tav::unique_hwnd m_window;
};

// A file of sites for the test control, removed at the end.
class CSitesFile {
 public:
  explicit CSitesFile(const std::map<std::wstring, std::map<std::wstring, std::wstring>>& sites)
      : m_path(tavtest::JoinPath(m_folder.Path(), L"sites.ini")) {
    for (const auto& [url, keys] : sites) {
      for (const auto& [key, value] : keys) ::WritePrivateProfileStringW(url.c_str(), key.c_str(), value.c_str(), m_path.c_str());
    }
    m_setting.emplace(kCefSitesVariable, m_path.c_str());
  }

 private:
  tavtest::CTempDir m_folder{L"cefsites"};
  std::wstring m_path;
  std::optional<ScopedStandinSetting> m_setting;
};

std::wstring ProbePath() {
  return tavtest::JoinPath(tavtest::SelfPath().substr(0, tavtest::SelfPath().rfind(L'\\')), L"cef_subprocess_probe.exe");
}

// The engine, initialised for one test on this thread and shut down after it.
class CefStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app = new TestApp();
    CefSettings settings;
    settings.no_sandbox = 1;
    CefString(&settings.locale) = L"zh-CN";
    // Renderers start from the probe, which plays a program's renderer.
    CefString(&settings.browser_subprocess_path) = ProbePath();
    ASSERT_TRUE(CefInitialize(CefMainArgs(::GetModuleHandleW(nullptr)), settings, m_app.get(), nullptr));
  }
  void TearDown() override { CefShutdown(); }

  CefRefPtr<CefBrowser> CreateBrowser(HWND parent, const RECT& rect, CefRefPtr<CefClient> client,
                                      const std::wstring& url = L"") {
    CefWindowInfo info;
    info.style = 0x56010000;
    info.parent_window = parent;
    info.x = rect.left;
    info.y = rect.top;
    info.width = rect.right - rect.left;
    info.height = rect.bottom - rect.top;
    CefBrowserSettings settings;
    settings.background_color = kBackground;
    return CefBrowserHost::CreateBrowserSync(info, client, url, settings, nullptr);
  }

  // Pumps this thread until the client has seen event.
  static bool WaitForEvent(const CefRefPtr<RecordingClient>& client, const std::wstring& event) {
    return tavtest::WaitUntil([&] { return client->Saw(event); }, 20000);
  }

  ScopedStandinJournal m_journal;
  CefRefPtr<TestApp> m_app;
};

TEST(CefStandinExportsTest, ExportExactlyTheEngineFunctionsUndecorated) {
  const std::vector<std::string> expected = {
      "cef_add_web_plugin_path",          "cef_browser_host_create_browser_sync", "cef_command_line_create",
      "cef_command_line_get_global",      "cef_cookie_manager_create_manager",    "cef_cookie_manager_get_global_manager",
      "cef_currently_on",                     "cef_enable_highdpi_support",
      "cef_execute_process",              "cef_initialize",                       "cef_list_value_create",
      "cef_process_message_create",       "cef_quit_message_loop",                "cef_refresh_web_plugins",
      "cef_remove_web_plugin_path",       "cef_request_context_create_context",   "cef_request_context_get_global_context",
      "cef_run_message_loop",             "cef_shutdown",                         "cef_time_from_timet",
      "cef_time_to_timet",                "cef_v8context_get_current_context",    "cef_v8value_create_bool",
      "cef_v8value_create_double",        "cef_v8value_create_function",          "cef_v8value_create_int",
      "cef_v8value_create_null",          "cef_v8value_create_string",            "cef_v8value_create_undefined"};
  EXPECT_EQ(ExportedNames(::GetModuleHandleW(L"libcef.dll")), expected);
}

TEST(CefStandinStartTest, InitializeRefusesWrongSizesAndTheFailureSetting) {
  ScopedStandinJournal journal;
  CefRefPtr<TestApp> app(new TestApp());
  {
    SCOPED_TRACE("settings one byte short");
    CefSettings settings;
    settings.size = sizeof(cef_settings_t) - 1;
    EXPECT_FALSE(CefInitialize(CefMainArgs(nullptr), settings, app.get(), nullptr));
    EXPECT_FALSE(app->m_contextInitialized);
  }
  {
    SCOPED_TRACE("the test control's failure");
    ScopedStandinSetting fail(kCefInitializeVariable, L"fail");
    CefSettings settings;
    EXPECT_FALSE(CefInitialize(CefMainArgs(nullptr), settings, app.get(), nullptr));
    EXPECT_FALSE(app->m_contextInitialized);
    EXPECT_EQ(FindCefControlWindow(::GetCurrentProcessId()), nullptr);
  }
  EXPECT_FALSE(CefCurrentlyOn(TID_UI));
}

TEST_F(CefStandinTest, InitializeJournalsTheSettingsAndStartsTheContext) {
  EXPECT_TRUE(m_app->m_contextInitialized);
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  bool onOtherThread = true;
  std::thread([&] { onOtherThread = CefCurrentlyOn(TID_UI); }).join();
  EXPECT_FALSE(onOtherThread);
  EXPECT_NE(FindCefControlWindow(::GetCurrentProcessId()), nullptr);

  const std::vector<std::wstring> lines = m_journal.TextsOf(kCefJournalModule);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find(L"initialize size=" + std::to_wstring(sizeof(cef_settings_t))), std::wstring::npos);
  EXPECT_NE(lines[0].find(L" no_sandbox=1 "), std::wstring::npos);
  EXPECT_NE(lines[0].find(L" locale=zh-CN "), std::wstring::npos);
  EXPECT_NE(lines[0].find(L" instance=platform_cef_test.exe "), std::wstring::npos);
  // The application changed the browser's command line before the engine read it.
  EXPECT_NE(lines[1].find(L"cmdline browser "), std::wstring::npos);
  EXPECT_NE(lines[1].find(L"--test-flash-path=chrome//flash.dll"), std::wstring::npos);
}

TEST_F(CefStandinTest, BrowserIsARealChildThatPaintsItsBackground) {
  CParentWindow parent;
  ASSERT_NE(parent.Get(), nullptr);
  CefRefPtr<RecordingClient> client(new RecordingClient());
  const RECT rect = {12, 34, 212, 134};
  CefRefPtr<CefBrowser> browser = CreateBrowser(parent.Get(), rect, client.get());
  ASSERT_TRUE(browser);
  EXPECT_EQ(client->Take(), std::vector<std::wstring>{L"created " + std::to_wstring(browser->GetIdentifier())});
  HWND window = browser->GetHost()->GetWindowHandle();
  ASSERT_TRUE(::IsWindow(window));
  EXPECT_EQ(::GetParent(window), parent.Get());
  EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)) & 0xFFFF0000u, 0x56010000u);
  RECT placed = {};
  ::GetWindowRect(window, &placed);
  ::MapWindowPoints(nullptr, parent.Get(), reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, rect.left);
  EXPECT_EQ(placed.top, rect.top);
  EXPECT_EQ(placed.right - placed.left, 200);
  EXPECT_EQ(placed.bottom - placed.top, 100);

  // What PrintWindow and screenshots capture: the background through WM_PRINTCLIENT.
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 200, 100);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
  EXPECT_EQ(::GetPixel(memory, 100, 50), RGB(0x1E, 0x1F, 0x23));
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);

  const std::vector<std::wstring> lines = m_journal.TextsOf(kCefJournalModule);
  const std::wstring expected = L"createbrowser " + std::to_wstring(browser->GetIdentifier()) + L" window=" +
                                std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)window)) + L" parent=" +
                                std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)parent.Get())) +
                                L" style=0x56010000 exstyle=0x00000000 x=12 y=34 width=200 height=100 "
                                L"background=0xFF1E1F23 context=global popup=0 url=";
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
}

TEST_F(CefStandinTest, CreateBrowserFailsWithoutAParentWindowOrOffTheUiThread) {
  CefRefPtr<RecordingClient> client(new RecordingClient());
  CParentWindow parent;
  HWND gone = nullptr;
  {
    CParentWindow destroyed;
    gone = destroyed.Get();
  }
  CefRefPtr<CefBrowser> offThread;
  std::thread([&] { offThread = CreateBrowser(parent.Get(), RECT{0, 0, 10, 10}, client.get()); }).join();
  EXPECT_FALSE(offThread);
  EXPECT_FALSE(CreateBrowser(gone, RECT{0, 0, 10, 10}, client.get()));
  EXPECT_TRUE(client->Take().empty());
}

TEST_F(CefStandinTest, LoadRunsTheHandlersInTheEnginesOrder) {
  CSitesFile sites({{L"http://ok.test/", {{L"title", L"Fine page"}, {L"subframes", L"2"}}},
                    {L"http://down.test/", {{L"error", L"-105"}, {L"errortext", L"name not resolved"}}},
                    {L"http://missing.test/", {{L"status", L"404"}}}});
  const struct {
    const wchar_t* url;
    const wchar_t* last;
    std::vector<std::wstring> events;
  } cases[] = {
      {L"http://ok.test/", L"loading 0 0 0",
       {L"beforebrowse http://ok.test/", L"loading 1 0 0", L"address http://ok.test/", L"loadstart main",
        L"response 200", L"title Fine page", L"loadstart frame1", L"loadend frame1 200", L"loadstart frame2",
        L"loadend frame2 200", L"loadend main 200", L"loading 0 0 0"}},
      {L"http://down.test/", L"loading 0 0 0",
       {L"beforebrowse http://down.test/", L"loading 1 0 0", L"address http://down.test/", L"loadstart main",
        L"response 0", L"loaderror main -105 http://down.test/", L"loading 0 0 0"}},
      {L"http://missing.test/", L"loading 0 0 0",
       {L"beforebrowse http://missing.test/", L"loading 1 0 0", L"address http://missing.test/", L"loadstart main",
        L"response 404", L"title http://missing.test/", L"loadend main 404", L"loading 0 0 0"}},
  };
  CParentWindow parent;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.url);
    CefRefPtr<RecordingClient> client(new RecordingClient());
    CefRefPtr<CefBrowser> browser = CreateBrowser(parent.Get(), RECT{0, 0, 100, 100}, client.get());
    ASSERT_TRUE(browser);
    client->Take();
    browser->GetMainFrame()->LoadURL(c.url);
    // Nothing runs inside the call that asked for the load.
    EXPECT_TRUE(client->Take().empty());
    ASSERT_TRUE(WaitForEvent(client, c.last));
    EXPECT_EQ(client->Take(), c.events);
    EXPECT_EQ(browser->GetMainFrame()->GetURL().ToWString(), c.url);
    browser->GetHost()->CloseBrowser(true);
  }
}

TEST_F(CefStandinTest, CancelledNavigationChangesNothingAndHistoryGoesBackAndForth) {
  CParentWindow parent;
  CefRefPtr<RecordingClient> client(new RecordingClient());
  client->m_cancelUrl = L"http://blocked.test/";
  CefRefPtr<CefBrowser> browser = CreateBrowser(parent.Get(), RECT{0, 0, 100, 100}, client.get(), L"http://a.test/");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitForEvent(client, L"loadend main 200"));
  client->Take();
  browser->GetMainFrame()->LoadURL(L"http://blocked.test/");
  browser->GetMainFrame()->LoadURL(L"http://b.test/");
  ASSERT_TRUE(WaitForEvent(client, L"loading 0 1 0"));
  EXPECT_EQ(client->Take().front(), L"beforebrowse http://blocked.test/");
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToWString(), L"http://b.test/");
  EXPECT_TRUE(browser->CanGoBack());
  EXPECT_FALSE(browser->CanGoForward());

  browser->GoBack();
  ASSERT_TRUE(WaitForEvent(client, L"loading 0 0 1"));
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToWString(), L"http://a.test/");
  client->Take();
  browser->GoForward();
  ASSERT_TRUE(WaitForEvent(client, L"loading 0 1 0"));
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToWString(), L"http://b.test/");
  browser->GetHost()->CloseBrowser(true);
}

TEST_F(CefStandinTest, CloseAsksDoCloseThenClosesTheTopLevelWindow) {
  const struct {
    const char* name;
    bool doClose;
    bool detach;
    bool browserCloses;
    int parentCloseRequests;
  } cases[] = {
      {"DoClose false after leaving the parent: the browser's own window closes", false, true, true, 0},
      {"DoClose false inside the parent: WM_CLOSE goes to the parent", false, false, false, 1},
      {"DoClose true: the handler closes it", true, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CParentWindow parent;
    CefRefPtr<RecordingClient> client(new RecordingClient());
    client->m_doCloseAnswer = c.doClose;
    client->m_detachOnClose = c.detach;
    CefRefPtr<CefBrowser> browser = CreateBrowser(parent.Get(), RECT{0, 0, 50, 50}, client.get());
    ASSERT_TRUE(browser);
    const std::wstring closed = L"beforeclose " + std::to_wstring(browser->GetIdentifier());
    const int requestsBefore = CParentWindow::CloseRequests();
    browser->GetHost()->CloseBrowser(true);
    parent.Drain();
    EXPECT_EQ(client->Saw(closed), c.browserCloses);
    EXPECT_EQ(CParentWindow::CloseRequests() - requestsBefore, c.parentCloseRequests);
    EXPECT_TRUE(client->Saw(L"doclose"));
    if (!c.browserCloses) {
      ::DestroyWindow(browser->GetHost()->GetWindowHandle());
      EXPECT_TRUE(client->Saw(closed));
    }
  }
}

TEST_F(CefStandinTest, ControlCommandsReachTheHandlers) {
  CParentWindow parent;
  CefRefPtr<RecordingClient> client(new RecordingClient());
  CefRefPtr<CefBrowser> browser = CreateBrowser(parent.Get(), RECT{0, 0, 50, 50}, client.get(), L"http://a.test/");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitForEvent(client, L"loadend main 200"));
  HWND control = FindCefControlWindow(::GetCurrentProcessId());
  ASSERT_NE(control, nullptr);
  const std::wstring id = std::to_wstring(browser->GetIdentifier());
  const struct {
    std::wstring command;
    LRESULT answer;
    const wchar_t* event;  // what the client saw, or null
  } cases[] = {
      {L"key " + id + L" 0 0 123 0", 1, L"prekey 123 0 0"},
      {L"key " + id + L" 2 4 116 1", 2, L"prekey 116 4 1"},
      {L"key " + id + L" 0 0 65 0", 0, L"prekey 65 0 0"},
      {L"contextmenu " + id + L" 1", 6, nullptr},
      {L"contextmenu " + id + L" 3", 0, nullptr},
      {L"menucommand " + id + L" 26501", 1, nullptr},
      {L"menucommand " + id + L" 131", 0, nullptr},
      {L"popup " + id + L" http://new.test/page", 1, L"popup http://new.test/page"},
      {L"download " + id + L" http://files.test/setup.exe", 0, L"download http://files.test/setup.exe setup.exe"},
      {L"dragenter " + id + L" http://drag.test/", 1, L"dragenter http://drag.test/"},
      {L"console " + id + L" hello there", 1, L"console hello there"},
      {L"key 999 0 0 65 0", -1, nullptr},
      {L"nonsense " + id, -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command);
    client->Take();
    EXPECT_EQ(SendCefControlCommand(control, c.command), c.answer);
    if (c.event != nullptr) {
      EXPECT_TRUE(client->Saw(c.event));
    }
  }
  // Unpatched, the library's own DoDragDrop import refuses the empty drag.
  //DRAGOUT EXPECT_EQ(SendCefControlCommand(control, L"dragout"), E_INVALIDARG);

  client->m_continueDownloads = true;
  EXPECT_EQ(SendCefControlCommand(control, L"download " + id + L" http://files.test/a.zip"), 1);
  client->m_cancelPopups = false;
  EXPECT_EQ(SendCefControlCommand(control, L"popup " + id + L" http://new.test/"), 0);
  const std::vector<std::wstring> lines = m_journal.TextsOf(kCefJournalModule);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::wstring& line) {
                           return line.find(L"createbrowser ") == 0 && line.find(L" popup=1 url=http://new.test/") != std::wstring::npos;
                         }),
            lines.end());

  EXPECT_EQ(SendCefControlCommand(control, L"windowclose " + id), 1);
  EXPECT_TRUE(client->Saw(L"doclose"));
}

TEST_F(CefStandinTest, RenderersRunTheProgramsScriptFunctionsAndMessagesGoBothWays) {
  CSitesFile sites({{L"http://r.test/", {{L"subframes", L"1"}}}});
  CParentWindow parent;
  CefRefPtr<RecordingClient> client(new RecordingClient());
  CefRefPtr<CefBrowser> browser = CreateBrowser(parent.Get(), RECT{0, 0, 50, 50}, client.get(), L"http://r.test/");
  ASSERT_TRUE(browser);
  const std::wstring id = std::to_wstring(browser->GetIdentifier());
  // Lines of this process and of its renderer alike ("libcef <pid> <text>").
  auto journalHas = [&](const std::wstring& text) {
    for (const std::wstring& line : m_journal.Lines()) {
      const size_t space = line.find(L' ', std::wcslen(kCefJournalModule) + 1);
      if (line.compare(0, std::wcslen(kCefJournalModule), kCefJournalModule) == 0 && space != std::wstring::npos &&
          line.compare(space + 1, std::wstring::npos, text) == 0) {
        return true;
      }
    }
    return false;
  };
  // The probe's renderer installs its functions in main frames only, and says so.
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] { return journalHas(L"renderer context " + id + L" main http://r.test/ functions=probeEcho,probeDecline"); },
      60000));
  ASSERT_TRUE(tavtest::WaitUntil([&] { return journalHas(L"renderer context " + id + L" frame1 about:blank functions="); },
                                 60000));
  ASSERT_TRUE(WaitForEvent(client, L"message created " + id)) << "OnBrowserCreated reached the browser process";

  HWND control = FindCefControlWindow(::GetCurrentProcessId());
  const struct {
    std::wstring command;
    LRESULT answer;
    std::wstring journal;  // the value's line, or empty for none
  } calls[] = {
      {L"call " + id + L" main probeEcho [\"hi\",2]", 1, L"call " + id + L" main probeEcho -> \"hi\""},
      {L"call " + id + L" main probeEcho []", 1, L"call " + id + L" main probeEcho -> undefined"},
      {L"call " + id + L" main probeDecline [true]", 0, L"call " + id + L" main probeDecline -> undefined"},
      {L"call " + id + L" main missing []", -1, L""},
      {L"call " + id + L" frame1 probeEcho [1]", -1, L""},
      {L"call " + id + L" main probeEcho {\"not\":\"an array\"}", -1, L""},
      // Past the reader's nesting limit: refused, and the renderer answers the next call.
      {L"call " + id + L" main probeEcho " + std::wstring(5000, L'[') + std::wstring(5000, L']'), -1, L""},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(testing::Message() << std::string(c.command.begin(), c.command.end()));
    EXPECT_EQ(SendCefControlCommand(control, c.command), c.answer);
    if (!c.journal.empty()) {
      EXPECT_TRUE(journalHas(c.journal));
    }
  }
  // What a function sends reaches the client after the call; and a message to the renderer
  // comes back from it.
  ASSERT_TRUE(WaitForEvent(client, L"message echoed hi"));
  CefRefPtr<CefProcessMessage> ping = CefProcessMessage::Create(L"ping");
  ping->GetArgumentList()->SetString(0, L"x");
  ping->GetArgumentList()->SetInt(1, 7);
  EXPECT_TRUE(browser->SendProcessMessage(PID_RENDERER, ping));
  ASSERT_TRUE(WaitForEvent(client, L"message pong x 7"));
  // A renderer made to send a message of the test's choosing, whatever its page installed.
  EXPECT_EQ(SendCefControlCommand(control, L"send " + id + L" forged [\"y\",8]"), 1);
  ASSERT_TRUE(WaitForEvent(client, L"message forged y 8"));

  // A renderer that crashes leaves the browser; its client hears of it.
  EXPECT_EQ(SendCefControlCommand(control, L"crashrenderer " + id), 1);
  ASSERT_TRUE(WaitForEvent(client, L"terminated " + std::to_wstring(TS_PROCESS_CRASHED)));
  EXPECT_TRUE(journalHas(L"renderer-gone " + id + L" status=" + std::to_wstring(TS_PROCESS_CRASHED)));
  EXPECT_EQ(SendCefControlCommand(control, L"call " + id + L" main probeEcho []"), -1);
  EXPECT_EQ(SendCefControlCommand(control, L"crashrenderer " + id), 0);
}

// Every end of a browser's renderer reaches its client, as the engine tells it: one ended from
// outside as killed, one that could not be started as a failed launch.
TEST_F(CefStandinTest, RenderersEndedFromOutsideOrNeverStartedAreReportedToTheClient) {
  CSitesFile sites({{L"http://r.test/", {{L"title", L"R"}}}});
  CParentWindow parent;
  CefRefPtr<RecordingClient> client(new RecordingClient());
  CefRefPtr<CefBrowser> browser = CreateBrowser(parent.Get(), RECT{0, 0, 50, 50}, client.get(), L"http://r.test/");
  ASSERT_TRUE(browser);
  // The renderer, once its browser process has it connected.
  const std::wstring connected = L"renderer " + std::to_wstring(browser->GetIdentifier()) + L" connected pid=";
  DWORD renderer = 0;
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] {
        for (const std::wstring& line : m_journal.TextsOf(kCefJournalModule))
          if (line.compare(0, connected.size(), connected) == 0)
            renderer = std::wcstoul(line.c_str() + connected.size(), nullptr, 10);
        return renderer != 0;
      },
      20000));
  tav::unique_handle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, renderer));
  ASSERT_TRUE(process);
  ASSERT_TRUE(::TerminateProcess(process.get(), 1));
  ASSERT_TRUE(WaitForEvent(client, L"terminated " + std::to_wstring(TS_PROCESS_WAS_KILLED)));

  tavtest::CTempDir folder(L"tavhold");
  const std::wstring hold = tavtest::JoinPath(folder.Path(), L"held");
  ASSERT_TRUE(tav::unique_hfile(::CreateFileW(hold.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));
  ScopedStandinSetting held(kCefRendererHoldVariable, hold.c_str());
  CefRefPtr<RecordingClient> second(new RecordingClient());
  CefRefPtr<CefBrowser> unserved = CreateBrowser(parent.Get(), RECT{0, 0, 50, 50}, second.get(), L"http://r.test/");
  ASSERT_TRUE(unserved);
  ASSERT_TRUE(WaitForEvent(second, L"terminated " + std::to_wstring(TS_LAUNCH_FAILED)));
  const std::wstring id = std::to_wstring(unserved->GetIdentifier());
  EXPECT_EQ(SendCefControlCommand(FindCefControlWindow(::GetCurrentProcessId()), L"call " + id + L" main probeEcho []"), -1);
}

TEST_F(CefStandinTest, PluginPathsRequestContextsAndScriptsAreJournalled) {
  CefEnableHighDPISupport();
  CefAddWebPluginPath(L"C:\\plugins\\np.dll");
  CefRefreshWebPlugins();
  CefRemoveWebPluginPath(L"C:\\plugins\\np.dll");
  CefRefPtr<CefRequestContext> global = CefRequestContext::GetGlobalContext();
  CefRefPtr<CefRequestContext> own = CefRequestContext::CreateContext(global, new TestContextHandler());
  ASSERT_TRUE(own);
  EXPECT_TRUE(global->IsGlobal());
  EXPECT_FALSE(own->IsGlobal());
  EXPECT_TRUE(own->IsSharingWith(global));

  CParentWindow parent;
  CefRefPtr<RecordingClient> client(new RecordingClient());
  CefRefPtr<CefBrowser> browser = CreateBrowser(parent.Get(), RECT{0, 0, 50, 50}, client.get());
  ASSERT_TRUE(browser);
  browser->GetMainFrame()->ExecuteJavaScript(L"OnLoginEnd()", L"", 0);
  browser->GetHost()->WasHidden(true);
  browser->GetHost()->SetZoomLevel(0.0);
  const std::wstring id = std::to_wstring(browser->GetIdentifier());
  std::vector<std::wstring> lines = m_journal.TextsOf(kCefJournalModule);
  for (const std::wstring& expected :
       {std::wstring(L"highdpi"), std::wstring(L"plugin add C:\\plugins\\np.dll"), std::wstring(L"plugin refresh"),
        std::wstring(L"plugin remove C:\\plugins\\np.dll"), L"js " + id + L" main OnLoginEnd()",
        L"hidden " + id + L" 1", L"zoom " + id + L" 0.00"}) {
    SCOPED_TRACE(testing::Message() << expected);
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
  }
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::wstring& line) {
                           return line.find(L"context create context") == 0 &&
                                  line.find(L"shares=global handler=1") != std::wstring::npos;
                         }),
            lines.end());
}

TEST(CefCookieManagerTest, SetAndDeleteAsTheEngineDoes) {
  ScopedStandinJournal journal;
  CefRefPtr<CefCookieManager> global = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_TRUE(global);
  EXPECT_TRUE(global->GetStoragePath().empty());
  auto cookie = [](const wchar_t* name, const wchar_t* domain) {
    CefCookie c;
    CefString(&c.name) = name;
    CefString(&c.value) = L"v";
    CefString(&c.domain) = domain;
    CefString(&c.path) = L"/";
    return c;
  };
  EXPECT_TRUE(global->SetCookie(L"http://a.test/", cookie(L"Q", L"a.test"), nullptr));
  EXPECT_TRUE(global->SetCookie(L"http://a.test/", cookie(L"T", L"a.test"), nullptr));
  EXPECT_TRUE(global->SetCookie(L"http://b.test/", cookie(L"Q", L"b.test"), nullptr));
  EXPECT_FALSE(global->SetCookie(L"not an address", cookie(L"Q", L""), nullptr));
  EXPECT_TRUE(global->DeleteCookies(L"http://a.test", L"Q", nullptr));
  // Without an address the whole store goes, whatever the name.
  EXPECT_TRUE(global->DeleteCookies(L"", L"T", nullptr));
  CefRefPtr<CefCookieManager> own = CefCookieManager::CreateManager(L"C:\\s\\game\\GameCookies", true, nullptr);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->GetStoragePath().ToWString(), L"C:\\s\\game\\GameCookies");
  const std::vector<std::wstring> lines = journal.TextsOf(kCefJournalModule);
  const std::vector<std::wstring> expected = {
      L"cookie set store=global url=http://a.test/ name=Q value=v domain=a.test path=/ httponly=0 expires=none",
      L"cookie set store=global url=http://a.test/ name=T value=v domain=a.test path=/ httponly=0 expires=none",
      L"cookie set store=global url=http://b.test/ name=Q value=v domain=b.test path=/ httponly=0 expires=none",
      L"cookie set store=global url=not an address name=Q value=v domain= path=/ httponly=0 expires=none",
      L"cookie delete store=global url=http://a.test name=Q deleted=1",
      L"cookie delete store=global url= name=T deleted=2",
      L"cookie store create path=C:\\s\\game\\GameCookies persist=1",
  };
  EXPECT_EQ(lines, expected);
}

// What one visit handed its visitor, filled on the IO thread and read once the visitor is gone.
struct VisitRecord {
  std::vector<std::wstring> cookies;  // "name=value"
  bool everyCallOnTheIoThread = true;
  bool releasedOnTheIoThread = false;
  tav::unique_handle released{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

class RecordingVisitor : public CefCookieVisitor {
 public:
  explicit RecordingVisitor(VisitRecord* record) : m_record(record) {}
  ~RecordingVisitor() override {
    m_record->releasedOnTheIoThread = CefCurrentlyOn(TID_IO) && !CefCurrentlyOn(TID_UI);
    ::SetEvent(m_record->released.get());
  }
  bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) override {
    m_record->everyCallOnTheIoThread = m_record->everyCallOnTheIoThread && CefCurrentlyOn(TID_IO) &&
                                       count == static_cast<int>(m_record->cookies.size()) && total > count;
    m_record->cookies.push_back(CefString::FromStruct(&cookie.name).ToWString() + L"=" +
                                CefString::FromStruct(&cookie.value).ToWString());
    deleteCookie = CefString::FromStruct(&cookie.name).ToWString() == L"once";
    return true;
  }

 private:
  VisitRecord* m_record;
  IMPLEMENT_REFCOUNTING(RecordingVisitor);
};

// The cookies a visit of url hands over, in order; "failed" when the visit could not start or
// the visitor was not released within the bound.
std::vector<std::wstring> VisitCookies(const CefRefPtr<CefCookieManager>& manager, const wchar_t* url,
                                       bool includeHttpOnly, bool* onIoThread = nullptr) {
  VisitRecord record;
  if (!manager->VisitUrlCookies(url, includeHttpOnly, new RecordingVisitor(&record))) return {L"failed"};
  if (::WaitForSingleObject(record.released.get(), 20000) != WAIT_OBJECT_0) return {L"failed"};
  if (onIoThread != nullptr) *onIoThread = record.everyCallOnTheIoThread && record.releasedOnTheIoThread;
  return record.cookies;
}

CefCookie MakeCookie(const wchar_t* name, const wchar_t* value, const wchar_t* path, int secure = 0,
                     int httponly = 0) {
  CefCookie c;
  CefString(&c.name) = name;
  CefString(&c.value) = value;
  CefString(&c.path) = path;
  c.secure = secure;
  c.httponly = httponly;
  return c;
}

TEST(CefCookieManagerTest, VisitsMatchDomainPathSecureAndHttpOnlyOnTheIoThread) {
  CefRefPtr<CefCookieManager> store = CefCookieManager::CreateManager(L"", false, nullptr);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->SetCookie(L"http://site.test/", MakeCookie(L"x", L"1", L"/"), nullptr));
  ASSERT_TRUE(store->SetCookie(L"http://site.test/deep/", MakeCookie(L"y", L"", L"/deep"), nullptr));
  ASSERT_TRUE(store->SetCookie(L"https://site.test/", MakeCookie(L"s", L"2", L"/", 1), nullptr));
  ASSERT_TRUE(store->SetCookie(L"http://site.test/", MakeCookie(L"h", L"3", L"/", 0, 1), nullptr));
  ASSERT_TRUE(store->SetCookie(L"http://other.test/", MakeCookie(L"o", L"4", L"/"), nullptr));
  ASSERT_TRUE(store->SetCookie(L"http://site.test/", MakeCookie(L"once", L"5", L"/deeper"), nullptr));
  // What a cookie header could not carry is refused.
  for (const wchar_t* bad : {L"a;b", L"a\r\nSet-Cookie: b", L"a=b"}) {
    ASSERT_TRUE(store->SetCookie(L"http://site.test/", MakeCookie(bad, L"v", L"/"), nullptr));
    ASSERT_TRUE(store->SetCookie(L"http://site.test/", MakeCookie(L"v", bad[1] == L'=' ? L"ok" : bad, L"/"), nullptr));
  }
  CefCookie expired = MakeCookie(L"old", L"6", L"/");
  expired.has_expires = 1;
  expired.expires = CefTime(cef_time_t{2001, 1, 1, 1, 0, 0, 0, 0});
  ASSERT_TRUE(store->SetCookie(L"http://site.test/", expired, nullptr));

  const struct {
    const wchar_t* url;
    bool httpOnly;
    std::vector<std::wstring> cookies;
  } cases[] = {
      {L"http://site.test/deep/page?q=1", false, {L"y=", L"x=1", L"v=ok"}},
      {L"https://www.SITE.test/", true, {L"x=1", L"s=2", L"h=3", L"v=ok"}},
      {L"http://site.test/deeper", false, {L"once=5", L"x=1", L"v=ok"}},
      {L"http://site.test/deeper", false, {L"x=1", L"v=ok"}},  // the visitor deleted "once"
      {L"http://site.test/deepest", false, {L"x=1", L"v=ok"}},
      {L"http://nothing.test/", true, {}},
      {L"not an address", true, {L"failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.url);
    bool onIoThread = true;
    EXPECT_EQ(VisitCookies(store, c.url, c.httpOnly, &onIoThread), c.cookies);
    EXPECT_TRUE(onIoThread) << "every call and the release on the IO thread";
  }
}

TEST(CefCookieManagerTest, StoresWithAPathKeepTheirCookiesInAFileThere) {
  tavtest::CTempDir folder(L"cefcookies");
  const std::wstring path = tavtest::JoinPath(folder.Path(), L"game\\GameCookies");
  CefCookie lasting = MakeCookie(L"keep", L"1", L"/");
  lasting.has_expires = 1;
  lasting.expires = CefTime(cef_time_t{2090, 6, 0, 1, 0, 0, 0, 0});
  for (const bool persistSession : {true, false}) {
    SCOPED_TRACE(testing::Message() << "persist session cookies " << persistSession);
    tavtest::RemoveTree(path);
    {
      CefRefPtr<CefCookieManager> store = CefCookieManager::CreateManager(path, persistSession, nullptr);
      EXPECT_FALSE(tavtest::DirectoryExists(path)) << "nothing is made before a cookie is set";
      ASSERT_TRUE(store->SetCookie(L"http://site.test/", lasting, nullptr));
      ASSERT_TRUE(store->SetCookie(L"http://site.test/", MakeCookie(L"session", L"2", L"/"), nullptr));
      EXPECT_TRUE(tavtest::FileExists(tavtest::JoinPath(path, L"Cookies")));
    }
    CefRefPtr<CefCookieManager> reopened = CefCookieManager::CreateManager(path, persistSession, nullptr);
    const std::vector<std::wstring> expected =
        persistSession ? std::vector<std::wstring>{L"keep=1", L"session=2"} : std::vector<std::wstring>{L"keep=1"};
    EXPECT_EQ(VisitCookies(reopened, L"http://site.test/", true), expected);
    // An empty address empties the file too.
    ASSERT_TRUE(reopened->DeleteCookies(L"", L"", nullptr));
    EXPECT_EQ(VisitCookies(CefCookieManager::CreateManager(path, persistSession, nullptr), L"http://site.test/", true),
              std::vector<std::wstring>{});
  }
}

// Plays a browser process whose global store lies in the cache folder argv[0]: "set" sets a
// session cookie, "get" exits with 10 + the number of cookies a visit finds.
TAV_TEST_ROLE(global_cookie_store) {
  if (argc < 2) return 1;
  CefRefPtr<TestApp> app(new TestApp());
  CefSettings settings;
  CefString(&settings.cache_path) = argv[0];
  settings.persist_session_cookies = 1;
  if (!CefInitialize(CefMainArgs(::GetModuleHandleW(nullptr)), settings, app.get(), nullptr)) return 2;
  CefRefPtr<CefCookieManager> global = CefCookieManager::GetGlobalManager(nullptr);
  int result = 3;
  if (global && global->GetStoragePath().ToWString() == argv[0]) {
    if (std::wstring(argv[1]) == L"set") {
      result = global->SetCookie(L"http://keep.test/", MakeCookie(L"k", L"1", L"/"), nullptr) ? 0 : 4;
    } else {
      result = 10 + static_cast<int>(VisitCookies(global, L"http://keep.test/", true).size());
    }
  }
  global = nullptr;
  CefShutdown();
  return result;
}

TEST(CefCookieManagerTest, TheGlobalStoreLivesInTheCacheFolderAcrossProcesses) {
  tavtest::CTempDir cache(L"cefcache");
  for (const auto& [mode, exitCode] : {std::pair{L"set", 0u}, std::pair{L"get", 11u}}) {
    SCOPED_TRACE(testing::Message() << mode);
    tavtest::CChildProcess browser;
    ASSERT_TRUE(browser.StartRole(L"global_cookie_store", {cache.Path(), mode}));
    ASSERT_TRUE(browser.Wait(60000));
    EXPECT_EQ(browser.ExitCode(), exitCode);
  }
}

TEST(CefCommandLineTest, SwitchesArgumentsAndTheirText) {
  const struct {
    const wchar_t* text;
    const wchar_t* name;
    bool has;
    const wchar_t* value;
    const wchar_t* rebuilt;
  } cases[] = {
      {L"\"C:\\a b\\clipvane.exe\" --type=renderer --ptype=12", L"type", true, L"renderer",
       L"\"C:\\a b\\clipvane.exe\" --type=renderer --ptype=12"},
      {L"clipvane.exe -biw:123 /Lang=zh-CN page.html", L"lang", true, L"zh-CN",
       L"clipvane.exe --biw:123 --lang=zh-CN page.html"},
      {L"clipvane.exe --user-agent=\"Mozilla/5.0 (Windows)\"", L"user-agent", true, L"Mozilla/5.0 (Windows)",
       L"clipvane.exe --user-agent=\"Mozilla/5.0 (Windows)\""},
      {L"clipvane.exe -- --type=gpu", L"type", false, L"", L"clipvane.exe --type=gpu"},
      {L"clipvane.exe --flag", L"flag", true, L"", L"clipvane.exe --flag"},
      {L"", L"type", false, L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text);
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    ASSERT_TRUE(line);
    line->InitFromString(c.text);
    EXPECT_EQ(line->HasSwitch(c.name), c.has);
    EXPECT_EQ(line->GetSwitchValue(c.name).ToWString(), c.value);
    EXPECT_EQ(line->GetCommandLineString().ToWString(), c.rebuilt);
  }
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->SetProgram(L"C:\\p\\clipvane.exe");
  line->AppendSwitchWithValue(L"type", L"ppapi");
  line->AppendSwitchWithValue(L"PType", L"12");
  EXPECT_TRUE(line->HasSwitch(L"ptype"));
  EXPECT_EQ(line->GetCommandLineString().ToWString(), L"C:\\p\\clipvane.exe --type=ppapi --ptype=12");
}

TEST(CefValuesTest, StringsMessagesAndTimesKeepTheirValues) {
  cef_string_t raw = {};
  CefString attached(&raw);
  attached = L"attached text";
  EXPECT_EQ(std::wstring(raw.str, raw.length), L"attached text");
  CefString copy = CefString::FromStruct(&raw);
  cef_string_clear(&raw);
  EXPECT_EQ(copy.ToWString(), L"attached text");

  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(L"OnBrowserCreated");
  ASSERT_TRUE(message);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetInt(0, 7);
  args->SetString(2, L"http://a.test/");
  EXPECT_EQ(message->GetName().ToWString(), L"OnBrowserCreated");
  EXPECT_EQ(message->GetArgumentList()->GetSize(), 3u);
  EXPECT_EQ(message->GetArgumentList()->GetInt(0), 7);
  EXPECT_EQ(message->GetArgumentList()->GetType(1), VTYPE_NULL);
  EXPECT_EQ(message->GetArgumentList()->GetInt(2), 0);
  EXPECT_EQ(message->GetArgumentList()->GetString(2).ToWString(), L"http://a.test/");

  const struct {
    cef_time_t time;
    int ok;
    time_t expected;
  } times[] = {
      {{2031, 1, 3, 1, 0, 0, 0, 0}, 1, 1924992000},
      {{1970, 1, 4, 1, 0, 0, 1, 0}, 1, 1},
      {{1969, 12, 3, 31, 23, 59, 59, 0}, 0, 0},
      {{2020, 13, 0, 1, 0, 0, 0, 0}, 0, 0},
  };
  for (const auto& t : times) {
    SCOPED_TRACE(testing::Message() << t.time.year << "-" << t.time.month);
    time_t result = 0;
    EXPECT_EQ(cef_time_to_timet(&t.time, &result), t.ok);
    if (t.ok) {
      EXPECT_EQ(result, t.expected);
    }
  }
}

// Plays a browser process: starts the sub-processes the test control names and ends at once.
TAV_TEST_ROLE(browser_with_children) {
  CefRefPtr<TestApp> app(new TestApp());
  CefSettings settings;
  CefString(&settings.browser_subprocess_path) = argv[0];
  if (!CefInitialize(CefMainArgs(::GetModuleHandleW(nullptr)), settings, app.get(), nullptr)) return 1;
  CefShutdown();
  return 0;
}

TEST(CefSubProcessTest, ChildrenStartAfterTheLaunchHookAndLiveUntilTheirParentEnds) {
  ScopedStandinJournal journal;
  const std::wstring probe = tavtest::JoinPath(tavtest::SelfPath().substr(0, tavtest::SelfPath().rfind(L'\\')),
                                               L"cef_subprocess_probe.exe");
  tavtest::CChildProcess browser;
  ASSERT_TRUE(browser.StartRole(L"browser_with_children", {probe},
                                {{kCefChildSwitchesVariable, L"gpu-process ppapi"},
                                 {kCefProcessProbeVariable, L"ppapi"}}));
  ASSERT_TRUE(browser.Wait(60000));
  EXPECT_EQ(browser.ExitCode(), 0u);
  auto linesWith = [&](const std::wstring& text) {
    std::vector<std::wstring> found;
    for (const std::wstring& line : journal.Lines()) {
      if (line.find(text) != std::wstring::npos) found.push_back(line);
    }
    return found;
  };
  ASSERT_TRUE(tavtest::WaitUntil([&] { return linesWith(L" subprocess ").size() == 4; }, 60000))
      << "each child reports its wait and its end";
  const std::wstring parent = std::to_wstring(browser.Pid());
  for (const wchar_t* type : {L"gpu-process", L"ppapi"}) {
    SCOPED_TRACE(testing::Message() << type);
    const std::vector<std::wstring> child = linesWith(L" child " + std::wstring(type) + L" pid=");
    ASSERT_EQ(child.size(), 1u);
    EXPECT_NE(child[0].find(L"cef_subprocess_probe.exe --type=" + std::wstring(type) + L" --ptype=12"),
              std::wstring::npos)
        << "the launch hook added ptype";
    EXPECT_EQ(linesWith(L" subprocess " + std::wstring(type) + L" waits for " + parent).size(), 1u);
    EXPECT_EQ(linesWith(L" subprocess " + std::wstring(type) + L" ends").size(), 1u);
  }
  // Unblocked, process creation reaches the system, which does not find the program.
  wchar_t expected[64];
  _snwprintf(expected, std::size(expected), L"probe CreateProcessW result=0 error=0x%08lX", ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(linesWith(expected).size(), 1u);
  _snwprintf(expected, std::size(expected), L"probe CreateProcessA result=0 error=0x%08lX", ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(linesWith(expected).size(), 1u);
}

TEST(CefSubProcessTest, CrashSettingFaultsTheNamedSubProcess) {
  ScopedStandinJournal journal;
  ScopedStandinSetting crash(kCefCrashVariable, L"utility");
  const std::wstring probe = tavtest::JoinPath(tavtest::SelfPath().substr(0, tavtest::SelfPath().rfind(L'\\')),
                                               L"cef_subprocess_probe.exe");
  tavtest::CChildProcess child;
  ASSERT_TRUE(child.Start(probe, {L"--type=utility"}));
  ASSERT_TRUE(child.Wait(60000));
  EXPECT_EQ(child.ExitCode(), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

}  // namespace
