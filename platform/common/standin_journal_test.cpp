#include "standin/standin_journal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standin/standin_setting.h"
#include "standin/standin_test_support.h"

namespace {

TEST(StandinJournalTest, WritesOneUtf8LinePerCallWithModuleAndProcess) {
  ScopedStandinJournal journal;
  const std::wstring longText(100000, L'x');

  StandinJournal(L"Mod", L"%s %d", L"wide", 5);
  StandinJournal(L"Mod", L"发现%s的文件", L"Gardolin");
  StandinJournal(L"Mod", L"two\r\nlines");
  StandinJournal(L"Mod", L"%s", longText.c_str());

  const std::vector<std::wstring> expected = {L"wide 5", L"发现Gardolin的文件", L"two  lines", longText};
  EXPECT_EQ(journal.TextsOf(L"Mod"), expected);
  ASSERT_FALSE(journal.Lines().empty());
  EXPECT_EQ(journal.Lines().front(), L"Mod " + std::to_wstring(::GetCurrentProcessId()) + L" wide 5");
}

TEST(StandinJournalTest, WritesNothingWhileTheVariableIsUnset) {
  ScopedStandinJournal journal;
  {
    ScopedStandinSetting unset(kStandinJournalVariable, nullptr);
    StandinJournal(L"Mod", L"lost");
  }
  EXPECT_TRUE(journal.Lines().empty());
}

TEST(StandinJournalTest, KeepsTheCallersLastError) {
  for (const bool journalling : {true, false}) {
    SCOPED_TRACE(journalling ? "journalling" : "not journalling");
    std::optional<ScopedStandinJournal> journal;
    if (journalling) journal.emplace();
    ::SetLastError(1234);
    StandinJournal(L"Mod", L"text");
    EXPECT_EQ(::GetLastError(), 1234u);
  }
}

TEST(StandinJournalTest, ParallelWritersNeverInterleave) {
  ScopedStandinJournal journal;
  constexpr int kThreads = 8;
  constexpr int kLinesPerThread = 100;
  // Long lines make a write that lands in several goes show up as a torn line.
  const std::wstring filler(3000, L'z');

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &filler] {
      for (int i = 0; i < kLinesPerThread; ++i) StandinJournal(L"Mod", L"%d.%d %s", t, i, filler.c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<std::wstring> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLinesPerThread; ++i) {
      expected.push_back(std::to_wstring(t) + L'.' + std::to_wstring(i) + L' ' + filler);
    }
  }
  std::vector<std::wstring> texts = journal.TextsOf(L"Mod");
  std::sort(texts.begin(), texts.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(texts == expected);
}

TEST(StandinSettingTest, ParsesWholeNumbersOnly) {
  const struct {
    const wchar_t* text;
    std::optional<long long> value;
  } cases[] = {
      {L"125", 125},
      {L"-1", -1},
      {L"+7", 7},
      {L"010", 10},
      {L"0x30000", 0x30000},
      {L"0XfF", 255},
      {L"0xFFFFFFFF", 0xFFFFFFFFll},
      {L"", std::nullopt},
      {L"-", std::nullopt},
      {L"0x", std::nullopt},
      {L"12a", std::nullopt},
      {L" 5", std::nullopt},
      {L"1.5", std::nullopt},
      {L"none", std::nullopt},
      {L"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << c.text << '"');
    EXPECT_EQ(ParseStandinNumber(c.text), c.value);
  }
}

TEST(StandinSettingTest, ReadsLongValuesAndTreatsEmptyAsUnset) {
  constexpr wchar_t kName[] = L"TAV_STANDIN_COMMON_TEST";
  const std::wstring longValue(5000, L'v');
  {
    ScopedStandinSetting setting(kName, longValue.c_str());
    EXPECT_EQ(StandinSetting(kName), longValue);
  }
  {
    ScopedStandinSetting setting(kName, L"");
    EXPECT_EQ(StandinSetting(kName), std::nullopt);
  }
  EXPECT_EQ(StandinSetting(kName), std::nullopt);
}

}  // namespace
