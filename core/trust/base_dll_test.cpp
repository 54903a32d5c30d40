// The trust rule before an outside DLL of the maker loads, the suite's beta question and the
// damaged-file prompt. Each case runs in a copy of this program in a temporary install root
// (<root>\Tavimeroka), whose bin folder holds the stand-ins the case chooses; the crash reporter's
// journal shows whether it was loaded.
#include "core/trust/base_dll.h"

#include <windows.h>
#include <shlwapi.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <maker/maker_api.h>
#include <maker/maker_test_control.h>
#include <standin/standin_test_support.h>

#include "core/base/scoped_handles.h"
#include "core/folders/folders.h"
#include "core/product_names.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::JoinPath;

constexpr DWORD kRunMs = 30000;
// Exit codes of the roles that show the prompt did not end the process.
constexpr int kReturnedFalse = 40;
constexpr int kReturnedTrue = 41;

// How a case's base DLL stands: missing from bin, the staged (signed) DLL, the staged DLL already
// loaded, or a copy of it unsigned, unsigned and already loaded, or signed in the legacy form only.
enum class BaseDll { kAbsent, kSigned, kLoaded, kUnsigned, kUnsignedLoaded, kLegacy };

// The stage folder a case's base DLL comes from.
std::wstring BaseDllSource(BaseDll base) {
  switch (base) {
    case BaseDll::kUnsigned:
    case BaseDll::kUnsignedLoaded:
      return tavtest::BaseDllVariantDir(L"unsigned");
    case BaseDll::kLegacy:
      return tavtest::BaseDllVariantDir(L"legacy");
    default:
      return JoinPath(tavtest::StageRoot(), L"bin");
  }
}

bool Preloaded(BaseDll base) { return base == BaseDll::kLoaded || base == BaseDll::kUnsignedLoaded; }

// A temporary install root with a copy of this program and the chosen stand-ins in bin.
class CTrustRoot {
 public:
  explicit CTrustRoot(const std::vector<std::wstring>& binFiles) : m_root(L"trust") {
    const std::wstring stageBin = JoinPath(tavtest::StageRoot(), L"bin");
    const std::wstring program = JoinPath(m_root.Path(), L"Tavimeroka");
    CreateDirectoryW(program.c_str(), nullptr);
    CreateDirectoryW(Bin().c_str(), nullptr);
    m_program = JoinPath(program, L"trust_test.exe");
    m_ok = CopyFileW(tavtest::SelfPath().c_str(), m_program.c_str(), FALSE) != FALSE;
    for (const auto& name : binFiles) {
      m_ok = m_ok && CopyFileW(JoinPath(stageBin, name).c_str(), JoinPath(Bin(), name).c_str(), FALSE);
    }
  }
  // Copies the file name from the folder source into bin.
  void Add(const std::wstring& source, const wchar_t* name) {
    m_ok = m_ok && CopyFileW(JoinPath(source, name).c_str(), JoinPath(Bin(), name).c_str(), FALSE);
  }
  bool Ok() const { return m_ok; }
  std::wstring Bin() const { return JoinPath(m_root.Path(), L"bin"); }
  std::wstring Root() const { return m_root.Path(); }

  // Runs a role of the copy to its end; its exit code.
  DWORD Run(const wchar_t* role, const std::vector<std::wstring>& args, const std::map<std::wstring, std::wstring>& env,
            tavtest::CChildProcess& child) {
    std::vector<std::wstring> all = {tavtest::kRoleSwitch, role};
    all.insert(all.end(), args.begin(), args.end());
    if (!child.Start(m_program, all, L"", env)) return 0xBAD;
    EXPECT_TRUE(child.Wait(kRunMs));
    return child.ExitCode();
  }

 private:
  tavtest::CTempDir m_root;
  std::wstring m_program;
  bool m_ok = false;
};

// Loads the base DLL of bin first when asked ("loaded"): the binding's first branch, which needs
// no signature of the program's own verifier.
void PreloadBaseDll(int argc, wchar_t** argv) {
  if (argc >= 1 && std::wstring(argv[0]) == L"loaded") {
    LoadLibraryW((GetBinDir() + L"\\" + kTzobaseDllName).GetString());
  }
}

// The crash reporter loaded behind the rule, as start-up does.
TAV_TEST_ROLE(load_crash_reporter) {
  PreloadBaseDll(argc, argv);
  HMODULE module = LoadTrustedLibrary(GetBinDir() + L"\\" + kSpillnoteDllName);
  if (!module) return kReturnedFalse;
  if (auto initialize = reinterpret_cast<SpillnoteInitializeFn>(GetProcAddress(module, kSpillnoteInitializeExport))) {
    initialize();
  }
  return kReturnedTrue;
}

TEST(TrustRuleTest, TheCrashReporterLoadsOnlyBehindABoundBaseDllAndItsVerdict) {
  ScopedStandinJournal journal;
  struct Case {
    const char* name;
    BaseDll base;
    std::map<std::wstring, std::wstring> env;
    bool loaded;
  };
  const Case cases[] = {
      // The base DLL as it comes, against the stand-in's own verdict (its verifier) and slot 10.
      {"no base DLL", BaseDll::kAbsent, {}, false},
      {"no base DLL, slot 10 type 1", BaseDll::kAbsent, {{kTzobaseSlot10Variable, L"1"}}, false},
      {"a signed base DLL", BaseDll::kSigned, {}, true},
      {"a signed base DLL, slot 10 type 1", BaseDll::kSigned, {{kTzobaseSlot10Variable, L"1"}}, true},
      {"a signed base DLL, slot 10 type 3", BaseDll::kSigned, {{kTzobaseSlot10Variable, L"3"}}, false},
      {"a signed base DLL, attribute 3 alone", BaseDll::kSigned, {{kTzobaseAttributesVariable, L"3=0x300"}}, false},
      {"an unsigned base DLL", BaseDll::kUnsigned, {}, false},
      {"an unsigned base DLL, slot 10 type 1", BaseDll::kUnsigned, {{kTzobaseSlot10Variable, L"1"}}, false},
      {"a legacy-signed base DLL", BaseDll::kLegacy, {}, false},
      {"a legacy-signed base DLL, slot 10 type 1", BaseDll::kLegacy, {{kTzobaseSlot10Variable, L"1"}}, false},
      // A base DLL loaded already binds without the own verifier.
      {"an unsigned base DLL loaded already", BaseDll::kUnsignedLoaded, {}, true},
      {"slot 10 type 4", BaseDll::kLoaded, {{kTzobaseSlot10Variable, L"4"}}, true},
      {"slot 10 establishes nothing", BaseDll::kLoaded, {{kTzobaseSlot10Variable, L"none"}}, false},
      {"slot 10 beyond the count is not used",
       BaseDll::kLoaded,
       {{kTzobaseSlot10Variable, L"1"}, {kTzobaseCountVariable, L"10"}, {kTzobaseAttributesVariable, L"1=0"}},
       false},
      {"a failing InitLibs binds nothing", BaseDll::kLoaded, {{kTzobaseSlot10Variable, L"1"}, {kTzobaseInitLibsVariable, L"fail"}},
       false},
      // Without the slot, the base verifier's order is 4, 5, 3.
      {"attribute 4", BaseDll::kLoaded, {{kTzobaseAttributesVariable, L"4=0x3000"}}, true},
      {"attribute 5 before 3", BaseDll::kLoaded, {{kTzobaseAttributesVariable, L"3=0x300,5=0x30000"}}, true},
      {"attribute 1 means nothing here", BaseDll::kLoaded, {{kTzobaseAttributesVariable, L"1=0x3"}}, false},
      {"no certificate object", BaseDll::kLoaded,
       {{kTzobaseAttributesVariable, L"4=0x3000"}, {kTzobaseCreateObjectVariable, L"fail"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTrustRoot root({kSpillnoteDllName});
    if (c.base != BaseDll::kAbsent) root.Add(BaseDllSource(c.base), kTzobaseDllName);
    ASSERT_TRUE(root.Ok());
    tavtest::CChildProcess child;
    const DWORD code = root.Run(L"load_crash_reporter", {Preloaded(c.base) ? L"loaded" : L"-"}, c.env, child);
    EXPECT_EQ(code, static_cast<DWORD>(c.loaded ? kReturnedTrue : kReturnedFalse));
    bool initialized = false;
    const std::wstring prefix = std::wstring(kSpillnoteJournalModule) + L" " + std::to_wstring(child.Pid()) + L" ";
    for (const auto& line : journal.Lines()) {
      if (line == prefix + L"Initialize") initialized = true;
    }
    EXPECT_EQ(initialized, c.loaded);
  }
}

// Someone who can write the bin folder swaps the DLL once the base DLL's verifier has passed it:
// the swap fails, and the file loaded is the file checked.
TEST(TrustRuleTest, TheFileCheckedIsTheFileLoaded) {
  ScopedStandinJournal journal;
  CTrustRoot root({kSpillnoteDllName, kTzobaseDllName});
  ASSERT_TRUE(root.Ok());
  const std::wstring replacement = JoinPath(root.Root(), L"replacement.dll");
  ASSERT_TRUE(CopyFileW(JoinPath(JoinPath(tavtest::StageRoot(), L"bin"), kTzoverDllName).c_str(), replacement.c_str(),
                        FALSE));
  tavtest::CChildProcess child;
  const DWORD code = root.Run(L"load_crash_reporter", {L"-"},
                              {{kTzobaseSlot10Variable, L"1"}, {kTzobaseSwapVariable, replacement}}, child);
  EXPECT_EQ(code, static_cast<DWORD>(kReturnedTrue));
  const std::wstring pid = L" " + std::to_wstring(child.Pid()) + L" ";
  const std::wstring spillnote = JoinPath(root.Bin(), kSpillnoteDllName);
  bool initialized = false;
  bool swapTried = false;
  for (const auto& line : journal.Lines()) {
    if (line == kSpillnoteJournalModule + pid + L"Initialize") initialized = true;
    if (line.rfind(kTzobaseJournalModule + pid + L"Swap " + spillnote + L" ", 0) == 0) {
      swapTried = true;
      EXPECT_NE(line.find(L"rename=0 replace=0 overwrite=0 write=0 delete=0"), std::wstring::npos) << line;
    }
  }
  EXPECT_TRUE(swapTried);
  EXPECT_TRUE(initialized) << "the crash reporter, not its replacement, was loaded";
}

// Answers IsSuiteBetaVersion and writes the setup download's address to the file argv[1].
TAV_TEST_ROLE(suite_beta) {
  PreloadBaseDll(argc, argv);
  const int beta = IsSuiteBetaVersion();
  if (argc >= 2) {
    const CString url = GetSuiteSetupUrl();
    const std::string text(url.GetString(), url.GetString() + url.GetLength());
    HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 99;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  return beta;
}

TEST(TrustRuleTest, TheSuiteIsABetaUnlessItsTrustedVersionDllSaysOtherwise) {
  tavtest::DeleteUserKey(kSettingKey);
  tavtest::WriteUserString(kSettingKey, kValueSuiteDownloadHost, L"127.0.0.1:8123");
  struct Case {
    const char* name;
    bool installed;
    bool versionDll;
    BaseDll base;
    const wchar_t* beta;
    DWORD answer;
  };
  const Case cases[] = {
      {"the suite not installed", false, true, BaseDll::kLoaded, L"0", 1},
      {"no version DLL in the suite's folder", true, false, BaseDll::kLoaded, L"0", 1},
      {"no base DLL to trust it", true, true, BaseDll::kAbsent, L"0", 1},
      {"a release", true, true, BaseDll::kLoaded, L"0", 0},
      {"a beta", true, true, BaseDll::kLoaded, L"7", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> bin = {kTzoverDllName};
    if (c.base != BaseDll::kAbsent) bin.push_back(kTzobaseDllName);
    CTrustRoot root(bin);
    ASSERT_TRUE(root.Ok());
    const std::wstring suite = root.Bin() + (c.versionDll ? L"" : L"\\..\\themes-none");
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kSuiteAppPathsKey);
    if (c.installed) {
      SHSetValueW(HKEY_LOCAL_MACHINE, kSuiteAppPathsKey, kValueSuiteAppPath, REG_SZ, suite.c_str(),
                  static_cast<DWORD>((suite.size() + 1) * sizeof(wchar_t)));
    }
    const std::wstring urlFile = JoinPath(root.Root(), L"url.txt");
    tavtest::CChildProcess child;
    const DWORD answer = root.Run(L"suite_beta", {c.base == BaseDll::kLoaded ? L"loaded" : L"-", urlFile},
                                  {{kTzobaseSlot10Variable, L"1"}, {kTzoverBetaVariable, c.beta}}, child);
    EXPECT_EQ(answer, c.answer);
    const auto lines = tavtest::ReadLines(urlFile);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], answer ? L"http://127.0.0.1:8123/setupbeta.exe" : L"http://127.0.0.1:8123/setup.exe");
  }
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, kSuiteAppPathsKey);
  tavtest::DeleteUserKey(kSettingKey);
}

TEST(TrustRuleTest, TheDownloadHostIsASettingThatCannotReshapeTheAddress) {
  // This process binds no base DLL, so the suite counts as a beta.
  struct Case {
    const wchar_t* setting;  // null: none
    const wchar_t* url;
  };
  const Case cases[] = {
      {nullptr, L"http://dl.gardolin.com/setupbeta.exe"},
      {L"127.0.0.1:8080", L"http://127.0.0.1:8080/setupbeta.exe"},
      {L"evil.example/x?", L"http://dl.gardolin.com/setupbeta.exe"},
      {L"user@evil.example", L"http://dl.gardolin.com/setupbeta.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.setting ? "set" : "unset"));
    tavtest::DeleteUserKey(kSettingKey);
    if (c.setting) tavtest::WriteUserString(kSettingKey, kValueSuiteDownloadHost, c.setting);
    EXPECT_STREQ(GetSuiteSetupUrl().GetString(), c.url);
  }
  tavtest::DeleteUserKey(kSettingKey);
}

// The UI engine's check: argv[0] is the DLL to check.
TAV_TEST_ROLE(check_or_prompt) {
  if (argc < 1) return 1;
  tav::unique_hmodule module(LoadTrustedLibraryOrPrompt(argv[0]));
  return module ? kReturnedTrue : kReturnedFalse;
}

BOOL CALLBACK AnswerNo(HWND window, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (owner == static_cast<DWORD>(pid) && wcscmp(className, L"#32770") == 0 && IsWindowVisible(window)) {
    PostMessageW(window, WM_COMMAND, IDNO, 0);
  }
  return TRUE;
}

TEST(TrustRuleTest, AnUntrustedUiEngineEndsTheProgramAfterThePromptAMissingOneDoesNot) {
  CTrustRoot root({});
  ASSERT_TRUE(root.Ok());
  const std::wstring engine = JoinPath(root.Bin(), L"Skinora.dll");
  const std::wstring missing = JoinPath(root.Bin(), L"Missing.dll");
  HANDLE file = CreateFileW(engine.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);

  tavtest::CChildProcess prompted;
  std::vector<std::wstring> all = {tavtest::kRoleSwitch, L"check_or_prompt", engine};
  tavtest::CChildProcess child;
  const DWORD missingCode = root.Run(L"check_or_prompt", {missing}, {}, child);
  EXPECT_EQ(missingCode, static_cast<DWORD>(kReturnedFalse));

  // The prompt is answered "No": nothing is opened, and the process ends with 0.
  ASSERT_TRUE(prompted.Start(JoinPath(JoinPath(root.Root(), L"Tavimeroka"), L"trust_test.exe"), all));
  EXPECT_TRUE(tavtest::WaitUntil(
      [&] {
        EnumWindows(&AnswerNo, static_cast<LPARAM>(prompted.Pid()));
        return prompted.Wait(0);
      },
      kRunMs));
  EXPECT_EQ(prompted.ExitCode(), 0u);
}

}  // namespace
