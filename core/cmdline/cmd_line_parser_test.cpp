/*
 * Runs CCmdLineParser over a table of command lines and over repeated parses, in a fresh temporary
 * folder that holds one real file and one real subfolder for the existing-path rule. The table
 * entries "@file" and "@dir" are replaced with those paths both in argv and in the expected
 * values. Each case also lists keys that must be absent.
 */
#include "core/cmdline/cmd_line_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_process.h"

namespace {

struct Stored {
  const wchar_t* key;
  std::vector<const wchar_t*> values;
};

struct ParseCase {
  const char* name;
  std::vector<const wchar_t*> argv;  // "@file" stands for an existing file, "@dir" for a folder
  int count;
  std::vector<Stored> stored;
  std::vector<const wchar_t*> absent;
};

// The counts are distinct keys with the first occurrence kept: "--" strips to nothing, and "-=v"
// leaves the name "-" with value v, which also strips to nothing, so that case stores no key.
const ParseCase kParseCases[] = {
    {"program path and a switch", {L"@file", L"/auto_run"}, 2,
     {{L"local_video_url", {L"@file"}}, {L"auto_run", {L""}}}, {}},
    {"values run to the next switch", {L"x", L"-Key=One", L"two", L"", L"-z"}, 2,
     {{L"key", {L"One", L"two"}}, {L"z", {L""}}}, {L"x"}},
    {"names empty after stripping", {L"--", L"-=v"}, 0, {}, {L"", L"-"}},
    {"a repeated switch keeps its first values", {L"-a", L"1", L"-A", L"2"}, 1, {{L"a", {L"1"}}}, {}},
    {"a colon is no separator here", {L"-ptype:12"}, 1, {{L"ptype:12", {L""}}}, {L"ptype"}},
    {"a file after a switch is its value", {L"-open", L"@file"}, 1, {{L"open", {L"@file"}}}, {L"local_video_url"}},
    {"the first existing path wins", {L"@dir", L"@file"}, 1, {{L"local_video_url", {L"@dir"}}}, {}},
    {"slashes are stripped after hyphens", {L"/-x", L"-/y", L"//z"}, 3,
     {{L"-x", {L""}}, {L"y", {L""}}, {L"z", {L""}}}, {}},
    {"an empty value after = is no value", {L"-k=", L"v"}, 1, {{L"k", {L"v"}}}, {}},
    {"the program's own path is skipped", {L"C:\\x\\Reelcast.exe", L"-a"}, 1, {{L"a", {L""}}}, {}},
    {"null and single characters are dropped", {nullptr, L"-", L"q"}, 0, {}, {}},
};

class CCmdLineParserTest : public ::testing::Test {
 protected:
  // The file's name differs from the program name, so the parser takes it as a path instead of
  // skipping it; a failed create stops the test before any parse.
  void SetUp() override {
    m_file = tavtest::JoinPath(m_dir.Path(), L"Tavimeroka.exe");
    HANDLE file = CreateFileW(m_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    m_folder = tavtest::JoinPath(m_dir.Path(), L"folder");
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
  }

  // A null entry expands to an empty string here, while the argv builder passes a real null
  // pointer for it.
  std::wstring Expand(const wchar_t* text) const {
    if (!text) return std::wstring();
    if (std::wstring(text) == L"@file") return m_file;
    if (std::wstring(text) == L"@dir") return m_folder;
    return text;
  }

  tavtest::CTempDir m_dir;
  std::wstring m_file;
  std::wstring m_folder;
};

TEST_F(CCmdLineParserTest, ParsesTheTableOfCommandLines) {
  for (const auto& c : kParseCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> texts;
    for (const wchar_t* a : c.argv) texts.push_back(Expand(a));
    std::vector<wchar_t*> argv;
    // argv points into texts, which outlives the parse; null entries stay null so the parser's
    // skip is exercised.
    for (size_t i = 0; i < c.argv.size(); ++i) argv.push_back(c.argv[i] ? texts[i].data() : nullptr);

    CCmdLineParser parser;
    EXPECT_EQ(parser.Parse(static_cast<int>(argv.size()), argv.data()), c.count);
    for (const auto& s : c.stored) {
      SCOPED_TRACE(std::string(s.key, s.key + wcslen(s.key)));
      const auto* values = parser.GetValues(s.key);
      ASSERT_NE(values, nullptr);
      ASSERT_EQ(values->size(), s.values.size());
      for (size_t i = 0; i < s.values.size(); ++i) EXPECT_STREQ((*values)[i].GetString(), Expand(s.values[i]).c_str());
    }
    for (const wchar_t* key : c.absent) EXPECT_FALSE(parser.HasSwitch(key));
  }
}

TEST_F(CCmdLineParserTest, MatchesSwitchesWithoutRegardToCaseAndReportsTheLocalFile) {
  std::vector<std::wstring> texts = {m_file, L"/auto_run"};
  std::vector<wchar_t*> argv = {texts[0].data(), texts[1].data()};
  CCmdLineParser parser;
  ASSERT_EQ(parser.Parse(2, argv.data()), 2);
  EXPECT_TRUE(parser.HasSwitch(L"AUTO_RUN"));
  EXPECT_TRUE(parser.HasSwitch(L"Auto_Run"));
  EXPECT_FALSE(parser.HasSwitch(nullptr));
  EXPECT_STREQ(parser.GetLocalVideoUrl().GetString(), m_file.c_str());

  // A new parse starts from an empty map.
  std::wstring other = L"-update";
  wchar_t* again[] = {other.data()};
  // The count is 1 because the earlier keys are gone.
  EXPECT_EQ(parser.Parse(1, again), 1);
  EXPECT_FALSE(parser.HasSwitch(L"auto_run"));
  EXPECT_TRUE(parser.GetLocalVideoUrl().IsEmpty());
}

// The function-local static gives the same address on every call.
TEST(GetCmdLineTest, IsOneObject) { EXPECT_EQ(&GetCmdLine(), &GetCmdLine()); }

}  // namespace
