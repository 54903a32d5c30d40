/*
 * Checks, without starting any process, how the page-process command line is built from launcher,
 * kind, host id, channel window and extra switches, which folder that process starts in, and where
 * its launcher is looked for.
 */
#include "core/hosts/child_process_host.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// The user-agent switch always ends the line, after the extra switches and one space.
constexpr wchar_t kUserAgent[] =
    L"--user-agent=\"Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/24.0.1312.57\"";

TEST(PageProcessCommandLineTest, WritesTheLauncherContract) {
  struct Case {
    const wchar_t* launcher;
    DWORD id;
    ULONG_PTR biw;
    const wchar_t* extra;
    std::wstring expected;
  };
  // The window number is written in decimal: 0x000A0B0C is 10*65536 + 11*256 + 12 = 658188. An
  // empty extra still leaves both of its spaces, hence "-biw:658188  --user-agent".
  const Case kCases[] = {
      {L"C:\\Program Files\\Tavimeroka\\clipvane.exe", 101, 0x000A0B0C, L"",
       std::wstring(L"\"C:\\Program Files\\Tavimeroka\\clipvane.exe\" -ptype:12 -cp:101 -biw:658188  ") + kUserAgent},
      // A window number with the high bit set travels as a negative number, on both targets.
      {L"D:\\T\\clipvane.exe", 102, static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001))), L"",
       std::wstring(L"\"D:\\T\\clipvane.exe\" -ptype:12 -cp:102 -biw:-2147483647  ") + kUserAgent},
      {L"D:\\T\\clipvane.exe", 150, 0, L"--extra",
       std::wstring(L"\"D:\\T\\clipvane.exe\" -ptype:12 -cp:150 -biw:0 --extra ") + kUserAgent},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    // kPageProcessKind appears as -ptype:12 in every expected line.
    CString line = BuildPageProcessCommandLine(c.launcher, kPageProcessKind, c.id, reinterpret_cast<HWND>(c.biw), c.extra);
    EXPECT_EQ(std::wstring(line.GetString()), c.expected);
  }
}

TEST(PageProcessCommandLineTest, StartsInTheLaunchersFolder) {
  struct Case {
    const wchar_t* commandLine;
    const wchar_t* expected;
  };
  // The folder keeps its trailing backslash and loses the launcher's quotes; an unquoted launcher
  // ends at its first space.
  const Case kCases[] = {
      {L"\"C:\\Program Files\\Tavimeroka\\clipvane.exe\" -ptype:12 -cp:101", L"C:\\Program Files\\Tavimeroka\\"},
      {L"C:\\T\\clipvane.exe -cp:101", L"C:\\T\\"},
      // A bare file name has no folder: the process then starts in the starter's.
      {L"clipvane.exe -cp:101", L""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(std::wstring(GetLaunchFolder(c.commandLine).GetString()), c.expected);
  }
}

TEST(PageProcessCommandLineTest, TheLauncherSitsBesideTheRunningProgram) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring expected = self;
  // The +1 keeps the backslash, so the launcher is expected in the running program's own folder.
  expected = expected.substr(0, expected.find_last_of(L'\\') + 1) + L"clipvane.exe";
  EXPECT_EQ(std::wstring(GetLauncherPath().GetString()), expected);
}

}  // namespace
