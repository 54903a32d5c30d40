// The update dialog's behaviour against the local peer standing in for the update service: the
// version check, the download with its progress, cancelling, ending the dialog under a running
// download, forged reports; and, in a copy of this program inside an install root where the
// maker's verifier is bound, the verified start of the installer and everything that refuses it.
#include "core/net/curl_table.h"

#include "shell/updater/update_controller.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <maker/maker_test_control.h>
#include <standin/standin_test_support.h>

#include "core/product_names.h"
#include "shell/updater/downloaded_program.h"
#include "shell/updater/update_messages.h"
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
constexpr wchar_t kRunning[] = L"2.1.0.100";
constexpr char kVersionPath[] = "/zmrclientversion.xml";
constexpr char kInstallerPath[] = "/s.exe";
constexpr wchar_t kInstallerFile[] = L"tavimeroka_setup_newest.exe";

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Name and size of each file in dir.
std::vector<std::pair<std::wstring, ULONGLONG>> FilesIn(const std::wstring& dir) {
  std::vector<std::pair<std::wstring, ULONGLONG>> files;
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW(JoinPath(dir, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      files.emplace_back(found.cFileName, (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

// What the dialog would show.
class CRecordingView : public IUpdateView {
 public:
  void SetState(int state) override { states.push_back(state); }
  void ShowRunningVersion(const CString& label) override { runningLabel = label; }
  void ShowNewVersion(const CString& label, const std::vector<CString>& noteRows) override {
    newLabel = label;
    rows = noteRows;
  }
  void SetProgress(int percent) override { progress.push_back(percent); }
  void EndDialog(int result) override {
    ended = result;
    ++endCalls;
  }
  int State() const { return states.empty() ? -1 : states.back(); }

  std::vector<int> states;
  CString runningLabel, newLabel;
  std::vector<CString> rows;
  std::vector<int> progress;
  int ended = 0;
  int endCalls = 0;
};

// One dialog: a window that hands its private messages to a controller, and the view it drives.
class CDialogUnderTest {
 public:
  explicit CDialogUnderTest(const UPDATE_SETTINGS& settings)
      : m_window([this](UINT message, WPARAM wParam, LPARAM lParam) {
          return controller && controller->OnMessage(message, wParam, lParam);
        }) {
    controller = std::make_unique<CUpdateController>(view, m_window.Get(), settings);
  }
  HWND Window() const { return m_window.Get(); }

  CRecordingView view;
  std::unique_ptr<CUpdateController> controller;

 private:
  tavtest::CMessageWindow m_window;
};

// A launch that counts what it is asked and then does it: no call means nothing was started.
std::atomic<int> g_launches{0};
BOOL WINAPI CountingLaunch(SHELLEXECUTEINFOW* info) {
  ++g_launches;
  return ShellExecuteExW(info);
}

class UpdateControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (tavtest::InstallRootOfThisRun().empty()) {
      const std::wstring dll = JoinPath(JoinPath(tavtest::StageRoot(), L"bin"), kTzonetbaseDllName);
      ASSERT_TRUE(GetCurlTable().LoadUntrustedForTesting(dll.c_str()));
    } else {
      // As the installed program does: libcurl from the network DLL behind the trust rule.
      ASSERT_TRUE(LoadNetBaseDll());
    }
  }

  void SetUp() override {
    ASSERT_TRUE(CHttpPeer::Available());
    ASSERT_TRUE(m_peer.Reset());
    m_settings.versionUrl = Widen(m_peer.BaseUrl() + kVersionPath).c_str();
    m_settings.versionFilePath = JoinPath(m_dir.Path(), L"NewVersionFile.xml").c_str();
    m_settings.downloadFolder = JoinPath(m_dir.Path(), L"download").c_str();
    m_settings.productSiteUrl = Widen(m_peer.BaseUrl() + "/?k=1&type=pc").c_str();
    m_settings.runningVersion = kRunning;
    m_settings.launch = &CountingLaunch;
    g_launches = 0;
  }

  void Route(const Json::Value& route) { ASSERT_TRUE(m_peer.Route(route)); }
  void RouteText(const std::string& path, const std::string& body, int status = 200) {
    Json::Value route;
    route["path"] = path;
    route["status"] = status;
    route["body"] = body;
    Route(route);
  }
  void RouteBytes(const std::string& path, const std::string& bytes) {
    Json::Value route;
    route["path"] = path;
    route["body_b64"] = EncodeBase64(bytes);
    Route(route);
  }
  void RouteEndless(const std::string& path) {
    Json::Value route;
    route["path"] = path;
    route["endless"] = true;
    Route(route);
  }
  // A version file naming a newer version whose installer is at installerUrl.
  void RouteNewerVersion(const std::string& installerUrl) {
    RouteText(kVersionPath, "<v version=\"9.0.0.0\" url=\"" + installerUrl + "\"><n desc=\"faster\"/></v>");
  }
  std::string InstallerUrl() const { return m_peer.BaseUrl() + kInstallerPath; }

  static bool WaitFor(const std::function<bool()>& condition) { return tavtest::WaitUntil(condition, kWaitMs); }
  static bool WaitForState(CDialogUnderTest& dialog, int state) {
    return WaitFor([&] { return dialog.view.State() == state; });
  }
  // Starts the dialog and waits for the new version to show.
  static void OpenAtNewVersion(CDialogUnderTest& dialog) {
    ASSERT_TRUE(dialog.controller->Start());
    ASSERT_TRUE(WaitForState(dialog, kUpdateNewVersion));
  }
  size_t InstallerRequests() {
    size_t count = 0;
    for (const auto& request : m_peer.Requests()) count += request.path == kInstallerPath ? 1 : 0;
    return count;
  }

  CHttpPeer m_peer;
  tavtest::CTempDir m_dir{L"upd"};
  UPDATE_SETTINGS m_settings;
};

TEST_F(UpdateControllerTest, TheVersionCheckLeadsToItsState) {
  struct Case {
    const char* name;
    const char* xml;  // null: the service answers 404
    int state;
    const wchar_t* label;
    size_t rows;
  };
  const Case cases[] = {
      {"no version file", nullptr, kUpdateFailed, L"", 0},
      {"no root element", "<!-- empty -->", kUpdateFailed, L"", 0},
      {"newer with notes", "<v version=\"2.1.0.101\" url=\"http://a.b/s.exe\"><n desc=\"a\"/><n desc=\"b\"/></v>",
       kUpdateNewVersion, L"版本号：2.1.0.101", 2},
      {"newer without notes", "<v version=\"3.0.0.0\"/>", kUpdateNewVersion, L"版本号：3.0.0.0", 0},
      {"equal", "<v version=\"2.1.0.100\" url=\"http://a.b/s.exe\"/>", kUpdateUpToDate, L"版本号：2.1.0.100", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_peer.Reset());
    DeleteFileW(m_settings.versionFilePath);
    if (c.xml) RouteText(kVersionPath, c.xml);
    CDialogUnderTest dialog(m_settings);
    ASSERT_TRUE(dialog.controller->Start());
    ASSERT_TRUE(WaitFor([&] { return dialog.view.State() != kUpdateChecking; }));
    EXPECT_EQ(dialog.view.states.front(), kUpdateChecking);
    EXPECT_EQ(dialog.view.State(), c.state);
    const CString& label = c.state == kUpdateUpToDate ? dialog.view.runningLabel : dialog.view.newLabel;
    EXPECT_EQ(std::wstring(label.GetString()), c.label);
    EXPECT_EQ(dialog.view.rows.size(), c.rows);
  }
}

TEST_F(UpdateControllerTest, UpdateNowWithoutAUsableAddressFails) {
  const struct {
    const char* name;
    const char* xml;
  } cases[] = {
      {"no url", "<v version=\"9.0.0.0\"/>"},
      {"path too long", "<v version=\"9.0.0.0\" url=\"http://a.b/tavimeroka_setup_newest_full.exe\"/>"},
      {"no dot", "<v version=\"9.0.0.0\" url=\"http://localhost/s\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_peer.Reset());
    RouteText(kVersionPath, c.xml);
    CDialogUnderTest dialog(m_settings);
    OpenAtNewVersion(dialog);
    dialog.controller->OnCommand(kUpdateNowButton);
    EXPECT_EQ(dialog.view.State(), kUpdateFailed);
    EXPECT_EQ(dialog.view.endCalls, 0);
  }
}

TEST_F(UpdateControllerTest, TheDownloadReportsEachPercentageOnce) {
  std::string body(3 * 1024 * 1024, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
  RouteNewerVersion(InstallerUrl());
  RouteBytes(kInstallerPath, body);
  CDialogUnderTest dialog(m_settings);
  OpenAtNewVersion(dialog);
  dialog.controller->OnCommand(kUpdateNowButton);
  // Outside an install root the maker's verifier is not bound: the download is refused.
  ASSERT_TRUE(WaitForState(dialog, kUpdateFailed));
  EXPECT_EQ(g_launches, 0);
  const auto& progress = dialog.view.progress;
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 0) << "the start resets the bar";
  EXPECT_LE(progress.size(), 101u);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_NE(std::find(dialog.view.states.begin(), dialog.view.states.end(), kUpdateDownloading),
            dialog.view.states.end());
  EXPECT_EQ(ReadFileBytes(JoinPath(m_settings.downloadFolder.GetString(), kInstallerFile)), body);
  EXPECT_EQ(dialog.controller->Session().lock()->PendingReports(), 0u);
}

TEST_F(UpdateControllerTest, CancellingMidDownloadLeavesNoFile) {
  RouteNewerVersion(InstallerUrl());
  RouteEndless(kInstallerPath);
  const std::wstring folder = m_settings.downloadFolder.GetString();
  // A file of the installer's name from an earlier run goes too.
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  {
    HANDLE old =
        CreateFileW(JoinPath(folder, kInstallerFile).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(old, INVALID_HANDLE_VALUE);
    CloseHandle(old);
  }
  CDialogUnderTest dialog(m_settings);
  OpenAtNewVersion(dialog);
  dialog.controller->OnCommand(kUpdateNowButton);
  ASSERT_TRUE(WaitForState(dialog, kUpdateDownloading));
  // Bytes are arriving.
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& file : FilesIn(folder)) {
      if (file.second > 0) return true;
    }
    return false;
  }));
  dialog.controller->OnCommand(kUpdateCancelDownloadButton);
  EXPECT_EQ(dialog.view.ended, kUpdateClosed);
  EXPECT_FALSE(dialog.controller->Session().lock()->IsWorking()) << "the cancel waited for the thread";
  EXPECT_TRUE(FilesIn(folder).empty());
  EXPECT_EQ(dialog.view.State(), kUpdateDownloading) << "a cancel shows no failure";
  EXPECT_EQ(g_launches, 0);
}

TEST_F(UpdateControllerTest, ASecondUpdateNowDuringTheDownloadIsIgnored) {
  RouteNewerVersion(InstallerUrl());
  RouteEndless(kInstallerPath);
  CDialogUnderTest dialog(m_settings);
  OpenAtNewVersion(dialog);
  dialog.controller->OnCommand(kUpdateNowButton);
  dialog.controller->OnCommand(kUpdateNowButton);
  ASSERT_TRUE(WaitFor([&] { return InstallerRequests() >= 1; }));
  dialog.controller->OnCommand(kUpdateNowButton);
  // The close button waits for the download even before its start was shown.
  dialog.controller->OnCommand(kUpdateCloseButton);
  EXPECT_EQ(dialog.view.ended, kUpdateClosed);
  EXPECT_FALSE(dialog.controller->Session().lock()->IsWorking());
  EXPECT_EQ(InstallerRequests(), 1u);
}

// The dialog ends (by each way that does not wait, or by going away) under a running download,
// again and again: the workers find a cancelled session, post nothing, and let it go.
TEST_F(UpdateControllerTest, EndingTheDialogDuringADownloadIsSafe) {
  RouteNewerVersion(InstallerUrl());
  RouteEndless(kInstallerPath);
  std::vector<std::weak_ptr<CWorkerSession>> sessions;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    auto dialog = std::make_unique<CDialogUnderTest>(m_settings);
    OpenAtNewVersion(*dialog);
    dialog->controller->OnCommand(kUpdateNowButton);
    switch (round % 4) {
      case 0:
        dialog->controller->OnCommand(kUpdateDismissButton);
        break;
      case 1:
        ASSERT_TRUE(WaitForState(*dialog, kUpdateDownloading));
        dialog->controller->OnCommand(kUpdateDismissButton);
        break;
      case 2:
        dialog->controller->OnCommand(kUpdateProductSiteLink);
        break;
      default:
        break;  // the window and its controller simply go
    }
    sessions.push_back(dialog->controller->Session());
    dialog.reset();
    // Whatever is still queued for the gone window is dispatched and dropped.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  EXPECT_TRUE(tavtest::WaitUntil(
      [&] {
        for (const auto& session : sessions) {
          if (!session.expired()) return false;
        }
        return true;
      },
      kWaitMs));
  EXPECT_TRUE(WaitFor([&] { return FilesIn(m_settings.downloadFolder.GetString()).empty(); }));
  EXPECT_EQ(g_launches, 0);
}

TEST_F(UpdateControllerTest, TheProductSiteOpensInTheBrowser) {
  RouteText(kVersionPath, "<v version=\"2.1.0.100\"/>");
  tavtest::CUrlRecorderEnvironment::Clear();
  CDialogUnderTest dialog(m_settings);
  ASSERT_TRUE(dialog.controller->Start());
  ASSERT_TRUE(WaitForState(dialog, kUpdateUpToDate));
  dialog.controller->OnCommand(kUpdateProductSiteLink);
  EXPECT_EQ(dialog.view.ended, kUpdateClosed);
  std::vector<std::wstring> urls;
  ASSERT_TRUE(WaitFor([&] {
    urls = tavtest::CUrlRecorderEnvironment::Urls();
    return !urls.empty();
  }));
  EXPECT_EQ(urls[0], std::wstring(m_settings.productSiteUrl.GetString()));
}

TEST_F(UpdateControllerTest, ForgedReportsAreIgnored) {
  RouteText(kVersionPath, "<v version=\"9.0.0.0\" url=\"http://a.b/s.exe\"/>");
  CDialogUnderTest dialog(m_settings);
  OpenAtNewVersion(dialog);
  // A finished-and-started record and a "version file ready" of this process that the dialog's
  // session never handed out, as any program could post them.
  WORKER_REPORT finished = {kInstallerFinished, 0, 1};
  WORKER_REPORT ready = {0, 0, 0};
  ASSERT_TRUE(PostMessageW(dialog.Window(), WM_UPDATE_INSTALLER_STATE, reinterpret_cast<WPARAM>(&finished), 0));
  ASSERT_TRUE(PostMessageW(dialog.Window(), WM_UPDATE_VERSION_FILE, 1, 0));
  ASSERT_TRUE(PostMessageW(dialog.Window(), WM_UPDATE_VERSION_FILE, reinterpret_cast<WPARAM>(&ready), 0));
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(dialog.view.endCalls, 0);
  EXPECT_EQ(dialog.view.State(), kUpdateNewVersion);
}

TEST_F(UpdateControllerTest, InAnInstallRoot) {
  ASSERT_EQ(tavtest::RunTestsInInstallRoot(L"InstallRootUpdateTest.*", kInstallRootMs), 0u);
}

// ---- In a copy of this program inside an install root (run by InAnInstallRoot) ---------------

class InstallRootUpdateTest : public UpdateControllerTest {
 protected:
  void SetUp() override {
    if (tavtest::InstallRootOfThisRun().empty()) GTEST_SKIP() << "run by UpdateControllerTest.InAnInstallRoot";
    UpdateControllerTest::SetUp();
    // The program's own settings, with the update service on the peer.
    const std::string host = m_peer.BaseUrl().substr(std::string("http://").size());
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueUpdateHost, Widen(host)));
    const UPDATE_SETTINGS own = GetUpdateSettings();
    EXPECT_EQ(own.versionUrl, m_settings.versionUrl);
    EXPECT_EQ(own.downloadFolder,
              CString(JoinPath(JoinPath(tavtest::InstallRootOfThisRun(), L"Tavimeroka"), L"download").c_str()));
    m_settings = own;
    m_settings.runningVersion = kRunning;
    m_settings.launch = &CountingLaunch;
    m_installer = JoinPath(m_settings.downloadFolder.GetString(), kInstallerFile);
    m_record = JoinPath(m_dir.Path(), L"record.txt");
    SetEnvironmentVariableW(kFakeRecordVariable, m_record.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(kFakeRecordVariable, nullptr);
    tavtest::DeleteUserKey(kSettingKey);
  }

  static std::string Helper(const wchar_t* name) { return ReadFileBytes(JoinPath(tavtest::TestsDir(), name)); }

  // Serves installer, presses "update now" and waits for the dialog to end or fail.
  void RunUpdate(CDialogUnderTest& dialog, const std::string& installer) {
    RouteNewerVersion(InstallerUrl());
    RouteBytes(kInstallerPath, installer);
    OpenAtNewVersion(dialog);
    dialog.controller->OnCommand(kUpdateNowButton);
    ASSERT_TRUE(WaitFor([&] { return dialog.view.endCalls > 0 || dialog.view.State() == kUpdateFailed; }));
    // The worker has reported its end; it sets its event right after.
    ASSERT_TRUE(WaitFor([&] { return !dialog.controller->Session().lock()->IsWorking(); }));
  }

  std::vector<std::wstring> Record() const { return tavtest::ReadLines(m_record); }

  std::wstring m_installer;
  std::wstring m_record;
};

TEST_F(InstallRootUpdateTest, ANewerVersionIsDownloadedVerifiedAndStarted) {
  CDialogUnderTest dialog(m_settings);
  RunUpdate(dialog, Helper(kFakeInstallerProgram));
  EXPECT_EQ(dialog.view.ended, kUpdateInstallerStarted);
  EXPECT_EQ(g_launches, 1);
  EXPECT_EQ(dialog.view.progress.back(), 100);
  std::vector<std::wstring> record;
  ASSERT_TRUE(WaitFor([&] {
    record = Record();
    return !record.empty();
  }));
  EXPECT_EQ(record[0].substr(0, record[0].find(L'\t', record[0].find(L'\t') + 1)),
            std::wstring(kFakeInstallerRecord) + L"\t" + m_installer);
}

TEST_F(InstallRootUpdateTest, ARefusedInstallerNeverStarts) {
  std::string tampered = Helper(kFakeInstallerProgram);
  ASSERT_GT(tampered.size(), 0x2000u);
  tampered[0x1800] = static_cast<char>(tampered[0x1800] ^ 0x5A);
  const std::string unsigned_ =
      ReadFileBytes(JoinPath(tavtest::BaseDllVariantDir(kUnsignedVariant), kFakeInstallerProgram));
  ASSERT_FALSE(unsigned_.empty());
  const struct {
    const char* name;
    std::string bytes;
    const wchar_t* slot10;  // the maker's verdict type, when the verifier slot gives it
  } cases[] = {
      {"tampered", tampered, nullptr},
      {"unsigned", unsigned_, nullptr},
      {"signer type 2", Helper(kFakeInstallerProgram), L"2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_peer.Reset());
    g_launches = 0;
    ScopedStandinSetting slot10(kTzobaseSlot10Variable, c.slot10);
    CDialogUnderTest dialog(m_settings);
    RunUpdate(dialog, c.bytes);
    EXPECT_EQ(dialog.view.State(), kUpdateFailed);
    EXPECT_EQ(dialog.view.endCalls, 0);
    EXPECT_EQ(g_launches, 0);
  }
  EXPECT_TRUE(Record().empty());
}

BOOL WINAPI RefusingLaunch(SHELLEXECUTEINFOW* info) {
  ++g_launches;
  info->hProcess = nullptr;
  SetLastError(ERROR_CANCELLED);
  return FALSE;
}

TEST_F(InstallRootUpdateTest, ARefusedElevationIsAFailure) {
  m_settings.launch = &RefusingLaunch;
  CDialogUnderTest dialog(m_settings);
  RunUpdate(dialog, Helper(kFakeInstallerProgram));
  EXPECT_EQ(g_launches, 1);
  EXPECT_EQ(dialog.view.State(), kUpdateFailed);
  EXPECT_EQ(dialog.view.endCalls, 0);
}

using tavtest::TrySwap;

tavtest::SwapOutcome g_swap;
std::wstring g_replacement;
// Between the verification and the start: a thread of its own tries the swap, then the start runs.
BOOL WINAPI SwappingLaunch(SHELLEXECUTEINFOW* info) {
  ++g_launches;
  const std::wstring target = info->lpFile;
  std::thread swapper([&target] { g_swap = TrySwap(target, g_replacement); });
  swapper.join();
  return ShellExecuteExW(info);
}

TEST_F(InstallRootUpdateTest, TheInstallerCannotBeSwappedBetweenVerificationAndStart) {
  g_replacement = JoinPath(tavtest::TestsDir(), kFakeEditor2056Program);
  g_swap = {true, true, true, true, true};
  m_settings.launch = &SwappingLaunch;
  // The maker's verifier tries the same right after its verdict.
  ScopedStandinJournal journal;
  ScopedStandinSetting slot10(kTzobaseSlot10Variable, L"1");
  ScopedStandinSetting swap(kTzobaseSwapVariable, g_replacement.c_str());
  CDialogUnderTest dialog(m_settings);
  RunUpdate(dialog, Helper(kFakeInstallerProgram));
  EXPECT_EQ(dialog.view.ended, kUpdateInstallerStarted);
  EXPECT_FALSE(g_swap.renamed);
  EXPECT_FALSE(g_swap.replaced);
  EXPECT_FALSE(g_swap.overwritten);
  EXPECT_FALSE(g_swap.opened);
  EXPECT_FALSE(g_swap.deleted);
  const auto swaps = journal.TextsOf(kTzobaseJournalModule);
  bool verifierTried = false;
  for (const auto& text : swaps) {
    if (text.rfind(L"Swap ", 0) != 0) continue;
    verifierTried = true;
    EXPECT_NE(text.find(L"rename=0 replace=0 overwrite=0 write=0 delete=0"), std::wstring::npos) << text;
  }
  EXPECT_TRUE(verifierTried);
  // What ran is the installer that was verified.
  std::vector<std::wstring> record;
  ASSERT_TRUE(WaitFor([&] {
    record = Record();
    return !record.empty();
  }));
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].substr(0, record[0].find(L'\t')), kFakeInstallerRecord);
}

// A file someone holds open against writing (the program's check has begun, or its hold lasts).
bool HeldAgainstWriting(const std::wstring& path) {
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
  return probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
}

// A third process, until the event argv[3] is set: whenever the program holds the installer
// argv[2] in the download folder argv[0], renames that folder aside and its own folder argv[1],
// holding an unsigned program under the installer's name, into its place; once the program lets
// go of the real installer, puts both back.
TAV_TEST_ROLE(download_folder_swapper) {
  if (argc < 4) return 2;
  const tav::unique_handle stop(OpenEventW(SYNCHRONIZE, FALSE, argv[3]));
  if (!stop) return 2;
  const auto stopped = [&stop] { return WaitForSingleObject(stop.get(), 0) == WAIT_OBJECT_0; };
  // Retries while the folder is held; false once stopped or when there is nothing to move.
  const auto move = [&stopped](const std::wstring& from, const std::wstring& to) {
    while (!MoveFileExW(from.c_str(), to.c_str(), 0)) {
      if (stopped() || GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    }
    return true;
  };
  const std::wstring download = argv[0], own = argv[1], installer = argv[2];
  for (int round = 1; !stopped(); ++round) {
    if (!HeldAgainstWriting(JoinPath(download, installer))) continue;
    const std::wstring aside = download + L".aside" + std::to_wstring(round);
    if (!move(download, aside)) continue;
    const bool planted = MoveFileExW(own.c_str(), download.c_str(), 0) != FALSE;
    while (planted && HeldAgainstWriting(JoinPath(aside, installer)) && !stopped()) {
    }
    if (planted) move(download, own);
    // Fails when the program made a new download folder meanwhile; the old one stays aside.
    MoveFileExW(aside.c_str(), download.c_str(), 0);
  }
  return 0;
}

// A launch that returns once the started program has ended, so that its record is written.
BOOL WINAPI WaitingLaunch(SHELLEXECUTEINFOW* info) {
  ++g_launches;
  const BOOL started = ShellExecuteExW(info);
  if (started && info->hProcess) WaitForSingleObject(info->hProcess, kWaitMs);
  return started;
}

TEST_F(InstallRootUpdateTest, RenamingTheDownloadFolderNeverStartsAnotherProgram) {
  constexpr int kAttempts = 20;
  const std::wstring own = JoinPath(JoinPath(tavtest::InstallRootOfThisRun(), L"Tavimeroka"), L"own");
  ASSERT_TRUE(CreateDirectoryW(own.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(JoinPath(tavtest::TestsDir(), kFakeEditor2056Program).c_str(),
                        JoinPath(own, kInstallerFile).c_str(), FALSE));
  const std::wstring stopName = L"Local\\tav-swapper-stop-" + std::to_wstring(GetCurrentProcessId());
  const tav::unique_handle stop(CreateEventW(nullptr, TRUE, FALSE, stopName.c_str()));
  ASSERT_TRUE(stop);
  tavtest::CChildProcess swapper;
  ASSERT_TRUE(swapper.StartRole(L"download_folder_swapper",
                                {m_settings.downloadFolder.GetString(), own, kInstallerFile, stopName}));
  m_settings.launch = &WaitingLaunch;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    ASSERT_TRUE(m_peer.Reset());
    CDialogUnderTest dialog(m_settings);
    RunUpdate(dialog, Helper(kFakeInstallerProgram));
  }
  SetEvent(stop.get());
  ASSERT_TRUE(swapper.Wait(kWaitMs));
  int verified = 0, other = 0;
  for (const std::wstring& line : Record()) {
    (line.rfind(std::wstring(kFakeInstallerRecord) + L"\t", 0) == 0 ? verified : other) += 1;
  }
  std::printf("folder swapping: %d of %d updates started the verified installer, %d another program\n", verified,
              kAttempts, other);
  EXPECT_EQ(other, 0);
}

}  // namespace
