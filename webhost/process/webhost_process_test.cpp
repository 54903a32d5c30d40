// The page process's pieces that need no main program: switches, routing, process kinds, the
// unpacking command, the user record, cookie texts, view contexts, and Pagewell's exports.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "core/channel/ipc_messages.h"
#include "core/web_host_exports.h"
#include "include/internal/cef_export.h"
#include "standin/standin_journal.h"
#include "standin/standin_test_support.h"
#include "tests/support/test_process.h"
#include "webhost/marshal/testing/reply_requester.h"
#include "webhost/marshal/web_new_window_marshal_data.h"
#include "cef_standin_control.h"
#include "webhost/common/webhost_paths.h"
#include "webhost/process/chrome_app_browser.h"
#include "webhost/process/chrome_context.h"
#include "webhost/process/chrome_cookie_visitor.h"
#include "webhost/process/chrome_render_manager.h"
#include "webhost/process/cookie_text.h"
#include "webhost/process/process_messages.h"
#include "webhost/process/render_process.h"
#include "webhost/process/user_info.h"

namespace {

std::wstring StagedWebHost() { return tavtest::JoinPath(tavtest::JoinPath(tavtest::StageRoot(), L"Tavimeroka"), L"Pagewell.dll"); }

// Each case gives a command line and the process kind, main channel window and cp value
// CRenderProcess must read from it, while the show command (5) must come back unchanged. The
// second row expects "--ptype=12abc" to give 12, so the "--name=" form is accepted and trailing
// letters are dropped. The third row expects "-cp:-1" to give 4294967295, the DWORD wrap of -1,
// while "-biw" keeps its negative value. A switch that is absent reads as 0.
TEST(CRenderProcessTest, SwitchesOfThePageProcessCommandLine) {
  const struct {
    const wchar_t* commandLine;
    int ptype;
    LONG biw;
    DWORD cp;
  } cases[] = {
      {L"-ptype:12 -cp:101 -biw:3344 --user-agent=\"Mozilla/5.0 (Windows NT 6.1)\"", 12, 3344, 101},
      {L"--type=renderer --ptype=12abc", 12, 0, 0},
      {L"-biw:-2147483000 -cp:-1", 0, -2147483000, 4294967295u},
      {L"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.commandLine);
    CRenderProcess process(::GetModuleHandleW(nullptr), c.commandLine, 5);
    EXPECT_EQ(process.GetProcessKind(), c.ptype);
    // The window is compared as the LONG widened through LONG_PTR, so -2147483000 must come back
    // sign-extended as a handle value.
    EXPECT_EQ(process.GetMainChannelWindow(), (HWND)(LONG_PTR)c.biw);
    EXPECT_EQ(process.GetCpSwitch(), c.cp);
    EXPECT_EQ(process.GetShowCommand(), 5);
  }
}

// Prefixes are matched case-sensitively and from the first character: the lower-case and
// leading-space spellings of a process name get kNone. Besides the IPC_Process_ family,
// IPC_Loginenrol_OnChangeLoginState also goes to the process. Names of the host-side families, the
// request envelope name and the empty name are routed nowhere.
TEST(CRenderProcessTest, MessagesGoByPrefixAndExactName) {
  const struct {
    const wchar_t* name;
    RouteTarget target;
  } routes[] = {
      {L"IPC_Process_CreateView", RouteTarget::kProcess},
      {L"IPC_Process_Anything", RouteTarget::kProcess},
      {L"IPC_Loginenrol_OnChangeLoginState", RouteTarget::kProcess},
      {L"IPC_View_Navigate", RouteTarget::kView},
      {L"IPC_ViewHost_OnInitViewReady", RouteTarget::kNone},
      {L"IPC_ProcessHost_OnInitReady", RouteTarget::kNone},
      {L"ipc_process_CreateView", RouteTarget::kNone},
      {L" IPC_Process_CreateView", RouteTarget::kNone},
      {L"IPC_SendRequest", RouteTarget::kNone},
      {L"", RouteTarget::kNone},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(testing::Message() << r.name);
    EXPECT_EQ(ClassifyMessageName(r.name), r.target);
  }

  // Outside a browser process the process messages are known but find nothing to act on.
  CRenderProcess process(::GetModuleHandleW(nullptr), L"-ptype:12", 5);
  // HandleProcessMessage answers TRUE for every known process message even with no browser to act
  // on. It answers FALSE for an unknown process name, for a view message and for a known name
  // spelled in another case.
  const struct {
    const wchar_t* name;
    BOOL handled;
  } names[] = {
      {IPC_Process_CreateView::kName, TRUE},        {IPC_Process_SetCookie::kName, TRUE},
      {IPC_Process_GetCookie::kName, TRUE},         {IPC_Process_VisitLink::kName, TRUE},
      {IPC_Process_FlashPluginReady::kName, TRUE},  {IPC_Process_AppGameDownloadBegin::kName, TRUE},
      {IPC_Process_AppGameDownloadEnd::kName, TRUE}, {IPC_Process_AppGameDownloadProgress::kName, TRUE},
      {L"IPC_Process_NoSuchMessage", FALSE},          {IPC_View_Navigate::kName, FALSE},
      {L"IPC_Process_createview", FALSE},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(testing::Message() << n.name);
    // The parameter list ends at kEndMarker, and "7" is its first parameter. For CreateView that
    // is the view id, which RouteViewMessage looks up below.
    const CParasHelper message(n.name, 0, L"7", L"", CParasHelper::kEndMarker);
    EXPECT_EQ(process.HandleProcessMessage(n.name, message, 0), n.handled);
  }
  // CreateView entered view 7 (without a browser, none could be made); no view has id 8.
  const CParasHelper toSeven(IPC_View_Navigate::kName, 0, L"7", L"http://a.test/", L"0", CParasHelper::kEndMarker);
  // RouteViewMessage returns 1 when the id in the first parameter names a registered view and 0
  // otherwise. Id 7 was registered by the CreateView call in the loop above.
  EXPECT_EQ(process.RouteViewMessage(IPC_View_Navigate::kName, toSeven), 1);
  const CParasHelper toEight(IPC_View_Navigate::kName, 0, L"8", L"http://a.test/", L"0", CParasHelper::kEndMarker);
  EXPECT_EQ(process.RouteViewMessage(IPC_View_Navigate::kName, toEight), 0);
}

// Messages reach the process window only as keys: KeepDelivered stores a message with the channel
// and returns the key that is sent as WPARAM. The window answers 0 for keys it resolves and for
// keys it does not know, and -1 for key 0.
TEST(CRenderProcessWndTest, TakesOnlyWhatItsChannelDeliveredUnwrapsAndRoutesByPrefix) {
  CRenderProcess process(::GetModuleHandleW(nullptr), L"-ptype:12 -biw:0", 5);
  ASSERT_TRUE(process.StartChannel());
  const HWND window = process.GetProcessWindow();
  ASSERT_NE(window, nullptr);
  auto deliver = [&](std::unique_ptr<CParasHelper> message) {
    const WPARAM key = process.GetChannel().KeepDelivered(std::move(message));
    return ::SendMessageW(window, WM_RENDER_PROCESS_CHANNEL, key, 0);
  };
  // A request envelope is opened; the message inside it reaches the process.
  const CString inner = IPC_Process_CreateView(5, nullptr, 0, 0, 10, 10, L"").Pack()->Serialize();
  EXPECT_EQ(deliver(std::make_unique<CParasHelper>(L"IPC_SendRequest", 0, inner.GetString(), L"key1",
                                                   CParasHelper::kEndMarker)),
            0);
  EXPECT_NE(process.FindView(5), nullptr);
  // Messages for the main program, and names of no prefix, are dropped.
  EXPECT_EQ(deliver(IPC_ViewHost_OnInitViewReady(6, nullptr).Pack()), 0);
  EXPECT_EQ(deliver(IPC_ProcessHost_OnInitReady(6, nullptr, -1, -1).Pack()), 0);
  EXPECT_EQ(process.FindView(6), nullptr);
  // No key, and keys the channel never gave out, name nothing (a forger's posts).
  EXPECT_EQ(::SendMessageW(window, WM_RENDER_PROCESS_CHANNEL, 0, 0), -1);
  // None of these values came from KeepDelivered: a small integer, a large arbitrary value and the
  // address of a live object. Each must be answered 0 without acting.
  for (WPARAM forged : {static_cast<WPARAM>(1), static_cast<WPARAM>(0xDEADBEE0), reinterpret_cast<WPARAM>(&process)}) {
    EXPECT_EQ(::SendMessageW(window, WM_RENDER_PROCESS_CHANNEL, forged, 0), 0);
  }
  // StopChannel destroys the process window, so the handle kept above must no longer name a
  // window.
  process.StopChannel();
  EXPECT_FALSE(::IsWindow(window));
}

// ProcessKindOfType maps the engine's type switch. Empty text means the browser process, and only
// the exact lower-case "renderer" and "ppapi" get their own kinds. Anything else, including
// "Renderer", is kOther.
TEST(CRenderProcessTest, ProcessKindsAndTheUnpackingCommand) {
  EXPECT_EQ(ProcessKindOfType(L""), ProcessKind::kBrowser);
  EXPECT_EQ(ProcessKindOfType(L"renderer"), ProcessKind::kRenderer);
  EXPECT_EQ(ProcessKindOfType(L"ppapi"), ProcessKind::kPlugin);
  EXPECT_EQ(ProcessKindOfType(L"gpu-process"), ProcessKind::kOther);
  EXPECT_EQ(ProcessKindOfType(L"Renderer"), ProcessKind::kOther);

  // The unpacker reads its arguments as the system splits them: the folder's trailing backslash
  // must not swallow the switch after it.
  const CString commandLine = BuildUnpackCommandLine(L"C:\\P F\\7za.exe", L"C:\\D\\temp\\Ludvane.7z", L"C:\\P F\\");
  // Splitting with CommandLineToArgvW shows what the unpacker receives. The folder "C:\P F\" must
  // come back as the single argument "-oC:\P F\", with "-aoa" still a separate fifth argument.
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(commandLine, &count);
  ASSERT_NE(argv, nullptr);
  // The arguments are copied into strings before LocalFree releases the array they point into.
  std::vector<std::wstring> arguments(argv, argv + count);
  ::LocalFree(argv);
  EXPECT_EQ(arguments, (std::vector<std::wstring>{L"C:\\P F\\7za.exe", L"x", L"C:\\D\\temp\\Ludvane.7z",
                                                  L"-oC:\\P F\\", L"-aoa"}));
}

// Every case starts from the same record: qid "old", nickname "keep", userType 3 and an empty q. A
// case that changes nothing therefore expects exactly these values. The JSON member names are
// lower-case ("nickname", "usertype"). A usertype of 4294967296 does not fit an int and leaves 3,
// and the string "2" is not taken as an integer.
TEST(ParseUserInfoTest, TakesTypedMembersOfUser) {
  UserInfo before;
  before.qid = L"old";
  before.nickName = L"keep";
  before.userType = 3;
  const struct {
    const char* name;
    CString json;
    CString qid;
    CString nickName;
    int userType;
    CString q;
  } cases[] = {
      {"all members", L"{\"user\":{\"qid\":\"42\",\"nickname\":\"\u5c0f\u660e\",\"usertype\":2,\"q\":\"qq\"}}", L"42",
       L"\u5c0f\u660e", 2, L"qq"},
      {"wrong types leave the fields", L"{\"user\":{\"qid\":42,\"nickname\":null,\"usertype\":\"2\",\"q\":[\"x\"]}}", L"old",
       L"keep", 3, L""},
      {"no user member", L"{\"qid\":\"42\"}", L"old", L"keep", 3, L""},
      {"user of another type", L"{\"user\":\"42\"}", L"old", L"keep", 3, L""},
      {"an array root", L"[{\"user\":{\"qid\":\"42\"}}]", L"old", L"keep", 3, L""},
      {"not JSON", L"user=42", L"old", L"keep", 3, L""},
      {"empty", L"", L"old", L"keep", 3, L""},
      {"a usertype past 32 bits", L"{\"user\":{\"usertype\":4294967296}}", L"old", L"keep", 3, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is copied per case, so one case's changes never reach the next.
    UserInfo info = before;
    ParseUserInfo(c.json, info);
    EXPECT_EQ(info.qid, c.qid);
    EXPECT_EQ(info.nickName, c.nickName);
    EXPECT_EQ(info.userType, c.userType);
    EXPECT_EQ(info.q, c.q);
  }
  // Only name, value and domain vary; the path "/" and the expiry text are fixed in every login
  // line.
  EXPECT_EQ(FormatLoginCookieLine(L"Q", L"tok", L"login.test"),
            CString(L"Q=tok;path=/;domain=login.test; expires=Sat, 01-Jan-2031 00:00:00 GMT"));
}

// Attributes with a value are recognised after "; " in any case (Path, DOMAIN). A flag counts only
// when written right after ';': "httponly" sets 1 here while " secure" leaves secure 0.
TEST(CookieTextTest, LinesDatesAndAnswers) {
  const CefCookie cookie = ParseCookieLine(L"a=1; Path=/x; DOMAIN=.example;httponly; secure");
  EXPECT_EQ(CefString::FromStruct(&cookie.name).ToWString(), L"a");
  EXPECT_EQ(CefString::FromStruct(&cookie.value).ToWString(), L"1");
  EXPECT_EQ(CefString::FromStruct(&cookie.path).ToWString(), L"/x");
  EXPECT_EQ(CefString::FromStruct(&cookie.domain).ToWString(), L".example");
  EXPECT_EQ(cookie.httponly, 1);
  EXPECT_EQ(cookie.secure, 0);
  EXPECT_EQ(ParseCookieLine(L"a=1; HttpOnly").httponly, 0) << "a space before it: another part";
  // Only the first '=' separates name from value, so "a=b=c" gives name "a" and value "b=c".
  const CefCookie split = ParseCookieLine(L"a=b=c");
  EXPECT_EQ(CefString::FromStruct(&split.value).ToWString(), L"b=c");
  const CefCookie none = ParseCookieLine(L"");
  EXPECT_TRUE(CefString::FromStruct(&none.name).empty());
  // A login line parsed back must carry its expiry: has_expires is set and the year is 2031.
  const CefCookie login = ParseCookieLine(FormatLoginCookieLine(L"T", L"tt", L"i.test"));
  EXPECT_EQ(login.has_expires, 1);
  EXPECT_EQ(login.expires.year, 2031);

  // A two-digit year 31 reads as 2031 but 99 as 1999. Without a zone the date is kept but hour,
  // minute and second stay 0. Lower-case names, single-digit fields and the zone text "x" are
  // accepted. day_of_week counts Sunday as 0 and Saturday as 6, and empty text gives all zeros.
  const struct {
    const wchar_t* text;
    int year, month, day, dayOfWeek, hour, minute, second;
  } dates[] = {
      {L"Sat, 01-Jan-2031 12:30:00 GMT", 2031, 1, 1, 6, 12, 30, 0},
      {L"Sat, 01-Jan-31 12:30:00 GMT", 2031, 1, 1, 6, 12, 30, 0},
      {L"Sat, 01-Jan-99 12:30:00 GMT", 1999, 1, 1, 6, 12, 30, 0},
      {L"Sat, 01-Jan-2031 12:30:00", 2031, 1, 1, 6, 0, 0, 0},
      {L"sun, 9 dec 2029 1:2:3 x", 2029, 12, 9, 0, 1, 2, 3},
      {L"", 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& d : dates) {
    SCOPED_TRACE(testing::Message() << d.text);
    const CefTime time = ParseCookieDate(d.text);
    EXPECT_EQ(time.year, d.year);
    EXPECT_EQ(time.month, d.month);
    EXPECT_EQ(time.day_of_month, d.day);
    EXPECT_EQ(time.day_of_week, d.dayOfWeek);
    EXPECT_EQ(time.hour, d.hour);
    EXPECT_EQ(time.minute, d.minute);
    EXPECT_EQ(time.second, d.second);
  }

  const time_t now = 1900000000;  // 2030
  // FormatCookie gives "name=value" with no attributes, even for an empty value. A nameless
  // cookie, or one that expired before now (the 2029 date), formats to an empty string. The 2031
  // expiry lies after now and is kept.
  EXPECT_EQ(FormatCookie(ParseCookieLine(L"x=1"), now), CString(L"x=1"));
  EXPECT_EQ(FormatCookie(ParseCookieLine(L"y="), now), CString(L"y="));
  EXPECT_EQ(FormatCookie(ParseCookieLine(L"=1"), now), CString());
  EXPECT_EQ(FormatCookie(ParseCookieLine(L"x=1; expires=Sat, 01-Jan-2031 00:00:00 GMT"), now), CString(L"x=1"));
  EXPECT_EQ(FormatCookie(ParseCookieLine(L"x=1; expires=Mon, 01-Jan-2029 00:00:00 GMT"), now), CString());
}

// Refused names: empty and dot-only names, separators, drive letters and other colons, wildcard,
// quote, angle and pipe characters, and control characters. Also refused are a trailing dot or
// space and reserved device names in any case, with or without an extension, including COM0 and
// "aux .x". "console" is accepted since its base is not a reserved name.
TEST(CookieTextTest, ContextNamesThatMayBecomeFolders) {
  const struct {
    const wchar_t* name;
    bool storable;
  } cases[] = {
      {L"game7", true},      {L"Game 7.v2", true}, {L"", false},      {L"..", false},     {L"...", false},
      {L"..\\..\\x", false}, {L"a/b", false},      {L"C:\\x", false}, {L"c:", false},     {L"x:stream", false},
      {L"a*", false},        {L"a?", false},       {L"a\"b", false},  {L"a<b", false},    {L"a|b", false},
      {L"tab\there", false}, {L"end.", false},     {L"end ", false},  {L"CON", false},    {L"nul.txt", false},
      {L"Com1", false},      {L"lpt9.log", false}, {L"COM0", false},  {L"console", true}, {L"aux .x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name);
    EXPECT_EQ(IsStorableCookieContextName(c.name), c.storable);
  }
  // The length limit lies between 64 characters (accepted) and 65 (refused).
  EXPECT_TRUE(IsStorableCookieContextName(CString(L'x', 64)));
  EXPECT_FALSE(IsStorableCookieContextName(CString(L'x', 65)));
}

// GetCookieHandler makes at most one handler per name, compared without case, and
// FindCookieHandler never makes one. "Default" uses the global store and gets no storage path. A
// name refused as a folder gets a store with an empty path, kept in memory. The journal therefore
// shows two creations: the Game7 store and the in-memory one.
TEST(CookieContextTest, OneStorePerNameWhateverItsCaseAndNoFolderForBadNames) {
  ScopedStandinJournal journal;
  CefRefPtr<CChromeAppBrowser> app(new CChromeAppBrowser(nullptr));
  EXPECT_EQ(app->FindCookieHandler(L"game7"), nullptr);
  CefRefPtr<CefRequestContextHandler> game = app->GetCookieHandler(L"Game7");
  EXPECT_EQ(app->GetCookieHandler(L"game7"), game);
  EXPECT_EQ(app->FindCookieHandler(L"GAME7"), game);
  CefRefPtr<CefRequestContextHandler> global = app->GetCookieHandler(L"Default");
  EXPECT_EQ(app->GetCookieHandler(L"default"), global);
  EXPECT_TRUE(global->GetCookieManager()->GetStoragePath().empty());
  CefRefPtr<CefRequestContextHandler> hostile = app->GetCookieHandler(L"..\\..\\Windows");
  EXPECT_TRUE(hostile->GetCookieManager()->GetStoragePath().empty()) << "kept in memory";
  // The expected folder is the session path computed for "Game7" followed by \GameCookies.
  const std::wstring session = std::wstring(GetSessionPath(L"Game7"));
  const std::vector<std::wstring> created = journal.TextsOf(kCefJournalModule);
  EXPECT_EQ(created, (std::vector<std::wstring>{L"cookie store create path=" + session + L"\\GameCookies persist=1",
                                                L"cookie store create path= persist=1"}));
  // Deleting needs an address: the engine would read an empty one as "everything".
  app->DeleteCookies(global, L"", L"Q");
  // The count stays at the two creation lines, so the call with an empty address journalled no
  // delete.
  EXPECT_EQ(journal.TextsOf(kCefJournalModule).size(), 2u);
}

// The replies a visitor sent, in order: "pid data size:bytes" (bytes as text, "-" for none).
std::vector<std::string> g_visitorReplies;

// Stands in for the reply function a visitor calls. It records pid, data and size, and takes
// exactly length bytes, so a trailing NUL in the reply stays in the recorded string.
int RecordReply(DWORD processId, DWORD data, DWORD size, const void* reply, DWORD length) {
  std::string bytes = reply == nullptr ? std::string("-") : std::string(static_cast<const char*>(reply), length);
  g_visitorReplies.push_back(std::to_string(processId) + " " + std::to_string(data) + " " + std::to_string(size) + ":" +
                             bytes);
  return 0;
}

// Each visitor takes a JSON request and answers at most once. Two cookies reply "x=1; y=" plus a
// NUL. No cookies replies with no bytes when the visitor is released. Cookies that all format to
// nothing reply just the NUL, and a nameless cookie between others is skipped. A request that is a
// plain address, or has no size, gets no reply. Visit must return true and never ask for deletion.
TEST(CChromeCookieVistorTest, RepliesOnceWithTheListOrNothing) {
  auto cookie = [](const wchar_t* line) { return ParseCookieLine(line); };
  // processid, data and size of this request come back as the first three fields of each recorded
  // reply.
  const wchar_t* const request = L"{\"url\":\"aHR0cDovL2EudGVzdC94\",\"processid\":77,\"data\":4096,\"size\":540}";
  const struct {
    const char* name;
    const wchar_t* request;
    std::vector<CefCookie> cookies;
    std::vector<std::string> replies;
  } cases[] = {
      {"two cookies", request, {cookie(L"x=1"), cookie(L"y=")}, {std::string("77 4096 540:x=1; y=") + '\0'}},
      {"no cookie: no bytes, at release", request, {}, {"77 4096 540:-"}},
      {"only cookies that format to nothing: the empty text, once", request,
       {cookie(L"=1"), cookie(L"x=1; expires=Mon, 01-Jan-2001 00:00:00 GMT")},
       {std::string("77 4096 540:") + '\0'}},
      {"a nameless cookie between", request, {cookie(L"a=1"), cookie(L"=2"), cookie(L"b=")},
       {std::string("77 4096 540:a=1; b=") + '\0'}},
      {"a plain address gets nothing", L"http://a.test/x", {cookie(L"x=1")}, {}},
      {"a request without size gets nothing", L"{\"processid\":77,\"data\":4096}", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_visitorReplies.clear();
    {
      CefRefPtr<CChromeCookieVistor> visitor(new CChromeCookieVistor(c.request, &RecordReply));
      const int total = static_cast<int>(c.cookies.size());
      for (int i = 0; i < total; ++i) {
        bool deleteCookie = false;
        EXPECT_TRUE(visitor->Visit(c.cookies[i], i, total, deleteCookie));
        EXPECT_FALSE(deleteCookie);
      }
    }
    EXPECT_EQ(g_visitorReplies, c.replies);
  }
}

// Cookies are set through "CookieGame" and read through "cookiegame", so both names must resolve
// to one store. The first row expects "x=1; y=" for site.test, without z from other.test. The
// second expects the reply block's fields untouched.
TEST(CookieContextTest, CookiesSetInAContextAreAnsweredIntoTheRequestersBlock) {
  CefRefPtr<CChromeAppBrowser> app(new CChromeAppBrowser(nullptr));
  // The names differ in case only: one store, whatever the last run left in it.
  CefRefPtr<CefRequestContextHandler> setter = app->GetCookieHandler(L"CookieGame");
  // Clears what an earlier run left for site.test in this persistent store, so the answer holds
  // only this run's cookies.
  app->DeleteCookies(setter, L"http://site.test", L"");
  app->SetCookie(setter, L"http://site.test/", L"x=1; path=/");
  app->SetCookie(setter, L"http://site.test/", L"y=");
  app->SetCookie(setter, L"http://other.test/", L"z=3");
  const struct {
    const char* url;
    bool fields;
    const char* answer;
  } cases[] = {
      {"http://site.test/page", true, "x=1; y="},
      {"http://nothing.test/", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    int result = -1;
    const tavtest::ReplyExchange seen = tavtest::RunRequester(
        L"normal", L"event",
        [&](DWORD pid, DWORD data) {
          // The requester plays this page process's main program.
          CWebNewWindowMarshalData::SetRequester(pid);
          // The request names the page address, the requester's pid and data value, and
          // kReplyBlockMinSize as the block size.
          app->GetCookie(app->GetCookieHandler(L"cookiegame"), tavtest::MakeReplyRequest(c.url, pid, data, kReplyBlockMinSize).c_str(), true);
          return 0;
        },
        &result, 30000);
    EXPECT_TRUE(seen.signalled);
    EXPECT_EQ(seen.fieldsChanged != 0, c.fields);
    EXPECT_EQ(seen.outsideFieldsChanged, 0);
    if (c.fields) {
      // The length counts the terminating NUL: "x=1; y=" has 7 characters, so 8 is expected.
      EXPECT_EQ(seen.replyLength, std::strlen(c.answer) + 1);
      EXPECT_STREQ(seen.replyText, c.answer);
    }
  }
}

// Cookies are put straight into the global store before the app exists. DeleteDefaultCookies must
// reach it even though no "default" handler has been made yet. Only the delete with an address is
// journalled, with deleted=1. The one with an empty address leaves nothing in the journal.
TEST(CookieContextTest, DefaultDeletesReachTheStoreBeforeAnyDefaultCookieOperation) {
  // The store outlives the page process that set its cookies: a new table has no "default" yet.
  CefRefPtr<CefCookieManager> global = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_TRUE(global->SetCookie(L"http://login.test/", ParseCookieLine(L"Q=old; path=/"), nullptr));
  ASSERT_TRUE(global->SetCookie(L"http://login.test/", ParseCookieLine(L"keep=1; path=/"), nullptr));
  ScopedStandinJournal journal;
  CefRefPtr<CChromeAppBrowser> app(new CChromeAppBrowser(nullptr));
  app->DeleteDefaultCookies(L"http://login.test", L"Q");
  app->DeleteDefaultCookies(L"", L"keep");
  EXPECT_EQ(journal.TextsOf(kCefJournalModule),
            std::vector<std::wstring>{L"cookie delete store=global url=http://login.test name=Q deleted=1"});
  // After the deletes, the two lookups of "default" in different case must give the same handler.
  EXPECT_EQ(app->FindCookieHandler(L"default"), app->GetCookieHandler(L"DEFAULT"));
}

// Names with relative parts keep an in-memory store even after a cookie is set through them. No
// folder may appear beside or above the session folder.
TEST(CookieContextTest, ANameThatWouldLeaveTheSessionFolderMakesNoFolder) {
  CefRefPtr<CChromeAppBrowser> app(new CChromeAppBrowser(nullptr));
  const std::wstring session = std::wstring(GetSessionPath(L""));
  for (const wchar_t* name : {L"..\\x", L"../x", L"..", L"x\\..\\..\\y"}) {
    SCOPED_TRACE(testing::Message() << name);
    CefRefPtr<CefRequestContextHandler> handler = app->GetCookieHandler(name);
    app->SetCookie(handler, L"http://site.test/", L"x=1");
    EXPECT_TRUE(handler->GetCookieManager()->GetStoragePath().empty());
  }
  EXPECT_FALSE(tavtest::DirectoryExists(session + L"\\..\\x"));
  EXPECT_FALSE(tavtest::DirectoryExists(session + L"\\..\\..\\y"));
}

// Two waiting child processes are watched under the same tag 7. The manager keeps the first and
// closes the second handle it was given. Duplicates are passed so the children's own handles stay
// untouched.
TEST(CChromeRenderManagerTest, ATagKeepsItsFirstProcessAndTheSecondHandleIsClosed) {
  CChromeRenderManager manager(nullptr);
  ASSERT_TRUE(manager.Start());
  tavtest::CChildProcess first;
  tavtest::CChildProcess second;
  ASSERT_TRUE(first.StartRole(L"wait_for_end", {}));
  ASSERT_TRUE(second.StartRole(L"wait_for_end", {}));
  HANDLE firstHandle = nullptr;
  HANDLE secondHandle = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), first.Handle(), ::GetCurrentProcess(), &firstHandle, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), second.Handle(), ::GetCurrentProcess(), &secondHandle, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(manager.WatchProcess(firstHandle, 7));
  ASSERT_TRUE(manager.WatchProcess(secondHandle, 7));
  // Unwatching the first returns once the worker has handled everything queued before.
  ASSERT_TRUE(manager.StopWatching(firstHandle));
  DWORD flags = 0;
  // GetHandleInformation succeeds only on an open handle, so it tells the kept handle from the
  // closed one. The kept one is then closed here by the test.
  EXPECT_TRUE(::GetHandleInformation(firstHandle, &flags)) << "the first handle stays its owner's";
  EXPECT_FALSE(::GetHandleInformation(secondHandle, &flags)) << "the second handle was closed";
  ::CloseHandle(firstHandle);
  EXPECT_TRUE(manager.Stop(INFINITE, FALSE));
}

// CChromeContext takes browserid, cookieid and browsermode only when each has the expected JSON
// type. A string "5", a number for cookieid and 1.5 for browsermode fall back to 0 or empty. A
// browserid past 32 bits gives 0 while -3 is kept. An array root, truncated text or empty text
// leave every default.
TEST(CChromeContextTest, TypedFieldsOrDefaults) {
  const struct {
    const wchar_t* json;
    int browserId;
    const wchar_t* cookie;
    int mode;
  } cases[] = {
      {L"{\"browserid\":5,\"cookieid\":\"game7\",\"browsermode\":1}", 5, L"game7", 1},
      {L"{\"browserid\":\"5\",\"cookieid\":7,\"browsermode\":1.5}", 0, L"", 0},
      {L"{\"browserid\":4294967296}", 0, L"", 0},
      {L"{\"browserid\":-3}", -3, L"", 0},
      {L"[1,2]", 0, L"", 0},
      {L"{\"browserid\":5", 0, L"", 0},
      {L"", 0, L"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    const CChromeContext context(c.json);
    EXPECT_EQ(context.m_browserId, c.browserId);
    EXPECT_EQ(context.m_cookieContext, CString(c.cookie));
    EXPECT_EQ(context.m_browserMode, c.mode);
  }
}

// The library must export exactly these two names, undecorated and in this order. Ordinals 1 and 2
// must resolve to the same addresses as the names.
TEST(PagewellTest, ExportsBothEntriesUndecoratedAtTheirOrdinals) {
  tav::unique_hmodule webHost(::LoadLibraryW(StagedWebHost().c_str()));
  ASSERT_TRUE(webHost) << "error " << ::GetLastError();
  EXPECT_EQ(ExportedNames(webHost.get()), (std::vector<std::string>{kGetZmrLocalStorgeExport, kRunProcessExport}));
  EXPECT_EQ(::GetProcAddress(webHost.get(), MAKEINTRESOURCEA(1)), ::GetProcAddress(webHost.get(), kGetZmrLocalStorgeExport));
  EXPECT_EQ(::GetProcAddress(webHost.get(), MAKEINTRESOURCEA(2)), ::GetProcAddress(webHost.get(), kRunProcessExport));
  const auto read = tav::GetProcAddressAs<GetZmrLocalStorgeFn>(webHost.get(), kGetZmrLocalStorgeExport);
  ASSERT_NE(read, nullptr);
  // A key no write can make reads as absent: no value, length 0.
  wchar_t buffer[8] = L"junk";
  // The buffer length is given in characters. The read returns 0 and overwrites "junk" with an
  // empty string, and a null key with no buffer returns -1.
  EXPECT_EQ(read(L"..", buffer, 8), 0);
  EXPECT_STREQ(buffer, L"");
  EXPECT_EQ(read(nullptr, nullptr, 0), -1);
}

// Waits until it is ended.
TAV_TEST_ROLE(wait_for_end) {
  ::Sleep(INFINITE);
  return 0;
}

// Runs RunProcess of the staged web host as a sub-process of the engine would (its "type" on the
// process's own command line) and journals the result.
TAV_TEST_ROLE(run_web_host) {
  tav::unique_hmodule webHost(::LoadLibraryW(StagedWebHost().c_str()));
  const auto run = tav::GetProcAddressAs<RunProcessFn>(webHost.get(), kRunProcessExport);
  // Exit code 2 marks that the run entry could not be found.
  if (run == nullptr) return 2;
  // The instance is passed as null. The calling test expects the journal to name the library's own
  // module as the instance.
  const int result = run(nullptr, L"--type=gpu-process --ptype=12", 5);
  // The test matches this journal line, with the result number, to know the run ended.
  StandinJournal(L"test", L"RunProcess -> %d", result);
  return 0;
}

// Starts run_web_host and ends at once with its process id, so that the engine's sub-process
// finds its parent gone. The child is started outside any job of this process: it outlives it.
TAV_TEST_ROLE(start_web_host) {
  // This test executable is started again in the run_web_host role, with a type switch of its own
  // on the command line.
  std::wstring commandLine = tavtest::QuoteArgument(tavtest::SelfPath()) + L" --role run_web_host --type=gpu-process";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into its command buffer, hence the mutable string's data(). On
  // failure 0 is returned, a pid no journal line will carry.
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return 0;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  // The child's process id becomes this role's exit code, which the test reads to match journal
  // lines.
  return static_cast<int>(info.dwProcessId);
}

// The starter ends at once. The test waits up to 60 seconds for the line "test <pid> RunProcess ->
// 4097", then checks that the engine journalled an execute of type gpu-process with the library as
// instance, and the subprocess's end.
TEST(PagewellTest, RunProcessOfASubProcessReturns4097WithTheLibrarysOwnInstance) {
  ScopedStandinJournal journal;
  tavtest::CChildProcess starter;
  ASSERT_TRUE(starter.StartRole(L"start_web_host", {}));
  ASSERT_TRUE(starter.Wait(60000));
  const std::wstring runner = std::to_wstring(starter.ExitCode());
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] {
        for (const std::wstring& line : journal.Lines()) {
          // Journal lines begin with the module name and the writer's pid, so this matches only
          // the child started by this run.
          if (line == L"test " + runner + L" RunProcess -> 4097") return true;
        }
        return false;
      },
      60000));
  const std::vector<std::wstring> lines = journal.Lines();
  auto has = [&](const std::wstring& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has(L"libcef " + runner + L" execute type=gpu-process instance=Pagewell.dll"));
  EXPECT_TRUE(has(L"libcef " + runner + L" subprocess gpu-process ends"));
}

}  // namespace
