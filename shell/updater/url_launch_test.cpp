// Web addresses and elevated starts: which addresses are usable, what the browser receives, and
// that a refused elevation is a failure with no handle left behind.
#include "shell/updater/url_launch.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_programs/fake_program_roles.h"
#include "tests/support/test_process.h"
#include "tests/support/url_recorder.h"

namespace {

using tavtest::JoinPath;

constexpr DWORD kWaitMs = 60000;

// Before any test: the browser the shell opens is the recorder.
::testing::Environment* const kRecorder = ::testing::AddGlobalTestEnvironment(new tavtest::CUrlRecorderEnvironment);

TEST(IsValidUrlTest, UsableAddresses) {
  const std::wstring host511 = L"http://" + std::wstring(507, L'h') + L".com/s.exe";
  const std::wstring host512 = L"http://" + std::wstring(508, L'h') + L".com/s.exe";
  const struct {
    const char* name;
    std::wstring text;
    bool valid;
  } cases[] = {
      {"plain", L"http://dl.example.com/setup.exe", true},
      {"no scheme", L"dl.example.com/setup.exe", true},
      {"with a port", L"http://127.0.0.1:8080/s.exe", true},
      {"path of 31 characters", L"http://a.b/" + std::wstring(30, L'p'), true},
      {"path of 32 characters", L"http://a.b/" + std::wstring(31, L'p'), false},
      {"host of 511 characters", host511, true},
      {"host of 512 characters", host512, false},
      {"no dot", L"http://localhost/setup", false},
      {"a space inside", L"http://a.b/set up.exe", false},
      {"empty", L"", false},
      {"only a scheme", L"http://", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidUrl(c.text.c_str()), c.valid);
  }
  EXPECT_FALSE(IsValidUrl(nullptr));
}

TEST(OpenUrlInBrowserTest, TheBrowserReceivesTheAddressWithAScheme) {
  tavtest::CUrlRecorderEnvironment::Clear();
  EXPECT_EQ(OpenUrlInBrowser(nullptr), 0);
  EXPECT_EQ(OpenUrlInBrowser(L"www.example.com/?k=1&type=pc"), 1);
  std::vector<std::wstring> urls;
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] {
        urls = tavtest::CUrlRecorderEnvironment::Urls();
        return !urls.empty();
      },
      kWaitMs));
  EXPECT_EQ(urls[0], L"http://www.example.com/?k=1&type=pc");
}

// What RunProgramElevated asked the shell for, and what the shell answers.
struct RECORDED_START {
  SHELLEXECUTEINFOW info;
  std::wstring verb, file, parameters, folder;
  BOOL answer;
  DWORD error;
  HANDLE process;  // handed back as the new process
  int calls;
};
RECORDED_START g_start;

BOOL WINAPI RecordingShellExecute(SHELLEXECUTEINFOW* info) {
  g_start.info = *info;
  g_start.verb = info->lpVerb ? info->lpVerb : L"";
  g_start.file = info->lpFile ? info->lpFile : L"";
  g_start.parameters = info->lpParameters ? info->lpParameters : L"";
  g_start.folder = info->lpDirectory ? info->lpDirectory : L"";
  ++g_start.calls;
  info->hProcess = g_start.answer ? g_start.process : nullptr;
  SetLastError(g_start.error);
  return g_start.answer;
}

bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

TEST(RunProgramElevatedTest, AsksForElevationAndFailsWhenRefused) {
  tavtest::CTempDir dir(L"elev");
  const struct {
    const char* name;
    std::wstring folder;
    std::wstring passed;  // the folder the shell gets
  } folders[] = {
      {"an existing folder", dir.Path(), dir.Path()},
      {"a missing folder", JoinPath(dir.Path(), L"missing"), L""},
      {"no folder", L"", L""},
  };
  for (const auto& f : folders) {
    SCOPED_TRACE(f.name);
    g_start = {};
    g_start.answer = TRUE;
    g_start.process = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(RunProgramElevated(L"C:\\setup.exe", L"/S", f.folder.c_str(), nullptr, &RecordingShellExecute));
    EXPECT_EQ(g_start.verb, L"runas");
    EXPECT_EQ(g_start.file, L"C:\\setup.exe");
    EXPECT_EQ(g_start.parameters, L"/S");
    EXPECT_EQ(g_start.folder, f.passed);
    EXPECT_EQ(g_start.info.fMask, 0x1040u);
    EXPECT_EQ(g_start.info.nShow, SW_SHOWNORMAL);
    EXPECT_EQ(g_start.info.cbSize, sizeof(SHELLEXECUTEINFOW));
    EXPECT_FALSE(IsOpenHandle(g_start.process)) << "the process handle nobody asked for is closed";
  }

  // The caller that asks gets the handle.
  g_start = {};
  g_start.answer = TRUE;
  g_start.process = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  tav::unique_handle process;
  EXPECT_TRUE(RunProgramElevated(L"C:\\setup.exe", L"", L"", &process, &RecordingShellExecute));
  EXPECT_EQ(process.get(), g_start.process);

  // The user says no to the elevation prompt.
  g_start = {};
  g_start.answer = FALSE;
  g_start.error = ERROR_CANCELLED;
  EXPECT_FALSE(RunProgramElevated(L"C:\\setup.exe", L"", L"", &process, &RecordingShellExecute));
  EXPECT_EQ(g_start.calls, 1);
  EXPECT_FALSE(process);
  EXPECT_FALSE(RunProgramElevated(L"", L"", L"", nullptr, &RecordingShellExecute));
  EXPECT_EQ(g_start.calls, 1) << "no file, no start";
}

TEST(RunProgramElevatedTest, StartsTheProgram) {
  tavtest::CTempDir dir(L"elev");
  const std::wstring record = JoinPath(dir.Path(), L"record.txt");
  SetEnvironmentVariableW(kFakeRecordVariable, record.c_str());
  tav::unique_handle process;
  const std::wstring installer = JoinPath(tavtest::TestsDir(), kFakeInstallerProgram);
  ASSERT_TRUE(RunProgramElevated(installer.c_str(), L"/a \"b c\"", dir.Path().c_str(), &process));
  ASSERT_TRUE(process);
  ASSERT_EQ(WaitForSingleObject(process.get(), kWaitMs), WAIT_OBJECT_0);
  SetEnvironmentVariableW(kFakeRecordVariable, nullptr);
  const auto lines = tavtest::ReadLines(record);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::wstring(kFakeInstallerRecord) + L"\t" + installer + L"\t" + dir.Path() + L"\t/a\tb c");
}

}  // namespace
