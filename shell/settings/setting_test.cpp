// The settings store against the per-user registry: loading, saving and the Run entry.
#include "shell/settings/setting.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base/registry_values.h"
#include "core/product_names.h"
#include "tests/support/test_process.h"

namespace {

std::optional<DWORD> Stored(const wchar_t* name) { return tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, name); }
std::optional<std::wstring> RunEntry() {
  return tav::ReadRegString(HKEY_CURRENT_USER, kRunKey, kRunValueName, 40000);
}
void SetRunEntry(const std::wstring& text) {
  SHSetValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName, REG_SZ, text.c_str(),
              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

class CSettingTest : public testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    tavtest::DeleteUserKey(kSettingKey);
    SHDeleteValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName);
  }
};

TEST_F(CSettingTest, LoadTakesOnlyFourByteDwordsAndKeepsFieldsOfMissingValues) {
  const struct {
    const char* name;
    std::function<void()> prepare;
    int autorun, closeDo, homePage, minPause;
  } cases[] = {
      {"nothing stored", [] {}, 1, 1, 0, 0},
      {"values stored", [] {
         tavtest::WriteUserDword(kSettingKey, kValueAutorun, 0);
         tavtest::WriteUserDword(kSettingKey, kValueHomePage, 1);
         tavtest::WriteUserDword(kSettingKey, kValueMinPause, 0xFFFFFFFF);
       }, 0, 1, 1, -1},
      {"wrong types", [] {
         tavtest::WriteUserString(kSettingKey, kValueAutorun, L"0");
         const ULONGLONG wide = 0;
         SHSetValueW(HKEY_CURRENT_USER, kSettingKey, kValueHomePage, REG_QWORD, &wide, sizeof(wide));
         const BYTE two[2] = {1, 0};
         SHSetValueW(HKEY_CURRENT_USER, kSettingKey, kValueMinPause, REG_DWORD, two, sizeof(two));
       }, 1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    c.prepare();
    CSetting setting;
    setting.m_closeDo = 1;  // a click before Load: a missing value keeps it
    setting.Load();
    EXPECT_EQ(setting.m_autorun, c.autorun);
    EXPECT_EQ(setting.m_closeDo, c.closeDo);
    EXPECT_EQ(setting.m_homePage, c.homePage);
    EXPECT_EQ(setting.m_minPause, c.minPause);
  }
}

TEST_F(CSettingTest, SavingWritesWhatDiffersAndKeepsTheRunEntryInStep) {
  const std::wstring program = GetProgramPath();
  const std::wstring quoted = BuildRunCommand(program);
  // Registry states before the save, each with the expected outcome of Save(0) and Save(1).
  const struct {
    const char* name;
    std::function<void()> prepare;
    int autorun;
    int onlyAutoPlayNext;
    std::optional<std::wstring> entry;  // after the save
    bool allWritten;
  } cases[] = {
      {"fresh, full save", [] {}, 1, 0, quoted, true},
      {"fresh, only auto-play-next", [] {}, 1, 1, std::nullopt, false},
      {"autorun off deletes the entry", [&] { SetRunEntry(quoted); }, 0, 0, std::nullopt, true},
      {"stored 1 but the entry was removed", [] { tavtest::WriteUserDword(kSettingKey, kValueAutorun, 1); }, 1, 0,
       quoted, true},
      {"stored 0 but an entry exists", [&] {
         tavtest::WriteUserDword(kSettingKey, kValueAutorun, 0);
         SetRunEntry(quoted);
       }, 0, 0, std::nullopt, true},
      {"an old unquoted entry counts as present", [&] {
         tavtest::WriteUserDword(kSettingKey, kValueAutorun, 1);
         SetRunEntry(program + L" /auto_run");
       }, 1, 0, program + L" /auto_run", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    c.prepare();
    CSetting setting;
    setting.m_autorun = c.autorun;
    setting.m_autoPlayNext = 1;
    setting.Save(c.onlyAutoPlayNext);
    EXPECT_EQ(RunEntry(), c.entry);
    EXPECT_EQ(Stored(kValueAutoPlayNext), std::optional<DWORD>(1));
    EXPECT_EQ(Stored(kValueHomePage).has_value(), c.allWritten);
    EXPECT_EQ(Stored(kValueAutorun).has_value(), c.allWritten || c.name == std::string("stored 0 but an entry exists"));
  }
}

TEST_F(CSettingTest, ASecondSaveWithoutChangesWritesNothingAndActionsRunOnlyAfterAWrite) {
  CSetting setting;
  setting.Save(0);
  // Someone else edits the Run entry; an unchanged save must leave an entry that still counts.
  SetRunEntry(GetProgramPath() + L" /auto_run");
  setting.Save(0);
  EXPECT_EQ(RunEntry(), std::optional<std::wstring>(GetProgramPath() + L" /auto_run"));
  int actions = 0;
  setting.SetIfChanged(kValueCloseDo, 0, [&](int) { ++actions; });
  EXPECT_EQ(actions, 0);
  setting.SetIfChanged(kValueCloseDo, -1, [&](int value) { actions += value == -1; });
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(Stored(kValueCloseDo), std::optional<DWORD>(0xFFFFFFFF));
}

TEST_F(CSettingTest, ALongProgramPathIsQuotedAndKeptWhole) {
  const std::wstring path = L"C:\\Program Files\\" + std::wstring(230, L'x') + L"\\Tavimeroka.exe";
  const std::wstring command = BuildRunCommand(path);
  EXPECT_EQ(command, L"\"" + path + L"\" /auto_run");
  SetRunEntry(command);
  EXPECT_TRUE(IsRunEntryPresent(path));
  EXPECT_FALSE(IsRunEntryPresent(L"C:\\Program Files\\other.exe"));
}

}  // namespace
