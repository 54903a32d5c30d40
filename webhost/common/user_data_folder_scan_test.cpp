// GetUserDataFolder's real drive scan, end to end, in a prefix whose drives the test runner fenced
// into temporary folders (C: the prefix's own, D: a CD drive, E: and F: fixed drives): which drive
// it takes, and that the folder appears there and nowhere else.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/registry_values.h"
#include "core/base/scoped_handles.h"
#include "core/product_names.h"
#include "tests/support/drive_fence.h"
#include "tests/support/test_process.h"
#include "webhost/common/user_data_folder.h"

namespace {

// The file the scan writes to try a drive's root; a folder of that name makes the root unusable.
constexpr wchar_t kProbeName[] = L"JQ_testdir.dat";
constexpr wchar_t kKeptFile[] = L"kept.txt";
constexpr size_t kStoredPathChars = 259;

std::wstring Root(wchar_t letter) { return std::wstring(1, letter) + L":\\"; }
std::wstring FolderOn(wchar_t letter) { return Root(letter) + kUserDataFolderName; }

// How a case prepares one drive's root before the scan.
struct DriveSetup {
  wchar_t letter;
  bool holdsFolder;  // the user-data folder is there already, with a file in it
  bool blocked;      // the probe file cannot be written in the root
};

// Runs the scan only when every drive the system lists is a fenced temporary folder; removes what
// a case put on the drives, what the scan made and the stored path.
class UserDataFolderScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::wstring refusal;
    m_roots = tavtest::FencedDriveRoots(&refusal);
    ASSERT_FALSE(m_roots.empty()) << "the scan would reach the host's folders: " << refusal;
  }
  void TearDown() override { Clean(); }

  void Clean() {
    tavtest::DeleteUserKey(kUserDataPathKey);
    for (const std::wstring& root : m_roots) {
      tavtest::RemoveTree(root + kUserDataFolderName);
      ::RemoveDirectoryW((root + kProbeName).c_str());
    }
  }

  std::vector<std::wstring> m_roots;
};

TEST_F(UserDataFolderScanTest, TakesTheDriveTheChooserPicksAndCreatesTheFolderThereOnly) {
  const struct {
    wchar_t letter;
    UINT type;
  } layout[] = {{L'C', DRIVE_FIXED}, {L'D', DRIVE_CDROM}, {L'E', DRIVE_FIXED}, {L'F', DRIVE_FIXED}};
  for (const auto& drive : layout) ASSERT_EQ(::GetDriveTypeW(Root(drive.letter).c_str()), drive.type) << drive.letter;

  const struct {
    const char* name;
    const wchar_t* stored;  // the stored path before the scan; null: none
    std::vector<DriveSetup> drives;
    wchar_t chosen;
    bool created;  // the scan creates the folder; else it takes the one there
  } cases[] = {
      {"a stale stored path, a holder on the CD drive, C: and E: unusable: F: gets a new folder",
       L"E:\\gone", {{L'C', false, true}, {L'D', true, false}, {L'E', false, true}}, L'F', true},
      {"the first fixed drive that holds the folder is taken as it is, the later holder is not",
       nullptr, {{L'D', true, false}, {L'E', true, false}, {L'F', true, false}}, L'E', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const DriveSetup& drive : c.drives) {
      if (drive.holdsFolder) {
        ASSERT_TRUE(::CreateDirectoryW(FolderOn(drive.letter).c_str(), nullptr)) << drive.letter;
        tav::unique_hfile kept(::CreateFileW((FolderOn(drive.letter) + L"\\" + kKeptFile).c_str(), GENERIC_WRITE, 0,
                                             nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(kept) << drive.letter;
      }
      if (drive.blocked) {
        ASSERT_TRUE(::CreateDirectoryW((Root(drive.letter) + kProbeName).c_str(), nullptr)) << drive.letter;
      }
    }
    if (c.stored != nullptr) {
      ASSERT_TRUE(tavtest::WriteUserString(kUserDataPathKey, L"", c.stored));
    }
    std::vector<std::vector<std::wstring>> before;
    for (const std::wstring& root : m_roots) before.push_back(tavtest::NamesIn(root));

    const std::wstring folder(GetUserDataFolder());

    EXPECT_EQ(folder, FolderOn(c.chosen));
    EXPECT_EQ(tav::ReadRegString(HKEY_CURRENT_USER, kUserDataPathKey, nullptr, kStoredPathChars).value_or(L""),
              FolderOn(c.chosen));
    EXPECT_TRUE(tavtest::DirectoryExists(FolderOn(c.chosen)));
    if (!c.created) {
      EXPECT_TRUE(tavtest::FileExists(FolderOn(c.chosen) + L"\\" + kKeptFile));
    }
    // Nothing else on any drive: no folder, and no probe file left behind.
    for (size_t i = 0; i < m_roots.size(); ++i) {
      std::vector<std::wstring> expected = before[i];
      if (c.created && m_roots[i] == Root(c.chosen)) {
        expected.push_back(kUserDataFolderName);
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(tavtest::NamesIn(m_roots[i]), expected) << m_roots[i];
    }
    std::wstring refusal;
    EXPECT_EQ(tavtest::FencedDriveRoots(&refusal), m_roots) << refusal;
    Clean();
  }
}

}  // namespace
