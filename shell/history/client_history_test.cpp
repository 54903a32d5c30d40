// The main program's client-history reader against four writer processes in the user's own store:
// every read is one whole value, and no write under the lock is lost.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "core/base/scoped_handles.h"
#include "core/local_storage/local_storage.h"
#include "core/product_names.h"
#include "shell/history/client_history.h"
#include "tests/support/test_process.h"

namespace {

constexpr int kWriters = 4;
constexpr int kWritesEach = 40;

// Writer w's value number seq: "w<w>#<seq>#" and one letter repeated, 12 to 301 characters long,
// so that the reader's 199-character cut falls inside some values and outside others.
int ValueLength(int writer, int seq) { return 12 + (seq * 37 + writer * 11) % 290; }
wchar_t ValueLetter(int writer, int seq) { return static_cast<wchar_t>(L'a' + (seq + writer) % 26); }

CString HistoryValue(int writer, int seq) {
  CString value;
  value.Format(L"w%d#%d#", writer, seq);
  while (value.GetLength() < ValueLength(writer, seq)) value.AppendChar(ValueLetter(writer, seq));
  return value;
}

// Checks one read: a whole value of some writer, cut at 199 characters. Sets writer and seq.
::testing::AssertionResult IsWholeValue(int length, const wchar_t* buffer, int* writer, int* seq) {
  int consumed = 0;
  if (std::swscanf(buffer, L"w%d#%d#%n", writer, seq, &consumed) != 2 || consumed == 0 || *writer < 0 ||
      *writer >= kWriters || *seq < 0 || *seq >= kWritesEach) {
    return ::testing::AssertionFailure() << "not a value: \"" << buffer << "\"";
  }
  const int expected = ValueLength(*writer, *seq);
  if (length != expected) return ::testing::AssertionFailure() << "length " << length << ", written " << expected;
  const int copied = expected < kClientHistoryBufferLength ? expected : kClientHistoryBufferLength - 1;
  if (static_cast<int>(std::wcslen(buffer)) != copied) {
    return ::testing::AssertionFailure() << "copied " << std::wcslen(buffer) << " characters, not " << copied;
  }
  for (int i = consumed; i < copied; ++i) {
    if (buffer[i] != ValueLetter(*writer, *seq)) return ::testing::AssertionFailure() << "torn at " << i;
  }
  return ::testing::AssertionSuccess();
}

// Writer argv[0] of the contention test: once event argv[1] is set, kWritesEach times under one
// lock hold, adds one to the count under key argv[2] and writes its next history value.
TAV_TEST_ROLE(history_writer) {
  if (argc < 3) return 2;
  const int writer = _wtoi(argv[0]);
  tav::unique_handle start(::OpenEventW(SYNCHRONIZE, FALSE, argv[1]));
  if (!start || ::WaitForSingleObject(start.get(), 60000) != WAIT_OBJECT_0) return 3;
  for (int seq = 0; seq < kWritesEach; ++seq) {
    const LocalStoragePaths paths = InitLocalStorage();
    LocalStorageLock lock;
    if (!lock.Acquire(paths, 60000)) return 4;
    const int count = _wtoi(ReadLocalStorageValue(paths, argv[2]));
    CString next;
    next.Format(L"%d", count + 1);
    if (!WriteLocalStorageValue(paths, argv[2], next)) return 5;
    if (!WriteLocalStorageValue(paths, kClientHistoryKey, HistoryValue(writer, seq))) return 6;
  }
  return 0;
}

TEST(ReadClientHistoryTest, ReadsWholeValuesAndLosesNoWriteOfFourContendingWriters) {
  const std::wstring tag = std::to_wstring(::GetCurrentProcessId());
  const CString countKey = (L"tav_history_test_count_" + tag).c_str();
  const LocalStoragePaths paths = InitLocalStorage();
  ASSERT_FALSE(paths.storePath.IsEmpty());
  auto removeValues = [&] {
    ::DeleteFileW(paths.storePath + L"\\" + kClientHistoryKey);
    ::DeleteFileW(paths.storePath + L"\\" + countKey);
  };
  removeValues();
  tav::scope_exit cleanUp(removeValues);

  wchar_t buffer[210] = {};
  EXPECT_EQ(ReadClientHistory(buffer), 0);
  EXPECT_STREQ(buffer, L"");

  const std::wstring startName = L"tav_history_start_" + tag;
  tav::unique_handle start(::CreateEventW(nullptr, TRUE, FALSE, startName.c_str()));
  std::vector<tavtest::CChildProcess> writers(kWriters);
  std::vector<HANDLE> handles;
  for (int w = 0; w < kWriters; ++w) {
    ASSERT_TRUE(writers[w].StartRole(L"history_writer", {std::to_wstring(w), startName, std::wstring(countKey)}));
    handles.push_back(writers[w].Handle());
  }
  ::SetEvent(start.get());

  // Each writer's values come in order, and once one is stored the history is never empty again.
  std::vector<int> lastSeq(kWriters, -1);
  bool seenValue = false;
  bool writing = true;
  while (writing) {
    writing = ::WaitForMultipleObjects(kWriters, handles.data(), TRUE, 0) == WAIT_TIMEOUT;
    wchar_t read[210] = {};
    const int length = ReadClientHistory(read);
    ASSERT_GE(length, 0) << "the lock was not taken within 20 s";
    if (length == 0) {
      ASSERT_FALSE(seenValue) << "a stored history was lost";
      continue;
    }
    seenValue = true;
    int writer = 0, seq = 0;
    ASSERT_TRUE(IsWholeValue(length, read, &writer, &seq));
    ASSERT_GE(seq, lastSeq[writer]) << "writer " << writer << " went back";
    lastSeq[writer] = seq;
  }
  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE(testing::Message() << "writer " << w);
    ASSERT_TRUE(writers[w].Wait(60000));
    EXPECT_EQ(writers[w].ExitCode(), 0u);
  }
  // The last read came after every writer had ended.
  EXPECT_TRUE(seenValue);
  LocalStorageLock lock;
  ASSERT_TRUE(lock.Acquire(paths, 10000));
  EXPECT_EQ(_wtoi(ReadLocalStorageValue(paths, countKey)), kWriters * kWritesEach);
  int writer = 0, seq = 0;
  const CString last = ReadLocalStorageValue(paths, kClientHistoryKey);
  EXPECT_TRUE(IsWholeValue(last.GetLength(), last.Left(kClientHistoryBufferLength - 1), &writer, &seq));
  EXPECT_EQ(seq, kWritesEach - 1);
}

}  // namespace
