#include "core/local_storage/local_storage.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>
#include <optional>
#include <vector>

#include "core/folders/folders.h"
#include "core/folders/plain_file_name.h"
#include "core/local_storage/local_storage_key.h"
#include "core/product_names.h"

namespace {

// How long a waiter retries without sleeping. An access holds the lock for a small part of the
// shortest sleep, so waiters that slept at once would leave the lock idle most of the time; a
// lock held longer than this is waited for in 1 ms sleeps.
constexpr LONGLONG kLockYieldingMicroseconds = 2000;

bool Exists(const CString& path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Whether an open or a rename of a value file may have failed for another process's handle to it:
// scanners, indexers and backup tools open files for a moment, and meanwhile the file cannot be
// replaced (access denied) nor, when they share nothing, opened (sharing violation).
bool MayBeHeldByAnother(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// Tries step until it succeeds, fails for another reason, or retryMs has passed since the first
// try, sleeping 1 ms between tries; the last error is then step's.
template <typename Step>
bool RetriedWhileHeld(DWORD retryMs, Step step) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    if (step()) return true;
    const DWORD error = ::GetLastError();
    // Unsigned difference: a wrap of the tick count is harmless.
    if (!MayBeHeldByAnother(error) || ::GetTickCount() - start >= retryMs) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(1);
  }
}

// How long an access that began at start may retry a value file another process holds:
// kLocalStorageRetryMs at most, and never past its caller's wait.
DWORD RetryTime(DWORD start, DWORD waitMs) {
  const DWORD elapsed = ::GetTickCount() - start;
  return std::min(kLocalStorageRetryMs, elapsed < waitMs ? waitMs - elapsed : 0);
}

void Scramble(unsigned char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) data[i] ^= kLocalStorageKey[i % sizeof(kLocalStorageKey)];
}

// path opened for reading in a way that keeps no writer from replacing the file, where the file
// system lets a file held open be replaced at all.
tav::unique_hfile OpenForReading(const CString& path) {
  return tav::unique_hfile(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The whole file from its start, nothing when it is too large to be a value; false when it cannot
// be read.
bool ReadWholeFile(HANDLE file, std::vector<unsigned char>& data) {
  data.clear();
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0) return false;
  if (static_cast<std::uint64_t>(size.QuadPart) > kMaxLocalStorageValueBytes) return true;
  const LARGE_INTEGER origin = {};
  if (!::SetFilePointerEx(file, origin, nullptr, FILE_BEGIN)) return false;
  data.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t total = 0;
  while (total < data.size()) {
    DWORD read = 0;
    if (!::ReadFile(file, data.data() + total, static_cast<DWORD>(data.size() - total), &read, nullptr)) {
      return false;
    }
    if (read == 0) break;
    total += read;
  }
  // A file that shrank while it was read holds only what was read.
  data.resize(total);
  return true;
}

// The descrambled text of an open value file up to its first zero character, empty when the file
// is too large to be a value; nothing when it cannot be read.
std::optional<CString> ReadScrambledText(HANDLE file) {
  try {
    std::vector<unsigned char> data;
    if (!ReadWholeFile(file, data)) return std::nullopt;
    Scramble(data.data(), data.size());
    // An odd last byte is a code unit whose high byte is zero.
    const std::size_t units = (data.size() + 1) / 2;
    std::size_t length = 0;
    CString text;
    wchar_t* out = text.GetBuffer(static_cast<int>(units));
    for (; length < units; ++length) {
      const std::size_t at = length * 2;
      const wchar_t unit = static_cast<wchar_t>(data[at] | (at + 1 < data.size() ? data[at + 1] << 8 : 0));
      if (unit == 0) break;
      out[length] = unit;
    }
    text.ReleaseBuffer(static_cast<int>(length));
    return text;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// The text of the value file at path, empty when there is no such file; nothing when the file could
// not be opened within retryMs or not read, which its caller must not take for an absent value.
std::optional<CString> ReadValueFile(const CString& path, DWORD retryMs) {
  tav::unique_hfile file;
  if (!RetriedWhileHeld(retryMs, [&] {
        file = OpenForReading(path);
        return static_cast<bool>(file);
      })) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return CString();
    return std::nullopt;
  }
  return ReadScrambledText(file.get());
}

// The value of key (empty when it is absent or refused), or nothing as ReadValueFile.
std::optional<CString> ReadValue(const LocalStoragePaths& paths, const CString& key, DWORD retryMs) {
  if (paths.storePath.IsEmpty() || !IsLocalStorageKey(key)) return CString();
  return ReadValueFile(paths.storePath + L"\\" + key, retryMs);
}

// Gives the open file the name target, replacing a file of that name, in one step of the file
// system. Renamed through the handle, the file cannot be taken or changed between its last byte
// and its new name, and the rename costs no further opening.
bool RenameOpenFile(HANDLE file, const CString& target) {
  try {
    const std::size_t nameBytes = static_cast<std::size_t>(target.GetLength()) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, target.GetString(), nameBytes);
    return ::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != FALSE;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Removes the files that writers which ended part way left under prefix. A writer holds its own
// file open without sharing deletion until the file is renamed or removed, so only files no
// writer holds any more are removed.
void RemoveLeftNewValues(const CString& prefix) {
  const CString folder = prefix.Left(prefix.ReverseFind(L'\\') + 1);
  WIN32_FIND_DATAW found = {};
  const tav::unique_hfind find(::FindFirstFileW(prefix + L"*", &found));
  if (!find) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ::DeleteFileW(folder + found.cFileName);
  } while (::FindNextFileW(find.get(), &found));
}

// One value written whole into a file of its own beside the store, held open until it replaces
// its value file or, at the end of the scope, is removed. A write stopped part way (a full disk, a
// writer that dies, a value file another process maps and so cannot be cut or replaced) then
// leaves the earlier value as it was. Being the writer's own, the file is written before the lock
// is taken, so the lock is held only for the rename.
class NewValueFile {
 public:
  NewValueFile() = default;
  NewValueFile(const NewValueFile&) = delete;
  NewValueFile& operator=(const NewValueFile&) = delete;
  ~NewValueFile() { Discard(); }

  // Writes value, scrambled; false for an empty or oversized value or when not every byte
  // reached the file.
  bool Write(const LocalStoragePaths& paths, const CString& value) {
    if (paths.newValuePrefix.IsEmpty() || value.IsEmpty()) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(value.GetLength()) * sizeof(wchar_t);
    if (size > kMaxLocalStorageValueBytes) return false;
    // The first write of a process clears up after writers that ended part way.
    static std::atomic<bool> s_cleared{false};
    if (!s_cleared.exchange(true)) RemoveLeftNewValues(paths.newValuePrefix);
    try {
      std::vector<unsigned char> data(static_cast<std::size_t>(size));
      std::memcpy(data.data(), value.GetString(), data.size());
      Scramble(data.data(), data.size());
      CString path;
      path.Format(L"%ls%lu_%lu", paths.newValuePrefix.GetString(), ::GetCurrentProcessId(), ::GetCurrentThreadId());
      m_file.reset(
          ::CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!m_file) return false;
      std::size_t total = 0;
      while (total < data.size()) {
        DWORD written = 0;
        if (!::WriteFile(m_file.get(), data.data() + total, static_cast<DWORD>(data.size() - total), &written,
                         nullptr) ||
            written == 0) {
          return false;
        }
        total += written;
      }
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Renames the written file to target, retried for up to retryMs while another process has target
  // open, and closes it; the caller holds the lock. Closed before the lock is let go, as the next
  // writer cannot replace a value file that is open.
  bool Place(const CString& target, DWORD retryMs) {
    if (!m_file || !RetriedWhileHeld(retryMs, [&] { return RenameOpenFile(m_file.get(), target); })) return false;
    // The close is the last step that can lose data.
    return ::CloseHandle(m_file.release()) != FALSE;
  }

 private:
  void Discard() noexcept {
    if (!m_file) return;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    ::SetFileInformationByHandle(m_file.get(), FileDispositionInfo, &disposition, sizeof(disposition));
    m_file.reset();
  }

  tav::unique_hfile m_file;
};

// Takes the lock within waitMs and reads the value of key into value (empty when it is absent or
// refused); false when the lock was not taken or the value's file could not be read within waitMs.
bool ReadUnderLock(const LocalStoragePaths& paths, const CString& key, DWORD waitMs, CString& value) {
  const DWORD start = ::GetTickCount();
  // The value file is opened only under the lock: a writer replaces it by a rename, which fails
  // while any handle to it is open unless the file system replaces open files, so a reader that
  // held it while waiting would make the holder's write fail.
  LocalStorageLock lock;
  if (!lock.Acquire(paths, waitMs)) return false;
  std::optional<CString> read = ReadValue(paths, key, RetryTime(start, waitMs));
  if (!read) return false;
  value = *read;
  return true;
}

// <AppData>\Tavimeroka, created when missing; empty without an application-data folder, where
// the product folder would land in a drive's root.
CString ProductFolder() { return GetAppDataDir().IsEmpty() ? CString() : GetAppDataProductDir(); }

}  // namespace

LocalStoragePaths InitLocalStorage() {
  // Looked up once per process (and again at each call until it is found): the lookup loads the
  // shell and reads the registry, which costs more than an access itself, and the folder does
  // not move while a program runs. Set once and never changed, it is safe on any thread.
  static const CString productFolder = ProductFolder();
  return InitLocalStorage(productFolder.IsEmpty() ? ProductFolder() : productFolder);
}

LocalStoragePaths InitLocalStorage(const CString& productFolder) {
  if (productFolder.IsEmpty()) return {};
  LocalStoragePaths paths;
  paths.lockPath = productFolder + L"\\" + kLocalStorageLockFile;
  paths.storePath = productFolder + L"\\" + kLocalStorageFolder;
  paths.newValuePrefix = productFolder + L"\\" + kLocalStorageNewValuePrefix;
  // Checked first: a present folder or file, the usual case, then costs no creation attempt.
  if (!Exists(paths.storePath)) {
    ::CreateDirectoryW(productFolder, nullptr);
    ::CreateDirectoryW(paths.storePath, nullptr);
  }
  if (!Exists(paths.lockPath)) {
    tav::unique_hfile lock(::CreateFileW(paths.lockPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  return paths;
}

bool LocalStorageLock::Acquire(const LocalStoragePaths& paths, DWORD waitMs) {
  Release();
  if (paths.lockPath.IsEmpty()) return false;
  const DWORD start = ::GetTickCount();
  LARGE_INTEGER frequency = {}, began = {};
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&began);
  const LONGLONG yieldingTicks = frequency.QuadPart * kLockYieldingMicroseconds / 1000000;
  for (;;) {
    m_file.reset(::CreateFileW(paths.lockPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (m_file) return true;
    // Waiting cannot make a missing lock file appear.
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    // Unsigned difference: a wrap of the tick count is harmless.
    if (::GetTickCount() - start > waitMs) return false;
    LARGE_INTEGER now = {};
    ::QueryPerformanceCounter(&now);
    if (now.QuadPart - began.QuadPart < yieldingTicks) {
      ::SwitchToThread();
    } else {
      ::Sleep(1);
    }
  }
}

bool IsLocalStorageKey(const CString& key) { return IsPlainFileName(key, kMaxLocalStorageKeyLength); }

bool WriteLocalStorageValue(const LocalStoragePaths& paths, const CString& key, const CString& value) {
  if (paths.storePath.IsEmpty() || !IsLocalStorageKey(key)) return false;
  NewValueFile file;
  return file.Write(paths, value) && file.Place(paths.storePath + L"\\" + key, kLocalStorageRetryMs);
}

CString ReadLocalStorageValue(const LocalStoragePaths& paths, const CString& key) {
  return ReadValue(paths, key, kLocalStorageRetryMs).value_or(CString());
}

CString ReadScrambledFile(const CString& path) { return ReadValueFile(path, kLocalStorageRetryMs).value_or(CString()); }

bool WriteLocalStorageLocked(const LocalStoragePaths& paths, const CString& key, const CString& value, DWORD waitMs) {
  const DWORD start = ::GetTickCount();
  if (paths.storePath.IsEmpty() || !IsLocalStorageKey(key)) return false;
  NewValueFile file;
  if (!file.Write(paths, value)) return false;
  LocalStorageLock lock;
  return lock.Acquire(paths, waitMs) && file.Place(paths.storePath + L"\\" + key, RetryTime(start, waitMs));
}

CString ReadLocalStorageLocked(const LocalStoragePaths& paths, const CString& key, DWORD waitMs) {
  CString value;
  return ReadUnderLock(paths, key, waitMs, value) ? value : CString();
}

int CopyLocalStorageText(const CString& text, wchar_t* buffer, int size) {
  if (buffer != nullptr && size > 0) {
    const int copied = std::min(text.GetLength(), size - 1);
    std::wmemcpy(buffer, text.GetString(), static_cast<std::size_t>(copied));
    buffer[copied] = 0;
  }
  return text.GetLength();
}

int ReadLocalStorageInto(const LocalStoragePaths& paths, const wchar_t* key, wchar_t* buffer, int size, DWORD waitMs) {
  if (key == nullptr) return -1;
  CString value;
  if (!ReadUnderLock(paths, key, waitMs, value)) return -1;
  return CopyLocalStorageText(value, buffer, size);
}
