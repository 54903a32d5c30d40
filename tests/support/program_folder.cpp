#include "tests/support/program_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/test_process.h"

namespace tavtest {

bool CopyProgramFolder(const std::wstring& folder, const ProgramFolderContents& contents) {
  const std::wstring stage = JoinPath(StageRoot(), L"Tavimeroka");
  auto copy = [&](const wchar_t* name) {
    return ::CopyFileW(JoinPath(stage, name).c_str(), JoinPath(folder, name).c_str(), FALSE) != FALSE;
  };
  bool ok = true;
  if (contents.launcher) ok = copy(L"clipvane.exe") && ok;
  if (contents.webHost) ok = copy(L"Pagewell.dll") && ok;
  if (contents.crashCatcher) ok = copy(L"Faultneter.dll") && ok;
  if (contents.engine) {
    ::CreateDirectoryW(JoinPath(folder, L"chrome").c_str(), nullptr);
    ok = copy(L"chrome\\libcef.dll") && ok;
    ok = copy(L"chrome\\icudtl.dat") && ok;
  }
  return ok;
}

bool InProgramFolder() {
  wchar_t value[8] = {};
  return ::GetEnvironmentVariableW(kInProgramFolderVariable, value, 8) > 0;
}

void RunSelfInProgramFolder(const std::wstring& filter, const ProgramFolderContents& contents,
                            const std::map<std::wstring, std::wstring>& env) {
  CTempDir folder(L"tavprog");
  ASSERT_FALSE(folder.Path().empty());
  ASSERT_TRUE(CopyProgramFolder(folder.Path(), contents));
  const std::wstring self = SelfPath();
  const std::wstring program = JoinPath(folder.Path(), self.substr(self.find_last_of(L'\\') + 1));
  ASSERT_TRUE(::CopyFileW(self.c_str(), program.c_str(), FALSE));
  const std::wstring report = JoinPath(folder.Path(), L"report.xml");
  std::map<std::wstring, std::wstring> environment = env;
  environment[kInProgramFolderVariable] = L"1";
  CChildProcess run;
  ASSERT_TRUE(run.Start(program, {L"--gtest_filter=" + filter, L"--gtest_output=xml:" + report}, folder.Path(),
                        environment));
  ASSERT_TRUE(run.Wait(300000)) << "the run from the program folder did not end";
  if (run.ExitCode() != 0) {
    std::wstring text;
    for (const std::wstring& line : ReadLines(report)) text += line + L"\n";
    ADD_FAILURE() << "exit code " << run.ExitCode() << "; report:\n" << text;
  }
}

}  // namespace tavtest
