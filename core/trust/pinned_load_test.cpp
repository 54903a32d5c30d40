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

// A third process: up to kSwapAttempts times, renames the folder argv[0] aside and the folder
// argv[1] into its place. Exit code 1 on the first success (the replacement stays), else 0.
constexpr int kSwapAttempts = 50;
constexpr DWORD kSwapped = 1;
TAV_TEST_ROLE(folder_swapper) {
  if (argc < 2) return 2;
  const std::wstring folder = argv[0];
  const std::wstring aside = folder + L".aside";
  for (int attempt = 0; attempt < kSwapAttempts; ++attempt) {
    if (!MoveFileExW(folder.c_str(), aside.c_str(), 0)) continue;
    if (MoveFileExW(argv[1], folder.c_str(), 0)) return static_cast<int>(kSwapped);
    MoveFileExW(aside.c_str(), folder.c_str(), 0);
  }
  return 0;
}

// The checked file at <base>\\outer\\inner\\<name>; beside each folder of its path, a folder of the
// same shape that holds the replacement under that name, which a third process tries to put in the
// folder's place.
struct FOLDER_SWAP {
  const wchar_t* level;
  const wchar_t* folder;       // below base
  const wchar_t* replacement;  // below base
};
constexpr FOLDER_SWAP kFolderSwaps[] = {
    {L"the file's folder", L"outer\\inner", L"outer\\other"},
    {L"a folder above it", L"outer", L"other"},
};

// Builds that layout in base; the checked file's path, empty on failure.
std::wstring BuildFolderSwaps(const std::wstring& base, const std::wstring& name, const std::wstring& checked,
                              const std::wstring& replacement) {
  for (const wchar_t* folder : {L"", L"outer", L"outer\\inner", L"outer\\other", L"other", L"other\\inner"}) {
    CreateDirectoryW(JoinPath(base, folder).c_str(), nullptr);
  }
  const bool copied = CopyFileW(checked.c_str(), JoinPath(base, L"outer\\inner\\" + name).c_str(), FALSE) &&
                      CopyFileW(replacement.c_str(), JoinPath(base, L"outer\\other\\" + name).c_str(), FALSE) &&
                      CopyFileW(replacement.c_str(), JoinPath(base, L"other\\inner\\" + name).c_str(), FALSE);
  return copied ? JoinPath(base, L"outer\\inner\\" + name) : std::wstring();
}

// Runs the folder swapper against swap below base and waits for it; its exit code.
DWORD SwapFolderElsewhere(const std::wstring& base, const FOLDER_SWAP& swap) {
  tavtest::CChildProcess swapper;
  if (!swapper.StartRole(L"folder_swapper", {JoinPath(base, swap.folder), JoinPath(base, swap.replacement)}) ||
      !swapper.Wait(60000)) {
    return ~0u;
  }
  return swapper.ExitCode();
}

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
  HMODULE module = LoadLibraryBehindCheck(m_checked.c_str(), [&](HANDLE file, const wchar_t*) {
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

// A third process renaming a folder of the path in a loop during the check cannot make the path
// lead to another file: what loads is what was checked.
TEST_F(LoadLibraryBehindCheckTest, NoFolderOfThePathSwappedBetweenCheckAndLoad) {
  int layout = 0;
  for (const FOLDER_SWAP& swap : kFolderSwaps) {
    SCOPED_TRACE(swap.level);
    const std::wstring base = JoinPath(m_dir.Path(), L"swap" + std::to_wstring(++layout));
    const std::wstring checked = BuildFolderSwaps(base, L"Checked.dll", m_checked, m_replacement);
    ASSERT_FALSE(checked.empty());
    DWORD during = ~0u;
    HMODULE module = LoadLibraryBehindCheck(checked.c_str(), [&](HANDLE, const wchar_t*) {
      during = SwapFolderElsewhere(base, swap);
      return true;
    });
    EXPECT_EQ(during, 0u);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, kSpillnoteInitializeExport), nullptr);
    EXPECT_EQ(GetProcAddress(module, kTzoverIsBetaVersionExport), nullptr);
    FreeLibrary(module);
    // Once the load has returned the hold ends: the same swap now goes through.
    EXPECT_EQ(SwapFolderElsewhere(base, swap), kSwapped);
  }
}

TEST_F(LoadLibraryBehindCheckTest, NothingLoadsWithoutTheCheckOrTheHold) {
  EXPECT_EQ(LoadLibraryBehindCheck(m_checked.c_str(), [](HANDLE, const wchar_t*) { return false; }), nullptr);
  EXPECT_EQ(GetModuleHandleW(m_checked.c_str()), nullptr);

  // A file someone holds open for writing cannot be held still: it is neither checked nor loaded.
  HANDLE writer = CreateFileW(m_checked.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  bool checked = false;
  EXPECT_EQ(LoadLibraryBehindCheck(m_checked.c_str(),
                                   [&](HANDLE, const wchar_t*) {
                                     checked = true;
                                     return true;
                                   }),
            nullptr);
  EXPECT_FALSE(checked);
  CloseHandle(writer);

  EXPECT_EQ(LoadLibraryBehindCheck(JoinPath(m_dir.Path(), L"Missing.dll").c_str(), [](HANDLE, const wchar_t*) { return true; }),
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
      [&](HANDLE file, const wchar_t*) {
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

TEST_F(StartBehindCheckTest, NoFolderOfThePathSwappedBetweenCheckAndStart) {
  int layout = 0;
  for (const FOLDER_SWAP& swap : kFolderSwaps) {
    SCOPED_TRACE(swap.level);
    const std::wstring base = JoinPath(m_dir.Path(), L"swap" + std::to_wstring(++layout));
    const std::wstring checked = BuildFolderSwaps(base, L"Checked.exe", m_checked, m_replacement);
    ASSERT_FALSE(checked.empty());
    DWORD during = ~0u;
    tav::unique_handle process;
    const bool started = StartBehindCheck(
        checked.c_str(),
        [&](HANDLE, const wchar_t*) {
          during = SwapFolderElsewhere(base, swap);
          return true;
        },
        [&](const wchar_t* path) { return Start(path, process); });
    EXPECT_EQ(during, 0u);
    ASSERT_TRUE(started);
    // What ran is the program checked.
    ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
    EXPECT_EQ(code, kCheckedProgramExitCode);
    process.reset();
    EXPECT_EQ(SwapFolderElsewhere(base, swap), kSwapped);
  }
}

TEST_F(StartBehindCheckTest, NothingStartsWithoutTheCheckOrTheHold) {
  bool startCalled = false;
  auto start = [&](const wchar_t*) {
    startCalled = true;
    return true;
  };
  EXPECT_FALSE(StartBehindCheck(
      m_checked.c_str(), [](HANDLE, const wchar_t*) { return false; }, start));
  EXPECT_FALSE(startCalled);

  // A file someone holds open for writing is neither checked nor started.
  HANDLE writer = CreateFileW(m_checked.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  bool checked = false;
  EXPECT_FALSE(StartBehindCheck(
      m_checked.c_str(),
      [&](HANDLE, const wchar_t*) {
        checked = true;
        return true;
      },
      start));
  EXPECT_FALSE(checked);
  EXPECT_FALSE(startCalled);
  CloseHandle(writer);

  // A start that fails is a failure, check or no check.
  EXPECT_FALSE(StartBehindCheck(
      m_checked.c_str(), [](HANDLE, const wchar_t*) { return true; }, [](const wchar_t*) { return false; }));
}

}  // namespace
