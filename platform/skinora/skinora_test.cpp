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

TEST_F(SkinoraTest, ClassFactoryOffersTheThreeClassesUnlessToldToRefuse) {
  const auto getClassObject = Export<SkinoraDllGetClassObjectFn>(kSkinoraDllGetClassObjectExport);
  ASSERT_NE(getClassObject, nullptr);
  const struct {
    const CLSID* clsid;
    const IID* iid;
    bool offered;
  } cases[] = {
      {&CLSID_SkinoraResManager, &IID_ISkinoraResManager, true},
      {&CLSID_SkinoraWindowBuilder, &IID_ISkinoraWindowBuilder, true},
      {&CLSID_SkinoraImageList, &IID_ISkinoraImageList, true},
      {&CLSID_SkinoraItem, &IID_ISkinoraElement, false},  // made by CreateElement, not by a factory
      {&GUID_NULL, &IID_IUnknown, false},
  };
  for (const bool refuse : {false, true}) {
    ScopedStandinSetting setting(kSkinoraClassesVariable, refuse ? kSkinoraClassesRefuse : nullptr);
    for (const auto& c : cases) {
      wchar_t name[40];
      ::StringFromGUID2(*c.clsid, name, ARRAYSIZE(name));
      SCOPED_TRACE(testing::Message() << "class " << name << (refuse ? " refused" : ""));
      void* factory = reinterpret_cast<void*>(ULONG_PTR{0x1234});
      const HRESULT result = getClassObject(*c.clsid, IID_IClassFactory, &factory);
      if (!c.offered || refuse) {
        EXPECT_EQ(result, CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(factory, nullptr);
        continue;
      }
      ASSERT_EQ(result, S_OK);
      auto* classFactory = static_cast<IClassFactory*>(factory);
      IUnknown* outer = reinterpret_cast<IUnknown*>(classFactory);
      void* object = nullptr;
      EXPECT_EQ(classFactory->CreateInstance(outer, *c.iid, &object), CLASS_E_NOAGGREGATION);
      ASSERT_EQ(classFactory->CreateInstance(nullptr, *c.iid, &object), S_OK);
      static_cast<IUnknown*>(object)->Release();
      classFactory->Release();
    }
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

TEST_F(SkinoraTest, StorageServesItsFilesAndNothingOutsideIt) {
  const auto getLength = Export<SkinoraGetFileLengthFromStorageExFn>(kSkinoraGetFileLengthFromStorageExExport);
  const auto getData = Export<SkinoraGetFileDataFromStorageFn>(kSkinoraGetFileDataFromStorageExport);
  ASSERT_NE(getLength, nullptr);
  ASSERT_NE(getData, nullptr);
  const long length = getLength(L"logo.png", 1);
  ASSERT_GT(length, 8);
  std::string data(static_cast<size_t>(length), '\0');
  EXPECT_TRUE(getData(L"logo.png", &data[0], length));
  EXPECT_EQ(data.substr(1, 3), "PNG");

  for (const wchar_t* name : {L"missing.png", L"..\\theme.xml", L"../theme.xml", L"C:\\Windows\\win.ini", L"",
                              L"storage\\logo.png"}) {
    SCOPED_TRACE(testing::Message() << "name " << std::wstring(name).size());
    char buffer[4] = {'k', 'e', 'e', 'p'};
    EXPECT_LE(getLength(name, 1), 0);
    EXPECT_FALSE(getData(name, buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), "keep");
  }
}

}  // namespace
