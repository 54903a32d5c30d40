// Loading and starting behind a check: from the check until the load or the start has returned,
// the checked file cannot be swapped for another, so the module loaded or the program started is
// the file checked.
#include "core/trust/pinned_load.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>
#include <maker/maker_api.h>

#include "tests/support/test_process.h"

namespace {

using tavtest::JoinPath;

// Every way of putting replacement where path is; which of them succeeded.
using tavtest::SwapOutcome;
using tavtest::TrySwap;

// A copy of the crash reporter (the file checked) and of the version DLL (its would-be
// replacement) in a temporary folder.
class LoadLibraryBehindCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring stageBin = JoinPath(tavtest::StageRoot(), L"bin");
    ASSERT_TRUE(CopyFileW(JoinPath(stageBin, kSpillnoteDllName).c_str(), m_checked.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(JoinPath(stageBin, kTzoverDllName).c_str(), m_replacement.c_str(), FALSE));
  }

  tavtest::CTempDir m_dir{L"pin"};
  std::wstring m_checked = JoinPath(m_dir.Path(), L"Checked.dll");
  std::wstring m_replacement = JoinPath(m_dir.Path(), L"Replacement.dll");
};

TEST_F(LoadLibraryBehindCheckTest, NoSwapBetweenCheckAndLoad) {
  SwapOutcome during = {};
  bool checked = false;
  HMODULE module = LoadLibraryBehindCheck(m_checked.c_str(), [&](HANDLE file) {
    checked = file != INVALID_HANDLE_VALUE && file != nullptr;
    during = TrySwap(m_checked, m_replacement);
    return true;
  });
  ASSERT_TRUE(checked);
  EXPECT_FALSE(during.renamed);
  EXPECT_FALSE(during.replaced);
  EXPECT_FALSE(during.overwritten);
  EXPECT_FALSE(during.opened);
  EXPECT_FALSE(during.deleted);
  ASSERT_NE(module, nullptr);
  // The module is the file checked, not its would-be replacement.
  EXPECT_NE(GetProcAddress(module, kSpillnoteInitializeExport), nullptr);
  EXPECT_EQ(GetProcAddress(module, kTzoverIsBetaVersionExport), nullptr);
  FreeLibrary(module);

  // Once the load has returned the hold ends: the same attempts now go through.
  EXPECT_TRUE(TrySwap(m_checked, m_replacement).Any());
}

TEST_F(LoadLibraryBehindCheckTest, NothingLoadsWithoutTheCheckOrTheHold) {
  EXPECT_EQ(LoadLibraryBehindCheck(m_checked.c_str(), [](HANDLE) { return false; }), nullptr);
  EXPECT_EQ(GetModuleHandleW(m_checked.c_str()), nullptr);

  // A file someone holds open for writing cannot be held still: it is neither checked nor loaded.
  HANDLE writer = CreateFileW(m_checked.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  bool checked = false;
  EXPECT_EQ(LoadLibraryBehindCheck(m_checked.c_str(),
                                   [&](HANDLE) {
                                     checked = true;
                                     return true;
                                   }),
            nullptr);
  EXPECT_FALSE(checked);
  CloseHandle(writer);

  EXPECT_EQ(LoadLibraryBehindCheck(JoinPath(m_dir.Path(), L"Missing.dll").c_str(), [](HANDLE) { return true; }),
            nullptr);
}

// The program a start behind a check runs: it answers with a code its would-be replacement (a DLL)
// could never give.
constexpr DWORD kCheckedProgramExitCode = 42;
TAV_TEST_ROLE(pinned_start_checked) { return static_cast<int>(kCheckedProgramExitCode); }

// A copy of this program (the file checked) and of the version DLL (its would-be replacement).
class StartBehindCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyFileW(tavtest::SelfPath().c_str(), m_checked.c_str(), FALSE));
    const std::wstring stageBin = JoinPath(tavtest::StageRoot(), L"bin");
    ASSERT_TRUE(CopyFileW(JoinPath(stageBin, kTzoverDllName).c_str(), m_replacement.c_str(), FALSE));
  }

  // Starts the checked program in its role; its process in process.
  bool Start(const wchar_t* path, tav::unique_handle& process) {
    std::wstring commandLine = tavtest::QuoteArgument(path) + L" --role pinned_start_checked";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return false;
    }
    CloseHandle(info.hThread);
    process.reset(info.hProcess);
    return true;
  }

  tavtest::CTempDir m_dir{L"pinrun"};
  std::wstring m_checked = JoinPath(m_dir.Path(), L"Checked.exe");
  std::wstring m_replacement = JoinPath(m_dir.Path(), L"Replacement.dll");
};

TEST_F(StartBehindCheckTest, NoSwapBetweenCheckAndStart) {
  SwapOutcome duringCheck = {}, beforeStart = {};
  tav::unique_handle process;
  const bool started = StartBehindCheck(
      m_checked.c_str(),
      [&](HANDLE file) {
        duringCheck = TrySwap(m_checked, m_replacement);
        return file != INVALID_HANDLE_VALUE && file != nullptr;
      },
      [&](const wchar_t* path) {
        beforeStart = TrySwap(m_checked, m_replacement);
        return Start(path, process);
      });
  EXPECT_FALSE(duringCheck.Any());
  EXPECT_FALSE(beforeStart.Any());
  ASSERT_TRUE(started);
  // What ran is the program checked.
  ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, kCheckedProgramExitCode);
}

TEST_F(StartBehindCheckTest, NothingStartsWithoutTheCheckOrTheHold) {
  bool startCalled = false;
  auto start = [&](const wchar_t*) {
    startCalled = true;
    return true;
  };
  EXPECT_FALSE(StartBehindCheck(
      m_checked.c_str(), [](HANDLE) { return false; }, start));
  EXPECT_FALSE(startCalled);

  // A file someone holds open for writing is neither checked nor started.
  HANDLE writer = CreateFileW(m_checked.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  bool checked = false;
  EXPECT_FALSE(StartBehindCheck(
      m_checked.c_str(),
      [&](HANDLE) {
        checked = true;
        return true;
      },
      start));
  EXPECT_FALSE(checked);
  EXPECT_FALSE(startCalled);
  CloseHandle(writer);

  // A start that fails is a failure, check or no check.
  EXPECT_FALSE(StartBehindCheck(
      m_checked.c_str(), [](HANDLE) { return true; }, [](const wchar_t*) { return false; }));
}

}  // namespace
