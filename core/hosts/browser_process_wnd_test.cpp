// The browser-process window against recorder windows: page messages become the main window's
// notices, loaded video-site pages get their scripts, and the exec message's hand-over file.
#include "core/hosts/browser_process_wnd.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_state/app_state.h"
#include "core/base/scoped_handles.h"
#include "core/channel/base_win_thread.h"
#include "core/channel/ipc_messages.h"
#include "core/folders/folders.h"
#include "core/hosts/child_process_host.h"
#include "core/product_names.h"
#include "tests/support/test_process.h"

// The page objects are the main window's; the dispatch only holds them.
class CMainPage {};

namespace {

using Journal = std::vector<std::wstring>;

// Puts "|" between parts and nowhere else, so {"a", "b", "c"} gives "a|b|c", one part gives itself
// and no parts give an empty line.
std::wstring Join(const std::vector<std::wstring>& parts) {
  std::wstring line;
  for (size_t i = 0; i < parts.size(); ++i) line += (i ? L"|" : L"") + parts[i];
  return line;
}

// Records the notices it receives, copying what their pointers lend for the call.
class CRecorder : public CMessageWnd {
 public:
  // Only a reference is held, so the journal must outlive the recorder; the suite's journal is
  // allocated once and never deleted.
  explicit CRecorder(Journal& journal) : m_journal(journal) {}
  // Every entry starts with the notice's number and a colon, so the expected journals of the tests
  // spell notices by number, such as "4150:" followed by the address.
  BOOL OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
    const std::wstring number = std::to_wstring(message) + L":";
    switch (message) {
      case WM_MAIN_PLAY_VIDEO:
      case WM_MAIN_RUN_VIDEO_EDITOR:
      case WM_MAIN_UPDATE_VIDEO_INFO:
      case WM_MAIN_OPEN_LINK:
      case WM_MAIN_NEW_WINDOW_URL:
      case WM_MAIN_TAB_TITLE:
        // The text is lent only for the call, so it is copied into the journal before returning.
        m_journal.push_back(number + reinterpret_cast<const wchar_t*>(wParam));
        return TRUE;
      case WM_MAIN_SET_AUTO_PLAY_NEXT:
      case WM_POPUP_CLOSE:
        // wParam is printed as an unsigned decimal; the popup's close notice carries 0 here
        // whatever window id the page sent.
        m_journal.push_back(number + std::to_wstring(wParam));
        return TRUE;
      case WM_MAIN_VIEW_LOAD_STATE:
        // The load-state notice carries the view id in wParam and the state in lParam; a navigate
        // error for view 101 is journaled as "3025:101:102".
        m_journal.push_back(number + std::to_wstring(wParam) + L":" + std::to_wstring(lParam));
        return TRUE;
      case WM_MAIN_RECORD_PLAY_HISTORY: {
        // The record lives only for the duration of the send, so its fields are turned into text
        // at once.
        const auto* r = reinterpret_cast<const PlayHistoryRecord*>(wParam);
        // The six parameters keep their order; the message's leading view id is not part of the
        // record, so (101, "a", "b", 3, -4, "e", "f") journals "a|b|3|-4|e|f".
        m_journal.push_back(number + Join({r->m_param1.GetString(), r->m_param2.GetString(), std::to_wstring(r->m_param3),
                                           std::to_wstring(r->m_param4), r->m_param5.GetString(),
                                           r->m_param6.GetString()}));
        return TRUE;
      }
      case WM_POPUP_SHOW_CLIENT_INFO: {
        const auto* r = reinterpret_cast<const ClientInfoRecord*>(wParam);
        // All nine fields print as signed decimals in parameter order, so a colour of 0xFF0000
        // appears as 16711680.
        m_journal.push_back(number + Join({std::to_wstring(r->m_width), std::to_wstring(r->m_height),
                                           std::to_wstring(r->m_left), std::to_wstring(r->m_up), r->m_title.GetString(),
                                           std::to_wstring(r->m_titleMode), std::to_wstring(r->m_param6),
                                           std::to_wstring(r->m_titleColour), std::to_wstring(r->m_closeSeconds)}));
        return TRUE;
      }
      default:
        // Any other message is reported as unhandled and leaves the journal untouched.
        return FALSE;
    }
  }

 private:
  Journal& m_journal;
};

// Journals what would go to a page process in the same sequence as the notices.
class CTestBrowserProcessWnd : public CBrowserProcessWnd {
 public:
  explicit CTestBrowserProcessWnd(Journal& journal) : m_journal(journal) {}

 protected:
  // Instead of reaching a page process, each message is journaled as its name followed by every
  // parameter, so host traffic and notices interleave in one journal; a hidden view's show message
  // reads "IPC_View_Show|<id>|0".
  void SendToHost(CChildProcessHost*, std::unique_ptr<CParasHelper> message) override {
    std::vector<std::wstring> parts = {message->GetName().GetString()};
    for (int i = 0; i < message->GetParamCount(); ++i) parts.push_back(message->GetParam(i).GetString());
    m_journal.push_back(Join(parts));
  }
  BOOL BindHostWindow(DWORD hostId, HWND channelWindow) override {
    // The base class still decides whether the binding holds; only its result is recorded.
    const BOOL bound = CBrowserProcessWnd::BindHostWindow(hostId, channelWindow);
    // The handle is cut to 32 bits and printed signed, so (HWND)-7 journals as "-7" and a refused
    // bind ends in "|0".
    m_journal.push_back(L"bind|" + std::to_wstring(hostId) + L"|" +
                        std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)channelWindow)) + L"|" +
                        std::to_wstring(bound));
    return bound;
  }
  // The page process of each host is this process unless the test names another.
  DWORD GetHostProcessId(const CChildProcessHost* host) const override {
    // Hosts the test has not mapped belong to the current process, which is what a delivery with
    // Deliver's default sender of 0 stands for.
    auto found = m_hostProcesses.find(host->GetId());
    return found != m_hostProcesses.end() ? found->second : ::GetCurrentProcessId();
  }

 public:
  // Host id to page-process id; public so a test can move a view into another process, and it must
  // be cleared afterwards because the window is shared by the whole suite.
  std::map<DWORD, DWORD> m_hostProcesses;

 private:
  Journal& m_journal;
};

class CBrowserProcessWndTest : public ::testing::Test {
 protected:
  // One recorder serves as both the main and the popup window, so popup notices land in the same
  // journal; the journal, recorder and window are created once and never deleted.
  static void SetUpTestSuite() {
    s_journal = new Journal();
    s_recorder = new CRecorder(*s_journal);
    ASSERT_TRUE(s_recorder->Create());
    s_window = new CTestBrowserProcessWnd(*s_journal);
    s_window->SetMainWindow(s_recorder->GetHwnd());
    s_window->SetPopupWindow(s_recorder->GetHwnd());
    RECT rect = {0, 0, 1, 1};
    // Creating the window as message-only runs WM_CREATE, which sets up the channel that Deliver
    // relies on.
    ASSERT_NE(s_window->Create(HWND_MESSAGE, rect, nullptr, 0, 0), nullptr);
    CMainPage* webTab = &s_webTab;
    // The web tab (kind 1) and library (kind 2) hosts give the title and script tests one view of
    // each kind.
    s_webTabHost = s_window->CreateViewHost(L"http://start/web", webTab, kPageKindWebTab, rect);
    s_libraryHost = s_window->CreateViewHost(L"http://start/lib", &s_library, 2, rect);
    ASSERT_NE(s_webTabHost, nullptr);
    ASSERT_NE(s_libraryHost, nullptr);
  }
  // Stop closes the channel, shuts the page processes down and destroys the window.
  static void TearDownTestSuite() { s_window->Stop(); }

  // Clears what suite setup or the previous test left, including the navigate and show messages
  // the two start hosts produced.
  void SetUp() override { s_journal->clear(); }

  // Delivers message as the channel would, from sender (0: this process): kept by the channel,
  // taken back by the window.
  static LRESULT Deliver(std::unique_ptr<CParasHelper> message, DWORD sender = 0) {
    // The channel keeps the message and hands back the token the window later redeems; a pointer
    // the channel never kept is refused.
    const WPARAM delivered = s_window->GetChannel()->KeepDelivered(std::move(message), sender);
    // SendMessageW is synchronous, so the dispatch and every notice it sends have finished when
    // this returns.
    return ::SendMessageW(s_window->m_hWnd, WM_IPC_OWNER_MESSAGE, delivered, 0);
  }
  static std::wstring Id(CChildProcessHost* host) { return std::to_wstring(host->GetId()); }

  static Journal* s_journal;
  static CRecorder* s_recorder;
  static CTestBrowserProcessWnd* s_window;
  static CMainPage s_webTab;
  static CMainPage s_library;
  static CChildProcessHost* s_webTabHost;
  static CChildProcessHost* s_libraryHost;
};

Journal* CBrowserProcessWndTest::s_journal = nullptr;
CRecorder* CBrowserProcessWndTest::s_recorder = nullptr;
CTestBrowserProcessWnd* CBrowserProcessWndTest::s_window = nullptr;
CMainPage CBrowserProcessWndTest::s_webTab;
CMainPage CBrowserProcessWndTest::s_library;
CChildProcessHost* CBrowserProcessWndTest::s_webTabHost = nullptr;
CChildProcessHost* CBrowserProcessWndTest::s_libraryHost = nullptr;

TEST_F(CBrowserProcessWndTest, ViewHostsGetTheirPageNavigatedAndHidden) {
  RECT rect = {10, 20, 110, 70};
  CMainPage page;
  // A library-kind host, so no title or script handling is involved.
  CChildProcessHost* host = s_window->CreateViewHost(L"http://x/list", &page, 2, rect);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->GetOwner(), &page);
  // Creating a view host first navigates the view to its address, then hides it with show 0, in
  // that order.
  EXPECT_EQ(*s_journal, Journal({L"IPC_View_Navigate|" + Id(host) + L"|http://x/list|0", L"IPC_View_Show|" + Id(host) + L"|0"}));
}

TEST_F(CBrowserProcessWndTest, EveryPageMessageBecomesItsNotice) {
  struct Case {
    const char* name;
    std::unique_ptr<CParasHelper> message;
    Journal expected;
  };
  // Each case's message is moved into Deliver, so the array can run only once; the
  // request-envelope case checks that the inner message is dispatched as if sent alone.
  Case cases[] = {
      {"play video", IPC_View_ZmrPlayVideo(L"http://v/1?a={\"v\":1}").Pack(), {L"4150:http://v/1?a={\"v\":1}"}},
      {"run editor", IPC_View_ZmrRunVideoEditor(L"clip").Pack(), {L"4159:clip"}},
      {"video info", IPC_View_ZmrUpdateVideoInfo(L"info").Pack(), {L"4160:info"}},
      {"auto-play next", IPC_View_ZmrSetAutoPlayNext(1).Pack(), {L"4161:1"}},
      {"play history",
       IPC_View_RecordPlayHistory(101, L"a", L"b", 3, -4, L"e", L"f").Pack(),
       {L"4132:a|b|3|-4|e|f"}},
      {"client info to the popup",
       IPC_View_GetClientInfo(300, 200, 10, 20, L"T", 1, 6, 0xFF0000, 5).Pack(),
       {L"2079:300|200|10|20|T|1|6|16711680|5"}},
      {"close the popup", IPC_View_CloseClientWnd(9).Pack(), {L"2082:0"}},
      {"open link", IPC_View_ZmrOpenLink(L"http://link/").Pack(), {L"5029:http://link/"}},
      {"navigate error", IPC_ViewHost_OnNavigateError(101).Pack(), {L"3025:101:102"}},
      {"new window", IPC_ViewHost_OnNewWindow3(101, 0, nullptr, 0, L"{}", L"http://new/").Pack(), {L"2068:http://new/"}},
      {"inside a request envelope",
       std::make_unique<CParasHelper>(L"IPC_SendRequest", 0, IPC_View_ZmrOpenLink(L"http://e/").Pack()->Serialize(),
                                      L"key", CParasHelper::kEndMarker),
       {L"5029:http://e/"}},
      {"names are exact", std::make_unique<CParasHelper>(L"ipc_view_zmrplayvideo", 0, L"x", -1), {}},
      {"unknown name", std::make_unique<CParasHelper>(L"IPC_View_Unknown", 0, L"x", -1), {}},
      {"view ready", IPC_ViewHost_OnInitViewReady(s_webTabHost->GetId(), (HWND)(LONG_PTR)0x1234).Pack(), {}},
      {"a window for an unknown host binds nothing", IPC_ProcessHost_OnInitReady(999, (HWND)(LONG_PTR)1, -1, -1).Pack(),
       {L"bind|999|1|0"}},
      {"init ready asks to bind its window", IPC_ProcessHost_OnInitReady(101, (HWND)(LONG_PTR)-7, -1, -1).Pack(),
       {L"bind|101|-7|0"}},
      // Only the init-ready message binds: another name with its prefix and parameters is dropped.
      {"another process-host name",
       std::make_unique<CParasHelper>(L"IPC_ProcessHost_OnExit", 0, L"101", L"5", L"-1", L"-1", -1), {}},
      {"the process-host prefix alone", std::make_unique<CParasHelper>(L"IPC_ProcessHost_", 0, L"101", L"5", -1), {}},
      {"a view-host message without a row", IPC_ViewHost_OnUrlChange(101, L"http://u/").Pack(), {}},
      {"a message to a page process", IPC_View_Show(101, TRUE).Pack(), {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_journal->clear();
    // Every message the channel delivered is taken back with 0, whether it was dispatched or
    // dropped.
    EXPECT_EQ(Deliver(std::move(c.message)), 0);
    EXPECT_EQ(*s_journal, c.expected);
  }
  // A zero wParam names no delivered message and gives -1.
  EXPECT_EQ(::SendMessageW(s_window->m_hWnd, WM_IPC_OWNER_MESSAGE, 0, 0), -1);
  // A message the channel never delivered is neither dispatched nor freed by the window.
  CParasHelper forged(L"IPC_View_ZmrOpenLink", 0, L"http://forged/", -1);
  s_journal->clear();
  // The forged message lives on the stack; the window neither dispatches it nor frees it and
  // answers -1, leaving the journal empty.
  EXPECT_EQ(::SendMessageW(s_window->m_hWnd, WM_IPC_OWNER_MESSAGE, reinterpret_cast<WPARAM>(&forged), 0), -1);
  EXPECT_TRUE(s_journal->empty());
}

// A page may be anyone's: only web addresses of a sane length reach the views.
TEST_F(CBrowserProcessWndTest, PagesHaveOnlyWebAddressesNavigated) {
  const std::wstring longest = L"https://x/" + std::wstring(kMaxPageAddressChars - 10, L'a');
  struct Case {
    const char* name;
    std::wstring url;
    bool passes;
  } const cases[] = {
      {"http", L"http://video.example/v/1", true},
      {"https in capitals", L"HTTPS://video.example/", true},
      {"the longest", longest, true},
      {"one character more", longest + L"a", false},
      {"a million characters", L"http://x/" + std::wstring(1000000, L'a'), false},
      {"script", L"javascript:alert(1)", false},
      {"a local file", L"file:///C:/Windows/win.ini", false},
      {"a bare path", L"C:\\Windows\\win.ini", false},
      {"a scheme alone", L"http://", false},
      {"a control character", L"http://x/\r\nHost: y", false},
      {"DEL", L"http://x/a\x7F", false},
      {"a C1 control first", L"http://x/a\x0080", false},
      {"the next line control", L"http://x/a\x0085/b", false},
      {"a C1 control last", L"http://x/a\x009F", false},
      {"the line separator", L"http://x/a\x2028/b", false},
      {"the paragraph separator", L"http://x/a\x2029/b", false},
      {"the Arabic letter mark", L"http://x/a\x061C", false},
      {"the left-to-right mark", L"http://x/a\x200E", false},
      {"the right-to-left mark", L"http://x/a\x200F", false},
      {"a left-to-right embedding", L"http://x/a\x202A", false},
      {"the right-to-left override", L"http://x/\x202Egpj.exe", false},
      {"a left-to-right isolate", L"http://x/a\x2066", false},
      {"the isolate's end", L"http://x/a\x2069", false},
      {"characters beside those ranges", L"http://x/\x00A0\x00E9\x200D\x202F\x2070\x4E2D", true},
      {"empty", L"", false},
  };
  // Each address is checked against the predicate directly and then through the three messages
  // that carry an address to the main window.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsNavigablePageAddress(c.url.c_str()), c.passes);
    const CString url = c.url.c_str();
    const struct {
      UINT notice;
      std::unique_ptr<CParasHelper> message;
    } sent[] = {
        {WM_MAIN_PLAY_VIDEO, IPC_View_ZmrPlayVideo(url).Pack()},
        {WM_MAIN_OPEN_LINK, IPC_View_ZmrOpenLink(url).Pack()},
        {WM_MAIN_NEW_WINDOW_URL, IPC_ViewHost_OnNewWindow3(s_webTabHost->GetId(), 0, nullptr, 0, L"{}", url).Pack()},
    };
    for (const auto& each : sent) {
      s_journal->clear();
      // The array is const, so a copy is delivered and the original stays intact for the next
      // case.
      Deliver(std::make_unique<CParasHelper>(*each.message));
      EXPECT_EQ(*s_journal, c.passes ? Journal{std::to_wstring(each.notice) + L":" + c.url} : Journal{}) << each.notice;
    }
  }
}

// Each view's messages count only from the page process that hosts it; the others' are dropped.
TEST_F(CBrowserProcessWndTest, ViewMessagesCountOnlyFromTheHostingProcess) {
  constexpr DWORD kWebTabProcess = 4242;
  // From now on the web tab's view belongs to process 4242, so deliveries from 0 or from 4343 come
  // from a process that does not host it.
  s_window->m_hostProcesses[s_webTabHost->GetId()] = kWebTabProcess;
  const DWORD view = s_webTabHost->GetId();
  const std::wstring id = std::to_wstring(view);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CParasHelper>()> message;
    Journal acted;
  } const cases[] = {
      {"title", [&] { return IPC_ViewHost_OnTitleChange(view, L"T").Pack(); }, {L"4122:T"}},
      {"load failure", [&] { return IPC_ViewHost_OnNavigateError(static_cast<LONG>(view)).Pack(); },
       {L"3025:" + id + L":102"}},
      {"load end", [&] { return IPC_ViewHost_OnDocumentComplete(view, nullptr, L"http://example.org/").Pack(); },
       {L"3025:" + id + L":103"}},
      {"new window",
       [&] { return IPC_ViewHost_OnNewWindow3(view, 0, nullptr, 0, L"{}", L"http://new/").Pack(); },
       {L"2068:http://new/"}},
      // Marks the host as closing, which its page is told once.
      {"the page closed its window", [&] { return IPC_ViewHost_WebExternalCloseCurrentTab(view, L"").Pack(); },
       {L"closed by its page"}},
  };
  const struct {
    const char* name;
    DWORD sender;
    bool acts;
  } senders[] = {{"this process", 0, false}, {"another page process", 4343, false}, {"the view's own", kWebTabProcess, true}};
  // Records the host's closing notice so the test can see it fire only for the hosting process's
  // message.
  s_webTabHost->SetClosedListener([] { s_journal->push_back(L"closed by its page"); });
  for (const Case& c : cases) {
    for (const auto& sender : senders) {
      SCOPED_TRACE(testing::Message() << c.name << " from " << sender.name);
      s_journal->clear();
      Deliver(c.message(), sender.sender);
      EXPECT_EQ(*s_journal, sender.acts ? c.acted : Journal{});
    }
  }
  // After the loop, the host stays marked as closed by its page.
  EXPECT_TRUE(s_webTabHost->IsClosedByPage());
  s_webTabHost->SetClosedListener(nullptr);
  // The listener and process map are reset so later tests see the web tab hosted by this process
  // again.
  s_window->m_hostProcesses.clear();
}

TEST_F(CBrowserProcessWndTest, OnlyTheWebTabTakesTitlesAndNeverAboutBlank) {
  struct Case {
    CChildProcessHost* host;
    DWORD otherId;
    const wchar_t* title;
    Journal expected;
  } const cases[] = {
      {s_webTabHost, 0, L"Some video", {L"4122:Some video"}},
      {s_webTabHost, 0, L"about:blank", {}},
      {s_webTabHost, 0, L"About:Blank", {}},
      {s_webTabHost, 0, L"ABOUT:BLANK", {}},
      {s_webTabHost, 0, L"about:blank#x", {L"4122:about:blank#x"}},
      {s_libraryHost, 0, L"Some video", {}},
      {nullptr, 4242, L"Some video", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << CStringA(c.title).GetString() << " " << c.otherId);
    s_journal->clear();
    // With no host, otherId stands for a view this window never created.
    Deliver(IPC_ViewHost_OnTitleChange(c.host ? c.host->GetId() : c.otherId, c.title).Pack());
    EXPECT_EQ(*s_journal, c.expected);
  }
}

TEST_F(CBrowserProcessWndTest, LoadedVideoSitesGetTheirScriptsBeforeTheLoadNotice) {
  const std::wstring id = Id(s_libraryHost);
  const std::wstring done = L"3025:" + id + L":103";
  const std::wstring exec = L"IPC_View_ExecScript|" + id + L"|";
  // Skin file names map to their contents; the style sheet holds both CR LF and bare LF line ends.
  const std::map<std::wstring, CString> full = {
      {L"common.js", L"var common = 1;"}, {L"youku.css", L"a{color:red}\r\nb{}\n"}, {L"youku.js", L"site();"}};
  struct Case {
    const char* name;
    std::map<std::wstring, CString> files;
    const wchar_t* url;
    BOOL webMode;
    DWORD viewId;
    // Expected script entries end in "|1", the exec message's last parameter; the load notice
    // always comes after the scripts, and a view the window never created gets neither scripts nor
    // notice.
    Journal expected;
  } const cases[] = {
      {"common, style sheet on one line, site script, then the notice",
       full,
       L"http://v.youku.com/show/1.html",
       FALSE,
       0,
       {exec + L"var common = 1;|1", exec + L"AddCssByStyle_Quelmo_(\"a{color:red}b{}\")|1", exec + L"site();|1", done}},
      {"empty common script: no script at all",
       {{L"common.js", L""}, {L"youku.css", L"a{}"}, {L"youku.js", L"site();"}},
       L"http://v.youku.com/",
       FALSE,
       0,
       {done}},
      {"missing style sheet and site script",
       {{L"common.js", L"c();"}},
       L"http://v.youku.com/",
       FALSE,
       0,
       {exec + L"c();|1", done}},
      {"no known site", full, L"http://example.org/", FALSE, 0, {done}},
      {"web mode", full, L"http://v.youku.com/", TRUE, 0, {done}},
      {"a hostile style sheet stays inside its string",
       {{L"common.js", L"c();"},
        {L"youku.css", L"a{content:\"\\\"}\");alert(1);//\x2028x\x2029\ty\r\n}"}},
       L"http://v.youku.com/",
       FALSE,
       0,
       {exec + L"c();|1",
        exec + L"AddCssByStyle_Quelmo_(\"a{content:\\\"\\\\\\\"}\\\");alert(1);//\\u2028x\\u2029\\u0009y}\")|1", done}},
      {"a view this window never created", full, L"http://v.youku.com/", FALSE, 4242, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_journal->clear();
    // A name the case does not list reads as an empty CString, which is treated the same as an
    // empty file.
    s_window->SetSkinFileReader([&c](const wchar_t* name) {
      auto found = c.files.find(name);
      return found == c.files.end() ? CString() : found->second;
    });
    // Web mode is read from the shared app state, so it is reset straight after the delivery to
    // keep other cases and tests in normal mode.
    CAppState::Instance()->m_webMode = c.webMode;
    Deliver(IPC_ViewHost_OnDocumentComplete(c.viewId ? c.viewId : s_libraryHost->GetId(), nullptr, c.url).Pack());
    CAppState::Instance()->m_webMode = FALSE;
    EXPECT_EQ(*s_journal, c.expected);
  }
  // With no reader, later tests inject no scripts.
  s_window->SetSkinFileReader(nullptr);
}

TEST(HandOverIniTest, NamesStayInTheTempFolderAndTheFileIsTaken) {
  const CString folder = GetAppTempDir();
  // The temporary folder may not exist yet; the profile writes below need it.
  SHCreateDirectoryExW(nullptr, folder, nullptr);
  struct Case {
    WPARAM wParam;
    LPARAM lParam;
    const wchar_t* suffix;
  } const cases[] = {
      {5, 7, L".5.7"},
      {static_cast<WPARAM>(-1), static_cast<LPARAM>(0x80000000u), L".-1.-2147483648"},
      {static_cast<WPARAM>(0xFFFFFFFFu), 0, L".-1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CStringA(c.suffix).GetString());
    EXPECT_EQ(GetHandOverIniPath(c.wParam, c.lParam), folder + kCmdLineIniFile + c.suffix);
  }

  const CString path = GetHandOverIniPath(11, 12);
  ASSERT_TRUE(WritePrivateProfileStringW(L"common", L"CmdLine", L"-update --auto_run=1", path));
  ASSERT_TRUE(WritePrivateProfileStringW(L"common", L"Show", L"3", path));
  ASSERT_TRUE(WritePrivateProfileStringW(L"common", L"Flag", L"9", path));
  // The three keys written above come back as set, and the file is deleted by the read.
  HandedOverCommandLine handed = TakeHandOverIni(path);
  EXPECT_STREQ(handed.m_cmdLine.GetString(), L"-update --auto_run=1");
  EXPECT_EQ(handed.m_show, 3);
  EXPECT_EQ(handed.m_flag, 9);
  EXPECT_FALSE(PathFileExistsW(path));

  // The file is gone now, so the defaults come back: an empty line, show 5 and flag 0.
  handed = TakeHandOverIni(path);
  EXPECT_TRUE(handed.m_cmdLine.IsEmpty());
  EXPECT_EQ(handed.m_show, 5);
  EXPECT_EQ(handed.m_flag, 0);

  // A file larger than any command line, or one another program holds open for writing, is not
  // read, whatever it holds; the oversized one is still taken away.
  const auto writeHandOver = [&](size_t padding) {
    // The 33 bytes of keys come first; the padding extends a ";" comment line, so the size grows
    // without changing any key.
    std::string text = "[common]\r\nCmdLine=-big\r\nShow=3\r\n;";
    text.append(padding, 'x');
    // Share mode 0 with CREATE_ALWAYS replaces whatever an earlier case left behind.
    tav::unique_hfile file(::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
  };
  // With the 33-byte header, padding of kHandOverFileMaxBytes - 64 stays 31 bytes under the bound,
  // while padding of kHandOverFileMaxBytes alone goes 33 bytes over it.
  struct Bound {
    const char* name;
    size_t padding;
    bool heldForWriting;
    bool read;
  } const bounds[] = {
      {"within the bound", kHandOverFileMaxBytes - 64, false, true},
      {"past the bound", kHandOverFileMaxBytes, false, false},
      {"being written", 0, true, false},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.name);
    ASSERT_TRUE(writeHandOver(b.padding));
    tav::unique_hfile writer;
    if (b.heldForWriting) {
      // A second writer shares read, write and delete access, so the read can still open the file
      // but must treat it as being written.
      writer.reset(::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(writer);
    }
    handed = TakeHandOverIni(path);
    EXPECT_STREQ(handed.m_cmdLine.GetString(), b.read ? L"-big" : L"");
    EXPECT_EQ(handed.m_show, b.read ? 3 : 5);
    writer.reset();
    // Only the unheld files are checked for removal; the held one is left to the cleanup below.
    if (!b.heldForWriting) {
      EXPECT_FALSE(PathFileExistsW(path));
    }
    // Removes whatever is left so the next case starts from a fresh file.
    DeleteFileW(path);
  }

  // The registered message takes the file through the window.
  CBrowserProcessWnd window;
  ASSERT_TRUE(WritePrivateProfileStringW(L"common", L"CmdLine", L"-x", path));
  // A window without WM_CREATE's channel: the message handler alone.
  ASSERT_TRUE(window.SubclassWindow(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr,
                                                      nullptr)));
  // Numbers 11 and 12 name the same file as path; the handler answers 0 and takes the file.
  EXPECT_EQ(::SendMessageW(window.m_hWnd, CBrowserProcessWnd::GetExecCommandLineMessage(), 11, 12), 0);
  EXPECT_FALSE(PathFileExistsW(path));
  window.DestroyWindow();
}

}  // namespace
