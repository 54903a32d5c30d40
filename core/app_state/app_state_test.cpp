#include "core/app_state/app_state.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "core/product_names.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::CTempDir;
using tavtest::FileExists;
using tavtest::JoinPath;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ItemsXml(std::initializer_list<const char*> keys) {
  std::string xml = "<SearchHistory>\n";
  for (const char* key : keys) xml += std::string("    <item key=\"") + key + "\" />\n";
  return xml + "</SearchHistory>\n";
}

// The "key" texts under the file's SearchHistory root; parseError is set when TinyXML refuses it.
std::vector<std::string> FileKeys(const std::wstring& path, bool* parseError) {
  TiXmlDocument doc;
  doc.Parse(ReadBytes(path).c_str());
  *parseError = doc.Error();
  std::vector<std::string> keys;
  if (TiXmlElement* root = doc.FirstChildElement("SearchHistory")) {
    for (TiXmlElement* item = root->FirstChildElement(); item; item = item->NextSiblingElement()) {
      const char* key = item->Attribute("key");
      keys.push_back(key ? key : "<none>");
    }
  }
  return keys;
}

std::vector<std::wstring> History(CAppState* state) {
  std::vector<std::wstring> items;
  CString item;
  for (int i = 0; state->GetSearchHistoryItem(i, item); ++i) items.emplace_back(item.GetString());
  return items;
}

// Points the state at a fresh history file in dir and empties it.
std::wstring ResetHistory(const std::wstring& dir) {
  const std::wstring path = JoinPath(dir, kSearchHistoryFile);
  CAppState::Instance()->SetSearchHistoryPath(path.c_str());
  CAppState::Instance()->ClearSearchHistory();
  return path;
}

enum class Action { kWriteFile, kLoad, kAdd, kClear };
enum class Bom { kAbsent, kPresent, kNoFile };

struct HistoryStep {
  const char* name;
  Action action;
  std::string fileBytes;  // kWriteFile
  std::wstring text;      // kAdd
  std::vector<std::wstring> expectedList;
  std::vector<std::string> expectedFile;
  Bom bom;
};

const HistoryStep kHistorySteps[] = {
    {"clear without a file only empties the list", Action::kClear, "", L"", {}, {}, Bom::kNoFile},
    {"first add creates the file", Action::kAdd, "", L"a", {L"a"}, {"a"}, Bom::kAbsent},
    {"add b", Action::kAdd, "", L"b", {L"a", L"b"}, {"a", "b"}, Bom::kAbsent},
    {"add c", Action::kAdd, "", L"c", {L"a", L"b", L"c"}, {"a", "b", "c"}, Bom::kAbsent},
    {"add d", Action::kAdd, "", L"d", {L"a", L"b", L"c", L"d"}, {"a", "b", "c", "d"}, Bom::kAbsent},
    {"the fifth add drops the oldest from the file, not from the list",
     Action::kAdd,
     "",
     L"e",
     {L"a", L"b", L"c", L"d", L"e"},
     {"b", "c", "d", "e"},
     Bom::kAbsent},
    {"a known text changes nothing",
     Action::kAdd,
     "",
     L"a",
     {L"a", L"b", L"c", L"d", L"e"},
     {"b", "c", "d", "e"},
     Bom::kAbsent},
    {"an empty text changes nothing",
     Action::kAdd,
     "",
     L"",
     {L"a", L"b", L"c", L"d", L"e"},
     {"b", "c", "d", "e"},
     Bom::kAbsent},
    {"comparison is case-sensitive",
     Action::kAdd,
     "",
     L"A",
     {L"a", L"b", L"c", L"d", L"e", L"A"},
     {"c", "d", "e", "A"},
     Bom::kAbsent},
    {"load takes the file's four items",
     Action::kLoad,
     "",
     L"",
     {L"c", L"d", L"e", L"A"},
     {"c", "d", "e", "A"},
     Bom::kAbsent},
    {"a six-item file with a byte-order mark",
     Action::kWriteFile,
     kBom + kDeclaration + ItemsXml({"1", "2", "3", "4", "5", "6"}),
     L"",
     {L"c", L"d", L"e", L"A"},
     {"1", "2", "3", "4", "5", "6"},
     Bom::kPresent},
    {"load takes the oldest four, whatever the element names",
     Action::kLoad,
     "",
     L"",
     {L"1", L"2", L"3", L"4"},
     {"1", "2", "3", "4", "5", "6"},
     Bom::kPresent},
    {"save keeps three and appends; the mark stays",
     Action::kAdd,
     "",
     L"n",
     {L"1", L"2", L"3", L"4", L"n"},
     {"4", "5", "6", "n"},
     Bom::kPresent},
    {"a file without the mark",
     Action::kWriteFile,
     kDeclaration + ItemsXml({"p"}),
     L"",
     {L"1", L"2", L"3", L"4", L"n"},
     {"p"},
     Bom::kAbsent},
    {"save adds no mark to it", Action::kAdd, "", L"q", {L"1", L"2", L"3", L"4", L"n", L"q"}, {"p", "q"}, Bom::kAbsent},
    {"an item without key loads as an empty text",
     Action::kWriteFile,
     kDeclaration + "<SearchHistory><item/><other key=\"x\"/></SearchHistory>",
     L"",
     {L"1", L"2", L"3", L"4", L"n", L"q"},
     {"<none>", "x"},
     Bom::kAbsent},
    {"load of it", Action::kLoad, "", L"", {L"", L"x"}, {"<none>", "x"}, Bom::kAbsent},
    {"a file without the root",
     Action::kWriteFile,
     kDeclaration + "<Other><item key=\"o\"/></Other>",
     L"",
     {L"", L"x"},
     {},
     Bom::kAbsent},
    {"loads as empty", Action::kLoad, "", L"", {}, {}, Bom::kAbsent},
    {"save adds the root with the new item", Action::kAdd, "", L"r", {L"r"}, {"r"}, Bom::kAbsent},
    {"the next load finds it", Action::kLoad, "", L"", {L"r"}, {"r"}, Bom::kAbsent},
    {"a truncated file",
     Action::kWriteFile,
     kDeclaration + "<SearchHistory>\n<item key=\"t1\" />\n<item key=\"t2",
     L"",
     {L"r"},
     {"t1", "<none>"},
     Bom::kAbsent},
    {"is not loaded", Action::kLoad, "", L"", {}, {"t1", "<none>"}, Bom::kAbsent},
    {"save writes back what was read, with the new item",
     Action::kAdd,
     "",
     L"s",
     {L"s"},
     {"t1", "<none>", "s"},
     Bom::kAbsent},
    {"a file that is not XML",
     Action::kWriteFile,
     std::string("\x01\xFFgarbage<<\0>", 12),
     L"",
     {L"s"},
     {},
     Bom::kAbsent},
    {"is not loaded either", Action::kLoad, "", L"", {}, {}, Bom::kAbsent},
    {"save makes a usable file of it", Action::kAdd, "", L"g", {L"g"}, {"g"}, Bom::kAbsent},
    {"clear deletes the file", Action::kClear, "", L"", {}, {}, Bom::kNoFile},
    {"load without a file gives nothing", Action::kLoad, "", L"", {}, {}, Bom::kNoFile},
};

TEST(CAppStateTest, SearchHistorySequence) {
  CTempDir dir;
  const std::wstring path = ResetHistory(dir.Path());
  CAppState* state = CAppState::Instance();
  for (const HistoryStep& step : kHistorySteps) {
    SCOPED_TRACE(step.name);
    switch (step.action) {
      case Action::kWriteFile:
        WriteBytes(path, step.fileBytes);
        break;
      case Action::kLoad:
        state->LoadSearchHistory();
        break;
      case Action::kAdd:
        state->AddSearchHistory(step.text.c_str());
        break;
      case Action::kClear:
        state->ClearSearchHistory();
        break;
    }
    EXPECT_EQ(History(state), step.expectedList);
    if (step.bom == Bom::kNoFile) {
      EXPECT_FALSE(FileExists(path));
      continue;
    }
    bool parseError = false;
    EXPECT_EQ(FileKeys(path, &parseError), step.expectedFile);
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(bytes.compare(0, kBom.size(), kBom) == 0, step.bom == Bom::kPresent);
    if (step.action == Action::kAdd) {
      EXPECT_FALSE(parseError);
    }
  }
  CString out = L"kept";
  EXPECT_FALSE(state->GetSearchHistoryItem(-1, out));
  EXPECT_EQ(out, L"kept");
  RecommendItem record;
  state->GetRecommendItem(0, record);
  EXPECT_TRUE(record.m_title.IsEmpty() && record.m_url.IsEmpty());
}

// Exit codes of the roles below; a process that died of its stack can end with any other.
constexpr int kHistoryCountedMissing = 40;
constexpr int kParsedWithoutGuard = 41;

// A history file argv[0] loaded and added to, as the main window does at start-up and on a
// search; kHistoryCountedMissing when the file counted as missing and was replaced by a fresh one.
TAV_TEST_ROLE(history_from_hostile_file) {
  if (argc < 1) return 1;
  CAppState* state = CAppState::Instance();
  state->SetSearchHistoryPath(argv[0]);
  state->LoadSearchHistory();
  if (!History(state).empty()) return 2;
  state->AddSearchHistory(L"new");
  bool parseError = true;
  return FileKeys(argv[0], &parseError) == std::vector<std::string>{"new"} && !parseError ? kHistoryCountedMissing : 3;
}

// The same file given straight to TinyXML.
TAV_TEST_ROLE(history_parsed_unguarded) {
  if (argc < 1) return 1;
  TiXmlDocument doc;
  doc.LoadFile(std::string(CW2A(argv[0])).c_str());
  return kParsedWithoutGuard;
}

TEST(CAppStateTest, AHistoryFileTooLargeOrTooDeepCountsAsMissing) {
  CTempDir dir;
  // 30,000 elements nested in one another (240 KB): TinyXML's recursion overflows the stack.
  std::string levels;
  for (int i = 0; i < 30000; ++i) levels += "<a k=\"\">";
  struct Case {
    const char* name;
    std::string bytes;
    bool endsTinyXml;  // the file ends a process that parses it without the guard
  };
  const Case cases[] = {
      {"30,000 levels", kDeclaration + "<SearchHistory>" + levels, true},
      {"deep within the size bound", kDeclaration + ItemsXml({"a"}) + "<x>" + levels.substr(0, 8 * 2000), false},
      {"flat but large", kDeclaration + ItemsXml({std::string(70 * 1024, 'k').c_str()}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = JoinPath(dir.Path(), L"SearchHistory.xml");
    WriteBytes(path, c.bytes);
    if (c.endsTinyXml) {
      tavtest::CChildProcess unguarded;
      ASSERT_TRUE(unguarded.StartRole(L"history_parsed_unguarded", {path}));
      ASSERT_TRUE(unguarded.Wait(60000));
      EXPECT_NE(unguarded.ExitCode(), static_cast<DWORD>(kParsedWithoutGuard)) << "the fixture ends TinyXML";
    }
    tavtest::CChildProcess child;
    ASSERT_TRUE(child.StartRole(L"history_from_hostile_file", {path}));
    ASSERT_TRUE(child.Wait(60000));
    EXPECT_EQ(child.ExitCode(), static_cast<DWORD>(kHistoryCountedMissing));
  }
}

TEST(CAppStateTest, NoPathTouchesNoFile) {
  CTempDir dir;
  CAppState* state = CAppState::Instance();
  state->SetSearchHistoryPath(L"");
  state->ClearSearchHistory();
  state->AddSearchHistory(L"kept in memory");
  EXPECT_EQ(History(state), std::vector<std::wstring>{L"kept in memory"});
  state->LoadSearchHistory();
  EXPECT_TRUE(History(state).empty());
}

// The profile folder may lie outside the ANSI code page, and the texts are UTF-8 in the file.
TEST(CAppStateTest, ChineseTextAndFolderRoundTrip) {
  CTempDir dir;
  const std::wstring folder = JoinPath(dir.Path(), L"用户资料");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring path = ResetHistory(folder);
  const std::wstring text = L"周杰伦 演唱会";
  CAppState::Instance()->AddSearchHistory(text.c_str());
  // A file made here has no byte-order mark and begins with the declaration.
  EXPECT_EQ(ReadBytes(path).rfind(kDeclaration.substr(0, kDeclaration.size() - 1), 0), 0u);
  EXPECT_NE(ReadBytes(path).find("\xE5\x91\xA8\xE6\x9D\xB0\xE4\xBC\xA6 \xE6\xBC\x94\xE5\x94\xB1\xE4\xBC\x9A"),
            std::string::npos);
  CAppState::Instance()->LoadSearchHistory();
  EXPECT_EQ(History(CAppState::Instance()), std::vector<std::wstring>{text});
  CAppState::Instance()->ClearSearchHistory();
  EXPECT_FALSE(FileExists(path));
}

TEST(CAppStateTest, ConcurrentAddsKeepListAndFileConsistent) {
  CTempDir dir;
  const std::wstring path = ResetHistory(dir.Path());
  constexpr int kThreads = 6;
  constexpr int kTexts = 20;
  std::set<std::wstring> added;
  for (int i = 0; i < kTexts; ++i) added.insert(L"search " + std::to_wstring(i));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Every thread adds the same texts, each starting elsewhere, so that they race on each one.
    threads.emplace_back([t] {
      for (int i = 0; i < kTexts; ++i) {
        CAppState::Instance()->AddSearchHistory((L"search " + std::to_wstring((i + t * 3) % kTexts)).c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::vector<std::wstring> history = History(CAppState::Instance());
  EXPECT_EQ(std::set<std::wstring>(history.begin(), history.end()), added);
  EXPECT_EQ(history.size(), added.size()) << "no text is recorded twice";

  bool parseError = true;
  const std::vector<std::string> fileKeys = FileKeys(path, &parseError);
  EXPECT_FALSE(parseError);
  std::vector<std::string> newest;
  for (size_t i = history.size() - 4; i < history.size(); ++i) {
    newest.push_back(std::string(CW2A(history[i].c_str(), CP_UTF8)));
  }
  EXPECT_EQ(fileKeys, newest) << "the file holds the four newest of the list, in its order";
  CAppState::Instance()->ClearSearchHistory();
}

struct SiteCase {
  const wchar_t* url;
  BOOL matched;
  const wchar_t* key;
};

const SiteCase kSiteCases[] = {
    {L"https://www.reelcast.com/show/12345.html", TRUE, L"Tzo"},
    {L"https://video.reelcast.com/v/9", TRUE, L"Tzo"},
    {L"https://www.reelcast.com/about", FALSE, L""},
    {L"https://www.iqiyi.com/v_19rr.html", TRUE, L"iqiyi"},
    // Two portals in one address: the lower row wins, wherever it stands in the text.
    {L"https://v.youku.com/v_show/id_1.html?from=v.qq.com", TRUE, L"qq"},
    {L"https://www.iqiyi.com/?ref=www.bilibili.com", TRUE, L"iqiyi"},
    {L"https://news.cctv.com/2017/a.shtml", TRUE, L"cctv"},
    {L"http://tv.cntv.cn/video/1", TRUE, L"cctv"},
    {L"https://www.bilibili.com/video/av1", TRUE, L"bilibili"},
    {L"https://www.fun.tv/vplay/g-1", TRUE, L"fengxing"},
    {L"HTTPS://WWW.IQIYI.COM/V_19RR.HTML", FALSE, L""},
    // Short domains must not match inside unrelated host names.
    {L"https://www.google.com/search?q=x", FALSE, L""},
    {L"https://www.example.org/", FALSE, L""},
    {L"", FALSE, L""},
};

TEST(CAppStateTest, MatchVideoSiteTable) {
  for (const SiteCase& c : kSiteCases) {
    SCOPED_TRACE(testing::Message() << CW2A(c.url, CP_UTF8));
    CString key = L"stale";
    EXPECT_EQ(CAppState::MatchVideoSite(c.url, key), c.matched);
    EXPECT_EQ(key, c.key);
  }
}

}  // namespace
