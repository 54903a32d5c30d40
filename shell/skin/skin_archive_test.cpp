// The skin archive: entries by exact name, and damaged, forged or foreign archives read as nothing.
#include "shell/skin/skin_archive.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/folders/folders.h"
#include "core/product_names.h"
#include "tests/support/skin_archive_writer.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::WriteSkinArchive;

std::vector<unsigned char> ReadBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::wstring& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Put32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t Get32(const std::vector<unsigned char>& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes.at(at + i);
  return value;
}

// Offsets of the local and the central header of the only entry.
struct Headers {
  size_t local;
  size_t central;
};

Headers FindHeaders(const std::vector<unsigned char>& bytes) {
  Headers found = {SIZE_MAX, SIZE_MAX};
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    const uint32_t signature = Get32(bytes, i);
    if (signature == 0x04034b50 && found.local == SIZE_MAX) found.local = i;
    if (signature == 0x02014b50 && found.central == SIZE_MAX) found.central = i;
  }
  return found;
}

constexpr char kPassword[] = "marlo415FENCE";

CString Wide(const std::string& utf8) {
  CString wide;
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.GetBuffer(length), length);
  wide.ReleaseBuffer(length);
  return wide;
}
const std::string kScript = "function AddCssByStyle_Quelmo_(s) { /* \xE6\xA0\xB7\xE5\xBC\x8F */ }\r\nvar x = 1;";

class SkinArchiveTest : public ::testing::Test {
 protected:
  std::wstring Path(const wchar_t* name) const { return tavtest::JoinPath(m_dir.Path(), name); }
  tavtest::CTempDir m_dir{L"skin"};
};

TEST_F(SkinArchiveTest, FindsEntriesByTheirExactStoredName) {
  const std::wstring path = Path(L"skin.dat");
  WriteSkinArchive(path,
               {{"common.js", kScript},
                {"empty.js", ""},
                {"dir/nested.css", "a{}"},
                {"nul.js", std::string("before\0after", 12)},
                {"dup.js", "first"},
                {"dup.js", "second"}},
               kPassword);
  struct Case {
    const wchar_t* name;
    const wchar_t* expected;
  } const cases[] = {
      {L"common.js", L"function AddCssByStyle_Quelmo_(s) { /* \x6837\x5F0F */ }\r\nvar x = 1;"},
      {L"Common.js", L""},
      {L"common.j", L""},
      {L"common.jsx", L""},
      {L"empty.js", L""},
      {L"dir/nested.css", L"a{}"},
      {L"nested.css", L""},
      {L"nul.js", L"before"},
      {L"dup.js", L"first"},
      {L"missing.js", L""},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry '" << CStringA(c.name).GetString() << "'");
    EXPECT_STREQ(ReadSkinArchiveEntry(path.c_str(), c.name, kPassword).GetString(), c.expected);
  }
  EXPECT_TRUE(ReadSkinArchiveEntry(Path(L"absent.dat").c_str(), L"common.js", kPassword).IsEmpty());
}

TEST_F(SkinArchiveTest, WrongPasswordsAndForgedHeadersReadAsNothing) {
  const std::wstring good = Path(L"good.dat");
  WriteSkinArchive(good, {{"common.js", kScript}}, kPassword);
  const std::vector<unsigned char> original = ReadBytes(good);
  const Headers headers = FindHeaders(original);
  ASSERT_NE(headers.local, SIZE_MAX);
  ASSERT_NE(headers.central, SIZE_MAX);
  ASSERT_EQ(ReadSkinArchiveEntry(good.c_str(), L"common.js", kPassword), Wide(kScript));

  // Sizes and CRC sit at 14/18/22 in the local header and 16/20/24 in the central one.
  auto patchBoth = [&](size_t localField, uint32_t (*change)(uint32_t)) {
    std::vector<unsigned char> bytes = original;
    Put32(bytes, headers.local + localField, change(Get32(bytes, headers.local + localField)));
    Put32(bytes, headers.central + localField + 2, change(Get32(bytes, headers.central + localField + 2)));
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* password;
  } const cases[] = {
      {"wrong password", original, "marlo415fence"},
      {"no password", original, nullptr},
      {"absurd declared size", patchBoth(22, [](uint32_t) -> uint32_t { return 0x7FFFFFF0; }), kPassword},
      {"declared size past the data", patchBoth(22, [](uint32_t v) { return v + 5; }), kPassword},
      {"declared size short of the data", patchBoth(22, [](uint32_t v) { return v - 1; }), kPassword},
      {"CRC forged (its checked high byte kept)", patchBoth(14, [](uint32_t v) { return v ^ 0x1; }), kPassword},
      {"only the central size forged",
       [&] {
         std::vector<unsigned char> bytes = original;
         Put32(bytes, headers.central + 24, 0x10000);
         return bytes;
       }(),
       kPassword},
      {"a flipped byte in the data",
       [&] {
         std::vector<unsigned char> bytes = original;
         bytes.at(headers.local + 30 + 9 + 14) ^= 0x40;
         return bytes;
       }(),
       kPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Path(L"case.dat");
    WriteBytes(path, c.bytes);
    EXPECT_TRUE(ReadSkinArchiveEntry(path.c_str(), L"common.js", c.password).IsEmpty());
  }
}

// Every read walks the entries from the first: an archive that declares more than a skin ever
// holds is not read at all, whether its entries are real or only its count is forged.
TEST_F(SkinArchiveTest, ArchivesWithTooManyEntriesReadAsNothing) {
  const auto entries = [](size_t count) {
    std::vector<tavtest::SkinArchiveEntry> made = {{"common.js", kScript}};
    for (size_t i = 1; i < count; ++i) made.push_back({"pad" + std::to_string(i) + ".css", "a{}"});
    return made;
  };
  const std::wstring single = Path(L"single.dat");
  WriteSkinArchive(single, entries(1), kPassword);
  // The end record's two 16-bit entry counts, raised together as a reader checks them.
  std::vector<unsigned char> forged = ReadBytes(single);
  ASSERT_GE(forged.size(), 22u);
  const size_t end = forged.size() - 22;
  ASSERT_EQ(Get32(forged, end), 0x06054b50u);
  for (size_t field : {end + 8, end + 10}) forged.at(field) = forged.at(field + 1) = 0xFF;

  struct Case {
    const char* name;
    size_t entries;
    bool read;
  } const cases[] = {
      {"as many as the bound", static_cast<size_t>(kMaxSkinArchiveEntries), true},
      {"one more", static_cast<size_t>(kMaxSkinArchiveEntries) + 1, false},
      {"a forged count", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Path(L"many.dat");
    if (c.entries) {
      WriteSkinArchive(path, entries(c.entries), kPassword);
    } else {
      WriteBytes(path, forged);
    }
    EXPECT_EQ(ReadSkinArchiveEntry(path.c_str(), L"common.js", kPassword), c.read ? Wide(kScript) : CString());
  }
}

// One wrong password in 256 passes the header's one-byte check and decrypts garbage; only the CRC
// check stands between it and the page.
TEST_F(SkinArchiveTest, WrongPasswordPastTheHeaderCheckIsCaughtByTheCrc) {
  const std::wstring path = Path(L"skin.dat");
  WriteSkinArchive(path, {{"common.js", kScript}}, kPassword);
  std::string passing;
  for (int i = 0; i < 20000 && passing.empty(); ++i) {
    const std::string candidate = "wrong" + std::to_string(i);
    zlib_filefunc64_def files = {};
    fill_win32_filefunc64W(&files);
    unzFile archive = unzOpen2_64(path.c_str(), &files);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(unzGoToFirstFile(archive), UNZ_OK);
    if (unzOpenCurrentFilePassword(archive, candidate.c_str()) == UNZ_OK) {
      passing = candidate;
      unzCloseCurrentFile(archive);
    }
    unzClose(archive);
  }
  ASSERT_FALSE(passing.empty());
  EXPECT_TRUE(ReadSkinArchiveEntry(path.c_str(), L"common.js", passing.c_str()).IsEmpty());
}

TEST_F(SkinArchiveTest, TruncatedAndMutatedArchivesNeverYieldOtherText) {
  const std::wstring good = Path(L"good.dat");
  WriteSkinArchive(good, {{"other.css", "b{}"}, {"common.js", kScript}}, kPassword);
  const std::vector<unsigned char> original = ReadBytes(good);
  const CString expected = Wide(kScript);
  const std::wstring path = Path(L"damaged.dat");

  // A cut inside the 22-byte end record may leave the fields a reader needs; any earlier cut loses data.
  for (size_t length = 0; length < original.size(); ++length) {
    WriteBytes(path, std::vector<unsigned char>(original.begin(), original.begin() + length));
    const CString text = ReadSkinArchiveEntry(path.c_str(), L"common.js", kPassword);
    if (length < original.size() - 22) {
      ASSERT_TRUE(text.IsEmpty()) << "cut at " << length << " of " << original.size();
    } else {
      ASSERT_TRUE(text.IsEmpty() || text == expected) << "cut at " << length;
    }
  }

  std::mt19937 random(20240611);
  for (int run = 0; run < 400; ++run) {
    std::vector<unsigned char> bytes = original;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
    WriteBytes(path, bytes);
    const CString text = ReadSkinArchiveEntry(path.c_str(), L"common.js", kPassword);
    ASSERT_TRUE(text.IsEmpty() || text == expected) << "run " << run;
  }
}

// The installed archive in the themes folder, opened with the password setting or its default.
TEST_F(SkinArchiveTest, InstalledArchiveUsesThePasswordSetting) {
  const CString themes = GetThemesDir();
  const bool madeThemes = !PathIsDirectoryW(themes) && CreateDirectoryW(themes, nullptr);
  const std::wstring installed = std::wstring(themes.GetString()) + L"\\" + kSkinArchiveFile;
  ASSERT_FALSE(tavtest::FileExists(installed)) << "a skin archive lies in the build's themes folder";
  struct Cleanup {
    std::wstring file;
    CString folder;
    bool removeFolder;
    ~Cleanup() {
      DeleteFileW(file.c_str());
      if (removeFolder) RemoveDirectoryW(folder);
      SHDeleteValueW(HKEY_CURRENT_USER, kSettingKey, kValueSkinArchivePassword);
    }
  } cleanup{installed, themes, madeThemes};

  SHDeleteValueW(HKEY_CURRENT_USER, kSettingKey, kValueSkinArchivePassword);
  EXPECT_TRUE(ReadSkinFile(L"common.js").IsEmpty());
  WriteSkinArchive(installed, {{"common.js", "shipped"}}, kDefaultSkinArchivePassword);
  EXPECT_STREQ(ReadSkinFile(L"common.js").GetString(), L"shipped");

  WriteSkinArchive(installed, {{"common.js", "repacked"}}, "another");
  EXPECT_TRUE(ReadSkinArchiveFile(L"common.js").IsEmpty());
  ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueSkinArchivePassword, L"another"));
  EXPECT_STREQ(ReadSkinArchiveFile(L"common.js").GetString(), L"repacked");
  ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueSkinArchivePassword, L""));
  EXPECT_STREQ(GetSkinArchivePassword().GetString(), kDefaultSkinArchivePassword);
}

}  // namespace
