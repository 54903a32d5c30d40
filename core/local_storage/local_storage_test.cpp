// The local storage in product folders of the test's own: the value files' exact bytes, hostile
// keys, sizes, the export's copy rule, the lock held by another process, and writes that cannot
// finish: a mapped value file and a writer ended at any point.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/base/scoped_handles.h"
#include "core/local_storage/local_storage.h"
#include "core/local_storage/local_storage_key.h"
#include "core/product_names.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::JoinPath;

std::vector<unsigned char> FileBytes(const std::wstring& path) {
  const std::string bytes = tavtest::ReadFileBytes(path);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

bool PutFile(const std::wstring& path, const std::vector<unsigned char>& bytes) {
  tav::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// A file of size bytes whose content is never written (zeros, sparse where the disk allows).
bool PutSizedFile(const std::wstring& path, std::uint64_t size) {
  tav::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  LARGE_INTEGER end = {};
  end.QuadPart = static_cast<LONGLONG>(size);
  return file && ::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get());
}

std::set<std::wstring> FolderEntries(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW data = {};
  HANDLE find = ::FindFirstFileW(JoinPath(folder, L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.insert(name);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return names;
}

// A value as its runs of one character ("10 x B, 990 x A"), short enough to read in a failure.
std::string Runs(const CString& value) {
  std::string runs;
  for (int at = 0; at < value.GetLength();) {
    int end = at;
    while (end < value.GetLength() && value[end] == value[at]) ++end;
    char unit[16] = {};
    std::snprintf(unit, sizeof(unit), value[at] > 0x20 && value[at] < 0x7F ? "%c" : "U+%04X",
                  static_cast<unsigned>(value[at]));
    runs += (runs.empty() ? "" : ", ") + std::to_string(end - at) + " x " + unit;
    at = end;
  }
  return runs.empty() ? "empty" : runs;
}

// A product folder of the test's own under a fresh temporary folder.
class LocalStorageTest : public ::testing::Test {
 protected:
  std::wstring Product() const { return JoinPath(m_root.Path(), kProductFolder); }
  std::wstring Store() const { return JoinPath(Product(), kLocalStorageFolder); }
  LocalStoragePaths Init() const { return InitLocalStorage(Product().c_str()); }

  bool Write(const CString& key, const CString& value) const {
    return WriteLocalStorageLocked(Init(), key, value, 10000);
  }
  CString Read(const CString& key) const { return ReadLocalStorageLocked(Init(), key, 10000); }

  tavtest::CTempDir m_root{L"tavstg"};
};

TEST_F(LocalStorageTest, TheFirstAccessPreparesTheFoldersAndAValueFileHoldsExactlyItsScrambledText) {
  const LocalStoragePaths paths = Init();
  EXPECT_EQ(std::wstring(paths.storePath), Store());
  EXPECT_TRUE(tavtest::DirectoryExists(Store()));
  EXPECT_TRUE(tavtest::FileExists(JoinPath(Product(), kLocalStorageLockFile)));
  EXPECT_TRUE(FileBytes(JoinPath(Product(), kLocalStorageLockFile)).empty());

  // Written once by hand: a change of the storage key would make every stored value unreadable.
  const CString text = L"Hi, \u00e9\u4e16\U0001F600!";
  const std::vector<unsigned char> expected = {0x12, 0x3C, 0xF8, 0x07, 0xC8, 0x6B, 0x0D, 0xB8, 0x9A,
                                               0xC6, 0x4C, 0x72, 0xAC, 0xDF, 0xE4, 0xB5, 0x0C, 0xB8};
  ASSERT_TRUE(Write(L"greeting", text));
  EXPECT_EQ(FileBytes(JoinPath(Store(), L"greeting")), expected);
  EXPECT_EQ(Read(L"greeting"), text);

  // A shorter value replaces the file; an empty one is refused and leaves it as it was.
  ASSERT_TRUE(Write(L"greeting", L"ab"));
  EXPECT_EQ(FileBytes(JoinPath(Store(), L"greeting")),
            (std::vector<unsigned char>{'a' ^ kLocalStorageKey[0], kLocalStorageKey[1], 'b' ^ kLocalStorageKey[2],
                                        kLocalStorageKey[3]}));
  EXPECT_FALSE(Write(L"greeting", L""));
  EXPECT_EQ(Read(L"greeting"), L"ab");
  EXPECT_EQ(Read(L"never_written"), L"");
}

TEST_F(LocalStorageTest, ReadsCutAtTheFirstZeroCharacterAndKeepAnOddLastByte) {
  const struct {
    const char* name;
    std::vector<unsigned char> plain;  // the file's bytes before scrambling
    const wchar_t* text;
  } cases[] = {
      {"zero inside", {'a', 0, 0, 0, 'b', 0}, L"a"},
      {"odd length", {'a', 0, 'b'}, L"ab"},
      {"one byte", {0x41}, L"A"},
      {"empty file", {}, L""},
      {"high byte only", {0, 0x4E}, L"\u4e00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> bytes = c.plain;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= kLocalStorageKey[i % 10];
    Init();
    ASSERT_TRUE(PutFile(JoinPath(Store(), L"planted"), bytes));
    EXPECT_EQ(Read(L"planted"), c.text);
  }
  const CString withZero(L"left\0right", 10);
  ASSERT_TRUE(Write(L"zero", withZero));
  EXPECT_EQ(FileBytes(JoinPath(Store(), L"zero")).size(), 20u);
  EXPECT_EQ(Read(L"zero"), L"left");
}

TEST_F(LocalStorageTest, HostileKeysReachNoFileOutsideTheStore) {
  // clang-format off
  const CString refused[] = {
      L"", L".", L"..", L"...", L"a\\b", L"..\\victim", L"a/b", L"../victim", L"C:victim", L"a:stream",
      L"a*", L"a?", L"a\"b", L"a<b", L"a>b", L"a|b", L"a\x01", L"a\tb", L"a\x7f", CString(L"a\0b", 3),
      L"end.", L"end ", L"CON", L"con", L"NUL.txt", L"Aux", L"prn.a.b", L"COM1", L"com9.log", L"LPT1", L"lpt9",
      L"CON .txt", L"COM\u00B9", L"lpt\u00B3.log", L"COM0", L"lpt0.log", L"CLOCK$", L"clock$.txt", L"CONIN$",
      L"conin$.x", L"CONOUT$", L"Conout$ .log", CString(L'k', 129)};
  const CString accepted[] = {
      L"zmr_client_history", L"a.b", L"COM10", L"COM00", L"LPT", L"CONSOLE", L"CLOCK", L"CONIN", L"CONOUT$$",
      L".hidden", L"\u4e2d\u6587", L"a b", CString(L'k', 128)};
  // clang-format on
  struct Case {
    CString key;
    bool accepted;
  };
  std::vector<Case> cases;
  for (const CString& key : refused) cases.push_back({key, false});
  for (const CString& key : accepted) cases.push_back({key, true});

  Init();
  const std::vector<unsigned char> victim = {'k', 'e', 'e', 'p'};
  ASSERT_TRUE(PutFile(JoinPath(Product(), L"victim"), victim));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key \"" << std::wstring(c.key.GetString(), c.key.GetLength()) << "\"");
    EXPECT_EQ(IsLocalStorageKey(c.key), c.accepted);
    EXPECT_EQ(Write(c.key, L"value"), c.accepted);
    EXPECT_EQ(Read(c.key), c.accepted ? L"value" : L"");
  }
  EXPECT_EQ(FileBytes(JoinPath(Product(), L"victim")), victim);
  EXPECT_EQ(FolderEntries(Product()), (std::set<std::wstring>{kLocalStorageLockFile, kLocalStorageFolder, L"victim"}));
  EXPECT_EQ(FolderEntries(m_root.Path()), std::set<std::wstring>{kProductFolder});
}

TEST_F(LocalStorageTest, SizesAreSixtyFourBitAndValuesAboveSixteenMegabytesAreRefused) {
  const CString largest(L'x', static_cast<int>(kMaxLocalStorageValueBytes / 2));
  ASSERT_TRUE(Write(L"big", largest));
  EXPECT_EQ(Read(L"big").GetLength(), largest.GetLength());
  EXPECT_FALSE(Write(L"big", largest + L"x"));
  EXPECT_EQ(FileBytes(JoinPath(Store(), L"big")).size(), kMaxLocalStorageValueBytes);

  // Files no write makes: one byte over the limit, and one whose length a 32-bit size cuts to 4.
  const struct {
    const char* name;
    std::uint64_t size;
    bool readable;
  } cases[] = {
      {"at the limit", kMaxLocalStorageValueBytes, true},
      {"one byte over", kMaxLocalStorageValueBytes + 1, false},
      {"4 GiB + 4", (std::uint64_t{1} << 32) + 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PutSizedFile(JoinPath(Store(), L"planted"), c.size));
    EXPECT_EQ(Read(L"planted").IsEmpty(), !c.readable);
  }
  ::DeleteFileW(JoinPath(Store(), L"planted").c_str());
}

TEST_F(LocalStorageTest, ALockedReadCopiesAtMostTheBufferLessOneAndReturnsTheFullLength) {
  ASSERT_TRUE(Write(L"ten", L"0123456789"));
  const struct {
    const wchar_t* key;
    int size;
    bool nullBuffer;
    int result;
    const wchar_t* buffer;  // what the 16-character buffer holds afterwards
  } cases[] = {
      {L"ten", 4, false, 10, L"012"},
      {L"ten", 10, false, 10, L"012345678"},
      {L"ten", 11, false, 10, L"0123456789"},
      {L"ten", 1, false, 10, L""},
      {L"ten", 0, false, 10, L"untouched"},
      {L"ten", -5, false, 10, L"untouched"},
      {L"ten", 4, true, 10, L"untouched"},
      {L"absent", 4, false, 0, L""},
      {L"..", 4, false, 0, L""},
      {nullptr, 4, false, -1, L"untouched"},
  };
  const LocalStoragePaths paths = Init();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.key ? c.key : L"(null)") << " into " << c.size);
    wchar_t buffer[16] = L"untouched";
    EXPECT_EQ(ReadLocalStorageInto(paths, c.key, c.nullBuffer ? nullptr : buffer, c.size, 10000), c.result);
    EXPECT_STREQ(buffer, c.buffer);
  }
}

// Opens the file argv[0] for reading and writing with no sharing, as the storage lock is taken,
// sets event argv[1], and closes it once event argv[2] is set.
TAV_TEST_ROLE(hold_file_exclusively) {
  if (argc < 3) return 2;
  tav::unique_hfile file(
      ::CreateFileW(argv[0], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 3;
  tav::unique_handle held(::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]));
  tav::unique_handle release(::OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
  if (!held || !release) return 4;
  ::SetEvent(held.get());
  return ::WaitForSingleObject(release.get(), 60000) == WAIT_OBJECT_0 ? 0 : 5;
}

// Another process that holds one file open with no sharing until Release.
class ExclusiveHolder {
 public:
  // Starts the holder of path; false when it did not open the file.
  [[nodiscard]] bool Hold(const std::wstring& path) {
    const std::wstring tag = std::to_wstring(::GetCurrentProcessId());
    const std::wstring heldName = L"tav_storage_held_" + tag, releaseName = L"tav_storage_release_" + tag;
    tav::unique_handle held(::CreateEventW(nullptr, TRUE, FALSE, heldName.c_str()));
    m_release.reset(::CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
    if (!held || !m_release || !m_holder.StartRole(L"hold_file_exclusively", {path, heldName, releaseName})) {
      return false;
    }
    HANDLE waits[] = {held.get(), m_holder.Handle()};
    return ::WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
  }
  // Lets the file go; true once the holder ended as it should.
  [[nodiscard]] bool Release() {
    ::SetEvent(m_release.get());
    return m_holder.Wait(60000) && m_holder.ExitCode() == 0;
  }

 private:
  tav::unique_handle m_release;
  tavtest::CChildProcess m_holder;
};

TEST_F(LocalStorageTest, AReadGivesUpAfterItsWaitWhileAnotherProcessHoldsTheLock) {
  const LocalStoragePaths paths = Init();
  ASSERT_TRUE(Write(L"key", L"value"));
  ExclusiveHolder holder;
  ASSERT_TRUE(holder.Hold(std::wstring(paths.lockPath))) << "the holder did not take the lock";

  // Each access waits its own wait, then gives up as its caller expects: -1, empty text, false.
  const DWORD waitMs = 300;
  wchar_t buffer[8] = L"as is";
  const DWORD start = ::GetTickCount();
  EXPECT_EQ(ReadLocalStorageInto(paths, L"key", buffer, 8, waitMs), -1);
  EXPECT_GT(::GetTickCount() - start, waitMs);
  EXPECT_STREQ(buffer, L"as is");
  EXPECT_EQ(ReadLocalStorageLocked(paths, L"key", waitMs), L"");
  EXPECT_FALSE(WriteLocalStorageLocked(paths, L"key", L"other", waitMs));

  ASSERT_TRUE(holder.Release());
  EXPECT_EQ(ReadLocalStorageInto(paths, L"key", buffer, 8, waitMs), 5);
  EXPECT_STREQ(buffer, L"value");
}

// A value file held by another process that shares nothing cannot be read or replaced while it is
// held: the read is a failure, which the history menu and other programs must not take for an
// empty value, and the write keeps the old value.
TEST_F(LocalStorageTest, AValueFileAnotherProcessHoldsWithoutSharingReadsAsFailedAndKeepsItsValue) {
  const LocalStoragePaths paths = Init();
  ASSERT_TRUE(Write(L"held", L"old"));
  ExclusiveHolder holder;
  ASSERT_TRUE(holder.Hold(JoinPath(Store(), L"held"))) << "the holder did not open the value file";

  const DWORD waitMs = 300;
  wchar_t buffer[8] = L"as is";
  EXPECT_EQ(ReadLocalStorageInto(paths, L"held", buffer, 8, waitMs), -1);
  EXPECT_STREQ(buffer, L"as is");
  EXPECT_EQ(ReadLocalStorageLocked(paths, L"held", waitMs), L"");
  EXPECT_FALSE(WriteLocalStorageLocked(paths, L"held", L"new", waitMs));
  // A value that was never written is still absent, not failed.
  EXPECT_EQ(ReadLocalStorageInto(paths, L"never_written", buffer, 8, waitMs), 0);

  ASSERT_TRUE(holder.Release());
  EXPECT_EQ(ReadLocalStorageInto(paths, L"held", buffer, 8, waitMs), 3);
  EXPECT_STREQ(buffer, L"old");
  EXPECT_EQ(FolderEntries(Product()), (std::set<std::wstring>{kLocalStorageLockFile, kLocalStorageFolder}));
}

// Opens, reads and closes the file argv[0] every millisecond, sharing everything, as a virus
// scanner or an indexer does, until event argv[2] is set; sets event argv[1] at its first read.
// Its exit code is the number of reads it made.
TAV_TEST_ROLE(scan_file) {
  if (argc < 3) return 0;
  tav::unique_handle scanning(::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]));
  tav::unique_handle stop(::OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
  if (!scanning || !stop) return 0;
  int reads = 0;
  while (::WaitForSingleObject(stop.get(), 0) == WAIT_TIMEOUT) {
    {
      tav::unique_hfile file(::CreateFileW(argv[0], GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      char data[256];
      DWORD read = 0;
      if (file && ::ReadFile(file.get(), data, sizeof(data), &read, nullptr) && ++reads == 1) {
        ::SetEvent(scanning.get());
      }
    }
    ::Sleep(1);
  }
  return reads;
}

TEST_F(LocalStorageTest, AScannerOpeningTheValueFileEveryMillisecondFailsNoWriteAndSpoilsNoRead) {
  const LocalStoragePaths paths = Init();
  ASSERT_TRUE(Write(L"scanned", L"first"));
  const std::wstring tag = std::to_wstring(::GetCurrentProcessId());
  const std::wstring scanningName = L"tav_storage_scanning_" + tag, stopName = L"tav_storage_stop_" + tag;
  tav::unique_handle scanning(::CreateEventW(nullptr, TRUE, FALSE, scanningName.c_str()));
  tav::unique_handle stop(::CreateEventW(nullptr, TRUE, FALSE, stopName.c_str()));
  tavtest::CChildProcess scanner;
  ASSERT_TRUE(scanner.StartRole(L"scan_file", {JoinPath(Store(), L"scanned"), scanningName, stopName}));
  HANDLE waits[] = {scanning.get(), scanner.Handle()};
  ASSERT_EQ(::WaitForMultipleObjects(2, waits, FALSE, 60000), WAIT_OBJECT_0) << "the scanner did not start";

  // Values of changing lengths, so that a read of part of one or of an earlier one shows.
  int failedWrites = 0, wrongReads = 0;
  CString expected = L"first";
  for (int i = 0; i < 1000; ++i) {
    CString value;
    value.Format(L"%d:", i);
    while (value.GetLength() < 8 + i % 50) value.AppendChar(static_cast<wchar_t>(L'a' + i % 26));
    if (WriteLocalStorageLocked(paths, L"scanned", value, kPageLocalStorageWaitMs)) {
      expected = value;
    } else {
      ++failedWrites;
    }
    wchar_t buffer[64] = {};
    if (ReadLocalStorageInto(paths, L"scanned", buffer, 64, kLocalStorageReadWaitMs) != expected.GetLength() ||
        expected != buffer) {
      ++wrongReads;
    }
  }
  ::SetEvent(stop.get());
  ASSERT_TRUE(scanner.Wait(60000));
  EXPECT_EQ(failedWrites, 0);
  EXPECT_EQ(wrongReads, 0);
  EXPECT_GT(scanner.ExitCode(), 1u) << "the scanner's reads";
  EXPECT_EQ(Read(L"scanned"), expected);
}

TEST_F(LocalStorageTest, NoLockIsTakenWithoutTheLockFileWhateverTheWait) {
  const LocalStoragePaths paths = Init();
  ASSERT_TRUE(::DeleteFileW(paths.lockPath));
  LocalStorageLock lock;
  EXPECT_FALSE(lock.Acquire(paths, INFINITE));
  EXPECT_FALSE(lock.Acquire(LocalStoragePaths{}, INFINITE));
  EXPECT_FALSE(lock.IsHeld());
  // The next access makes it again.
  EXPECT_TRUE(lock.Acquire(Init(), 10000));
}

// A value file another process maps to read it, as scanners and backup tools do: such a file can
// be neither cut nor (under most file systems) replaced, and the write must not leave it half new.
TEST_F(LocalStorageTest, AWriteOverAMappedValueFileKeepsTheOldValueOrWritesTheNewOneWhole) {
  const struct {
    const char* name;
    int oldLength, newLength;
    DWORD share;  // the mapping reader's share mode
  } cases[] = {
      {"shorter, reader shares writing", 1000, 10, FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"shorter, reader shares deleting", 1000, 10, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
      {"shorter, reader shares reading only", 1000, 10, FILE_SHARE_READ},
      {"longer, reader shares writing", 10, 1000, FILE_SHARE_READ | FILE_SHARE_WRITE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CString oldValue(L'A', c.oldLength), newValue(L'B', c.newLength);
    ASSERT_TRUE(Write(L"mapped", oldValue));
    bool written = false;
    {
      tav::unique_hfile file(::CreateFileW(JoinPath(Store(), L"mapped").c_str(), GENERIC_READ, c.share, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(file);
      tav::unique_handle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
      ASSERT_TRUE(mapping);
      tav::unique_mapview view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
      ASSERT_TRUE(view);
      written = Write(L"mapped", newValue);
      EXPECT_EQ(Runs(Read(L"mapped")), Runs(written ? newValue : oldValue)) << (written ? "written" : "refused");
    }
    EXPECT_EQ(Runs(Read(L"mapped")), Runs(written ? newValue : oldValue)) << (written ? "written" : "refused");
    // Nothing of the attempt is left beside the store, and the next write goes through.
    EXPECT_EQ(FolderEntries(Product()), (std::set<std::wstring>{kLocalStorageLockFile, kLocalStorageFolder}));
    ASSERT_TRUE(Write(L"mapped", newValue));
    EXPECT_EQ(Read(L"mapped"), newValue);
  }
}

// The two values the writer ended at random points takes turns with: one long and one short, so
// that a write of either over the other that stopped part way would read as neither.
CString AlternatingValue(int which) { return which == 0 ? CString(L'x', 3000) : CString(L'y', 7); }

// Writes the two alternating values in turn, as a page does, in the product folder argv[0], argv[2]
// times or (without argv[2]) until it is ended; sets event argv[1] once the first write has finished.
TAV_TEST_ROLE(alternate_storage_writes) {
  if (argc < 2) return 2;
  tav::unique_handle written(::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]));
  if (!written) return 3;
  const int count = argc >= 3 ? _wtoi(argv[2]) : -1;
  for (int i = 0; i != count; ++i) {
    if (!WriteLocalStorageLocked(InitLocalStorage(argv[0]), L"alternating", AlternatingValue(i % 2), 60000)) return 4;
    if (i == 0) ::SetEvent(written.get());
  }
  return 0;
}

TEST_F(LocalStorageTest, AWriterEndedAtAnyPointLeavesTheOldValueOrTheNewOneWhole) {
  ASSERT_TRUE(Write(L"alternating", AlternatingValue(1)));
  const unsigned seed = ::GetTickCount();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  LARGE_INTEGER frequency = {};
  ::QueryPerformanceFrequency(&frequency);
  const std::wstring tag = std::to_wstring(::GetCurrentProcessId());
  // The last writer makes one write and ends by itself.
  for (int run = 0; run <= 100; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    const bool last = run == 100;
    const std::wstring writtenName = L"tav_storage_written_" + tag + L"_" + std::to_wstring(run);
    tav::unique_handle written(::CreateEventW(nullptr, TRUE, FALSE, writtenName.c_str()));
    tavtest::CChildProcess writer;
    std::vector<std::wstring> arguments = {Product(), writtenName};
    if (last) {
      arguments.push_back(L"1");
      // As a writer that ended before any of these left it.
      ASSERT_TRUE(PutFile(JoinPath(Product(), std::wstring(kLocalStorageNewValuePrefix) + L"4294967295_1"), {'x'}));
    }
    ASSERT_TRUE(writer.StartRole(L"alternate_storage_writes", arguments));
    HANDLE waits[] = {written.get(), writer.Handle()};
    ASSERT_EQ(::WaitForMultipleObjects(2, waits, FALSE, 60000), WAIT_OBJECT_0) << "the writer did not write";
    if (last) {
      ASSERT_TRUE(writer.Wait(60000));
      EXPECT_EQ(writer.ExitCode(), 0u);
    } else {
      // Ended somewhere in its next few writes.
      LARGE_INTEGER now = {}, end = {};
      ::QueryPerformanceCounter(&end);
      end.QuadPart += frequency.QuadPart * static_cast<LONGLONG>(random() % 3000) / 1000000;
      do {
        ::QueryPerformanceCounter(&now);
      } while (now.QuadPart < end.QuadPart);
      writer.Terminate();
      ASSERT_TRUE(writer.Wait(0));
    }
    const CString value = Read(L"alternating");
    ASSERT_TRUE(value == AlternatingValue(0) || value == AlternatingValue(1)) << Runs(value);
  }
  // What the ended writers left beside the store was no value, and a later writer cleared it away.
  EXPECT_EQ(Read(L"alternating"), AlternatingValue(0));
  EXPECT_EQ(FolderEntries(Store()), std::set<std::wstring>{L"alternating"});
  EXPECT_EQ(FolderEntries(Product()), (std::set<std::wstring>{kLocalStorageLockFile, kLocalStorageFolder}));
}

}  // namespace
