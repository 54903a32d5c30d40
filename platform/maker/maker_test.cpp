#include "maker/maker_curl_table.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "maker/maker_test_control.h"
#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "standin/standin_journal.h"
#include "standin/standin_test_support.h"
#include "tests/support/test_process.h"

namespace {

static_assert(TzoAttributeSignedField(0x2000, kTzoAttribute4Shift) == 2);
static_assert(TzoAttributeSignedField(0xA000, kTzoAttribute4Shift) == -6);
static_assert(TzoAttributeField(0xA000, kTzoAttribute4Shift) == 10);
static_assert(TzoAttributeField(0xFFF3FFFF, kTzoAttribute5Shift) == 3);

tav::unique_hmodule LoadStaged(const wchar_t* name) {
  const std::wstring path = tavtest::JoinPath(tavtest::JoinPath(tavtest::StageRoot(), L"bin"), name);
  return tav::unique_hmodule(::LoadLibraryW(path.c_str()));
}

// The crash catcher, from the program folder where the launcher finds it.
tav::unique_hmodule LoadStagedFaultneter() {
  const std::wstring path = tavtest::JoinPath(tavtest::JoinPath(tavtest::StageRoot(), L"Tavimeroka"), kFaultneterDllName);
  return tav::unique_hmodule(::LoadLibraryW(path.c_str()));
}

template <typename Fn>
Fn Export(const tav::unique_hmodule& module, const char* name) {
  return tav::GetProcAddressAs<Fn>(module.get(), name);
}

std::wstring MissingFile() {
  wchar_t folder[MAX_PATH] = L"";
  ::GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + L"tav-no-such-file.dll";
}

TEST(MakerDllsTest, ExportExactlyTheirContractNamesUndecorated) {
  const struct {
    const wchar_t* dll;
    std::vector<std::string> exports;
  } cases[] = {
      {kTzobaseDllName, {kTzoCreateObjectExport, kTzoInitLibsExport}},
      {kTzoconfDllName, {kTzoCreateObjectExport}},
      {kTzonetbaseDllName, {kTzoInitLibsExport}},
      {kTzoverDllName, {kTzoverIsBetaVersionExport}},
      {kSpillnoteDllName, {kSpillnoteInitializeExport}},
      {kMediorbDllName, {kMediorbAssocMediaFilesExport}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dll);
    const tav::unique_hmodule module = LoadStaged(c.dll);
    ASSERT_TRUE(module) << "error " << ::GetLastError();
    EXPECT_EQ(ExportedNames(module.get()), c.exports);
  }
}

TEST(MakerDllsTest, CrashCatcherLiesInTheProgramFolderWithItsTwoExports) {
  const tav::unique_hmodule module = LoadStagedFaultneter();
  ASSERT_TRUE(module) << "error " << ::GetLastError();
  EXPECT_EQ(ExportedNames(module.get()),
            (std::vector<std::string>{kFaultnetOnExitingExport, kFaultnetInitializeExport}));
}

TEST(MakerDllsTest, ArgumentlessExportsAnswerAndJournal) {
  const struct {
    const wchar_t* dll;
    const char* exportName;
    const wchar_t* journalModule;
    const wchar_t* variable;
    const wchar_t* value;
    std::optional<int> result;
    const wchar_t* journal;
  } cases[] = {
      {kSpillnoteDllName, kSpillnoteInitializeExport, kSpillnoteJournalModule, nullptr, nullptr, std::nullopt,
       L"Initialize"},
      {kMediorbDllName, kMediorbAssocMediaFilesExport, kMediorbJournalModule, nullptr, nullptr, std::nullopt,
       L"AssocMediaFiles"},
      {kTzoverDllName, kTzoverIsBetaVersionExport, kTzoverJournalModule, kTzoverBetaVariable, nullptr, 0,
       L"IsBetaVersion -> 0"},
      {kTzoverDllName, kTzoverIsBetaVersionExport, kTzoverJournalModule, kTzoverBetaVariable, L"1", 1,
       L"IsBetaVersion -> 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dll << ' ' << (c.value ? c.value : L"(unset)"));
    const tav::unique_hmodule module = LoadStaged(c.dll);
    ASSERT_TRUE(module) << "error " << ::GetLastError();
    // All three share one shape: no arguments, an int back.
    const auto call = Export<TzoverIsBetaVersionFn>(module, c.exportName);
    ASSERT_NE(call, nullptr);
    std::optional<ScopedStandinSetting> setting;
    if (c.variable) setting.emplace(c.variable, c.value);
    ScopedStandinJournal journal;
    const int result = call();
    if (c.result) {
      EXPECT_EQ(result, *c.result);
    }
    EXPECT_EQ(journal.TextsOf(c.journalModule), std::vector<std::wstring>{c.journal});
  }
}

TEST(TzobaseTest, InitLibsFillsTheTableTheTestControlAsksFor) {
  const tav::unique_hmodule module = LoadStaged(kTzobaseDllName);
  ASSERT_TRUE(module) << "error " << ::GetLastError();
  const auto initLibs = Export<TzoInitLibsFn>(module, kTzoInitLibsExport);
  ASSERT_NE(initLibs, nullptr);
  const std::wstring existing = tavtest::SelfPath();
  const std::wstring missing = MissingFile();

  const struct {
    const char* name;
    const wchar_t* slot10;
    const wchar_t* initLibs;
    UINT32 room;
    bool succeeds;
    UINT32 count;
    int verified;      // slot 10's answer for an existing file
    int type;          // the type it leaves (set to 0 before the call)
  } cases[] = {
      {"default: no verifier slot", nullptr, nullptr, kTzoExportSlotCount, true, 10, 0, 0},
      {"verifier establishing type 3", L"3", nullptr, kTzoExportSlotCount, true, 11, 1, 3},
      {"verifier establishing type 1", L"1", nullptr, kTzoExportSlotCount, true, 11, 1, 1},
      {"verifier establishing nothing", L"none", nullptr, kTzoExportSlotCount, true, 11, 0, 0},
      {"unreadable slot 10 setting", L"three", nullptr, kTzoExportSlotCount, true, 10, 0, 0},
      {"no room for the verifier", L"3", nullptr, 10, true, 10, 0, 0},
      {"failing", nullptr, kMakerStandinFail, kTzoExportSlotCount, false, 0, 0, 0},
      {"failing with a verifier asked for", L"3", kMakerStandinFail, kTzoExportSlotCount, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedStandinSetting slot10(kTzobaseSlot10Variable, c.slot10);
    ScopedStandinSetting fail(kTzobaseInitLibsVariable, c.initLibs);
    ScopedStandinJournal journal;

    TZO_EXPORT_TABLE table{};
    table.count = c.room;
    const int result = initLibs(&table);
    if (!c.succeeds) {
      EXPECT_NE(result, 0);
      EXPECT_EQ(journal.TextsOf(kTzobaseJournalModule), std::vector<std::wstring>{L"InitLibs -> 1"});
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(table.count, c.count);
    EXPECT_EQ(journal.TextsOf(kTzobaseJournalModule),
              std::vector<std::wstring>{L"InitLibs -> 0 count=" + std::to_wstring(c.count)});
    if (table.count <= kTzoVerifyFileSlot) {
      EXPECT_EQ(table.slots[kTzoVerifyFileSlot], nullptr);
      continue;
    }
    const auto verify = reinterpret_cast<TzoVerifyFileFn>(table.slots[kTzoVerifyFileSlot]);
    ASSERT_NE(verify, nullptr);
    int type = 0;
    EXPECT_EQ(verify(existing.c_str(), &type) != 0, c.verified != 0);
    EXPECT_EQ(type, c.type);
    type = 0;
    EXPECT_EQ(verify(missing.c_str(), &type), 0);
    EXPECT_EQ(type, 0);
  }
}

struct CertificateDll {
  const wchar_t* dll;
  const wchar_t* journalModule;
  const wchar_t* createObjectVariable;
  const wchar_t* attributesVariable;
};

const CertificateDll kCertificateDlls[] = {
    {kTzobaseDllName, kTzobaseJournalModule, kTzobaseCreateObjectVariable, kTzobaseAttributesVariable},
    {kTzoconfDllName, kTzoconfJournalModule, kTzoconfCreateObjectVariable, kTzoconfAttributesVariable},
};

// The object's contract entries, called by their vtable index as the maker's callers count them.
class RawCertificate {
 public:
  explicit RawCertificate(void* object) : m_object(object), m_vtable(*static_cast<void***>(object)) {}

  int OpenFile(const wchar_t* path) const {
    using Method = int(STDMETHODCALLTYPE*)(void*, const wchar_t*, int);
    return reinterpret_cast<Method>(m_vtable[kTzoOpenFileMethod])(m_object, path, 0);
  }
  int GetAttribute(int kind, UINT32* value) const {
    using Method = int(STDMETHODCALLTYPE*)(void*, int, UINT32*);
    return reinterpret_cast<Method>(m_vtable[kTzoGetAttributeMethod])(m_object, kind, value);
  }
  ULONG Release() const {
    using Method = ULONG(STDMETHODCALLTYPE*)(void*);
    return reinterpret_cast<Method>(m_vtable[kTzoReleaseMethod])(m_object);
  }

 private:
  void* m_object;
  void** m_vtable;
};

TEST(FileCertificateTest, AttributesComeFromTheTestControlThroughEntry21) {
  const std::wstring existing = tavtest::SelfPath();
  const std::wstring missing = MissingFile();
  const int kinds[] = {kTzoAttribute1, kTzoAttribute3, kTzoAttribute4, kTzoAttribute5, 7};
  const struct {
    const wchar_t* attributes;
    std::map<int, UINT32> expected;
  } settings[] = {
      {L"4=0x2000,5=0x30000,3=0xFFFFFFFF,bogus,7=,8=-1", {{4, 0x2000}, {5, 0x30000}, {3, 0xFFFFFFFF}}},
      {L"1=3", {{1, 3}}},
      {nullptr, {}},
  };
  for (const CertificateDll& dll : kCertificateDlls) {
    const tav::unique_hmodule module = LoadStaged(dll.dll);
    ASSERT_TRUE(module) << "error " << ::GetLastError();
    const auto createObject = Export<TzoCreateObjectFn>(module, kTzoCreateObjectExport);
    ASSERT_NE(createObject, nullptr);
    for (const auto& setting : settings) {
      SCOPED_TRACE(testing::Message() << dll.dll << " with " << (setting.attributes ? setting.attributes : L"(unset)"));
      ScopedStandinSetting attributes(dll.attributesVariable, setting.attributes);
      ScopedStandinJournal journal;

      void* object = nullptr;
      ASSERT_EQ(createObject(&IID_ITzoFileCertificate, &object), 0);
      ASSERT_NE(object, nullptr);
      const RawCertificate certificate(object);
      UINT32 value = 0xCCCCCCCC;
      EXPECT_EQ(certificate.GetAttribute(kTzoAttribute4, &value), 0) << "read before any file was opened";
      EXPECT_EQ(certificate.OpenFile(missing.c_str()), 0);
      EXPECT_EQ(certificate.GetAttribute(kTzoAttribute4, &value), 0) << "read after a failed open";
      ASSERT_NE(certificate.OpenFile(existing.c_str()), 0);
      for (const int kind : kinds) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        value = 0xCCCCCCCC;
        const auto expected = setting.expected.find(kind);
        const bool present = expected != setting.expected.end();
        EXPECT_EQ(certificate.GetAttribute(kind, &value) != 0, present);
        EXPECT_EQ(value, present ? expected->second : 0xCCCCCCCC);
      }
      EXPECT_EQ(certificate.Release(), 0u);

      const std::vector<std::wstring> texts = journal.TextsOf(dll.journalModule);
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.front(), L"CreateObject {6066F80A-4B6D-4D49-B5DC-DB9D1DD07253} -> 0x00000000");
      EXPECT_EQ(texts.back(), L"Release -> 0");
    }
  }
}

TEST(FileCertificateTest, CreateObjectRefusesOtherIdsBadArgumentsAndTheFailControl) {
  const GUID otherId = IID_IUnknown;
  for (const CertificateDll& dll : kCertificateDlls) {
    const tav::unique_hmodule module = LoadStaged(dll.dll);
    ASSERT_TRUE(module) << "error " << ::GetLastError();
    const auto createObject = Export<TzoCreateObjectFn>(module, kTzoCreateObjectExport);
    ASSERT_NE(createObject, nullptr);
    void* object = nullptr;
    const struct {
      const char* name;
      const GUID* id;
      void** out;
      const wchar_t* control;
    } cases[] = {
        {"another id", &otherId, &object, nullptr},
        {"no id", nullptr, &object, nullptr},
        {"no out pointer", &IID_ITzoFileCertificate, nullptr, nullptr},
        {"failing", &IID_ITzoFileCertificate, &object, kMakerStandinFail},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << dll.dll << ": " << c.name);
      ScopedStandinSetting control(dll.createObjectVariable, c.control);
      object = reinterpret_cast<void*>(ULONG_PTR{0x1234});
      EXPECT_NE(createObject(c.id, c.out), 0);
      if (c.out) {
        EXPECT_EQ(object, nullptr);
      }
    }
  }
}

TEST(TzonetbaseTest, FillsTheCurlTableWithAWorkingLibcurl) {
  const tav::unique_hmodule module = LoadStaged(kTzonetbaseDllName);
  ASSERT_TRUE(module) << "error " << ::GetLastError();
  const auto initLibs = Export<TzoNetInitLibsFn>(module, kTzoInitLibsExport);
  ASSERT_NE(initLibs, nullptr);
  TZO_CURL_TABLE table{};
  ASSERT_GE(initLibs(&table), 0);

  const auto globalInit = TzoCurlFunction<TzoCurlGlobalInit>(table);
  const auto globalCleanup = TzoCurlFunction<TzoCurlGlobalCleanup>(table);
  const auto easyInit = TzoCurlFunction<TzoCurlEasyInit>(table);
  const auto easyCleanup = TzoCurlFunction<TzoCurlEasyCleanup>(table);
  const auto setopt = TzoCurlFunction<TzoCurlEasySetopt>(table);
  const auto getinfo = TzoCurlFunction<TzoCurlEasyGetinfo>(table);
  const auto perform = TzoCurlFunction<TzoCurlEasyPerform>(table);
  const auto slistAppend = TzoCurlFunction<TzoCurlSlistAppend>(table);
  const auto slistFreeAll = TzoCurlFunction<TzoCurlSlistFreeAll>(table);
  for (const TzoSlot slot : {reinterpret_cast<TzoSlot>(globalInit), reinterpret_cast<TzoSlot>(globalCleanup),
                             reinterpret_cast<TzoSlot>(easyInit), reinterpret_cast<TzoSlot>(easyCleanup),
                             reinterpret_cast<TzoSlot>(setopt), reinterpret_cast<TzoSlot>(getinfo),
                             reinterpret_cast<TzoSlot>(perform), reinterpret_cast<TzoSlot>(slistAppend),
                             reinterpret_cast<TzoSlot>(slistFreeAll)}) {
    ASSERT_NE(slot, nullptr);
  }

  // Each call below answers in a way only the right libcurl entry would, so a slot mix-up shows.
  ASSERT_EQ(globalInit(CURL_GLOBAL_WIN32), CURLE_OK);
  CURL* handle = easyInit();
  ASSERT_NE(handle, nullptr);
  curl_slist* headers = slistAppend(nullptr, "Pragma: no-cache");
  ASSERT_NE(headers, nullptr);
  EXPECT_EQ(setopt(handle, CURLOPT_URL, "http://"), CURLE_OK);
  EXPECT_EQ(setopt(handle, CURLOPT_HTTPHEADER, headers), CURLE_OK);
  EXPECT_EQ(setopt(handle, static_cast<CURLoption>(999999), 0L), CURLE_UNKNOWN_OPTION);
  EXPECT_EQ(perform(handle), CURLE_URL_MALFORMAT);
  long responseCode = -1;
  EXPECT_EQ(getinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode), CURLE_OK);
  EXPECT_EQ(responseCode, 0);
  slistFreeAll(headers);
  easyCleanup(handle);
  globalCleanup();
}

TEST(TzonetbaseTest, FailingInitLibsAnswersNegativeAndFillsNothing) {
  const tav::unique_hmodule module = LoadStaged(kTzonetbaseDllName);
  ASSERT_TRUE(module) << "error " << ::GetLastError();
  const auto initLibs = Export<TzoNetInitLibsFn>(module, kTzoInitLibsExport);
  ASSERT_NE(initLibs, nullptr);
  ScopedStandinSetting fail(kTzonetbaseInitLibsVariable, kMakerStandinFail);
  ScopedStandinJournal journal;
  TZO_CURL_TABLE table{};
  EXPECT_LT(initLibs(&table), 0);
  EXPECT_EQ(TzoCurlFunction<TzoCurlEasyInit>(table), nullptr);
  EXPECT_EQ(journal.TextsOf(kTzonetbaseJournalModule), std::vector<std::wstring>{L"InitLibs -> -1"});
}

// The lines module wrote from process pid, without their prefix.
std::vector<std::wstring> TextsOfProcess(const ScopedStandinJournal& journal, const wchar_t* module, DWORD pid) {
  const std::wstring prefix = std::wstring(module) + L' ' + std::to_wstring(pid) + L' ';
  std::vector<std::wstring> texts;
  for (const std::wstring& line : journal.Lines()) {
    if (line.compare(0, prefix.size(), prefix) == 0) texts.push_back(line.substr(prefix.size()));
  }
  return texts;
}

int __cdecl OnCrash() {
  StandinJournal(L"test", L"callback");
  return 7;
}

DWORD WINAPI CrashThread(LPVOID) {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

// Plays a launcher: installs the crash catcher, then crashes on its main thread ("main"), on a
// worker thread ("thread"), or leaves normally ("exit").
TAV_TEST_ROLE(faultnet_launcher) {
  tav::unique_hmodule module = LoadStagedFaultneter();
  const auto initialize = Export<FaultnetInitializeFn>(module, kFaultnetInitializeExport);
  const auto exiting = Export<FaultnetOnExitingFn>(module, kFaultnetOnExitingExport);
  if (initialize == nullptr || exiting == nullptr || argc < 1) return 2;
  initialize(&OnCrash);
  const std::wstring how = argv[0];
  if (how == L"main") CrashThread(nullptr);
  if (how == L"thread") {
    HANDLE thread = ::CreateThread(nullptr, 0, &CrashThread, nullptr, 0, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
  }
  exiting();
  module.release();
  return 0;
}

TEST(FaultneterTest, CrashCallsTheCallbackOnceAndEndsWithTheCode) {
  const struct {
    const wchar_t* how;
    DWORD exitCode;
    std::vector<std::wstring> catcher;
  } cases[] = {
      {L"main", EXCEPTION_ACCESS_VIOLATION, {L"InitializeFaultnet callback=1", L"crash", L"callback -> 7"}},
      {L"thread", EXCEPTION_ACCESS_VIOLATION, {L"InitializeFaultnet callback=1", L"crash", L"callback -> 7"}},
      {L"exit", 0, {L"InitializeFaultnet callback=1", L"FaultnetOnExiting"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.how);
    ScopedStandinJournal journal;
    tavtest::CChildProcess launcher;
    ASSERT_TRUE(launcher.StartRole(L"faultnet_launcher", {c.how}));
    ASSERT_TRUE(launcher.Wait(60000));
    EXPECT_EQ(launcher.ExitCode(), c.exitCode);
    std::vector<std::wstring> catcher = TextsOfProcess(journal, kFaultneterJournalModule, launcher.Pid());
    // The crash line names the thread: compare its beginning.
    for (std::wstring& line : catcher) {
      if (line.compare(0, 22, L"crash code=0xC0000005 ") == 0) line = L"crash";
    }
    EXPECT_EQ(catcher, c.catcher);
    EXPECT_EQ(TextsOfProcess(journal, L"test", launcher.Pid()).size(), c.exitCode != 0 ? 1u : 0u);
  }
}

}  // namespace
