#pragma once

// The local storage every process of the system shares: one scrambled value file per key in
// <AppData>\Tavimeroka\stg, each access serialised across processes by holding the lock file
// beside it open with no sharing. A value file is only ever replaced whole, so every read finds
// an earlier value or the new one, never part of each. Any thread: an access carries its own
// paths and lock, so the threads of one process share nothing here.

#include <windows.h>

#include <atlstr.h>

#include <cstdint>

#include "core/base/scoped_handles.h"

// Longest key in characters.
inline constexpr int kMaxLocalStorageKeyLength = 128;
// Largest value file in bytes: larger values are refused on write, larger files read as empty.
inline constexpr std::uint64_t kMaxLocalStorageValueBytes = std::uint64_t{16} << 20;
// How long a page script waits for the lock.
inline constexpr DWORD kPageLocalStorageWaitMs = 5000;
// How long the export and the main program's history read wait for the lock.
inline constexpr DWORD kLocalStorageReadWaitMs = 20000;
// How long an access retries the open or replacement of a value file that another process has
// open (a scanner, an indexer or a backup tool, for a moment), within its caller's wait.
inline constexpr DWORD kLocalStorageRetryMs = 1000;

// The files of one access; all empty when the product folder is unknown.
struct LocalStoragePaths {
  CString lockPath;   // <product folder>\zmr_local_stg_lock
  CString storePath;  // <product folder>\stg
  // <product folder>\zmr_local_stg_new_, followed by the writer's process and thread ids: the file
  // a value is written to before it replaces its value file.
  CString newValuePrefix;
};

// The paths under <AppData>\Tavimeroka, with the product folder, the store folder and the empty
// lock file created when missing; the application-data folder is looked up once per process.
LocalStoragePaths InitLocalStorage();
// The same under productFolder; empty paths for an empty folder.
LocalStoragePaths InitLocalStorage(const CString& productFolder);

// The storage lock of one access: the lock file held open with no sharing, closed by Release or
// at the end of the scope.
class LocalStorageLock {
 public:
  LocalStorageLock() = default;
  LocalStorageLock(const LocalStorageLock&) = delete;
  LocalStorageLock& operator=(const LocalStorageLock&) = delete;

  // Opens the lock file exclusively, again and again until waitMs has passed (yielding the
  // processor for the first 2 ms, then sleeping 1 ms between tries); false at once when the lock
  // file is missing.
  [[nodiscard]] bool Acquire(const LocalStoragePaths& paths, DWORD waitMs);
  void Release() noexcept { m_file.reset(); }
  bool IsHeld() const noexcept { return static_cast<bool>(m_file); }

 private:
  tav::unique_hfile m_file;
};

// True for a key that names one value file inside the store folder.
bool IsLocalStorageKey(const CString& key);

// Writes value under key, scrambled, replacing an earlier value whole; the caller holds the lock.
// False for a refused key, an empty or oversized value, or when the new file could not be written
// in full or not put in the earlier one's place within kLocalStorageRetryMs; the earlier value is
// then kept as it was.
[[nodiscard]] bool WriteLocalStorageValue(const LocalStoragePaths& paths, const CString& key, const CString& value);
// The value of key; empty when it is absent, refused, oversized or unreadable (its file not opened
// within kLocalStorageRetryMs). The caller holds the lock.
CString ReadLocalStorageValue(const LocalStoragePaths& paths, const CString& key);
// The descrambled text of a value file up to its first zero character; empty when the file cannot
// be opened within kLocalStorageRetryMs or read, or is larger than kMaxLocalStorageValueBytes.
CString ReadScrambledFile(const CString& path);

// One whole write access as a page makes it: the lock taken within waitMs, the value written, the
// lock released; a value file another process has open is retried for kLocalStorageRetryMs at
// most, within waitMs. False when the lock was not taken or the write failed.
[[nodiscard]] bool WriteLocalStorageLocked(const LocalStoragePaths& paths, const CString& key, const CString& value,
                                           DWORD waitMs);
// One whole read access as a page makes it: the value of key, empty when it is absent, the lock
// was not taken within waitMs, or its file could not be read (as ReadLocalStorageInto's -1).
CString ReadLocalStorageLocked(const LocalStoragePaths& paths, const CString& key, DWORD waitMs);

// Copies text into buffer of size characters: at most size - 1 characters and a terminating zero,
// nothing when buffer is null or size is not positive. Returns the text's full length.
int CopyLocalStorageText(const CString& text, wchar_t* buffer, int size);
// One locked read of key into buffer (as CopyLocalStorageText): the value's full length in
// characters, 0 when absent; -1, buffer untouched, when key is null, the lock was not taken within
// waitMs, or the value's file exists but could not be opened (another process holding it without
// sharing beyond the retries, within waitMs) or read.
int ReadLocalStorageInto(const LocalStoragePaths& paths, const wchar_t* key, wchar_t* buffer, int size, DWORD waitMs);
