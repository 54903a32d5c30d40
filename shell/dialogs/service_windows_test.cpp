// The update dialog, the video editor's install window and the feedback form against the staged
// engine and skin and the local peer standing in for the services, driven through the engine's
// test control. Each window's tests run in a copy of this program inside an install root with the
// staged skin, which the InInstallRoot tests start.
#include "core/net/curl_table.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "core/product_names.h"
#include "core/shared_windows.h"
#include "shell/dialogs/ctq_wnd.h"
#include "shell/dialogs/dialogs_test_support.h"
#include "shell/dialogs/feedback_wnd.h"
#include "shell/dialogs/main_window_dialogs.h"
#include "shell/dialogs/msg_box.h"
#include "shell/dialogs/update_wnd.h"
#include "shell/editor/editor_messages.h"
#include "shell/editor/video_editor.h"
#include "tests/support/http_peer_client.h"
#include "tests/support/test_process.h"

namespace {

using dialogstest::Click;
using dialogstest::CModalDriver;
using dialogstest::CRecordingOwner;
using dialogstest::ElementLine;
using dialogstest::Field;
using dialogstest::FirstChildLine;
using tavtest::JoinPath;

constexpr DWORD kWaitMs = 60000;
constexpr char kVersionPath[] = "/zmrclientversion.xml";
constexpr char kInstallerPath[] = "/s.exe";
constexpr char kSetupPath[] = "/spirelo/Cutterbay_ravevivez_newest.exe";
constexpr char kUploadPath[] = "/care/upload";

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool WaitFor(const std::function<bool()>& condition) { return tavtest::WaitUntil(condition, kWaitMs); }

// Whether element id of window is shown (itself and its ancestors).
bool Shown(HWND window, int id) { return Field(ElementLine(window, id), L"visible") == L"1"; }

// The rectangle of a dump line.
RECT RectOf(const std::wstring& line) {
  RECT rect = {};
  swscanf(Field(line, L"rect").c_str(), L"%ld,%ld,%ld,%ld", &rect.left, &rect.top, &rect.right, &rect.bottom);
  return rect;
}

// A launch that counts what it is asked and starts nothing.
std::atomic<int> g_launches{0};
BOOL WINAPI RefusingLaunch(SHELLEXECUTEINFOW*) {
  ++g_launches;
  return FALSE;
}

// The update dialog's tests in one copy (each of its modal runs waits for the display), the other
// windows' in another.
TEST(ServiceWindowsTest, UpdateDialogInInstallRoot) {
  if (!tavtest::InstallRootOfThisRun().empty()) GTEST_SKIP() << "this is the copy";
  tavtest::RootContents contents;
  contents.themes = true;
  EXPECT_EQ(tavtest::RunTestsInInstallRoot(L"UpdateWndTest.*", 600000, {}, &contents), 0u);
}

TEST(ServiceWindowsTest, EditorAndFeedbackWindowsInInstallRoot) {
  if (!tavtest::InstallRootOfThisRun().empty()) GTEST_SKIP() << "this is the copy";
  tavtest::RootContents contents;
  contents.themes = true;
  EXPECT_EQ(tavtest::RunTestsInInstallRoot(L"CtqWndTest.*:FeedbackWndTest.*", 600000, {}, &contents), 0u);
}

// The windows' tests: the engine, the network DLL behind the trust rule and the local peer.
class ServiceWindowTest : public dialogstest::SkinnedTest {
 protected:
  static void SetUpTestSuite() {
    if (tavtest::InstallRootOfThisRun().empty()) return;
    ASSERT_TRUE(LoadNetBaseDll());
  }
  void SetUp() override {
    dialogstest::SkinnedTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(CHttpPeer::Available());
    ASSERT_TRUE(m_peer.Reset());
    g_launches = 0;
  }
  void TearDown() override { tavtest::DeleteUserKey(kSettingKey); }

  void Route(const std::string& path, const std::string& body, int status = 200, int delayMs = 0) {
    Json::Value route;
    route["path"] = path;
    route["status"] = status;
    route["body"] = body;
    if (delayMs) route["delay_ms"] = delayMs;
    ASSERT_TRUE(m_peer.Route(route));
  }
  void RouteEndless(const std::string& path) {
    Json::Value route;
    route["path"] = path;
    route["endless"] = true;
    ASSERT_TRUE(m_peer.Route(route));
  }
  std::wstring PeerHost() const { return Widen(m_peer.BaseUrl().substr(std::string("http://").size())); }

  CHttpPeer m_peer;
  tavtest::CTempDir m_dir{L"win"};
};

// ---- The update dialog ---------------------------------------------------------------------------

class UpdateWndTest : public ServiceWindowTest {
 protected:
  void SetUp() override {
    ServiceWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_settings.versionUrl = Widen(m_peer.BaseUrl() + kVersionPath).c_str();
    m_settings.versionFilePath = JoinPath(m_dir.Path(), L"NewVersionFile.xml").c_str();
    m_settings.downloadFolder = JoinPath(m_dir.Path(), L"download").c_str();
    m_settings.productSiteUrl = Widen(m_peer.BaseUrl() + "/?k=1&type=pc").c_str();
    m_settings.runningVersion = L"2.1.0.100";
    m_settings.launch = &RefusingLaunch;
  }
  // A second note long enough to wrap in its row.
  void RouteVersion(const std::string& version) {
    Route(kVersionPath, "<v version=\"" + version + "\" url=\"" + m_peer.BaseUrl() + kInstallerPath +
                            "\"><n desc=\"更快\"/><n desc=\"更稳定的播放，更少的卡顿，更快的加载，更多的新功能\"/></v>");
  }

  UPDATE_SETTINGS m_settings;
};

TEST_F(UpdateWndTest, TheVersionCheckShowsItsPanel) {
  const struct {
    const char* name;
    const char* version;  // null: the version file is missing
    int panel;
    int label;
    const wchar_t* labelText;
  } cases[] = {
      {"newer", "9.0.0.0", IDC_UPDATE_PANEL_NEW_VERSION, IDC_UPDATE_NEW_VERSION, L"版本号：9.0.0.0"},
      {"equal", "2.1.0.100", IDC_UPDATE_PANEL_UP_TO_DATE, IDC_UPDATE_RUNNING_VERSION, L"版本号：2.1.0.100"},
      {"missing", nullptr, IDC_UPDATE_PANEL_FAILED, 0, nullptr},
  };
  CRecordingOwner owner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_peer.Reset());
    if (c.version) RouteVersion(c.version);
    bool shown = false;
    std::wstring label;
    std::vector<std::wstring> notes, rows;
    int otherPanels = 0;
    CModalDriver driver([&](HWND dialog) {
      shown = WaitFor([&] { return Shown(dialog, c.panel); });
      for (int panel : {IDC_UPDATE_PANEL_CHECKING, IDC_UPDATE_PANEL_FAILED, IDC_UPDATE_PANEL_UP_TO_DATE,
                        IDC_UPDATE_PANEL_NEW_VERSION, IDC_UPDATE_PANEL_DOWNLOADING})
        otherPanels += panel != c.panel && Shown(dialog, panel);
      if (c.label) label = Field(ElementLine(dialog, c.label), L"text");
      notes = dialogstest::LinesOfId(dialog, IDC_UPDATE_NOTES, IDC_UPDATE_NOTE_LABEL);
      rows = dialogstest::LinesOfId(dialog, IDC_UPDATE_NOTES, IDC_UPDATE_NOTE_TEMPLATE);
      Click(dialog, kUpdateCloseButton);
    });
    EXPECT_EQ(RunUpdateDialog(owner.Get(), m_settings), kUpdateClosed);
    EXPECT_TRUE(shown);
    EXPECT_EQ(otherPanels, 0);
    if (c.label) {
      EXPECT_EQ(label, c.labelText);
    }
    if (c.panel == IDC_UPDATE_PANEL_NEW_VERSION) {
      // Rows copied from the template, one under the other, each as tall as its wrapped label.
      ASSERT_EQ(notes.size(), 2u);
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(Field(notes[0], L"text"), L"1. 更快");
      EXPECT_EQ(Field(notes[1], L"text"), L"2. 更稳定的播放，更少的卡顿，更快的加载，更多的新功能");
      const RECT first = RectOf(notes[0]), second = RectOf(notes[1]);
      EXPECT_EQ(first.right - first.left, 210);
      EXPECT_EQ(second.right - second.left, 210);
      EXPECT_GT(second.bottom - second.top, first.bottom - first.top) << "the long note wraps";
      for (size_t i = 0; i < rows.size(); ++i) {
        const RECT row = RectOf(rows[i]), note = RectOf(notes[i]);
        EXPECT_TRUE(EqualRect(&row, &note)) << "row " << i << " has its label's rectangle";
        EXPECT_EQ(Field(rows[i], L"visible"), L"1");
      }
      EXPECT_GE(RectOf(rows[1]).top, RectOf(rows[0]).bottom);
    }
  }
}

// Every way of ending the dialog while the installer downloads cancels the download and waits for
// it; nothing reaches the dialog afterwards.
TEST_F(UpdateWndTest, EndingTheDialogDuringADownloadIsSafe) {
  enum End { kCloseButton, kCancelButton, kCloseMessage, kEscape };
  const char* names[] = {"close button", "cancel button", "WM_CLOSE", "IDCANCEL"};
  RouteVersion("9.0.0.0");
  RouteEndless(kInstallerPath);
  CRecordingOwner owner;
  for (int round = 0; round < 50; ++round) {
    const End end = static_cast<End>(round % 4);
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << names[end]);
    bool downloading = false;
    CModalDriver driver([&](HWND dialog) {
      WaitFor([&] { return Shown(dialog, IDC_UPDATE_PANEL_NEW_VERSION); });
      Click(dialog, kUpdateNowButton);
      downloading = WaitFor([&] { return Shown(dialog, IDC_UPDATE_PANEL_DOWNLOADING); });
      switch (end) {
        case kCloseButton: Click(dialog, kUpdateCloseButton); break;
        case kCancelButton: Click(dialog, kUpdateCancelDownloadButton); break;
        case kCloseMessage: PostMessageW(dialog, WM_CLOSE, 0, 0); break;
        case kEscape: PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); break;
      }
    });
    ASSERT_EQ(RunUpdateDialog(owner.Get(), m_settings), kUpdateClosed);
    ASSERT_TRUE(downloading);
    owner.Drain();
  }
  EXPECT_FALSE(tavtest::FileExists(JoinPath(m_settings.downloadFolder.GetString(), L"tavimeroka_setup_newest.exe")));
  EXPECT_EQ(g_launches, 0);
}

// Closed while the version check still waits for the service: the check's late report is dropped.
TEST_F(UpdateWndTest, EndingTheDialogDuringTheCheckIsSafe) {
  Route(kVersionPath, "<v version=\"9.0.0.0\" url=\"x.y/z\"/>", 200, 300);
  CRecordingOwner owner;
  for (int round = 0; round < 3; ++round) {
    CModalDriver driver([&](HWND dialog) { Click(dialog, kUpdateCloseButton); });
    EXPECT_EQ(RunUpdateDialog(owner.Get(), m_settings), kUpdateClosed);
  }
  // The checks' replies arrive after their dialogs have gone.
  EXPECT_TRUE(WaitFor([&] { return m_peer.Requests().size() >= 3; }));
  owner.Drain();
}

// ---- The video editor's install window -----------------------------------------------------------

class CtqWndTest : public ServiceWindowTest {
 protected:
  void SetUp() override {
    ServiceWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::wstring host = PeerHost();
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueEditorDownloadHost, host));
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueEditorWelcomeHost, host));
    m_settings = GetEditorSetupSettings();
    m_settings.downloadFolder = JoinPath(m_dir.Path(), L"download").c_str();
    m_settings.launch = &RefusingLaunch;
  }
  // Makes the window, shown, notifying owner.
  std::unique_ptr<CCtqWnd> Open(HWND owner) {
    auto window = std::make_unique<CCtqWnd>(m_settings, L"info", owner);
    RECT none = {};
    if (!window->Create(owner, none)) return nullptr;
    window->ShowWindow(SW_SHOW);
    return window;
  }
  bool DownloadRunning() const { return tavtest::DownloadRunningIn(m_settings.downloadFolder.GetString()); }

  EDITOR_SETUP_SETTINGS m_settings;
};

// The close question during the download and after it has finished (while the question was open):
// "是" ends the window, "否" keeps it, and the main window's close request while the question is
// open ends it once the question is answered; the window's end is told to its owner with itself.
TEST_F(CtqWndTest, TheCloseQuestionDuringAndAfterTheDownload) {
  const struct {
    const char* name;
    bool finishedFirst;  // the download ends while the question is open
    bool mainCloses;     // the main window's close request arrives while the question is open
    bool stop;
    bool ends;
  } cases[] = {
      {"during the download, stop", false, false, true, true},
      {"during the download, go on", false, false, false, false},
      {"after the download, stop", true, false, true, true},
      {"after the download, the main window closes it", true, true, false, true},
  };
  CRecordingOwner owner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_peer.Reset());
    if (c.finishedFirst) {
      Route(kSetupPath, std::string(20000, 'x'), 200, 500);
    } else {
      RouteEndless(kSetupPath);
    }
    owner.m_records.clear();
    std::unique_ptr<CCtqWnd> window = Open(owner.Get());
    ASSERT_TRUE(window);
    HWND hwnd = window->m_hWnd;
    if (!c.finishedFirst) {
      ASSERT_TRUE(WaitFor([&] { return DownloadRunning(); }));
    }
    std::wstring question;
    bool finished = false;
    CModalDriver driver([&](HWND box) {
      question = Field(ElementLine(box, IDC_MSGBOX_TEXT), L"text");
      if (c.finishedFirst) {
        finished = WaitFor([&] {
          return tavtest::FileExists(JoinPath(m_settings.downloadFolder.GetString(), kVideoEditorSetupName));
        });
      }
      if (c.mainCloses) SendMessageW(hwnd, WM_EDITOR_WND_CLOSE, 0, 0);
      Click(box, c.stop ? IDC_MSGBOX_OK : IDC_MSGBOX_CANCEL);
    });
    EXPECT_EQ(Click(hwnd, kEditorSetupCloseButton), 1);
    EXPECT_EQ(question, L"确定不再继续安装剪辑模块了吗？");
    if (c.finishedFirst) {
      EXPECT_TRUE(finished);
    }
    EXPECT_EQ(IsWindow(hwnd) != FALSE, !c.ends);
    if (c.ends) {
      ASSERT_TRUE(owner.WaitForMessage(WM_MAIN_EDITOR_WND_CLOSED));
      EXPECT_EQ(owner.m_records.back().wParam, reinterpret_cast<WPARAM>(window.get()));
      EXPECT_FALSE(window->Session().lock()->IsWorking()) << "the end waited for the setup thread";
    } else {
      EXPECT_TRUE(Shown(hwnd, IDC_CTQ_PANEL_PROGRESS));
      SendMessageW(hwnd, WM_EDITOR_WND_CLOSE, 0, 0);
      EXPECT_FALSE(IsWindow(hwnd));
      // Its end notice is posted: received here, it cannot pass for the next case's.
      EXPECT_TRUE(owner.WaitForMessage(WM_MAIN_EDITOR_WND_CLOSED));
    }
    EXPECT_EQ(g_launches, 0);
  }
}

// WM_CLOSE asks as the close button does; the main window's close request ends the window without
// asking; the main window deletes only the install window it keeps, once its window has gone.
TEST_F(CtqWndTest, CloseRequestsAndTheMainWindowsBookkeeping) {
  RouteEndless(kSetupPath);
  CRecordingOwner owner;
  CMainWindowDialogs dialogs;
  dialogs.Create(owner.Get());
  dialogs.CreateInstallWindow(L"info");
  ASSERT_TRUE(dialogs.InstallWindowExists());
  CCtqWnd* window = dialogs.InstallWindow();
  HWND hwnd = window->m_hWnd;

  int questions = 0;
  {
    CModalDriver driver([&](HWND box) {
      ++questions;
      Click(box, IDC_MSGBOX_CANCEL);
    });
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return driver.Ran(); }));
  }
  EXPECT_EQ(questions, 1);
  ASSERT_TRUE(IsWindow(hwnd));

  // Notices that name another object, or this one while its window lives, change nothing.
  for (WPARAM forged : {static_cast<WPARAM>(0x4141), reinterpret_cast<WPARAM>(window)})
    dialogs.OnEditorWindowClosed(forged);
  ASSERT_EQ(dialogs.InstallWindow(), window);

  SendMessageW(hwnd, WM_EDITOR_WND_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(dialogs.InstallWindowExists());
  ASSERT_TRUE(owner.WaitForMessage(WM_MAIN_EDITOR_WND_CLOSED));
  dialogs.OnEditorWindowClosed(owner.m_records.back().wParam);
  EXPECT_EQ(dialogs.InstallWindow(), nullptr);
  dialogs.Destroy();
}

// An install window whose skin cannot be built is not made: nothing stays marked as existing and
// no setup is fetched; once the engine offers its classes again the next request makes one.
TEST_F(CtqWndTest, AFailedCreationKeepsNothingAndALaterOpenWorks) {
  RouteEndless(kSetupPath);
  tavtest::DeleteUserKey(kVideoEditorKey);
  CRecordingOwner owner;
  CMainWindowDialogs dialogs;
  dialogs.Create(owner.Get());

  ASSERT_TRUE(SetEnvironmentVariableW(kSkinoraClassesVariable, kSkinoraClassesRefuse));
  EXPECT_EQ(OpenVideoEditor(L"info", dialogs), EditorAction::kCreatedInstallWindow);
  ASSERT_TRUE(SetEnvironmentVariableW(kSkinoraClassesVariable, nullptr));
  EXPECT_FALSE(dialogs.InstallWindowExists());
  EXPECT_EQ(dialogs.InstallWindow(), nullptr);
  EXPECT_TRUE(m_peer.Requests().empty());

  EXPECT_EQ(OpenVideoEditor(L"info", dialogs), EditorAction::kCreatedInstallWindow);
  ASSERT_TRUE(dialogs.InstallWindowExists());
  EXPECT_TRUE(WaitFor([&] { return !m_peer.Requests().empty(); })) << "the setup download started";
  EXPECT_EQ(OpenVideoEditor(L"info", dialogs), EditorAction::kShowedInstallWindow);
  SendMessageW(dialogs.InstallWindow()->m_hWnd, WM_EDITOR_WND_CLOSE, 0, 0);
  EXPECT_FALSE(dialogs.InstallWindowExists());
  dialogs.Destroy();
}

// ---- The feedback form ---------------------------------------------------------------------------

class FeedbackWndTest : public ServiceWindowTest {
 protected:
  void SetUp() override {
    ServiceWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueFeedbackHost, PeerHost()));
    ASSERT_TRUE(m_form.Create(m_owner.Get()));
  }
  void TearDown() override {
    if (m_form.IsWindow()) m_form.DestroyWindow();
    ServiceWindowTest::TearDown();
  }
  // Types text into box as keystrokes.
  void Type(int box, const std::wstring& text) {
    ASSERT_EQ(Click(m_form.m_hWnd, box), 1);
    for (wchar_t c : text) SendMessageW(m_form.m_hWnd, WM_CHAR, c, 0);
  }
  bool SubmitEnabled() { return Field(ElementLine(m_form.m_hWnd, kFeedbackSubmitButton), L"enabled") == L"1"; }

  CRecordingOwner m_owner;
  CFeedbackWnd m_form;
};

TEST_F(FeedbackWndTest, TheTypedTextsArePostedAndTheReplysMessageShown) {
  const struct {
    const char* name;
    int status;
    std::string reply;
    const wchar_t* shown;
  } cases[] = {
      {"accepted", 200, "{\"errno\":0}", kFeedbackAcceptedText},
      {"errno \"0\"", 200, "{\"errno\":\"0\"}", kFeedbackAcceptedText},
      {"empty object", 200, "{}", kFeedbackAcceptedText},
      {"refused with a message", 200, "{\"errno\":\"12\",\"errmsg\":\"\xE5\xA4\xAA\xE9\xA2\x91\xE7\xB9\x81\"}", L"太频繁"},
      {"not JSON", 200, "<html>", kFeedbackFailedText},
      {"server error", 500, "", kFeedbackFailedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_peer.Reset());
    Json::Value route;
    route["path"] = kUploadPath;
    route["method"] = "POST";
    route["status"] = c.status;
    route["body"] = c.reply;
    ASSERT_TRUE(m_peer.Route(route));

    m_form.ShowCentred(m_owner.Get());
    ASSERT_TRUE(m_form.IsWindowVisible());
    EXPECT_FALSE(SubmitEnabled());
    Type(kFeedbackMessageBox, L" a & b=c 你好 ");
    EXPECT_FALSE(SubmitEnabled()) << "the contact is still empty";
    EXPECT_FALSE(Shown(m_form.m_hWnd, kFeedbackPlaceholder));
    Type(kFeedbackContactBox, L"QQ 1");
    EXPECT_TRUE(SubmitEnabled());

    std::wstring shown;
    CModalDriver driver([&](HWND box) {
      shown = Field(ElementLine(box, IDC_MSGBOX_TEXT), L"text");
      Click(box, IDC_MSGBOX_OK);
    });
    EXPECT_EQ(Click(m_form.m_hWnd, kFeedbackSubmitButton), 1);
    EXPECT_EQ(shown, c.shown);
    EXPECT_FALSE(m_form.IsWindowVisible());
    const auto requests = m_peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The texts as typed, trimmed, each value form-encoded UTF-8.
    EXPECT_EQ(requests[0].body.rfind("content=a+%26+b%3Dc+%E4%BD%A0%E5%A5%BD"
                                     "&umsg=%E7%94%B5%E8%AF%9D%2FQQ%2F%E9%82%AE%E7%AE%B1&contact=QQ+1&project=ravevivez&",
                                     0),
              0u)
        << requests[0].body;
  }
}

// Both boxes' character heights against the default of their 13-pixel style (195 twips): the
// message's by 0.93 x 1.078125, the contact's by 1.078125, truncated.
TEST_F(FeedbackWndTest, TheBoxesCharacterHeightsAreScaled) {
  const struct {
    int box;
    const wchar_t* twips;
  } cases[] = {{kFeedbackMessageBox, L"195"}, {kFeedbackContactBox, L"210"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    EXPECT_EQ(Field(ElementLine(m_form.m_hWnd, c.box), L"charheight"), c.twips);
  }
}

TEST_F(FeedbackWndTest, BlankTextsKeepSubmitDisabledAndCloseOnlyHides) {
  m_form.ShowCentred(m_owner.Get());
  Type(kFeedbackMessageBox, L"   ");
  Type(kFeedbackContactBox, L"x");
  EXPECT_FALSE(SubmitEnabled());
  EXPECT_EQ(Click(m_form.m_hWnd, kFeedbackSubmitButton), kSkinoraTestRefused);
  SendMessageW(m_form.m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(m_form.IsWindowVisible()) << "WM_CLOSE does nothing";
  EXPECT_EQ(Click(m_form.m_hWnd, kFeedbackCloseButton), 1);
  EXPECT_FALSE(m_form.IsWindowVisible());
  EXPECT_TRUE(m_form.IsWindow());
  EXPECT_TRUE(m_peer.Requests().empty());
}

}  // namespace
