#include "core/local_storage/local_storage.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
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

void Scramble(unsigned char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) data[i] ^= kLocalStorageKey[i % sizeof(kLocalStorageKey)];
}

// path opened for reading in the way a writer holding the lock can still open it.
tav::unique_hfile OpenForReading(const CString& path) {
  return tav::unique_hfile(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The whole file from its start, or false when it cannot be read or is too large to be a value.
bool ReadWholeFile(HANDLE file, std::vector<unsigned char>& data) {
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > kMaxLocalStorageValueBytes) {
    return false;
  }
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

// The descrambled text of an open value file up to its first zero character.
CString ReadScrambledText(HANDLE file) {
  try {
    std::vector<unsigned char> data;
    if (!ReadWholeFile(file, data)) return CString();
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
    return CString();
  }
}

// Takes the lock within waitMs and reads the value of key into value (empty when it is absent or
// refused); false when the lock was not taken.
bool ReadUnderLock(const LocalStoragePaths& paths, const CString& key, DWORD waitMs, CString& value) {
  // The value file is opened before the lock is taken and closed after it is released, so the
  // lock is held only while the bytes are read. Writers change a value file in place, so the
  // handle reads what the last writer left; a file made in the meantime is opened under the lock.
  const bool named = !paths.storePath.IsEmpty() && IsLocalStorageKey(key);
  const CString path = named ? paths.storePath + L"\\" + key : CString();
  tav::unique_hfile file = named ? OpenForReading(path) : tav::unique_hfile();
  LocalStorageLock lock;
  if (!lock.Acquire(paths, waitMs)) return false;
  if (named && !file) file = OpenForReading(path);
  value = file ? ReadScrambledText(file.get()) : CString();
  lock.Release();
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
  if (paths.storePath.IsEmpty() || !IsLocalStorageKey(key) || value.IsEmpty()) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(value.GetLength()) * sizeof(wchar_t);
  if (size > kMaxLocalStorageValueBytes) return false;
  try {
    std::vector<unsigned char> data(static_cast<std::size_t>(size));
    std::memcpy(data.data(), value.GetString(), data.size());
    Scramble(data.data(), data.size());
    // Opened in place and cut after the write rather than created afresh: under Wine replacing an
    // existing file costs about a millisecond, which every access would pay while holding the lock.
    tav::unique_hfile file(::CreateFileW(paths.storePath + L"\\" + key, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::size_t total = 0;
    while (total < data.size()) {
      DWORD written = 0;
      if (!::WriteFile(file.get(), data.data() + total, static_cast<DWORD>(data.size() - total), &written, nullptr) ||
          written == 0) {
        return false;
      }
      total += written;
    }
    if (!::SetEndOfFile(file.get())) return false;
    // The close is the last step that can lose data.
    return ::CloseHandle(file.release()) != FALSE;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

CString ReadLocalStorageValue(const LocalStoragePaths& paths, const CString& key) {
  if (paths.storePath.IsEmpty() || !IsLocalStorageKey(key)) return CString();
  return ReadScrambledFile(paths.storePath + L"\\" + key);
}

CString ReadScrambledFile(const CString& path) {
  const tav::unique_hfile file = OpenForReading(path);
  return file ? ReadScrambledText(file.get()) : CString();
}

bool WriteLocalStorageLocked(const LocalStoragePaths& paths, const CString& key, const CString& value, DWORD waitMs) {
  LocalStorageLock lock;
  return lock.Acquire(paths, waitMs) && WriteLocalStorageValue(paths, key, value);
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
