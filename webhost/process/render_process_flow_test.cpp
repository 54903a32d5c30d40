// The page process as a real process: the staged launcher, web host and engine run from a
// temporary program folder.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cef_standin_control.h"
#include "standin/standin_test_support.h"
#include "tests/support/program_folder.h"
#include "tests/support/test_process.h"

namespace {

// The texts module wrote from process pid, without their prefix.
std::vector<std::wstring> TextsOfProcess(const ScopedStandinJournal& journal, const wchar_t* module, DWORD pid) {
  const std::wstring prefix = std::wstring(module) + L' ' + std::to_wstring(pid) + L' ';
  std::vector<std::wstring> texts;
  for (const std::wstring& line : journal.Lines()) {
    if (line.compare(0, prefix.size(), prefix) == 0) texts.push_back(line.substr(prefix.size()));
  }
  return texts;
}

bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ProcessBlockerTest, ThePluginProcessCannotStartProgramsARendererCan) {
  tavtest::CTempDir folder(L"blocker");
  ASSERT_TRUE(tavtest::CopyProgramFolder(folder.Path()));
  const struct {
    const wchar_t* type;
    DWORD error;  // the last error each probe call leaves
  } cases[] = {
      {L"ppapi", kCefProbeSentinel},
      {L"renderer", ERROR_FILE_NOT_FOUND},
      {L"gpu-process", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type);
    ScopedStandinJournal journal;
    tavtest::CChildProcess process;
    ASSERT_TRUE(process.Start(folder.Path() + L"\\clipvane.exe", {std::wstring(L"--type=") + c.type, L"--ptype=12"},
                              L"", {{kCefProcessProbeVariable, c.type}}));
    const DWORD pid = process.Pid();
    ASSERT_TRUE(tavtest::WaitUntil([&] { return TextsOfProcess(journal, kCefJournalModule, pid).size() >= 6; }, 60000));
    const std::vector<std::wstring> lines = TextsOfProcess(journal, kCefJournalModule, pid);
    for (const wchar_t* function : {L"W", L"A"}) {
      wchar_t expected[80];
      _snwprintf(expected, std::size(expected), L"probe CreateProcess%ls result=0 error=0x%08lX", function,
                 static_cast<unsigned long>(c.error));
      EXPECT_TRUE(Contains(lines, expected)) << expected;
    }
    // The sub-process waits for this process, its parent; the job ends it with the object.
  }
}

}  // namespace
