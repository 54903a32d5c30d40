#pragma once

// Runs tests of the current test program again from a temporary program folder in which the
// page-process peer sits as the launcher, so that a host started there launches the peer.

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_process.h"

namespace peer {

// Set in the environment of a test program that runs from such a folder.
inline constexpr wchar_t kInProgramFolderVariable[] = L"TAV_HOSTS_IN_PROGRAM_FOLDER";

// TRUE in a test program started by RunInProgramFolder.
inline bool InProgramFolder() {
  wchar_t value[8] = {};
  return ::GetEnvironmentVariableW(kInProgramFolderVariable, value, 8) > 0;
}

// The journal lines of the peer with cp id of one kind (peer_control.h), without those two fields.
inline std::vector<std::vector<std::wstring>> ReadJournal(const std::wstring& path, DWORD id, const wchar_t* kind) {
  std::vector<std::vector<std::wstring>> lines;
  for (const std::wstring& text : tavtest::ReadLines(path)) {
    std::vector<std::wstring> fields;
    for (size_t start = 0;;) {
      const size_t tab = text.find(L'\t', start);
      fields.push_back(text.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start));
      if (tab == std::wstring::npos) break;
      start = tab + 1;
    }
    if (fields.size() >= 2 && fields[0] == std::to_wstring(id) && fields[1] == kind) {
      lines.emplace_back(fields.begin() + 2, fields.end());
    }
  }
  return lines;
}

// Runs the tests that filter names from a fresh copy of this program beside the peer (copied as
// clipvane.exe); adds a failure with the run's report when they do not all pass.
inline void RunInProgramFolder(const std::wstring& filter) {
  tavtest::CTempDir folder(L"tavhosts");
  ASSERT_FALSE(folder.Path().empty());
  const std::wstring self = tavtest::SelfPath();
  const std::wstring selfFolder = self.substr(0, self.find_last_of(L'\\'));
  const std::wstring program = tavtest::JoinPath(folder.Path(), L"hosts_in_folder.exe");
  ASSERT_TRUE(::CopyFileW(self.c_str(), program.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(tavtest::JoinPath(selfFolder, L"page_process_peer.exe").c_str(),
                          tavtest::JoinPath(folder.Path(), L"clipvane.exe").c_str(), FALSE));
  const std::wstring report = tavtest::JoinPath(folder.Path(), L"report.xml");
  tavtest::CChildProcess run;
  ASSERT_TRUE(run.Start(program, {L"--gtest_filter=" + filter, L"--gtest_output=xml:" + report}, folder.Path(),
                        {{kInProgramFolderVariable, L"1"}}));
  ASSERT_TRUE(run.Wait(180000)) << "the run from the program folder did not end";
  if (run.ExitCode() != 0) {
    std::wstring text;
    for (const std::wstring& line : tavtest::ReadLines(report)) text += line + L"\n";
    ADD_FAILURE() << "exit code " << run.ExitCode() << "; report:\n" << text;
  }
}

}  // namespace peer
