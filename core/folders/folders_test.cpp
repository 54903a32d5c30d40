/*
 * Tests the folder helpers, version comparison, text conversion, file writing and system queries
 * against the test program's own layout, resources and registry. Most tests are table-driven, and
 * each case runs under a SCOPED_TRACE naming its input. The default-browser test rewrites per-user
 * registry values before each case and deletes them again at the end. One test starts a child
 * process in the wait_for_end role to read another process's image path.
 */
#include "core/folders/folders.h"

#include <windows.h>
#include <shlwapi.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/folders/system_helpers.h"
#include "core/folders/text_files.h"
#include "core/folders/versions.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::CTempDir;
using tavtest::JoinPath;

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FoldersTest, LayoutAroundTheProgram) {
  // The test program lies in <build>\tests, so the build folder plays the install root.
  const CString root = GetInstallRoot();
  // The test program lies at <root>\tests\core_test.exe, one level below the root, just as the
  // main program lies below the install root.
  EXPECT_EQ(CString(tavtest::SelfPath().c_str()).CompareNoCase(root + L"\\tests\\core_test.exe"), 0);
  EXPECT_EQ(GetBinDir(), root + L"\\bin");
  EXPECT_EQ(GetThemesDir(), root + L"\\themes");

  const CString appData = GetAppDataDir();
  ASSERT_FALSE(appData.IsEmpty());
  const CString product = GetAppDataProductDir();
  EXPECT_EQ(product, appData + L"\\Tavimeroka");
  EXPECT_TRUE(tavtest::DirectoryExists(product.GetString()));
  // Compared without regard to case, with a trailing backslash that GetCmdLineIniPath relies on
  // when it appends the file name.
  EXPECT_EQ(GetAppTempDir().CompareNoCase(appData + L"\\tavimeroka\\temp\\"), 0);
  EXPECT_EQ(GetCmdLineIniPath(), GetAppTempDir() + L"LudvaneCmdLine.ini");
}

struct PathCase {
  const wchar_t* in;
  const wchar_t* collapsed;
  const wchar_t* parent;  // null: left to the shell's own rules
};

// The UNC row shows that a leading double backslash is collapsed as well, and "////" becomes a
// single backslash.
const PathCase kPathCases[] = {
    {L"C:/a//b\\\\\\\\c", L"C:\\a\\b\\c", nullptr},
    {L"C:\\P\\app\\Tavimeroka.exe", L"C:\\P\\app\\Tavimeroka.exe", L"C:\\P\\app"},
    {L"\\\\server\\share\\f", L"\\server\\share\\f", nullptr},
    {L"////", L"\\", nullptr},
    {L"a/", L"a\\", nullptr},
    {L"", L"", L""},
};

TEST(FoldersTest, PathTable) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(testing::Message() << CW2A(c.in, CP_UTF8));
    CString path = c.in;
    CollapseDoubleBackslashes(path);
    EXPECT_EQ(path, c.collapsed);
    // parent starts as "stale", so the empty-input row shows that out is overwritten even when
    // nothing is left.
    CString parent = L"stale";
    EXPECT_TRUE(GetParentFolder(c.in, parent));
    if (c.parent) {
      EXPECT_EQ(parent, c.parent);
    }
  }
  // A longer path is cut to 259 characters before its last element is removed.
  const CString longPath = CString(L"C:\\") + CString(L'x', 250) + L"\\" + CString(L'y', 40);
  CString parent;
  EXPECT_TRUE(GetParentFolder(longPath, parent));
  EXPECT_EQ(parent, CString(L"C:\\") + CString(L'x', 250));
}

struct VersionCase {
  const wchar_t* a;
  const wchar_t* b;
  int expected;
};

const VersionCase kVersionCases[] = {
    {L"1.0.0.2052", L"1.0.0.2057", -1},
    {L"1.0.1", L"1.0.0.9", 1},
    {L"1.0.0.65537", L"1.0.0.1", 0},  // each part is cut to 16 bits
    {L"1.0", L"1.0.0.0", 0},
    {L"2.0", L"10.0", -1},            // numbers, not texts
    {L"32768.0.0.0", L"1.0.0.0", 1},  // parts from 32768 on are not negative
    {L"1.40000.0.0", L"1.2.0.0", 1},
    {L"1.0.0.40000", L"1.0.0.2", 1},
    {L"", L"0.0.0.0", 0},
    {L"abc", L"0.0.0.1", -1},
    {L"3.x.5", L"3.0.0.0", 0},  // reading stops at the first part that is not a number
};

TEST(VersionsTest, CompareVersionStringsTable) {
  for (const VersionCase& c : kVersionCases) {
    SCOPED_TRACE(testing::Message() << CW2A(c.a, CP_UTF8) << " vs " << CW2A(c.b, CP_UTF8));
    EXPECT_EQ(CompareVersionStrings(c.a, c.b), c.expected);
    // The reversed call must give the negated result, so every row also checks symmetry.
    EXPECT_EQ(CompareVersionStrings(c.b, c.a), -c.expected);
  }
}

TEST(VersionsTest, FileVersionStrings) {
  // core_test carries the version block of versions_test.rc.
  wchar_t version[kVersionTextSize];
  ASSERT_TRUE(GetFileVersionString(tavtest::SelfPath().c_str(), version));
  EXPECT_STREQ(version, L"3.40000.0.65535");
  EXPECT_EQ(GetExeVersionString(), L"3.40000.0.65535");

  CTempDir dir;
  const std::wstring plain = JoinPath(dir.Path(), L"plain.txt");
  ASSERT_TRUE(WriteBufferToFile(plain.c_str(), "text", 4));
  // A file without a version block and a missing file both fail and leave the buffer empty.
  for (const std::wstring& path : {plain, JoinPath(dir.Path(), L"missing.exe")}) {
    SCOPED_TRACE(testing::Message() << CW2A(path.c_str(), CP_UTF8));
    EXPECT_FALSE(GetFileVersionString(path.c_str(), version));
    EXPECT_STREQ(version, L"");
  }
}

TEST(TextFilesTest, Conversions) {
  const wchar_t* text = L"周杰伦 mv";
  char narrow[64];
  // On success WideToNarrow returns its destination buffer.
  ASSERT_EQ(WideToNarrow(narrow, text, sizeof(narrow), CP_UTF8), narrow);
  EXPECT_STREQ(narrow, "\xE5\x91\xA8\xE6\x9D\xB0\xE4\xBC\xA6 mv");
  EXPECT_STREQ(CUtf8ToWide(narrow), text);

  char tooSmall[4] = {'x', 'x', 'x', 'x'};
  // A 4-byte buffer, a null buffer, null text and a size of 0 all give null.
  EXPECT_EQ(WideToNarrow(tooSmall, text, sizeof(tooSmall), CP_UTF8), nullptr);
  EXPECT_EQ(WideToNarrow(nullptr, text, 8, CP_UTF8), nullptr);
  EXPECT_EQ(WideToNarrow(narrow, nullptr, sizeof(narrow), CP_UTF8), nullptr);
  EXPECT_EQ(WideToNarrow(tooSmall, text, 0, CP_UTF8), nullptr);
  EXPECT_EQ(tooSmall[3], 'x') << "a size of 0 writes nothing";
  EXPECT_EQ(CUtf8ToWide(nullptr).Get(), nullptr);
  EXPECT_STREQ(CUtf8ToWide(""), L"");
}

TEST(TextFilesTest, WriteBufferToFileReplacesTheWholeFile) {
  CTempDir dir;
  const CString path = JoinPath(dir.Path(), L"out.bin").c_str();
  // The short second write must leave only "short", so the file is replaced, not overwritten in
  // place.
  ASSERT_TRUE(WriteBufferToFile(path, "a longer first content", 22));
  ASSERT_TRUE(WriteBufferToFile(path, "short", 5));
  EXPECT_EQ(ReadBytes(path.GetString()), "short");
  EXPECT_TRUE(WriteBufferToFile(path, "", 0));
  EXPECT_EQ(ReadBytes(path.GetString()), "");
  // A null buffer with a nonzero size fails, and so does a path whose folders do not exist.
  EXPECT_FALSE(WriteBufferToFile(path, nullptr, 5));
  EXPECT_FALSE(WriteBufferToFile(JoinPath(dir.Path(), L"no\\such\\folder.bin").c_str(), "x", 1));
}

TEST(SystemHelpersTest, FactsOfTheRunningSystem) {
  OSVERSIONINFOW info = {};
  ASSERT_TRUE(GetOsVersionInfo(&info));
  EXPECT_EQ(info.dwOSVersionInfoSize, sizeof(info));
  // "Vista or later" means a major version above 5.
  EXPECT_EQ(IsVistaOrLater(), info.dwMajorVersion > 5);
  EXPECT_FALSE(GetOsVersionInfo(nullptr));
#ifdef _WIN64
  EXPECT_TRUE(Is64BitWindows());
  EXPECT_FALSE(IsWow64());
#endif
  // Under Wine every process runs elevated.
  EXPECT_TRUE(IsHighIntegrity());
  EXPECT_FALSE(EnableProcessPrivilege(GetCurrentProcessId(), L"SeNoSuchPrivilege"));

  // Both paths pass through CollapseDoubleBackslashes so that separator differences cannot fail
  // the comparison.
  CString self = GetProcessImagePath(GetCurrentProcessId());
  CollapseDoubleBackslashes(self);
  CString expected = tavtest::SelfPath().c_str();
  CollapseDoubleBackslashes(expected);
  EXPECT_EQ(self.CompareNoCase(expected), 0);

  // The child runs this same program in the wait_for_end role, so its image path must match this
  // one's.
  tavtest::CChildProcess child;
  ASSERT_TRUE(child.StartRole(L"wait_for_end", {}));
  CString childPath = GetProcessImagePath(child.Pid());
  CollapseDoubleBackslashes(childPath);
  EXPECT_EQ(childPath.CompareNoCase(expected), 0);
  child.Terminate();
}

// Sleeps forever; the test ends the child with Terminate.
TAV_TEST_ROLE(wait_for_end) {
  Sleep(INFINITE);
  return 0;
}

constexpr wchar_t kUserChoiceKey[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
constexpr wchar_t kIeMainKey[] = L"Software\\Microsoft\\Internet Explorer\\Main";

struct BrowserCase {
  const wchar_t* progId;  // null: no value
  DWORD activationMode;   // ~0u: no value
  BOOL ie;
  BOOL modernApp;
};

// "IE.HTTP" counts in either case, but only with activation mode 1; mode 0, no mode value or
// another ProgId does not.
const BrowserCase kBrowserCases[] = {
    {L"AppXq0fevzme2pys62n3e0fbqa7peapykr8v", ~0u, FALSE, TRUE},
    {L"IE.HTTP", 1, TRUE, FALSE},
    {L"ie.http", 1, TRUE, FALSE},
    {L"IE.HTTP", 0, FALSE, FALSE},
    {L"IE.HTTP", ~0u, FALSE, FALSE},
    {L"ChromeHTML", 1, FALSE, FALSE},
    {nullptr, 1, FALSE, FALSE},
};

TEST(SystemHelpersTest, DefaultBrowserTable) {
  OSVERSIONINFOW os = {};
  GetOsVersionInfo(&os);
  // 6.2 and later counts as Windows 8; on older systems both answers are expected FALSE.
  const bool windows8 = os.dwMajorVersion > 6 || (os.dwMajorVersion == 6 && os.dwMinorVersion >= 2);
  const bool windows10 = os.dwMajorVersion >= 10;
  for (const BrowserCase& c : kBrowserCases) {
    SCOPED_TRACE(testing::Message() << (c.progId ? CW2A(c.progId, CP_UTF8) : "(none)") << " mode " << c.activationMode);
    // Both values are cleared before each case so none carries over from the previous one.
    tavtest::DeleteUserKey(kUserChoiceKey);
    SHDeleteValueW(HKEY_CURRENT_USER, kIeMainKey, L"AssociationActivationMode");
    if (c.progId) {
      ASSERT_TRUE(tavtest::WriteUserString(kUserChoiceKey, L"Progid", c.progId));
    }
    if (c.activationMode != ~0u) {
      ASSERT_TRUE(tavtest::WriteUserDword(kIeMainKey, L"AssociationActivationMode", c.activationMode));
    }
    EXPECT_EQ(IsDefaultBrowserIe(), c.ie && windows8);
    EXPECT_EQ(IsDefaultBrowserModernApp(), c.modernApp && windows10);
  }
  tavtest::DeleteUserKey(kUserChoiceKey);
  SHDeleteValueW(HKEY_CURRENT_USER, kIeMainKey, L"AssociationActivationMode");
}

}  // namespace
