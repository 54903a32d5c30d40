// The web host's folders, INI files and helpers: trees and the file in their way, the user-data
// drive chooser, web-game addresses, Base64, splitting, JSON, the clipboard and started programs.

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/scoped_handles.h"
#include "core/product_names.h"
#include "tests/support/test_process.h"
#include "webhost/common/clipboard.h"
#include "webhost/common/directory_tree.h"
#include "webhost/common/ini_settings.h"
#include "webhost/common/launch_process.h"
#include "webhost/common/text_convert.h"
#include "webhost/common/user_data_folder.h"
#include "webhost/common/web_app_url.h"
#include "webhost/common/webhost_paths.h"

namespace {

// The folder of the running test program, without its trailing backslash; command_recorder.exe is
// looked for there.
std::wstring TestsFolder() {
  const std::wstring self = tavtest::SelfPath();
  return self.substr(0, self.rfind(L'\\'));
}

// Creates or truncates path and writes content once; the handle closes when file leaves scope.
// Failures are not reported, so callers see them only through the checks that follow.
void WriteFile(const std::wstring& path, const std::string& content = "x") {
  tav::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
}

// True only for an existing entry that is not a folder; a missing path gives
// INVALID_FILE_ATTRIBUTES and so false.
bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder inside the product's own data folder, removed afterwards.
class CProductScratch {
 public:
  // Named after the process id, so concurrent test runs do not share it; GetUserAppPath("") ends
  // in a backslash, so the name follows it directly.
  CProductScratch() : m_path(std::wstring(GetUserAppPath(L"")) + L"tavtest-" + std::to_wstring(::GetCurrentProcessId())) {
    ::SHCreateDirectoryExW(nullptr, m_path.c_str(), nullptr);
  }
  ~CProductScratch() { tavtest::RemoveTree(m_path); }
  const std::wstring& Path() const { return m_path; }

 private:
  std::wstring m_path;
};

// Each case lists folders that must exist afterwards and folders that must not. Only parts
// followed by a separator become folders: for root\a\b\c, a and a\b are made but c is not, while a
// trailing separator makes the last part too. Forward slashes count as separators, and a bare
// drive root succeeds with nothing to make. Empty text, text without a separator and a
// 270-character part all give FALSE.
TEST(CreateDirectoryTreeTest, CreatesTheFoldersBeforeEachSeparator) {
  tavtest::CTempDir temp(L"tree");
  const std::wstring root = temp.Path();
  const struct {
    std::wstring path;
    BOOL result;
    std::vector<std::wstring> folders;   // exist afterwards
    std::vector<std::wstring> missing;   // do not
  } cases[] = {
      {root + L"\\a\\b\\c", TRUE, {root + L"\\a", root + L"\\a\\b"}, {root + L"\\a\\b\\c"}},
      {root + L"\\d\\e\\f\\", TRUE, {root + L"\\d\\e\\f"}, {}},
      {root + L"/g/h/", TRUE, {root + L"\\g\\h"}, {}},
      {L"C:\\", TRUE, {}, {}},
      {L"", FALSE, {}, {}},
      {L"nothing-to-split", FALSE, {}, {}},
      {root + L"\\" + std::wstring(270, L'x') + L"\\", FALSE, {}, {}},
  };
  for (const auto& c : cases) {
    // Only the first 80 characters go into the trace, so the 270-character case stays readable.
    SCOPED_TRACE(testing::Message() << c.path.substr(0, 80));
    EXPECT_EQ(CreateDirectoryTree(c.path.c_str()), c.result);
    for (const auto& folder : c.folders) EXPECT_TRUE(tavtest::DirectoryExists(folder)) << folder;
    for (const auto& folder : c.missing) EXPECT_FALSE(tavtest::DirectoryExists(folder)) << folder;
  }
}

// A read-only file standing where a folder must go is removed only when it lies inside the product
// folder. Outside it, even when reached from inside through "..", the call fails and the file
// survives.
TEST(CreateDirectoryTreeTest, DeletesAFileInTheWayOnlyInsideTheProductFolder) {
  tavtest::CTempDir temp(L"tree");
  CProductScratch product;
  ASSERT_TRUE(tavtest::DirectoryExists(product.Path()));
  const std::wstring outsideFile = temp.Path() + L"\\settings.dat";
  const std::wstring insideFile = product.Path() + L"\\cache";
  // Reaches the outside file through the product folder's own name: up to the drive's root, then
  // down to the file.
  std::wstring sneakyPath = product.Path();
  // Starts at index 3 to skip a drive prefix such as "C:\"; each later backslash adds one "..",
  // and the one after the loop covers the last part. For a product folder C:\a\b\c the loop adds
  // two, and three in all climb back to C:\.
  for (size_t i = 3; i < product.Path().size(); ++i) {
    if (product.Path()[i] == L'\\') sneakyPath += L"\\..";
  }
  // substr(3) drops the outside file's drive prefix, so the climb reaches it only when both are on
  // one drive.
  sneakyPath += L"\\..\\" + outsideFile.substr(3) + L"\\sub\\";
  const struct {
    const char* name;
    std::wstring file;
    std::wstring tree;
    BOOL result;
    bool fileKept;
  } cases[] = {
      {"a user's file elsewhere stays", outsideFile, outsideFile + L"\\sub\\", FALSE, true},
      {"a file of the product's own is replaced", insideFile, insideFile + L"\\default\\", TRUE, false},
      {"a path out of the product folder through '..' is elsewhere", outsideFile, sneakyPath, FALSE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read-only shows that a product file is removed even when it cannot be written; the attribute
    // is cleared again before DeleteFileW below.
    WriteFile(c.file, "keep me");
    ::SetFileAttributesW(c.file.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(CreateDirectoryTree(c.tree.c_str()), c.result);
    EXPECT_EQ(IsFile(c.file), c.fileKept);
    if (!c.fileKept) {
      // The tree without its trailing backslash is the deepest folder, now standing where the file
      // was.
      EXPECT_TRUE(tavtest::DirectoryExists(c.tree.substr(0, c.tree.size() - 1)));
    }
    ::SetFileAttributesW(c.file.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(c.file.c_str());
  }
}

// IsDirectoryWritable must leave no probe file behind, and it fails for a file or a missing path.
// EnsureFolderUsable returns 0 once the whole tree exists, and 1 when a file blocks it. A drive
// letter and a relative path are not reported as external-bus drives.
TEST(FolderChecksTest, WritableAndUsableFolders) {
  tavtest::CTempDir temp(L"usable");
  const std::wstring file = temp.Path() + L"\\file";
  WriteFile(file);
  EXPECT_TRUE(IsDirectoryWritable(temp.Path().c_str()));
  EXPECT_FALSE(tavtest::FileExists(temp.Path() + L"\\JQ_testdir.dat"));
  EXPECT_FALSE(IsDirectoryWritable(file.c_str()));
  EXPECT_FALSE(IsDirectoryWritable((temp.Path() + L"\\missing").c_str()));
  EXPECT_EQ(EnsureFolderUsable((temp.Path() + L"\\new\\deeper").c_str()), 0);
  EXPECT_TRUE(tavtest::DirectoryExists(temp.Path() + L"\\new\\deeper"));
  EXPECT_EQ(EnsureFolderUsable((file + L"\\below").c_str()), 1);
  EXPECT_FALSE(IsExternalBusDrive(L"C:"));
  EXPECT_FALSE(IsExternalBusDrive(L"relative\\path"));
}

TEST(ChooseUserDataRootTest, TakesAHolderAtOnceElseTheMostFreeSpace) {
  // Every drive starts out counting; the cases below clear one flag, or set externalBus, to rule
  // one out.
  auto drive = [](const wchar_t* root, ULONGLONG free, bool holds = false) {
    DriveDescriptor d;
    d.root = root;
    d.fixed = d.freeSpaceKnown = d.usable = true;
    d.freeBytes = free;
    d.holdsUserFolder = holds;
    return d;
  };
  DriveDescriptor usb = drive(L"E:\\", 900);
  usb.externalBus = true;
  DriveDescriptor cdrom = drive(L"F:\\", 900);
  cdrom.fixed = false;
  // These two hold the user folder, so the fifth case also shows that holding it does not make an
  // unusable or unmeasured drive count.
  DriveDescriptor readOnly = drive(L"G:\\", 900, true);
  readOnly.usable = false;
  DriveDescriptor unknownSpace = drive(L"H:\\", 900, true);
  unknownSpace.freeSpaceKnown = false;
  const struct {
    const char* name;
    std::vector<DriveDescriptor> drives;
    std::wstring root;
    bool existing;
  } cases[] = {
      {"most free space", {drive(L"C:\\", 100), drive(L"D:\\", 300)}, L"D:\\", false},
      {"a tie goes to the later drive", {drive(L"C:\\", 300), drive(L"D:\\", 300)}, L"D:\\", false},
      {"a holder wins over more space", {drive(L"C:\\", 100, true), drive(L"D:\\", 900)}, L"C:\\", true},
      {"the first holder wins", {drive(L"C:\\", 10), drive(L"D:\\", 5, true), drive(L"E:\\", 9, true)}, L"D:\\", true},
      {"USB, removable, unusable and unmeasured drives never count",
       {drive(L"C:\\", 10), usb, cdrom, readOnly, unknownSpace}, L"C:\\", false},
      {"no drive counts: the program's drive", {usb, cdrom}, L"Z:\\", false},
      {"no drives at all", {}, L"Z:\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UserDataRootChoice choice = ChooseUserDataRoot(c.drives, L"Z:\\");
    EXPECT_EQ(choice.root, c.root);
    EXPECT_EQ(choice.existing, c.existing);
  }
}

// The product's per-user state these tests change, put back afterwards.
class UserDataFolderTest : public ::testing::Test {
 protected:
  // The data folder is created first so each test starts with it present.
  void SetUp() override { ::SHCreateDirectoryExW(nullptr, std::wstring(GetDataPath(L"")).c_str(), nullptr); }
  // Removes the stored user-data folder value that the tests write.
  void TearDown() override { tavtest::DeleteUserKey(kUserDataPathKey); }
  // Kept outside the data folder, so that the folder can be emptied.
  tavtest::CSavedFile m_ini{std::wstring(GetLudvaneIniPath())};
};

// Each writer runs after both INI files and the emptied data folder are deleted, so the write
// itself must create the folder before its value can be read back.
TEST_F(UserDataFolderTest, SettingsAreWrittenAlsoBeforeTheDataFolderExists) {
  const tavtest::CSavedFile webAppIni(std::wstring(GetDataPath(kWebAppIniFile)));
  struct Writer {
    const wchar_t* name;
    BOOL (*write)();
    bool (*readBack)();
  };
  const Writer kWriters[] = {
      {L"Ludvane.ini", [] { return WriteLudvaneSetting(kIniSectionLogin, kIniKeyQid, L"42"); },
       [] { return std::wstring(ReadLudvaneSetting(kIniSectionLogin, kIniKeyQid, 64)) == L"42"; }},
      {L"webapp.ini", [] { return WriteWebAppSetting(kIniSectionScreenCapture, kIniKeyEnterArena, L"1"); },
       [] { return ReadWebAppInt(kIniSectionScreenCapture, kIniKeyEnterArena, 0) == 1u; }},
  };
  const std::wstring dataFolder = std::wstring(GetDataPath(L""));
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(::testing::Message() << std::string(writer.name, writer.name + wcslen(writer.name)));
    ::DeleteFileW(m_ini.Path().c_str());
    ::DeleteFileW(webAppIni.Path().c_str());
    // RemoveDirectoryW removes only an empty folder; when other files live there, the
    // missing-folder state cannot be reached and the test is skipped rather than deleting them.
    if (!::RemoveDirectoryW(dataFolder.c_str())) GTEST_SKIP() << "the data folder holds other files";
    EXPECT_TRUE(writer.write());
    EXPECT_TRUE(writer.readBack());
  }
}

TEST_F(UserDataFolderTest, StoredFolderIsUsedAndTheGameFolderFollowsIt) {
  tavtest::CTempDir userData(L"userdata");
  ASSERT_TRUE(tavtest::WriteUserString(kUserDataPathKey, L"", userData.Path()));
  EXPECT_EQ(std::wstring(GetUserDataFolder()), userData.Path());

  WriteLudvaneSetting(kIniSectionSetting, kIniKeyGameInstallPath, L"");
  const std::wstring game = std::wstring(GetGameInstallFolder());
  EXPECT_EQ(game, userData.Path() + L"\\Ludvane\\");
  EXPECT_TRUE(tavtest::DirectoryExists(userData.Path() + L"\\Ludvane"));
  EXPECT_EQ(std::wstring(ReadGameInstallSetting()), game);

  tavtest::CTempDir chosen(L"gamefolder");
  const std::wstring set = chosen.Path() + L"\\games\\";
  WriteLudvaneSetting(kIniSectionSetting, kIniKeyGameInstallPath, set.c_str());
  EXPECT_EQ(std::wstring(GetGameInstallFolder()), set);
  EXPECT_TRUE(tavtest::DirectoryExists(chosen.Path() + L"\\games"));
}

TEST(WebAppUrlTest, AddressesOfGameFolders) {
  tavtest::CTempDir game(L"game");
  const std::wstring config = game.Path() + L"\\config.ini";
  const std::wstring folder = game.Path();
  const std::wstring pages = std::wstring(GetExeRelativePath(L"apppages\\"));
  WriteFile(folder + L"\\start.html");
  WriteFile(folder + L"\\game.swf");
  const struct {
    const char* name;
    std::map<std::wstring, std::wstring> settings;
    std::wstring appUrl;
    std::wstring built;
    int flag;
  } cases[] = {
      {"web address", {{L"url", L"http://games.test/x.swf"}}, L"http://games.test/x.swf",
       pages + L"swf.html?swf=http://games.test/x.swf", 1},
      {"centred Flash page", {{L"url", L"game.swf"}, {L"needcenter", L"1"}, {L"width", L"800"}, {L"height", L"626"}},
       folder + L"\\game.swf", pages + L"centerflash.html?swf=" + folder + L"\\game.swf&w=800&h=600", 1},
      {"file that exists", {{L"url", L"start.html"}}, folder + L"\\start.html", folder + L"\\start.html", 1},
      {"file that does not", {{L"url", L"gone.html"}}, L"gone.html", L"gone.html", 1},
      {"https anywhere keeps the text", {{L"url", L"see https://x.test/"}}, L"see https://x.test/",
       L"see https://x.test/", 1},
      {"no url", {}, L"", L"", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(config.c_str());
    for (const auto& [key, value] : c.settings) {
      ::WritePrivateProfileStringW(L"AppSetting", key.c_str(), value.c_str(), config.c_str());
    }
    EXPECT_EQ(std::wstring(GetAppUrl(folder.c_str())), c.appUrl);
    const WebAppUrl built = BuildWebAppUrl(folder.c_str());
    EXPECT_EQ(std::wstring(built.url), c.built);
    EXPECT_EQ(built.flag, c.flag);
  }
  // One Flash file is not a Flash folder; two are, and their address stays as it is.
  EXPECT_FALSE(FolderHasSwfFiles(folder.c_str()));
  // The upper-case extension still counts, making a second Flash file next to game.swf.
  WriteFile(folder + L"\\other.SWF");
  EXPECT_TRUE(FolderHasSwfFiles(folder.c_str()));
  const WebAppUrl flashFolder = BuildWebAppUrl(folder.c_str());
  EXPECT_EQ(std::wstring(flashFolder.url), L"");
  EXPECT_EQ(flashFolder.flag, 0);
}

// Only the standard alphabet in whole four-character groups is accepted. The URL-safe '-' and '_',
// a space, a short group, padding before the end or followed by more text, and input of padding
// alone are all refused.
TEST(Base64DecodeTest, StandardAlphabetWithPaddingOnlyAtTheEnd) {
  const struct {
    const char* text;
    const char* decoded;  // null: refused
  } cases[] = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"aGVsbG8gd29ybGQ=", "hello world"},
      {"TQ", nullptr},
      {"", nullptr},
      {"TW-u", nullptr},
      {"TW_u", nullptr},
      {"T=Fu", nullptr},
      {"TQ=a", nullptr},
      {"TQ==TWFu", nullptr},
      {"====", nullptr},
      {"TW u", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts at 99, so a refusal has to set the length back to 0.
    size_t length = 99;
    const unique_malloc_bytes bytes = Base64Decode(c.text, &length);
    if (c.decoded == nullptr) {
      EXPECT_EQ(bytes, nullptr);
      EXPECT_EQ(length, 0u);
      continue;
    }
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, std::strlen(c.decoded));
    // std::string reads up to a zero byte, so this passes only when one follows the decoded bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.get())), c.decoded);
  }
  // A null text is refused like a malformed one.
  EXPECT_EQ(Base64Decode(nullptr), nullptr);
}

// Every separator splits, so two in a row give an empty part and a trailing one gives an empty
// last part; empty text gives one empty part. A null or empty separator leaves the whole text as
// one part, and a separator of several characters is matched whole.
TEST(SplitStringTest, PartsBetweenSeparators) {
  const struct {
    const wchar_t* text;
    const wchar_t* separator;
    std::vector<CString> parts;
  } cases[] = {
      {L"a;b;;c", L";", {L"a", L"b", L"", L"c"}},
      {L"a;", L";", {L"a", L""}},
      {L"", L";", {L""}},
      {L"a::b", L"::", {L"a", L"b"}},
      {L"a;b", nullptr, {L"a;b"}},
      {L"a;b", L"", {L"a;b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " / " << (c.separator ? c.separator : L"(null)"));
    std::vector<CString> parts;
    SplitString(c.text, c.separator, parts);
    EXPECT_EQ(parts, c.parts);
  }
}

// Non-ASCII text must survive a round trip through UTF-8, and null input converts to empty text.
// ParseJsonText accepts only an object or array at the top. It refuses a bare number or string,
// comments anywhere, a cut-off document, empty text and null.
TEST(TextConvertTest, Utf8AnsiAndJson) {
  const CString chinese = L"\u5F53\u524D\u9875\u9762 ok";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(chinese)), chinese);
  EXPECT_EQ(WideToUtf8(nullptr), "");
  EXPECT_EQ(Utf8ToWide(static_cast<const char*>(nullptr)), CString());
  EXPECT_EQ(AnsiToWide(WideToAnsi(L"plain text")), CString(L"plain text"));
  EXPECT_EQ(WideToAnsi(L""), "");

  const struct {
    const char* text;
    bool parsed;
  } cases[] = {
      {"{\"user\":{\"qid\":\"1\"}}", true},
      {"[1,2]", true},
      {"1", false},
      {"\"text\"", false},
      {"/* no comments */ {\"a\":1}", false},
      {"{\"a\": /* none here either */ 1}", false},
      {"{\"a\":", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    Json::Value value;
    EXPECT_EQ(ParseJsonText(c.text, value), c.parsed);
  }
}

// The copy fails while this thread has not opened the clipboard. After opening, it succeeds, and
// the text read back as CF_UNICODETEXT must match.
TEST(ClipboardTest, CopiedTextReadsBack) {
  // Not opened: the clipboard takes nothing, and the block it refused is the copier's to free.
  EXPECT_FALSE(CopyTextToClipboard(L"refused"));
  ASSERT_TRUE(::OpenClipboard(nullptr));
  EXPECT_TRUE(CopyTextToClipboard(L"http://video.test/v/1"));
  ASSERT_TRUE(::OpenClipboard(nullptr));
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  // The locked block stays the clipboard's; it is unlocked and the clipboard closed after the
  // comparison.
  const auto* text = static_cast<const wchar_t*>(::GlobalLock(data));
  EXPECT_STREQ(text, L"http://video.test/v/1");
  ::GlobalUnlock(data);
  ::CloseClipboard();
}

// Reads the recorder's record file line by line.
std::vector<std::wstring> RecorderLines(const std::wstring& file) { return tavtest::ReadLines(file); }

// The recorder writes to the file named by TAV_RECORDER_FILE. Its first line must hold "start",
// its command line and "closed" for the probe handle, and its second line "done".
TEST(LaunchProcessTest, StartsWithTheCutCommandLineInheritsNothingAndWaits) {
  tavtest::CTempDir temp(L"launch");
  const std::wstring record = temp.Path() + L"\\record.txt";
  ::SetEnvironmentVariableW(L"TAV_RECORDER_FILE", record.c_str());
  // An inheritable event whose handle value reaches the child through TAV_RECORDER_PROBE_HANDLE.
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  tav::unique_handle probe(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ::SetEnvironmentVariableW(L"TAV_RECORDER_PROBE_HANDLE",
                            std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)probe.get())).c_str());
  auto launch = std::make_unique<LaunchRecord>();
  const std::wstring program = L"\"" + TestsFolder() + L"\\command_recorder.exe\"";
  // The quoted program, a space and 900 'a's: longer than the command line the child is expected
  // to get.
  launch->SetCommandLine((program + L" " + std::wstring(900, L'a')).c_str());
  launch->timeoutMs = 60000;
  LaunchProcessAndWait(std::move(launch));
  ::SetEnvironmentVariableW(L"TAV_RECORDER_FILE", nullptr);
  ::SetEnvironmentVariableW(L"TAV_RECORDER_PROBE_HANDLE", nullptr);
  // Waited for: the program had finished when the call returned.
  const std::vector<std::wstring> lines = RecorderLines(record);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], L"done");
  // The child's command line is 779 characters in all: program.size() for the quoted path, one for
  // the space and 779 - program.size() - 1 'a's.
  const std::wstring expected = L"start\t" + program + L" " + std::wstring(779 - program.size() - 1, L'a') + L"\tclosed";
  EXPECT_EQ(lines[0], expected);
}

// HKLM's App Paths entry of the maker's browser, pointed at the recorder for one test.
class PreferredBrowserTest : public ::testing::Test {
 protected:
  // The recorder is copied under the browser's file name and registered at
  // kMakerBrowserAppPathsKey, so starting the browser by name starts the recorder. The recorder
  // then writes its command line to m_record.
  void SetUp() override {
    m_record = m_temp.Path() + L"\\browser.txt";
    // The recorder copied under the browser's name: ShellExecute starts it by its App Paths entry.
    m_browser = m_temp.Path() + L"\\spirelo6.exe";
    ASSERT_TRUE(::CopyFileW((TestsFolder() + L"\\command_recorder.exe").c_str(), m_browser.c_str(), FALSE));
    ASSERT_EQ(::SHSetValueW(HKEY_LOCAL_MACHINE, kMakerBrowserAppPathsKey, nullptr, REG_SZ, m_browser.c_str(),
                            static_cast<DWORD>((m_browser.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ::SetEnvironmentVariableW(L"TAV_RECORDER_FILE", m_record.c_str());
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"TAV_RECORDER_FILE", nullptr);
    ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kMakerBrowserAppPathsKey);
  }
  tavtest::CTempDir m_temp{L"browser"};
  std::wstring m_record;
  std::wstring m_browser;
};

// Refused with SE_ERR_ACCESSDENIED: file URLs, UNC and local paths, javascript, an address holding
// a quote or a space, and a scheme with no host. An upper-case https and ftp are accepted, with a
// result over 32. The browser must then see the address wrapped in quotes.
TEST_F(PreferredBrowserTest, OnlyWebAddressesReachTheBrowserQuoted) {
  const struct {
    const wchar_t* url;
    bool opened;
  } cases[] = {
      {L"file:///C:/windows/system32/calc.exe", false},
      {L"\\\\server\\share\\setup.exe", false},
      {L"C:\\windows\\notepad.exe", false},
      {L"javascript:alert(1)", false},
      {L"http://x.test/a\" --evil \"", false},
      {L"http://x.test/a b", false},
      {L"http://", false},
      {L"HTTPS://downloads.test/setup.exe?a=1&b=2", true},
      {L"ftp://files.test/f.zip", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.url);
    ::DeleteFileW(m_record.c_str());
    const INT_PTR result = OpenUrlInPreferredBrowser(c.url);
    if (!c.opened) {
      EXPECT_EQ(result, SE_ERR_ACCESSDENIED);
      continue;
    }
    EXPECT_GT(result, 32);
    // Waits for the recorder's second line, written when it finishes.
    ASSERT_TRUE(tavtest::WaitUntil([&] { return RecorderLines(m_record).size() == 2; }, 60000));
    const std::wstring line = RecorderLines(m_record)[0];
    EXPECT_NE(line.find(L"\"" + std::wstring(c.url) + L"\""), std::wstring::npos) << line;
  }
}

}  // namespace
