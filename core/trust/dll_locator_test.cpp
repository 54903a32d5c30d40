// The locator of the maker's DLLs: where it looks, and how it reads the maker's verdict on a
// downloaded installer. Verdicts are read in a copy of this program placed in a temporary install
// root, so that the base DLL is bound from that root's bin folder.
#include "core/trust/dll_locator.h"

#include <windows.h>
#include <shlwapi.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <maker/maker_test_control.h>

#include "core/product_names.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::JoinPath;

constexpr DWORD kRunMs = 30000;
// A role's exit code: 1000 when VerifyFile answered TRUE, 100 when the installer may run, plus
// the type + 10.
constexpr DWORD kVerified = 1000;
constexpr DWORD kInstallerRuns = 100;

void MakeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// Points the suite's App Paths entry at a folder (empty: no entry) and removes it afterwards.
class CScopedSuiteFolder {
 public:
  explicit CScopedSuiteFolder(const std::wstring& folder) { Set(folder); }
  ~CScopedSuiteFolder() { Set(L""); }
  CScopedSuiteFolder(const CScopedSuiteFolder&) = delete;
  CScopedSuiteFolder& operator=(const CScopedSuiteFolder&) = delete;

 private:
  static void Set(const std::wstring& folder) {
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kSuiteAppPathsKey);
    if (folder.empty()) return;
    SHSetValueW(HKEY_LOCAL_MACHINE, kSuiteAppPathsKey, kValueSuiteAppPath, REG_SZ, folder.c_str(),
                static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
};

TEST(CBaseDllLocatorTest, LooksBesideTheProgramThenInItsParentThenInTheSuite) {
  tavtest::CTempDir root(L"locate");
  const std::wstring suite = JoinPath(root.Path(), L"suite");
  CreateDirectoryW(suite.c_str(), nullptr);
  CScopedSuiteFolder suiteEntry(suite);

  enum Where { kBeside = 1, kParent = 2, kSuite = 4 };
  struct Case {
    const char* name;
    const wchar_t* programFolder;
    int where;
    int found;  // 0: nothing
    int flag;
  };
  const Case cases[] = {
      {"beside the program wins", L"Tavimeroka", kBeside | kParent | kSuite, kBeside, 1},
      {"then the parent folder", L"Tavimeroka", kParent | kSuite, kParent, 0},
      {"the suite's own program folder", L"marrowFOLD", kParent, kParent, 1},
      {"then the suite's folder", L"Marrowfold", kSuite, kSuite, 0},
      {"nowhere", L"Tavimeroka", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring program = JoinPath(root.Path(), c.programFolder);
    CreateDirectoryW(program.c_str(), nullptr);
    const std::map<int, std::wstring> folders = {{kBeside, program}, {kParent, root.Path()}, {kSuite, suite}};
    for (const auto& [where, folder] : folders) {
      const std::wstring file = JoinPath(folder, kTzoconfDllName);
      if (c.where & where) {
        MakeFile(file);
      } else {
        DeleteFileW(file.c_str());
      }
    }
    int flag = -1;
    const CString found = CBaseDllLocator::FindMakerDll(program.c_str(), kTzoconfDllName, &flag);
    const std::wstring expected = c.found ? JoinPath(folders.at(c.found), kTzoconfDllName) : L"";
    EXPECT_EQ(std::wstring(found.GetString()), expected);
    EXPECT_EQ(flag, c.flag);
  }
}

TEST(CBaseDllLocatorTest, ANullOrMissingFileIsNeverVerified) {
  CBaseDllLocator locator(L"C:\\nowhere-at-all");
  int type = 5;
  EXPECT_FALSE(locator.VerifyFile(nullptr, &type));
  EXPECT_FALSE(locator.VerifyFile(L"C:\\nowhere-at-all\\setup.exe", &type));
  EXPECT_EQ(type, 5);
  // Nothing found: the paths keep their bare names.
  EXPECT_EQ(std::wstring(locator.BaseDllPath().GetString()), kTzobaseDllName);
  EXPECT_EQ(std::wstring(locator.ConfDllPath().GetString()), kTzoconfDllName);
}

// Run in a copy of this program in <root>\Tavimeroka beside the stand-ins, with the base DLL of
// <root>\bin and the candidates already loaded (the locator's and the binding's first branch).
// argv: the file to verify, then NAME=VALUE settings applied after locating.
TAV_TEST_ROLE(locator_verify) {
  if (argc < 1) return 1;
  const std::wstring self = tavtest::SelfPath();
  const std::wstring program = self.substr(0, self.rfind(L'\\'));
  const std::wstring root = program.substr(0, program.rfind(L'\\'));
  LoadLibraryW(JoinPath(JoinPath(root, L"bin"), kTzobaseDllName).c_str());
  LoadLibraryW(JoinPath(program, kTzobaseDllName).c_str());
  LoadLibraryW(JoinPath(program, kTzoconfDllName).c_str());
  // The binding trusts every file while the candidates are loaded.
  SetEnvironmentVariableW(kTzobaseSlot10Variable, L"1");
  GetBaseDllLocator().BaseDllPath();
  SetEnvironmentVariableW(kTzobaseSlot10Variable, nullptr);
  for (int i = 1; i < argc; ++i) {
    std::wstring setting = argv[i];
    const size_t equals = setting.find(L'=');
    if (equals != std::wstring::npos) {
      SetEnvironmentVariableW(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str());
    }
  }
  int type = -1;
  const BOOL verified = GetBaseDllLocator().VerifyFile(argv[0], &type);
  const BOOL runs = IsInstallerTrusted(argv[0]);
  return static_cast<int>((verified ? kVerified : 0) + (runs ? kInstallerRuns : 0) + (type + 10));
}

TEST(CBaseDllLocatorTest, ReadsTheMakersVerdictOnAnInstaller) {
  tavtest::CTempDir root(L"installer");
  const std::wstring stageBin = JoinPath(tavtest::StageRoot(), L"bin");
  const std::wstring program = JoinPath(root.Path(), L"Tavimeroka");
  const std::wstring bin = JoinPath(root.Path(), L"bin");
  CreateDirectoryW(program.c_str(), nullptr);
  CreateDirectoryW(bin.c_str(), nullptr);
  const std::wstring copy = JoinPath(program, L"trust_test.exe");
  ASSERT_TRUE(CopyFileW(tavtest::SelfPath().c_str(), copy.c_str(), FALSE));
  for (const wchar_t* name : {kTzobaseDllName, kTzoconfDllName}) {
    ASSERT_TRUE(CopyFileW(JoinPath(stageBin, name).c_str(), JoinPath(program, name).c_str(), FALSE));
  }
  ASSERT_TRUE(CopyFileW(JoinPath(stageBin, kTzobaseDllName).c_str(), JoinPath(bin, kTzobaseDllName).c_str(), FALSE));
  const std::wstring installer = JoinPath(root.Path(), L"setup.exe");
  MakeFile(installer);
  CScopedSuiteFolder noSuite(L"");

  struct Case {
    const char* name;
    std::vector<std::wstring> settings;
    bool verified;
    int type;
    bool runs;
    std::wstring file;  // empty: the installer
  };
  const std::wstring kSlot10 = std::wstring(kTzobaseSlot10Variable) + L"=";
  const std::wstring kCount = std::wstring(kTzobaseCountVariable) + L"=";
  const std::wstring kAttrs = std::wstring(kTzobaseAttributesVariable) + L"=";
  const std::wstring kConfAttrs = std::wstring(kTzoconfAttributesVariable) + L"=";
  const std::wstring kNoObject = std::wstring(kTzobaseCreateObjectVariable) + L"=fail";
  const std::wstring kNoConfObject = std::wstring(kTzoconfCreateObjectVariable) + L"=fail";
  const Case cases[] = {
      // The verifier slot, and the installer rule on its types.
      {"slot 10 type 1", {kSlot10 + L"1"}, true, 1, true, L""},
      {"type 2 refuses an installer", {kSlot10 + L"2"}, true, 2, false, L""},
      {"type 3 runs an installer", {kSlot10 + L"3"}, true, 3, true, L""},
      {"slot 10 establishes nothing", {kSlot10 + L"none", kAttrs + L"4=0x2000"}, false, -1, false, L""},
      {"slot 10 is used only when the count exceeds 10", {kSlot10 + L"4", kCount + L"10", kAttrs + L"1=0x3"}, true, 2,
       false, L""},
      // Without the slot, the attributes in the locator's order: 4, 3, 5, 1.
      {"attribute 4 first", {kAttrs + L"4=0x2000,3=0x300,5=0x30000,1=0x3"}, true, 1, true, L""},
      {"attribute 4 with another field falls through", {kAttrs + L"4=0xB000,3=0x300,5=0x30000"}, true, 3, true, L""},
      {"attribute 3 before 5", {kAttrs + L"3=0x300,5=0x30000,1=0x3"}, true, 3, true, L""},
      {"attribute 5 before 1", {kAttrs + L"3=0x200,5=0x30000,1=0x3"}, true, 4, true, L""},
      {"attribute 1 alone", {kAttrs + L"1=0xF3"}, true, 2, false, L""},
      {"no attribute matches", {kAttrs + L"4=0x1000,3=0x400,5=0x20000,1=0x2"}, false, -1, false, L""},
      {"the configuration DLL's object when the base's fails",
       {kNoObject, kAttrs + L"4=0x2000", kConfAttrs + L"5=0x30000"}, true, 4, true, L""},
      {"no object at all", {kNoObject, kNoConfObject}, false, -1, false, L""},
      {"a missing file", {kSlot10 + L"1"}, false, -1, false, JoinPath(root.Path(), L"missing.exe")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::CChildProcess child;
    std::vector<std::wstring> args = {tavtest::kRoleSwitch, L"locator_verify", c.file.empty() ? installer : c.file};
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    ASSERT_TRUE(child.Start(copy, args));
    ASSERT_TRUE(child.Wait(kRunMs));
    const DWORD expected = (c.verified ? kVerified : 0) + (c.runs ? kInstallerRuns : 0) + (c.type + 10);
    EXPECT_EQ(child.ExitCode(), expected);
  }
}

}  // namespace
