// The editor's installation against the local peer standing in for the maker's download service:
// closing during and after the download, the close paths, forged reports; and, in a copy of this
// program inside an install root where the maker's verifier is bound, the whole installation with
// the fake setup and editor, a close while the setup runs, and what refuses the setup.
#include "core/net/curl_table.h"

#include "shell/editor/editor_setup.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "core/product_names.h"
#include "shell/editor/editor_messages.h"
#include "shell/editor/video_editor.h"
#include "tests/support/fake_programs/fake_program_roles.h"
#include "tests/support/http_peer_client.h"
#include "tests/support/message_window.h"
#include "tests/support/test_process.h"
#include "tests/support/url_recorder.h"

namespace {

using tavtest::ReadFileBytes;

using tavtest::JoinPath;

constexpr DWORD kWaitMs = 60000;
constexpr DWORD kInstallRootMs = 600000;
constexpr char kSetupPath[] = "/spirelo/Cutterbay_ravevivez_newest.exe";
constexpr char kStatPath[] = "/fsv/pc.html";

// Before any test: the browser the shell opens is the recorder.
::testing::Environment* const kRecorder = ::testing::AddGlobalTestEnvironment(new tavtest::CUrlRecorderEnvironment);

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Splits a record line at its tabs.
std::vector<std::wstring> Fields(const std::wstring& line) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find(L'\t', start);
    fields.push_back(line.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start));
    if (tab == std::wstring::npos) return fields;
    start = tab + 1;
  }
}

// What the install window would show; the close question answers by a callback.
class CRecordingSetupView : public IEditorSetupView {
 public:
  void ShowProgressPanel(bool progress) override { panels.push_back(progress); }
  void SetProgress(int value) override { progressValues.push_back(value); }
  void SetStatusText(const CString& text) override { statusTexts.push_back(text); }
  bool ConfirmStop() override {
    ++questions;
    return answer ? answer() : false;
  }
  void Destroy() override { ++destroyed; }
  bool FailureShown() const { return !panels.empty() && !panels.back(); }

  std::vector<bool> panels;
  std::vector<int> progressValues;
  std::vector<CString> statusTexts;
  std::function<bool()> answer;
  int questions = 0;
  int destroyed = 0;
};

// One install window: a window that hands its private messages to a controller.
class CSetupWindowUnderTest {
 public:
  CSetupWindowUnderTest(const EDITOR_SETUP_SETTINGS& settings, const CString& text)
      : m_window([this](UINT message, WPARAM wParam, LPARAM lParam) {
          return controller && controller->OnMessage(message, wParam, lParam);
        }) {
    controller = std::make_unique<CEditorSetupController>(view, m_window.Get(), settings, text);
  }
  HWND Window() const { return m_window.Get(); }
  bool Working() const { return controller->Session().lock()->IsWorking(); }

  CRecordingSetupView view;
  std::unique_ptr<CEditorSetupController> controller;

 private:
  tavtest::CMessageWindow m_window;
};

std::atomic<int> g_launches{0};
BOOL WINAPI CountingLaunch(SHELLEXECUTEINFOW* info) {
  ++g_launches;
  return ShellExecuteExW(info);
}
BOOL WINAPI RefusingLaunch(SHELLEXECUTEINFOW* info) {
  ++g_launches;
  info->hProcess = nullptr;
  SetLastError(ERROR_CANCELLED);
  return FALSE;
}

class EditorSetupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (tavtest::InstallRootOfThisRun().empty()) {
      const std::wstring dll = JoinPath(JoinPath(tavtest::StageRoot(), L"bin"), kTzonetbaseDllName);
      ASSERT_TRUE(GetCurlTable().LoadUntrustedForTesting(dll.c_str()));
    } else {
      ASSERT_TRUE(LoadNetBaseDll());
    }
  }
  void SetUp() override {
    ASSERT_TRUE(CHttpPeer::Available());
    ASSERT_TRUE(m_peer.Reset());
    // The hosts the installation talks to: the download service and the statistics service.
    const std::wstring host = Widen(m_peer.BaseUrl().substr(std::string("http://").size()));
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueEditorDownloadHost, host));
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueEditorWelcomeHost, host));
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueStatHost, host));
    Json::Value stat;
    stat["path"] = kStatPath;
    stat["body"] = "ok";
    ASSERT_TRUE(m_peer.Route(stat));
    m_settings = GetEditorSetupSettings();
    EXPECT_EQ(m_settings.setupUrl, CString(Widen(m_peer.BaseUrl() + kSetupPath).c_str()));
    if (tavtest::InstallRootOfThisRun().empty())
      m_settings.downloadFolder = JoinPath(m_dir.Path(), L"download").c_str();
    m_settings.launch = &CountingLaunch;
    g_launches = 0;
    tavtest::DeleteUserKey(kVideoEditorKey);
  }
  void TearDown() override {
    tavtest::DeleteUserKey(kSettingKey);
    tavtest::DeleteUserKey(kVideoEditorKey);
  }

  void RouteSetup(const std::string& bytes) {
    Json::Value route;
    route["path"] = kSetupPath;
    route["body_b64"] = EncodeBase64(bytes);
    ASSERT_TRUE(m_peer.Route(route));
  }
  void RouteEndlessSetup() {
    Json::Value route;
    route["path"] = kSetupPath;
    route["endless"] = true;
    ASSERT_TRUE(m_peer.Route(route));
  }
  std::wstring SetupFile() const { return JoinPath(m_settings.downloadFolder.GetString(), kVideoEditorSetupName); }
  // Bytes of the setup have arrived.
  bool DownloadRunning() const { return tavtest::DownloadRunningIn(m_settings.downloadFolder.GetString()); }
  static bool WaitFor(const std::function<bool()>& condition) { return tavtest::WaitUntil(condition, kWaitMs); }

  CHttpPeer m_peer;
  tavtest::CTempDir m_dir{L"ctq"};
  EDITOR_SETUP_SETTINGS m_settings;
};

TEST_F(EditorSetupTest, ClosingDuringTheDownloadStopsIt) {
  RouteEndlessSetup();
  CSetupWindowUnderTest window(m_settings, L"info");
  window.view.answer = [] { return true; };
  ASSERT_TRUE(window.controller->Start());
  ASSERT_TRUE(WaitFor([&] { return DownloadRunning(); }));
  window.controller->OnCommand(kEditorSetupCloseButton);
  EXPECT_EQ(window.view.questions, 1);
  EXPECT_EQ(window.view.destroyed, 1);
  EXPECT_FALSE(window.Working()) << "the close waited for the setup thread";
  EXPECT_FALSE(window.view.FailureShown()) << "a confirmed close shows no failure";
  EXPECT_FALSE(tavtest::FileExists(SetupFile()));
  EXPECT_EQ(g_launches, 0);
}

// The download finishes while the close question is open: the answer "stop" ends the thread, and
// the window's wait with it, without installing.
TEST_F(EditorSetupTest, ClosingAfterTheDownloadEndsTheWait) {
  // The reply waits a moment, so that the question is open before the download can end.
  Json::Value route;
  route["path"] = kSetupPath;
  route["body"] = std::string(200000, 'x');
  route["delay_ms"] = 1000;
  ASSERT_TRUE(m_peer.Route(route));
  CSetupWindowUnderTest window(m_settings, L"info");
  window.view.answer = [&] { return WaitFor([&] { return tavtest::FileExists(SetupFile()); }); };
  ASSERT_TRUE(window.controller->Start());
  window.controller->OnCommand(kEditorSetupCloseButton);
  EXPECT_EQ(window.view.destroyed, 1);
  EXPECT_FALSE(window.Working());
  EXPECT_TRUE(window.view.statusTexts.empty()) << "nothing was installed";
  EXPECT_EQ(g_launches, 0);
}

TEST_F(EditorSetupTest, TheCloseQuestionAndTheMainWindowsClose) {
  RouteEndlessSetup();
  {
    // "No": the download goes on. WM_CLOSE takes the close button's path.
    CSetupWindowUnderTest window(m_settings, L"");
    window.view.answer = [] { return false; };
    ASSERT_TRUE(window.controller->Start());
    ASSERT_TRUE(WaitFor([&] { return DownloadRunning(); }));
    window.controller->OnCommand(kEditorSetupCloseButton);
    window.controller->OnClose();
    EXPECT_EQ(window.view.questions, 2);
    EXPECT_EQ(window.view.destroyed, 0);
    EXPECT_TRUE(window.Working());
    // The main window's close asks nothing and waits for the thread.
    SendMessageW(window.Window(), WM_EDITOR_WND_CLOSE, 0, 0);
    EXPECT_EQ(window.view.questions, 2);
    EXPECT_EQ(window.view.destroyed, 1);
    EXPECT_FALSE(window.Working());
  }
  EXPECT_EQ(g_launches, 0);
}

TEST_F(EditorSetupTest, OutsideAnInstallRootTheSetupIsRefused) {
  RouteSetup(ReadFileBytes(JoinPath(tavtest::TestsDir(), kFakeEditorSetupProgram)));
  CSetupWindowUnderTest window(m_settings, L"info");
  ASSERT_TRUE(window.controller->Start());
  ASSERT_TRUE(WaitFor([&] { return window.view.FailureShown(); }));
  ASSERT_TRUE(WaitFor([&] { return !window.Working(); }));
  // Started, downloaded ("安装中" at up to 90 %), then the verifier found no maker to ask.
  EXPECT_EQ(window.view.panels.front(), true);
  ASSERT_FALSE(window.view.statusTexts.empty());
  EXPECT_EQ(std::wstring(window.view.statusTexts[0].GetString()), L"安装中");
  ASSERT_FALSE(window.view.progressValues.empty());
  EXPECT_EQ(window.view.progressValues.back(), 90);
  EXPECT_EQ(window.view.destroyed, 0);
  EXPECT_EQ(g_launches, 0);
}

TEST_F(EditorSetupTest, ForgedReportsAreIgnoredAndTheWelcomePageOpens) {
  RouteEndlessSetup();
  tavtest::CUrlRecorderEnvironment::Clear();
  CSetupWindowUnderTest window(m_settings, L"info");
  window.view.answer = [] { return true; };
  ASSERT_TRUE(window.controller->Start());
  WORKER_REPORT installed = {kSetupFinished, 0, 1};
  ASSERT_TRUE(PostMessageW(window.Window(), WM_EDITOR_SETUP_PROGRESS, reinterpret_cast<WPARAM>(&installed), 0));
  window.controller->OnCommand(kEditorSetupWelcomeLink);
  std::vector<std::wstring> urls;
  ASSERT_TRUE(WaitFor([&] {
    urls = tavtest::CUrlRecorderEnvironment::Urls();
    return !urls.empty();
  }));
  EXPECT_EQ(urls[0], Widen(m_peer.BaseUrl() + "/welcome/wel_ctq_2.html?src=zmr"));
  EXPECT_EQ(window.view.destroyed, 0) << "neither the forged report nor the link closes the window";
  window.controller->OnCommand(kEditorSetupCloseButton);
  EXPECT_EQ(window.view.destroyed, 1);
}

TEST_F(EditorSetupTest, InAnInstallRoot) {
  ASSERT_EQ(tavtest::RunTestsInInstallRoot(L"InstallRootEditorSetupTest.*", kInstallRootMs), 0u);
}

// ---- In a copy of this program inside an install root (run by InAnInstallRoot) ---------------

class InstallRootEditorSetupTest : public EditorSetupTest {
 protected:
  void SetUp() override {
    if (tavtest::InstallRootOfThisRun().empty()) GTEST_SKIP() << "run by EditorSetupTest.InAnInstallRoot";
    EditorSetupTest::SetUp();
    EXPECT_EQ(m_settings.downloadFolder,
              CString(JoinPath(JoinPath(tavtest::InstallRootOfThisRun(), L"Tavimeroka"), L"download").c_str()));
    m_holdName = L"tav-ctq-hold-" + std::to_wstring(GetCurrentProcessId());
    m_hold = CreateEventW(nullptr, TRUE, FALSE, m_holdName.c_str());
    ASSERT_NE(m_hold, nullptr);
    SetEnvironmentVariableW(kFakeRecordVariable, m_record.c_str());
    SetEnvironmentVariableW(kFakeSetupEditorVariable, m_editor.c_str());
    SetEnvironmentVariableW(kFakeSetupHoldVariable, m_holdName.c_str());
  }
  void TearDown() override {
    if (m_hold) {
      SetEvent(m_hold);
      // The setup has gone once nothing runs under its name.
      WaitFor([] { return IsVideoEditorRunning() == 0; });
      CloseHandle(m_hold);
    }
    for (const wchar_t* name : {kFakeRecordVariable, kFakeSetupEditorVariable, kFakeSetupHoldVariable}) {
      SetEnvironmentVariableW(name, nullptr);
    }
    EditorSetupTest::TearDown();
  }

  std::vector<std::wstring> Record() const { return tavtest::ReadLines(m_record); }
  // The first field of each record line.
  std::vector<std::wstring> Roles() const {
    std::vector<std::wstring> roles;
    for (const auto& line : Record()) roles.push_back(line.substr(0, line.find(L'\t')));
    return roles;
  }
  bool StatArrived() {
    for (const auto& request : m_peer.Requests()) {
      if (request.path == kStatPath && request.query.find("s=ctqinstallok") != std::string::npos) return true;
    }
    return false;
  }

  std::wstring m_editor = JoinPath(tavtest::TestsDir(), kFakeEditor2057Program);
  std::wstring m_record = JoinPath(m_dir.Path(), L"record.txt");
  std::wstring m_holdName;
  HANDLE m_hold = nullptr;
};

TEST_F(InstallRootEditorSetupTest, TheEditorIsDownloadedInstalledAndStarted) {
  RouteSetup(ReadFileBytes(JoinPath(tavtest::TestsDir(), kFakeEditorSetupProgram)));
  CSetupWindowUnderTest window(m_settings, L"12345678");
  ASSERT_TRUE(window.controller->Start());
  // The setup runs: the counter climbs from 90, and asking for the editor now tells so.
  ASSERT_TRUE(WaitFor([&] {
    const auto& values = window.view.progressValues;
    return !values.empty() && values.back() >= 90 && window.view.statusTexts.size() == 1;
  }));
  ASSERT_TRUE(WaitFor([&] { return IsVideoEditorRunning() != 0; }));
  class CHost : public IVideoEditorHost {
   public:
    bool InstallWindowExists() override { return true; }
    void ShowInstallWindow() override {}
    void CreateInstallWindow(const CString&) override {}
    void ShowMessage(const CString&, const CString&) override {}
  } host;
  EXPECT_EQ(OpenVideoEditor(L"x", host), EditorAction::kToldSetupRunning);
  SetEvent(m_hold);
  ASSERT_TRUE(WaitFor([&] { return window.view.destroyed == 1; }));
  EXPECT_EQ(window.view.progressValues.back(), 100);
  ASSERT_EQ(window.view.statusTexts.size(), 2u);
  EXPECT_EQ(std::wstring(window.view.statusTexts[1].GetString()), L"配置成功");
  EXPECT_EQ(g_launches, 1);
  // The setup ran silently, recorded the editor, and the editor got the video's data.
  ASSERT_TRUE(WaitFor([&] { return Roles().size() == 2; }));
  const auto record = Record();
  const auto setupRun = Fields(record[0]);
  ASSERT_EQ(setupRun.size(), 4u);
  EXPECT_EQ(setupRun[0], kFakeEditorSetupRecord);
  EXPECT_EQ(setupRun[1], SetupFile());
  EXPECT_EQ(setupRun[3], L"/S");
  EXPECT_EQ(record[1].substr(0, record[1].find(L'\t')), kFakeEditorRecord);
  EXPECT_NE(record[1].find(L"\t--quickfile="), std::wstring::npos);
  EXPECT_EQ(std::wstring(GetVideoEditorPath().GetString()), m_editor);
  EXPECT_TRUE(WaitFor([&] { return StatArrived(); }));
}

TEST_F(InstallRootEditorSetupTest, ClosingWhileTheSetupRunsStopsTheWaiting) {
  RouteSetup(ReadFileBytes(JoinPath(tavtest::TestsDir(), kFakeEditorSetupProgram)));
  CSetupWindowUnderTest window(m_settings, L"info");
  window.view.answer = [] { return true; };
  ASSERT_TRUE(window.controller->Start());
  ASSERT_TRUE(WaitFor([&] { return IsVideoEditorRunning() != 0; }));
  window.controller->OnClose();
  EXPECT_EQ(window.view.destroyed, 1);
  EXPECT_FALSE(window.Working());
  EXPECT_FALSE(window.view.FailureShown());
  // The setup goes on; the editor is not started by this window.
  EXPECT_NE(IsVideoEditorRunning(), 0u);
  SetEvent(m_hold);
  ASSERT_TRUE(WaitFor([] { return IsVideoEditorRunning() == 0; }));
  EXPECT_EQ(Roles(), std::vector<std::wstring>{kFakeEditorSetupRecord});
}

TEST_F(InstallRootEditorSetupTest, ARefusedSetupNeverRuns) {
  const struct {
    const char* name;
    std::string bytes;
    ShellExecuteExFn launch;
    int launches;
  } cases[] = {
      {"unsigned", ReadFileBytes(JoinPath(tavtest::BaseDllVariantDir(kUnsignedVariant), kFakeInstallerProgram)),
       &CountingLaunch, 0},
      {"elevation refused", ReadFileBytes(JoinPath(tavtest::TestsDir(), kFakeEditorSetupProgram)), &RefusingLaunch, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    ASSERT_TRUE(m_peer.Reset());
    RouteSetup(c.bytes);
    g_launches = 0;
    m_settings.launch = c.launch;
    CSetupWindowUnderTest window(m_settings, L"info");
    ASSERT_TRUE(window.controller->Start());
    // The failure reaches the window as a posted report, possibly after the thread has ended.
    EXPECT_TRUE(WaitFor([&] { return window.view.FailureShown(); }));
    ASSERT_TRUE(WaitFor([&] { return !window.Working(); }));
    EXPECT_EQ(window.view.destroyed, 0);
    EXPECT_EQ(g_launches, c.launches);
  }
  EXPECT_TRUE(Record().empty());
}

}  // namespace
