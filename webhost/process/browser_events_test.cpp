// The browser process's page events and the page bridge as plain decisions: which pages are
// trusted, what keys do, what a renderer's message becomes, the live-site keys, the escaped
// error page, and the bridge's function table.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/channel/paras_helper.h"
#include "core/local_storage/local_storage.h"
#include "cef_null_browser.h"
#include "core/product_names.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "tests/support/test_process.h"
#include "webhost/process/chrome_handler.h"
#include "webhost/process/chrome_js_handler.h"
#include "webhost/process/trusted_pages.h"

namespace {

constexpr wchar_t kProgram[] = L"C:\\Program Files\\Tavimeroka\\";

TEST(TrustedPagesTest, OnlyThePageServerTheVideoPortalsAndTheLocalPagesAreTrusted) {
  const struct {
    const wchar_t* url;
    bool trusted;
  } cases[] = {
      {L"http://pages.test:8080/pcclient/start", true},
      {L"https://PAGES.test:8080/pcclient/list?x=1", true},
      {L"http://pages.test/pcclient/start", false},  // another port
      {L"http://pages.test:8081/", false},
      {L"http://evil.test/?pages.test:8080", false},
      {L"http://pages.test:8080@evil.test/", false},
      {L"http://evil.test/pages.test:8080/", false},
      {L"http://pages.test.evil.test:8080/", false},
      {L"http://v.qq.com/x/cover/1.html", true},
      {L"https://www.iqiyi.com/v_1.html", true},
      {L"http://iqiyi.com/", true},
      {L"http://notiqiyi.com/", false},
      {L"http://evil.test/iqiyi.com/", false},
      {L"http://iqiyi.com.evil.test/", false},
      {L"http://reelcast.com/show/9", true},
      {L"http://reelcast.com/other", false},
      // Relative segments, written out or encoded in any mix, leave the portal's folder.
      {L"http://reelcast.com/show/../evil", false},
      {L"http://reelcast.com/show/%2e%2e/evil", false},
      {L"http://reelcast.com/show/%2E%2E/%2E%2E/evil", false},
      {L"http://reelcast.com/show/.%2e/evil", false},
      {L"http://reelcast.com/show/%2E./evil", false},
      {L"http://reelcast.com/show/..\\evil", false},
      {L"http://reelcast.com/show/./9", false},
      {L"http://reelcast.com/show/%2e/9", false},
      {L"http://v.qq.com/x/../y", false},
      {L"http://pages.test:8080/pcclient/%2e%2e/start", false},
      {L"http://reelcast.com/show/..9/a.b", true},
      {L"http://reelcast.com/show/9?up=/../x", true},
      {L"http://video.reelcast.com/a", true},
      {L"http://v.qq.com:31337/x", false},
      {L"https://www.iqiyi.com:8443/v_1.html", false},
      {L"http://reelcast.com:8080/show/9", false},
      {L"http://v.qq.com:443/x", false},
      {L"https://v.qq.com:80/x", false},
      {L"http://v.qq.com:80/x", true},
      {L"https://v.qq.com:443/x", true},
      {L"ftp://v.qq.com/", false},
      {L"javascript:alert(1)//v.qq.com", false},
      {L"file:///C:/Program%20Files/Tavimeroka/apppages/installtempapp.html", true},
      {L"C:\\Program Files\\Tavimeroka\\apppages\\installtempapp.html", true},
      {L"c:\\program files\\tavimeroka\\APPPAGES\\a.html", true},
      {L"file:///C:/Program%20Files/Tavimeroka/apppages/../evil.html", false},
      {L"C:\\Program Files\\Tavimeroka\\apppages\\..\\Pagewell.dll", false},
      {L"C:\\Program Files\\Tavimeroka\\apppages\\", false},
      {L"C:\\Program Files\\Tavimeroka\\apppages\\a.html:stream", false},
      {L"C:\\Program Files\\Tavimeroka\\other\\a.html", false},
      {L"file://server/share/Tavimeroka/apppages/a.html", false},
      {L"\\\\server\\share\\apppages\\a.html", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.url, c.url + wcslen(c.url)));
    EXPECT_EQ(IsTrustedPageUrl(c.url, L"pages.test:8080", kProgram), c.trusted);
  }
  // Without a page-server setting no server is trusted.
  EXPECT_FALSE(IsTrustedPageUrl(L"http://pages.test/", L"", kProgram));
}

TEST(CChromeHandlerTest, KeysActOnlyOutsideEditableFieldsWithoutModifiersWhenTheirSettingIsOn) {
  const struct {
    int key;
    uint32_t modifiers;
    bool editable;
    bool f5Setting;
    bool f12Setting;
    KeyAction action;
  } cases[] = {
      {0x74, 0, false, true, false, KeyAction::kReload},     {0x74, 0, false, false, true, KeyAction::kNone},
      {0x74, 4, false, true, true, KeyAction::kNone},        {0x74, 0, true, true, true, KeyAction::kNone},
      {0x7B, 0, false, false, true, KeyAction::kDevTools},   {0x7B, 2, false, true, true, KeyAction::kNone},
      {0x7B, 0, true, true, true, KeyAction::kNone},         {0x7B, 0, false, true, false, KeyAction::kNone},
      {0x41, 0, false, true, true, KeyAction::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " modifiers " << c.modifiers << " editable " << c.editable);
    EXPECT_EQ(ChooseKeyAction(c.key, c.modifiers, c.editable, c.f5Setting, c.f12Setting), c.action);
  }
}

TEST(CChromeHandlerTest, RendererMessagesBecomeTheirChannelMessages) {
  const struct {
    const wchar_t* name;
    bool flag;  // for the boolean message
    const wchar_t* channelName;  // null: none
    const wchar_t* parameter;
  } cases[] = {
      {L"ZmrInvCef_PlayVideo", false, L"IPC_View_ZmrPlayVideo", L"{\"v\":1}"},
      {L"ZmrInvCef_UpdateVideoInfo", false, L"IPC_View_ZmrUpdateVideoInfo", L"{\"v\":1}"},
      {L"ZmrInvCef_RunVideoEditor", false, L"IPC_View_ZmrRunVideoEditor", L"{\"v\":1}"},
      {L"ZmrInvCef_OpenLink", false, L"IPC_View_ZmrOpenLink", L"{\"v\":1}"},
      {L"ZmrInvCef_SetAutoPlayNext", true, L"IPC_View_ZmrSetAutoPlayNext", L"1"},
      {L"ZmrInvCef_SetAutoPlayNext", false, L"IPC_View_ZmrSetAutoPlayNext", L"0"},
      {L"zmrinvcef_playvideo", false, nullptr, nullptr},
      {L"OnDocumentComplete", false, nullptr, nullptr},
      {L"OnBrowserCreated", false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)) << " " << c.flag);
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(c.name);
    if (c.flag || std::wstring(c.name) == L"ZmrInvCef_SetAutoPlayNext") {
      message->GetArgumentList()->SetBool(0, c.flag);
    } else {
      message->GetArgumentList()->SetString(0, L"{\"v\":1}");
    }
    std::unique_ptr<CParasHelper> mapped = MapRendererMessage(c.name, message->GetArgumentList());
    if (c.channelName == nullptr) {
      EXPECT_EQ(mapped, nullptr);
      continue;
    }
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::wstring(mapped->GetName()), c.channelName);
    EXPECT_EQ(std::wstring(mapped->GetParam(0)), c.parameter);
  }
}

TEST(CChromeHandlerTest, LiveSiteKeysOnlyWhereAHostStands) {
  const struct {
    const wchar_t* url;
    const wchar_t* key;
  } cases[] = {
      {L"http://livecast.test/1", L"livecast"},        // index 7
      {L"http:/livecast.test/", L"livecast"},          // index 6
      {L"https:livecast", L"livecast"},                // index 6
      {L"abcde" L"livecast", L""},                     // index 5
      {L"http://www.abcdefghijkgamewave.test/", L""},  // index 22
      {L"http://www.abcdefghgamewave.test/", L"g_gamewave"},  // index 19
      {L"http://www.abcdefghigamewave.test/", L""},    // index 20
      {L"http://example.test/", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.url, c.url + wcslen(c.url)));
    EXPECT_EQ(std::wstring(MatchLiveSiteLabel(c.url)), c.key);
  }
}

TEST(CChromeHandlerTest, TheErrorPagesAddressIsAScriptStringThatCannotEndItsScript) {
  const CString page = L"<script>window.location = \"{%_PREV_SUCC_PAGE%}\";</script>";
  const struct {
    const wchar_t* previous;
    const wchar_t* expected;
  } cases[] = {
      {L"http://a.test/", L"<script>window.location = \"http://a.test/\";</script>"},
      {L"", L"<script>window.location = \"\";</script>"},
      {L"http://a.test/\";alert(1);//", L"<script>window.location = \"http://a.test/\\\";alert(1);//\";</script>"},
      {L"http://a.test/\\", L"<script>window.location = \"http://a.test/\\\\\";</script>"},
      {L"http://a.test/</script><script>alert(1)</script>",
       L"<script>window.location = \"http://a.test/\\u003C/script>\\u003Cscript>alert(1)\\u003C/script>\";</script>"},
      {L"http://a.test/\r\n\u2028x", L"<script>window.location = \"http://a.test/\\u2028x\";</script>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.previous, c.previous + wcslen(c.previous)));
    EXPECT_EQ(std::wstring(BuildErrorPage(page, c.previous)), c.expected);
  }
}

// A main or sub-frame at an address, and a browser that records what its renderer sends.
class FakeFrame : public CefFrame {
 public:
  FakeFrame(std::wstring url, bool main) : m_url(std::move(url)), m_main(main) {}
  bool IsValid() override { return true; }
  bool IsMain() override { return m_main; }
  bool IsFocused() override { return m_main; }
  int64_t GetIdentifier() override { return 1; }
  CefString GetName() override { return CefString(); }
  CefString GetURL() override { return m_url; }
  CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  void LoadURL(const CefString&) override {}
  void LoadString(const CefString&, const CefString&) override {}
  void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void SelectAll() override {}
  void ViewSource() override {}

 private:
  std::wstring m_url;
  bool m_main;
  IMPLEMENT_REFCOUNTING(FakeFrame);
};

class FakeBrowser : public CefNullBrowser {
 public:
  int GetIdentifier() override { return 1; }
  bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    std::wstring sent = message->GetName().ToWString() + L"(";
    for (size_t i = 0; i < list->GetSize(); ++i) {
      sent += list->GetType(i) == VTYPE_BOOL ? (list->GetBool(i) ? L"true" : L"false") : list->GetString(i).ToWString();
    }
    m_sent.push_back(sent + (target == PID_BROWSER ? L")" : L") to the renderer"));
    return true;
  }
  std::vector<std::wstring> m_sent;

 private:
  IMPLEMENT_REFCOUNTING(FakeBrowser);
};

std::wstring Describe(bool handled, const CefRefPtr<CefV8Value>& value) {
  if (!handled || !value) return L"undefined";
  if (value->IsBool()) return value->GetBoolValue() ? L"true" : L"false";
  if (value->IsString()) return L"'" + value->GetStringValue().ToWString() + L"'";
  return L"other";
}

TEST(CChromeJsHandlerTest, FunctionsByArgumentCountReturnAndSendWhatTheTableSays) {
  const CefV8ValueList none;
  const CefV8ValueList one = {CefV8Value::CreateString(L"{\"v\":1}")};
  const CefV8ValueList two = {CefV8Value::CreateString(L"a"), CefV8Value::CreateString(L"b")};
  const CefV8ValueList flag = {CefV8Value::CreateBool(true)};
  const struct {
    const wchar_t* name;
    const CefV8ValueList& arguments;
    bool handled;
    const wchar_t* value;
    const wchar_t* sent;  // null: nothing sent
  } cases[] = {
      {L"ZmrInvCef_PlayVideo", one, true, L"true", L"ZmrInvCef_PlayVideo({\"v\":1})"},
      {L"ZmrInvCef_PlayVideo", none, true, L"true", nullptr},
      {L"ZmrInvCef_PlayVideo", two, true, L"true", nullptr},
      {L"ZmrInvCef_UpdateVideoInfo", one, true, L"true", L"ZmrInvCef_UpdateVideoInfo({\"v\":1})"},
      {L"ZmrInvCef_RunVideoEditor", one, true, L"true", L"ZmrInvCef_RunVideoEditor({\"v\":1})"},
      {L"ZmrInvCef_OpenLink", one, true, L"true", L"ZmrInvCef_OpenLink({\"v\":1})"},
      {L"ZmrInvCef_OpenLink", two, true, L"true", nullptr},
      {L"ZmrInvCef_SetAutoPlayNext", flag, true, L"true", L"ZmrInvCef_SetAutoPlayNext(true)"},
      {L"ZmrInvCef_SetAutoPlayNext", one, true, L"true", L"ZmrInvCef_SetAutoPlayNext(false)"},
      {L"ZmrInvCef_SetAutoPlayNext", none, true, L"true", nullptr},
      {L"ZmrInvCef_CopyVideoUrl", none, true, L"true", nullptr},
      {L"ZmrInvCef_GetAutoPlayNext", one, false, L"undefined", nullptr},
      {L"LoadComplete", none, false, L"undefined", nullptr},
      {L"ZmrInvCef_Unknown", one, false, L"undefined", nullptr},
      {L"zmrinvcef_playvideo", one, false, L"undefined", nullptr},
  };
  CefRefPtr<CChromeJsHandler> handler(new CChromeJsHandler(nullptr));
  CefRefPtr<CefFrame> trusted(new FakeFrame(L"http://v.qq.com/x/1.html", true));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)) << " with "
                                    << c.arguments.size() << " arguments");
    CefRefPtr<FakeBrowser> browser(new FakeBrowser());
    CefRefPtr<CefV8Value> value;
    const bool handled = handler->ExecuteIn(browser.get(), trusted, c.name, c.arguments, value);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(Describe(handled, value), c.value);
    EXPECT_EQ(browser->m_sent, c.sent ? std::vector<std::wstring>{c.sent} : std::vector<std::wstring>{});
  }
}

void SetAutoPlayNext(DWORD type, const void* data, DWORD bytes) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kSettingKey, kValueAutoPlayNext, type, data, bytes);
}

TEST(CChromeJsHandlerTest, AutoPlayNextIsTheSettingReadAtEachCallOrUndefined) {
  tavtest::CSavedUserDword saved(kSettingKey, kValueAutoPlayNext);
  const DWORD zero = 0, one = 1;
  const struct {
    const char* name;
    DWORD type;  // 0: the value is absent
    const void* data;
    DWORD bytes;
    const wchar_t* value;
  } cases[] = {
      {"absent", 0, nullptr, 0, L"undefined"},
      {"0", REG_DWORD, &zero, sizeof(zero), L"false"},
      {"1", REG_DWORD, &one, sizeof(one), L"true"},
      {"a text", REG_SZ, L"1", 4, L"undefined"},
  };
  CefRefPtr<CChromeJsHandler> handler(new CChromeJsHandler(nullptr));
  CefRefPtr<CefFrame> trusted(new FakeFrame(L"http://v.qq.com/x/1.html", true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingKey, kValueAutoPlayNext);
    if (c.type != 0) SetAutoPlayNext(c.type, c.data, c.bytes);
    CefRefPtr<FakeBrowser> browser(new FakeBrowser());
    CefRefPtr<CefV8Value> value;
    const bool handled = handler->ExecuteIn(browser.get(), trusted, L"ZmrInvCef_GetAutoPlayNext", {}, value);
    EXPECT_EQ(Describe(handled, value), c.value);
    EXPECT_TRUE(browser->m_sent.empty());
  }
}

TEST(CChromeJsHandlerTest, LocalStorageWritesAndReadsUnderTheLockAndGivesUpAfterItsWait) {
  constexpr DWORD kWaitMs = 300;
  CefRefPtr<CChromeJsHandler> handler(new CChromeJsHandler(nullptr, kWaitMs));
  CefRefPtr<CefFrame> trusted(new FakeFrame(L"http://v.qq.com/x/1.html", true));
  // A key of this run's own: other programs may use the store at the same time.
  const std::wstring key = L"bridge_test_" + std::to_wstring(::GetCurrentProcessId());
  const auto call = [&](const wchar_t* name, const CefV8ValueList& arguments) {
    CefRefPtr<FakeBrowser> browser(new FakeBrowser());
    CefRefPtr<CefV8Value> value;
    const bool handled = handler->ExecuteIn(browser.get(), trusted, name, arguments, value);
    EXPECT_TRUE(browser->m_sent.empty());
    return Describe(handled, value);
  };
  const CefV8ValueList keyOnly = {CefV8Value::CreateString(key)};
  const CefV8ValueList keyAndValue = {CefV8Value::CreateString(key), CefV8Value::CreateString(L"\u4e2d value")};
  const CefV8ValueList keyAndEmpty = {CefV8Value::CreateString(key), CefV8Value::CreateString(L"")};
  const CefV8ValueList badKey = {CefV8Value::CreateString(L"..\\evil"), CefV8Value::CreateString(L"x")};
  const struct {
    const char* name;
    const wchar_t* function;
    const CefV8ValueList& arguments;
    const wchar_t* value;
  } cases[] = {
      {"never written", L"ZmrInvCef_GetLocalStorage", keyOnly, L"''"},
      {"one argument writes nothing", L"ZmrInvCef_SetLocalStorage", keyOnly, L"false"},
      {"an empty value is refused", L"ZmrInvCef_SetLocalStorage", keyAndEmpty, L"false"},
      {"a key that leaves the store", L"ZmrInvCef_SetLocalStorage", badKey, L"false"},
      {"written", L"ZmrInvCef_SetLocalStorage", keyAndValue, L"true"},
      {"read back", L"ZmrInvCef_GetLocalStorage", keyOnly, L"'\u4e2d value'"},
      {"two arguments read nothing", L"ZmrInvCef_GetLocalStorage", keyAndValue, L"''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.function, c.arguments), c.value);
  }
  // Another holder of the lock: the bridge waits its time, then reads empty text and writes nothing.
  {
    const LocalStoragePaths paths = InitLocalStorage();
    LocalStorageLock held;
    ASSERT_TRUE(held.Acquire(paths, 20000));
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(call(L"ZmrInvCef_GetLocalStorage", keyOnly), L"''");
    EXPECT_EQ(call(L"ZmrInvCef_SetLocalStorage", keyAndValue), L"false");
    EXPECT_GE(::GetTickCount64() - start, static_cast<ULONGLONG>(kWaitMs)) << "the bridge gave up before its wait";
  }
  EXPECT_EQ(call(L"ZmrInvCef_GetLocalStorage", keyOnly), L"'\u4e2d value'");
  const LocalStoragePaths paths = InitLocalStorage();
  ::DeleteFileW((paths.storePath + L"\\" + key.c_str()).GetString());
}

TEST(CChromeJsHandlerTest, AnUntrustedPageOrASubFrameGetsNothingDone) {
  CefRefPtr<CChromeJsHandler> handler(new CChromeJsHandler(nullptr));
  const CefV8ValueList one = {CefV8Value::CreateString(L"x")};
  const struct {
    const wchar_t* url;
    bool main;
  } cases[] = {
      {L"http://evil.test/", true},
      {L"http://evil.test/v.qq.com/", true},
      {L"http://v.qq.com/x/1.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.url, c.url + wcslen(c.url)) << " main " << c.main);
    for (const wchar_t* name : {L"ZmrInvCef_PlayVideo", L"ZmrInvCef_CopyVideoUrl", L"ZmrInvCef_SetLocalStorage"}) {
      CefRefPtr<FakeBrowser> browser(new FakeBrowser());
      CefRefPtr<CefV8Value> value;
      EXPECT_FALSE(handler->ExecuteIn(browser.get(), new FakeFrame(c.url, c.main), name, one, value));
      EXPECT_FALSE(value);
      EXPECT_TRUE(browser->m_sent.empty());
    }
  }
}

}  // namespace
