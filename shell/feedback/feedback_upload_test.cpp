// The feedback upload against the local peer standing in for the feedback service: the exact
// body, and what each kind of reply makes the form show.
#include "core/net/curl_table.h"

#include "shell/feedback/feedback_upload.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "core/folders/system_helpers.h"
#include "core/folders/versions.h"
#include "core/product_names.h"
#include "tests/support/http_peer_client.h"
#include "tests/support/test_process.h"

namespace {

// Reply routes this path and TheBodyArrivesExactly expects it, so it must match the path
// UploadFeedback posts to.
constexpr char kUploadPath[] = "/care/upload";

// Casts each UTF-16 unit to char, so only ASCII text survives; used for the exe version and for
// trace labels.
std::string Narrow(const CString& text) {
  std::string narrow;
  for (int i = 0; i < text.GetLength(); ++i) narrow += static_cast<char>(text[i]);
  return narrow;
}

// Traced from the cases: a space becomes "+", "&" "%26", "=" "%3D", "+" "%2B" and "%" "%25";
// "~-._" pass through; each CJK character becomes three percent-encoded UTF-8 bytes; pairs join
// with "&" in the given order, and an empty value keeps its "=".
TEST(BuildFormBodyTest, ValuesAreFormEncodedUtf8AndNamesAreKept) {
  EXPECT_EQ(BuildFormBody({}), "");
  EXPECT_EQ(BuildFormBody({{L"a", L""}}), "a=");
  EXPECT_EQ(BuildFormBody({{L"content", L"a & b=c 你好"}, {L"x_y", L"~-._ok"}, {L"e", L"+%"}}),
            "content=a+%26+b%3Dc+%E4%BD%A0%E5%A5%BD&x_y=~-._ok&e=%2B%25");
}

// What the form shows.
class CRecordingFeedbackView : public IFeedbackView {
 public:
  // Each call is appended, so a test sees every enable state the form set, not only the last.
  void SetSubmitEnabled(bool enabled) override { submitEnabled.push_back(enabled); }
  void ShowPlaceholder(bool shown) override { placeholder.push_back(shown); }
  // Keeps only the last text and button; results counts the calls, so one result can be told from
  // several.
  void ShowResult(const CString& text, const CString& button) override {
    resultText = text;
    resultButton = button;
    ++results;
  }
  void Hide() override { ++hidden; }

  std::vector<bool> submitEnabled, placeholder;
  CString resultText, resultButton;
  int results = 0;
  int hidden = 0;
};

class FeedbackUploadTest : public ::testing::Test {
 protected:
  // Once per suite, the HTTP client table is loaded from the DLL in the staged bin folder, before
  // any upload runs.
  static void SetUpTestSuite() {
    const std::wstring dll = tavtest::JoinPath(tavtest::JoinPath(tavtest::StageRoot(), L"bin"), kTzonetbaseDllName);
    ASSERT_TRUE(GetCurlTable().LoadUntrustedForTesting(dll.c_str()));
  }
  // Each test starts from a peer with no routes and no recorded requests, and points the user's
  // feedback-host setting at the peer.
  void SetUp() override {
    ASSERT_TRUE(CHttpPeer::Available());
    ASSERT_TRUE(m_peer.Reset());
    // BaseUrl without its scheme, leaving host and port as the setting expects.
    const std::string host = m_peer.BaseUrl().substr(std::string("http://").size());
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueFeedbackHost, std::wstring(host.begin(), host.end())));
  }
  // Removes the setting key, so nothing after the test reads the peer's host.
  void TearDown() override { tavtest::DeleteUserKey(kSettingKey); }

  // Replaces all routes with one answer to POSTs on the upload path; drop makes the peer drop the
  // connection instead of answering. Resetting first also clears the recorded requests, so
  // Requests() sees only later uploads.
  void Reply(int status, const std::string& body, bool drop = false) {
    ASSERT_TRUE(m_peer.Reset());
    Json::Value route;
    route["path"] = kUploadPath;
    route["method"] = "POST";
    route["status"] = status;
    route["body"] = body;
    if (drop) route["drop"] = true;
    ASSERT_TRUE(m_peer.Route(route));
  }

  CHttpPeer m_peer;
};

TEST_F(FeedbackUploadTest, TheBodyArrivesExactly) {
  Reply(200, "{\"errno\":0}");
  // Non-empty beforehand, so the check below proves that a success clears it.
  CString error = L"unchanged";
  ASSERT_TRUE(UploadFeedback(L"a & b=c 你好\n第二行", L"QQ 12345 & mail=x@y.z", error));
  EXPECT_TRUE(error.IsEmpty());
  OSVERSIONINFOW os = {};
  ASSERT_TRUE(GetOsVersionInfo(&os));
  // Built as major.minor.build from the same OS query that the upload's sys field must use.
  const std::string system = std::to_string(os.dwMajorVersion) + "." + std::to_string(os.dwMinorVersion) + "." +
                             std::to_string(os.dwBuildNumber);
  const auto requests = m_peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, kUploadPath);
  EXPECT_EQ(requests[0].body,
            "content=a+%26+b%3Dc+%E4%BD%A0%E5%A5%BD%0A%E7%AC%AC%E4%BA%8C%E8%A1%8C"
            "&umsg=%E7%94%B5%E8%AF%9D%2FQQ%2F%E9%82%AE%E7%AE%B1"
            "&contact=QQ+12345+%26+mail%3Dx%40y.z"
            "&project=ravevivez"
            "&sys=" +
                system + "&ver=" + Narrow(GetExeVersionString()) +
                "&tag=feedback"
                // MD5 of "ravevivez", the message and the service's suffix, as UTF-8.
                "&verify=329dea56ed049a038bebe3b1b086616e");
}

// Each case calls UploadFeedback directly for its result, then submits padded texts through a
// fresh form and checks the one result text, its button and the one Hide. Together the cases state
// the rules: a 200 carrying a JSON object is accepted unless errno reads as a nonzero number; a
// non-numeric or null errno counts as accepted; a text errmsg replaces the failure text; a non-200
// status, a non-object, an empty body or a dropped connection fails.
TEST_F(FeedbackUploadTest, TheReplyDecidesWhatTheFormShows) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool drop;
    bool accepted;
    std::wstring shown;
  };
  const std::wstring kAccepted = kFeedbackAcceptedText, kFailed = kFeedbackFailedText;
  const Case cases[] = {
      {"errno 0", 200, "{\"errno\":0,\"errmsg\":\"ignored\"}", false, true, kAccepted},
      {"errno \"0\"", 200, "{\"errno\":\"0\"}", false, true, kAccepted},
      {"errno \"12\" with errmsg", 200, "{\"errno\":\"12\",\"errmsg\":\"内容太短\"}", false, false, L"内容太短"},
      {"errno 3 without errmsg", 200, "{\"errno\":3}", false, false, kFailed},
      {"errno 3 with a non-text errmsg", 200, "{\"errno\":3,\"errmsg\":7}", false, false, kFailed},
      {"errno of no number", 200, "{\"errno\":\"abc\"}", false, true, kAccepted},
      {"errno null", 200, "{\"errno\":null,\"errmsg\":\"x\"}", false, true, kAccepted},
      {"empty object", 200, "{}", false, true, kAccepted},
      {"null", 200, "null", false, false, kFailed},
      {"array", 200, "[{\"errno\":0}]", false, false, kFailed},
      {"not JSON", 200, "<html>ok</html>", false, false, kFailed},
      {"empty", 200, "", false, false, kFailed},
      {"status 500 with an accepting body", 500, "{\"errno\":0}", false, false, kFailed},
      {"connection dropped", 200, "", true, false, kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the peer per case, so the uploads of one case do not show in the next.
    Reply(c.status, c.body, c.drop);
    CString error;
    EXPECT_EQ(UploadFeedback(L"msg", L"contact", error), c.accepted);
    CRecordingFeedbackView view;
    CFeedbackForm form(view);
    EXPECT_TRUE(form.OnSubmit(L"  msg  ", L" contact "));
    EXPECT_EQ(view.results, 1);
    EXPECT_EQ(std::wstring(view.resultText.GetString()), c.shown);
    EXPECT_EQ(std::wstring(view.resultButton.GetString()), kFeedbackBoxButton);
    EXPECT_EQ(view.hidden, 1);
  }
}

// Submit is enabled, and OnSubmit goes ahead, only when both texts hold something other than
// spaces, tabs, CR or LF.
TEST_F(FeedbackUploadTest, OnlyTwoNonBlankTextsAreSubmitted) {
  Reply(200, "{\"errno\":0}");
  struct Case {
    const wchar_t* message;
    const wchar_t* contact;
    bool submittable;
  };
  const Case cases[] = {
      {L"", L"", false},
      {L"   ", L"qq", false},
      {L"text", L" \t\r\n", false},
      {L" a ", L" b ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << Narrow(c.message) << "\" / \"" << Narrow(c.contact) << "\"");
    CRecordingFeedbackView view;
    CFeedbackForm form(view);
    form.OnTextChanged(c.message, c.contact);
    // One text change gives exactly one enable call.
    ASSERT_EQ(view.submitEnabled.size(), 1u);
    EXPECT_EQ(view.submitEnabled[0], c.submittable);
    EXPECT_EQ(form.OnSubmit(c.message, c.contact), c.submittable);
    EXPECT_EQ(view.results, c.submittable ? 1 : 0);
  }
  // Only the submittable case reached the service, with its texts trimmed.
  const auto requests = m_peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The message " a " arrives as "content=a&", so it was trimmed before it was encoded.
  EXPECT_EQ(requests[0].body.compare(0, 10, "content=a&"), 0) << requests[0].body;
}

TEST(CFeedbackFormTest, ThePlaceholderShowsOverAnEmptyUnfocusedMessage) {
  CRecordingFeedbackView view;
  CFeedbackForm form(view);
  form.OnMessageFocus(true, L"");
  form.OnMessageFocus(false, L"typed");
  form.OnMessageFocus(false, L"");
  // Three focus changes give only two calls, and the last one shows the placeholder for the empty
  // message that lost focus.
  EXPECT_EQ(view.placeholder, (std::vector<bool>{false, true}));
}

}  // namespace
