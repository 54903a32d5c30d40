// The video editor's path, its start with the data file, and the choice between starting it and
// installing it, with fake editors of two versions and a fake setup.
#include "shell/editor/video_editor.h"

#include <windows.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/product_names.h"
#include "tests/support/fake_programs/fake_program_roles.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::ReadFileBytes;

using tavtest::JoinPath;

constexpr DWORD kWaitMs = 60000;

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

void SetAppPath(DWORD type, const void* data, DWORD size) {
  tavtest::DeleteUserKey(kVideoEditorKey);
  if (!data) return;
  ASSERT_EQ(SHSetValueW(HKEY_CURRENT_USER, kVideoEditorKey, kValueVideoEditorAppPath, type, data, size), ERROR_SUCCESS);
}
void SetAppPath(const std::wstring& path, DWORD type = REG_SZ) {
  SetAppPath(type, path.c_str(), static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

// The fake editors copied into a folder with a space, and a record file they write to.
class VideoEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(m_editorDir.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(JoinPath(tavtest::TestsDir(), kFakeEditor2056Program).c_str(), m_editor2056.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(JoinPath(tavtest::TestsDir(), kFakeEditor2057Program).c_str(), m_editor2057.c_str(), FALSE));
    SetEnvironmentVariableW(kFakeRecordVariable, m_record.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(kFakeRecordVariable, nullptr);
    tavtest::DeleteUserKey(kVideoEditorKey);
  }

  // The record lines once count of them are there.
  std::vector<std::wstring> WaitForRecord(size_t count) {
    std::vector<std::wstring> lines;
    tavtest::WaitUntil(
        [&] {
          lines = tavtest::ReadLines(m_record);
          return lines.size() >= count;
        },
        kWaitMs);
    return lines;
  }

  tavtest::CTempDir m_dir{L"editor"};
  std::wstring m_editorDir = JoinPath(m_dir.Path(), L"Cutter bay");
  std::wstring m_editor2056 = JoinPath(m_editorDir, L"editor2056.exe");
  std::wstring m_editor2057 = JoinPath(m_editorDir, L"editor2057.exe");
  std::wstring m_record = JoinPath(m_dir.Path(), L"record.txt");
};

TEST_F(VideoEditorTest, TheEditorPathIsReadBoundedAndTypeChecked) {
  // A file whose full path is 200 characters long.
  std::wstring longName = JoinPath(m_dir.Path(), L"");
  longName += std::wstring(200 - longName.size() - 4, L'e') + L".exe";
  ASSERT_EQ(longName.size(), 200u);
  ASSERT_TRUE(CopyFileW(m_editor2057.c_str(), longName.c_str(), FALSE));
  const std::wstring tooLong = L"C:\\" + std::wstring(257, L'x');  // 260 characters
  const std::wstring unterminated = m_editor2057;                  // stored without its terminator

  SetAppPath(REG_NONE, nullptr, 0);
  EXPECT_TRUE(GetVideoEditorPath().IsEmpty()) << "no key";
  const struct {
    const char* name;
    DWORD type;
    std::wstring value;
    DWORD bytes;  // 0: the value with its terminator
    std::wstring expected;
  } cases[] = {
      {"an existing file", REG_SZ, m_editor2057, 0, m_editor2057},
      {"an expandable string", REG_EXPAND_SZ, m_editor2057, 0, m_editor2057},
      {"without terminator", REG_SZ, unterminated, static_cast<DWORD>(unterminated.size() * 2), m_editor2057},
      {"200 characters", REG_SZ, longName, 0, longName},
      {"a missing file", REG_SZ, JoinPath(m_editorDir, L"gone.exe"), 0, L""},
      {"a folder", REG_SZ, m_editorDir, 0, L""},
      {"260 characters", REG_SZ, tooLong, 0, L""},
      {"binary", REG_BINARY, m_editor2057, 0, L""},
      {"empty", REG_SZ, L"", 0, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetAppPath(c.type, c.value.c_str(), c.bytes ? c.bytes : static_cast<DWORD>((c.value.size() + 1) * 2));
    EXPECT_EQ(std::wstring(GetVideoEditorPath().GetString()), c.expected);
  }
  DWORD number = 1;
  SetAppPath(REG_DWORD, &number, sizeof(number));
  EXPECT_TRUE(GetVideoEditorPath().IsEmpty()) << "a number";
}

TEST_F(VideoEditorTest, TheEditorStartsInItsFolderWithTheDataFile) {
  SetAppPath(m_editor2057);
  const struct {
    const char* name;
    const wchar_t* text;
    size_t dataSize;  // 0: no data file
  } cases[] = {
      {"eight bytes", L"12345678", 8},
      {"nine bytes", L"123456789", 16},
      {"no text", L"", 0},
  };
  size_t runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LaunchVideoEditor(c.text));
    const auto lines = WaitForRecord(++runs);
    ASSERT_EQ(lines.size(), runs);
    const auto fields = Fields(lines.back());
    ASSERT_GE(fields.size(), 3u);
    EXPECT_EQ(fields[0], kFakeEditorRecord);
    EXPECT_EQ(fields[1], m_editor2057);
    EXPECT_EQ(fields[2], m_editorDir) << "the editor's own folder is its current folder";
    if (c.dataSize == 0) {
      EXPECT_EQ(fields.size(), 3u) << "no --quickfile without a text";
      continue;
    }
    ASSERT_EQ(fields.size(), 4u);
    const std::wstring prefix = L"--quickfile=";
    ASSERT_EQ(fields[3].compare(0, prefix.size(), prefix), 0) << fields[3];
    const std::wstring dataFile = fields[3].substr(prefix.size());
    const std::wstring name = PathFindFileNameW(dataFile.c_str());
    EXPECT_EQ(name.compare(0, 3, L"vid"), 0) << name;
    const std::string data = ReadFileBytes(dataFile);
    EXPECT_EQ(data.size(), c.dataSize);
    EXPECT_EQ(data, EncipherEditorData(c.text));
    DeleteFileW(dataFile.c_str());
  }

  tavtest::DeleteUserKey(kVideoEditorKey);
  EXPECT_FALSE(LaunchVideoEditor(L"text")) << "no editor";
}

// Every request makes a data file: only the one handed to the last editor stays.
TEST_F(VideoEditorTest, OnlyTheLastDataFileIsKept) {
  SetAppPath(m_editor2057);
  const std::wstring prefix = L"--quickfile=";
  std::vector<std::wstring> dataFiles;
  for (size_t run = 1; run <= 3; ++run) {
    CString text;
    text.Format(L"video %d", static_cast<int>(run));
    ASSERT_TRUE(LaunchVideoEditor(text));
    const auto lines = WaitForRecord(run);
    ASSERT_EQ(lines.size(), run);
    const auto fields = Fields(lines.back());
    ASSERT_EQ(fields.size(), 4u);
    dataFiles.push_back(fields[3].substr(prefix.size()));
  }
  EXPECT_FALSE(PathFileExistsW(dataFiles[0].c_str()));
  EXPECT_FALSE(PathFileExistsW(dataFiles[1].c_str()));
  EXPECT_TRUE(PathFileExistsW(dataFiles[2].c_str()));
  DeleteFileW(dataFiles[2].c_str());
  tavtest::DeleteUserKey(kVideoEditorKey);
}

// What the main window was asked to do.
class CRecordingHost : public IVideoEditorHost {
 public:
  bool InstallWindowExists() override { return windowExists; }
  void ShowInstallWindow() override { ++shown; }
  void CreateInstallWindow(const CString& text) override { created.push_back(text); }
  void ShowMessage(const CString& text, const CString& button) override {
    messageText = text;
    messageButton = button;
  }

  bool windowExists = false;
  int shown = 0;
  std::vector<CString> created;
  CString messageText, messageButton;
};

TEST_F(VideoEditorTest, OpenVideoEditorStartsOrInstalls) {
  // The editor's setup, running under its own name until released.
  const std::wstring setup = JoinPath(m_dir.Path(), kVideoEditorSetupName);
  ASSERT_TRUE(CopyFileW(JoinPath(tavtest::TestsDir(), kFakeEditorSetupProgram).c_str(), setup.c_str(), FALSE));
  const std::wstring holdName = L"tav-editor-hold-" + std::to_wstring(GetCurrentProcessId());
  HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, holdName.c_str());
  ASSERT_NE(hold, nullptr);

  enum Setup { kNoSetup, kSetupRunning };
  const struct {
    const char* name;
    std::wstring appPath;  // empty: no value
    Setup setup;
    bool windowExists;
    EditorAction action;
  } cases[] = {
      {"no editor", L"", kNoSetup, false, EditorAction::kCreatedInstallWindow},
      {"a missing file", JoinPath(m_editorDir, L"gone.exe"), kNoSetup, false, EditorAction::kCreatedInstallWindow},
      {"1.0.0.2056 is too old", m_editor2056, kNoSetup, false, EditorAction::kCreatedInstallWindow},
      {"1.0.0.2057 starts", m_editor2057, kNoSetup, false, EditorAction::kLaunched},
      {"1.0.0.2057 starts while a setup runs", m_editor2057, kSetupRunning, true, EditorAction::kLaunched},
      {"the install window exists", m_editor2056, kNoSetup, true, EditorAction::kShowedInstallWindow},
      {"the setup runs", L"", kSetupRunning, true, EditorAction::kToldSetupRunning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::DeleteUserKey(kVideoEditorKey);
    if (!c.appPath.empty()) SetAppPath(c.appPath);
    tavtest::CChildProcess setupProcess;
    if (c.setup == kSetupRunning) {
      ASSERT_TRUE(
          setupProcess.Start(setup, {L"/S"}, L"", {{kFakeSetupHoldVariable, holdName}, {kFakeRecordVariable, L""}}));
      ASSERT_TRUE(tavtest::WaitUntil([&] { return IsVideoEditorRunning() == setupProcess.Pid(); }, kWaitMs));
    } else {
      EXPECT_EQ(IsVideoEditorRunning(), 0u);
    }
    DeleteFileW(m_record.c_str());
    CRecordingHost host;
    host.windowExists = c.windowExists;
    EXPECT_EQ(OpenVideoEditor(L"video info", host), c.action);
    EXPECT_EQ(host.created.size(), c.action == EditorAction::kCreatedInstallWindow ? 1u : 0u);
    if (!host.created.empty()) {
      EXPECT_EQ(std::wstring(host.created[0].GetString()), L"video info");
    }
    EXPECT_EQ(host.shown, c.action == EditorAction::kShowedInstallWindow ? 1 : 0);
    if (c.action == EditorAction::kToldSetupRunning) {
      EXPECT_EQ(std::wstring(host.messageText.GetString()), L"剪辑模块正在安装中！");
      EXPECT_EQ(std::wstring(host.messageButton.GetString()), L"知道了");
    } else {
      EXPECT_TRUE(host.messageText.IsEmpty());
    }
    if (c.action == EditorAction::kLaunched) {
      const auto lines = WaitForRecord(1);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(Fields(lines[0])[1], c.appPath);
      const auto fields = Fields(lines[0]);
      if (fields.size() == 4) DeleteFileW(fields[3].substr(std::wstring(L"--quickfile=").size()).c_str());
    }
    if (c.setup == kSetupRunning) {
      SetEvent(hold);
      EXPECT_TRUE(setupProcess.Wait(kWaitMs));
      ResetEvent(hold);
    }
  }
  CloseHandle(hold);
}

}  // namespace
