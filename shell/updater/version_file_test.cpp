// The version file and the dialog state it leads to.
#include "shell/updater/version_file.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_process.h"

namespace {

using tavtest::JoinPath;

constexpr wchar_t kRunning[] = L"2.1.0.100";

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::wstring Wide(const char* utf8) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], size);
  wide.resize(static_cast<size_t>(size) - 1);
  return wide;
}

TEST(VersionFileTest, TheFileDecidesTheDialogState) {
  struct Case {
    const char* name;
    std::string xml;  // empty: no file at all
    int state;
    const char* label;  // UTF-8
    std::vector<const char*> rows;
    const char* url;
  };
  const Case cases[] = {
      {"no file", "", 1, "", {}, ""},
      {"no root element", "<?xml version=\"1.0\"?><!-- nothing -->", 1, "", {}, ""},
      {"not XML", "version=2.2.0.0", 1, "", {}, ""},
      {"cut off", "<v version=\"2.2.0.0\" url=\"http://a.b/s.exe\"><n desc=\"x\"/>", 1, "", {}, ""},
      {"newer without notes",
       "<any version=\"2.2.0.0\" url=\"http://a.b/s.exe\"/>",
       3,
       "版本号：2.2.0.0",
       {},
       "http://a.b/s.exe"},
      {"newer with notes in order, any tag",
       "<root version=\"2.1.0.101\" url=\"a.b/s.exe\"><x desc=\"快一点\"/><y desc=\"a &amp; b\"/><z/></root>",
       3,
       "版本号：2.1.0.101",
       {"1. 快一点", "2. a & b", "3. "},
       "a.b/s.exe"},
      {"equal",
       "<r version=\"2.1.0.100\" url=\"http://a.b/s.exe\"><n desc=\"x\"/></r>",
       2,
       "版本号：2.1.0.100",
       {},
       "http://a.b/s.exe"},
      {"older", "<r version=\"2.0.9.999\"/>", 2, "版本号：2.1.0.100", {}, ""},
      {"no url", "<r version=\"3.0.0.0\"><n desc=\"x\"/></r>", 3, "版本号：3.0.0.0", {"1. x"}, ""},
      {"the root is the first element, after a declaration and comments",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- c --><first version=\"9.0.0.0\"/>",
       3,
       "版本号：9.0.0.0",
       {},
       ""},
  };
  // A folder whose name no ANSI code page holds: the file is read by its wide path.
  tavtest::CTempDir dir(L"ver");
  const std::wstring folder = JoinPath(dir.Path(), L"版本 \u0416\u05D0");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring path = JoinPath(folder, L"NewVersionFile.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(path.c_str());
    if (!c.xml.empty()) WriteBytes(path, c.xml);
    VERSION_FILE file;
    const bool read = ReadVersionFile(path.c_str(), file) != FALSE;
    const UPDATE_CHECK_RESULT result = EvaluateVersionFile(read, file, kRunning);
    EXPECT_EQ(result.state, c.state);
    EXPECT_EQ(std::wstring(result.versionLabel.GetString()), Wide(c.label));
    EXPECT_EQ(std::wstring(result.installerUrl.GetString()), Wide(c.url));
    ASSERT_EQ(result.rows.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(std::wstring(result.rows[i].GetString()), Wide(c.rows[i]));
  }
}

TEST(VersionFileTest, AFileBeyondTheSmallFileGuardIsNotRead) {
  tavtest::CTempDir dir(L"ver");
  const std::wstring path = JoinPath(dir.Path(), L"NewVersionFile.xml");
  const std::string head = "<r version=\"9.0.0.0\" url=\"http://a.b/s.exe\">";
  std::string deep = head;
  for (int i = 0; i < 64; ++i) deep += "<n>";
  // Nesting deep enough to end the process, behind markup that opens a comment as it seems to close one.
  std::string hidden = head + "<!--><![CDATA[-->";
  for (int i = 0; i < 85000; ++i) hidden += "<n>";
  std::string large = head;
  while (large.size() < 300 * 1024) large += "<n desc=\"a note that repeats\"/>";
  large += "</r>";
  const struct {
    const char* name;
    const std::string& xml;
  } cases[] = {{"64 levels", deep}, {"85,000 levels behind '<!-->'", hidden}, {"300 KB", large}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.xml);
    VERSION_FILE file;
    EXPECT_FALSE(ReadVersionFile(path.c_str(), file));
  }
}

}  // namespace
