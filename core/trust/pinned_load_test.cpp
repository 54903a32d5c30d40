// Loading behind a check: from the check until the load has returned, the checked file cannot be
// swapped for another, so the module loaded is the file checked.
#include "core/trust/pinned_load.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>
#include <maker/maker_api.h>

#include "tests/support/test_process.h"

namespace {

using tavtest::JoinPath;

// Every way of putting replacement where path is; which of them succeeded.
struct SwapOutcome {
  bool renamed, replaced, overwritten, opened, deleted;
  bool Any() const { return renamed || replaced || overwritten || opened || deleted; }
};

SwapOutcome TrySwap(const std::wstring& path, const std::wstring& replacement) {
  SwapOutcome outcome = {};
  outcome.renamed = MoveFileExW(path.c_str(), (path + L".aside").c_str(), 0) != FALSE;
  if (outcome.renamed) CopyFileW(replacement.c_str(), path.c_str(), FALSE);
  const std::wstring staged = path + L".new";
  CopyFileW(replacement.c_str(), staged.c_str(), FALSE);
  outcome.replaced = MoveFileExW(staged.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  DeleteFileW(staged.c_str());
  outcome.overwritten = CopyFileW(replacement.c_str(), path.c_str(), FALSE) != FALSE;
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  outcome.opened = writer != INVALID_HANDLE_VALUE;
  if (outcome.opened) CloseHandle(writer);
  outcome.deleted = DeleteFileW(path.c_str()) != FALSE;
  if (outcome.deleted) CopyFileW(replacement.c_str(), path.c_str(), FALSE);
  return outcome;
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

}  // namespace
