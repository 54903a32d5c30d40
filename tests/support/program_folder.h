#pragma once

// Temporary program folders laid out as installed: the launcher, the web host, the crash catcher
// and the browser engine copied from the build's stage, so that a test runs the real chain from
// a folder of its own.

#include <map>
#include <string>

namespace tavtest {

// Which parts of the staged program folder a temporary one receives.
struct ProgramFolderContents {
  bool launcher = true;      // clipvane.exe
  bool webHost = true;       // Pagewell.dll
  bool crashCatcher = true;  // Faultneter.dll
  bool engine = true;        // chrome\libcef.dll and chrome\icudtl.dat
};

// Copies the chosen parts into folder; false when a copy failed.
bool CopyProgramFolder(const std::wstring& folder, const ProgramFolderContents& contents = {});

// Set in the environment of a test program that runs from such a folder.
inline constexpr wchar_t kInProgramFolderVariable[] = L"TAV_TEST_IN_PROGRAM_FOLDER";
// True in a test program started by RunSelfInProgramFolder.
bool InProgramFolder();
// Runs the tests that filter names from a copy of this program in a fresh program folder (with
// env added to its environment), so that the launcher path it builds from its own folder names
// the copied launcher; adds a failure with the run's report when they do not all pass.
void RunSelfInProgramFolder(const std::wstring& filter, const ProgramFolderContents& contents = {},
                            const std::map<std::wstring, std::wstring>& env = {});

}  // namespace tavtest
