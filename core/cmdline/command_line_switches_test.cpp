/*
 * Table-driven checks of CommandLineSwitches. Each text goes through the constructor and the
 * resulting map is compared whole, Parse is called directly on an argument vector, and GetInt is
 * checked against the numbers it should read.
 */
#include "core/cmdline/command_line_switches.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

struct SwitchCase {
  const char* name;
  const wchar_t* text;
  std::map<std::wstring, std::wstring> expected;
};

// In the first case the splitter joins the quoted user agent into one argument. That argument
// holds no colon, so the space is the first separator found, and the name takes everything before
// it, equals sign and all.
const SwitchCase kSwitchCases[] = {
    {"page-process command line",
     L"-ptype:12 -cp:101 -biw:3344 --user-agent=\"Mozilla/5.0 (Windows NT 6.1; WOW64) Chrome/55\"",
     {{L"ptype", L"12"}, {L"cp", L"101"}, {L"biw", L"3344"},
      {L"user-agent=Mozilla/5.0", L"(Windows NT 6.1; WOW64) Chrome/55"}}},
    // The splitter reads the first word as a program path, where quotes do not group.
    {"quoted value keeps its space", L"prog.exe -x:\"a b\"", {{L"x", L"a b"}}},
    {"quotes do not group in the first word", L"-x:\"a b\"", {{L"x", L"\"a"}}},
    {"slash prefix without value", L"/y", {{L"y", L""}}},
    {"colon is tried before equals", L"--a=b:c", {{L"a=b", L"c"}}},
    {"equals when there is no colon", L"--k=v", {{L"k", L"v"}}},
    {"first value of a name wins", L"-n:1 -n:2 -N:3", {{L"n", L"1"}, {L"N", L"3"}}},
    {"arguments without prefix are ignored, the first included", L"prog.exe -a:1 plain", {{L"a", L"1"}}},
    {"blank text", L"   ", {}},
    {"empty text", L"", {}},
};

TEST(CommandLineSwitchesTest, ParsesTheTableOfTexts) {
  for (const auto& c : kSwitchCases) {
    SCOPED_TRACE(c.name);
    CommandLineSwitches switches(c.text, 5);
    EXPECT_EQ(switches.Switches(), c.expected);
    EXPECT_EQ(switches.Text(), c.text);
    EXPECT_EQ(switches.Show(), 5);
  }
}

TEST(CommandLineSwitchesTest, ParseOfAnArgumentVector) {
  std::wstring a = L"  --Name:Value  ";
  std::wstring b = L"/flag";
  std::wstring c = L"-q:v\"\"";
  wchar_t* argv[] = {a.data(), b.data(), c.data()};
  CommandLineSwitches switches(L"", 0);
  // A count of zero reads no element, so the map stays empty.
  switches.Parse(0, argv);
  EXPECT_TRUE(switches.Switches().empty());
  switches.Parse(3, argv);
  EXPECT_EQ(switches.GetSwitch(L"Name"), L"Value");
  EXPECT_TRUE(switches.HasSwitch(L"flag"));
  EXPECT_FALSE(switches.HasSwitch(L"name"));
  // One trailing quote is removed, not more.
  EXPECT_EQ(switches.GetSwitch(L"q"), L"v\"");
}

TEST(CommandLineSwitchesTest, NumbersOfThePageProcessSwitches) {
  const struct {
    const wchar_t* text;
    long ptype;
    long biw;
    long cp;
  } cases[] = {
      {L"-ptype:12 -cp:101 -biw:3344", 12, 3344, 101},
      {L"--type=renderer --ptype=12", 12, 0, 0},
      {L"-ptype:12abc -biw:\" 77\" -cp:x9", 12, 77, 0},
      {L"-biw:-2147483000", 0, -2147483000, 0},
      {L"", 0, 0, 0},
  };
  // In the third text the quotes make " 77" the biw value, and wcstol skips its leading space;
  // "x9" starts with no digit, so cp reads 0. In the second text "--type=renderer" is the first
  // word but is still parsed.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text);
    CommandLineSwitches switches(c.text, 5);
    EXPECT_EQ(switches.GetInt(L"ptype"), c.ptype);
    EXPECT_EQ(switches.GetInt(L"biw"), c.biw);
    EXPECT_EQ(switches.GetInt(L"cp"), c.cp);
    // GetString only forwards to GetSwitch, so both must agree for present and absent names alike.
    EXPECT_EQ(switches.GetString(L"ptype"), switches.GetSwitch(L"ptype"));
  }
}

}  // namespace
