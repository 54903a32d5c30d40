#include "skinora/skinora.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "skinora/skinora_test_control.h"
#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "standin/standin_test_support.h"
#include "tests/support/test_process.h"

namespace {

class SkinoraTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path =
        tavtest::JoinPath(tavtest::JoinPath(tavtest::StageRoot(), L"bin"), kSkinoraDllName);
    m_module.reset(::LoadLibraryW(path.c_str()));
    ASSERT_TRUE(m_module) << "cannot load the staged engine, error " << ::GetLastError();
  }

  template <typename Fn>
  Fn Export(const char* name) const {
    return tav::GetProcAddressAs<Fn>(m_module.get(), name);
  }

  tav::unique_hmodule m_module;
};

std::wstring CurrentDirectory() {
  wchar_t folder[MAX_PATH] = L"";
  ::GetCurrentDirectoryW(MAX_PATH, folder);
  return folder;
}

TEST_F(SkinoraTest, ExportsExactlyTheEngineEntriesUndecorated) {
  std::vector<std::string> expected = {kSkinoraScaleExport,
                                       kSkinoraSetDpiFlagExport,
                                       kSkinoraSetDpiStrategyExport,
                                       kSkinoraDllGetClassObjectExport,
                                       kSkinoraGetFileLengthFromStorageExExport,
                                       kSkinoraGetFileDataFromStorageExport};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ExportedNames(m_module.get()), expected);
}

TEST_F(SkinoraTest, ScalesByThePretendedDpiAndJournalsTheCurrentDirectory) {
  const auto scaleFn = Export<SkinoraScaleFn>(kSkinoraScaleExport);
  ASSERT_NE(scaleFn, nullptr);
  const struct {
    const wchar_t* dpi;
    int pixels;
    int expected;
  } cases[] = {
      {L"96", 1020, 1020},  {L"120", 1020, 1275}, {L"144", 1020, 1530}, {L"192", 1020, 2040},
      {L"120", 7, 9},  // 8.75 is rounded, not cut
      {L"144", -7, -11},    {L"144", 0, 0},
  };

  const tavtest::CTempDir folder(L"cwd");
  const std::wstring previous = CurrentDirectory();
  ASSERT_TRUE(::SetCurrentDirectoryW(folder.Path().c_str()));
  tav::scope_exit restore([&previous] { ::SetCurrentDirectoryW(previous.c_str()); });
  const std::wstring cwd = CurrentDirectory();

  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixels << " px at " << c.dpi << " dpi");
    ScopedStandinJournal journal;
    ScopedStandinSetting dpi(kSkinoraDpiVariable, c.dpi);
    EXPECT_EQ(scaleFn(c.pixels), c.expected);
    const std::wstring line = L"scale " + std::to_wstring(c.pixels) + L" -> " + std::to_wstring(c.expected) +
                              L" cwd=" + cwd;
    EXPECT_EQ(journal.TextsOf(kSkinoraJournalModule), std::vector<std::wstring>{line});
  }
}

TEST_F(SkinoraTest, UnusableDpiSettingsFallBackToTheScreen) {
  const auto scaleFn = Export<SkinoraScaleFn>(kSkinoraScaleExport);
  ASSERT_NE(scaleFn, nullptr);
  const int screen = scaleFn(1000);
  for (const wchar_t* setting : {L"abc", L"0", L"-120", L"100000", L"120dpi"}) {
    SCOPED_TRACE(testing::Message() << "setting " << setting);
    ScopedStandinSetting dpi(kSkinoraDpiVariable, setting);
    EXPECT_EQ(scaleFn(1000), screen);
  }
}

TEST_F(SkinoraTest, DpiCallsAreJournalled) {
  const auto setFlag = Export<SkinoraSetDpiFlagFn>(kSkinoraSetDpiFlagExport);
  const auto setStrategy = Export<SkinoraSetDpiStrategyFn>(kSkinoraSetDpiStrategyExport);
  ASSERT_NE(setFlag, nullptr);
  ASSERT_NE(setStrategy, nullptr);
  ScopedStandinJournal journal;
  setFlag(1);
  setStrategy(2);
  EXPECT_EQ(journal.TextsOf(kSkinoraJournalModule),
            (std::vector<std::wstring>{L"set_dpi_flag 1", L"set_dpi_strategy 2"}));
}

TEST_F(SkinoraTest, ClassFactoryRefusesEveryClassForNow) {
  const auto getClassObject = Export<SkinoraDllGetClassObjectFn>(kSkinoraDllGetClassObjectExport);
  ASSERT_NE(getClassObject, nullptr);
  for (const CLSID& clsid : {CLSID_SkinoraResManager, CLSID_SkinoraWindowBuilder, CLSID_SkinoraImageList,
                             CLSID_SkinoraItem, GUID_NULL}) {
    wchar_t name[40];
    ::StringFromGUID2(clsid, name, ARRAYSIZE(name));
    SCOPED_TRACE(testing::Message() << "class " << name);
    ScopedStandinJournal journal;
    void* factory = reinterpret_cast<void*>(ULONG_PTR{0x1234});
    EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(journal.TextsOf(kSkinoraJournalModule),
              std::vector<std::wstring>{L"DllGetClassObject " + std::wstring(name) + L" -> 0x80040111"});
  }
}

TEST_F(SkinoraTest, ClassFactoryRefusesNullArguments) {
  // A C caller can pass null where C++ declares references; the entry sees pointers.
  using RawGetClassObject = HRESULT(WINAPI*)(const CLSID*, const IID*, void**);
  const auto getClassObject = Export<RawGetClassObject>(kSkinoraDllGetClassObjectExport);
  ASSERT_NE(getClassObject, nullptr);
  void* factory = nullptr;
  const struct {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    void** out;
  } cases[] = {
      {"no class", nullptr, &IID_IClassFactory, &factory},
      {"no interface", &CLSID_SkinoraResManager, nullptr, &factory},
      {"no out pointer", &CLSID_SkinoraResManager, &IID_IClassFactory, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    factory = reinterpret_cast<void*>(ULONG_PTR{0x1234});
    EXPECT_EQ(getClassObject(c.clsid, c.iid, c.out), E_POINTER);
    if (c.out) {
      EXPECT_EQ(factory, nullptr);
    }
  }
}

TEST_F(SkinoraTest, StorageHoldsNoFileYet) {
  const auto getLength = Export<SkinoraGetFileLengthFromStorageExFn>(kSkinoraGetFileLengthFromStorageExExport);
  const auto getData = Export<SkinoraGetFileDataFromStorageFn>(kSkinoraGetFileDataFromStorageExport);
  ASSERT_NE(getLength, nullptr);
  ASSERT_NE(getData, nullptr);
  ScopedStandinJournal journal;
  char buffer[4] = {'k', 'e', 'e', 'p'};
  EXPECT_LE(getLength(L"bubble.png", 1), 0);
  EXPECT_FALSE(getData(L"bubble.png", buffer, sizeof(buffer)));
  EXPECT_EQ(std::string(buffer, sizeof(buffer)), "keep");
  EXPECT_EQ(journal.TextsOf(kSkinoraJournalModule),
            (std::vector<std::wstring>{L"GetFileLengthFromStorageEx bubble.png 1 -> 0",
                                       L"GetFileDataFromStorage bubble.png 4 -> 0"}));
}

}  // namespace
