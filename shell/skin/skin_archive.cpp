#include "shell/skin/skin_archive.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <memory>
#include <vector>

#include <minizip/unzip.h>
// After unzip.h, which declares what it builds on.
#include <minizip/iowin32.h>

#include "core/base/registry_values.h"
#include "core/folders/folders.h"
#include "core/product_names.h"

namespace {

// Longest password text taken from the setting.
constexpr DWORD kMaxPasswordLength = 255;

struct UnzCloser {
  void operator()(void* archive) const { unzClose(archive); }
};
using unique_unzfile = std::unique_ptr<void, UnzCloser>;

CStringA ToUtf8(const wchar_t* text) {
  CStringA utf8;
  const int length = lstrlenW(text);
  if (length == 0) return utf8;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return utf8;
  WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.GetBuffer(bytes), bytes, nullptr, nullptr);
  utf8.ReleaseBuffer(bytes);
  return utf8;
}

CString FromUtf8(const char* text, size_t bytes) {
  CString wide;
  if (bytes == 0 || bytes > static_cast<size_t>(INT_MAX)) return wide;
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(bytes), nullptr, 0);
  if (length <= 0) return wide;
  MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(bytes), wide.GetBuffer(length), length);
  wide.ReleaseBuffer(length);
  return wide;
}

// True when the current entry's stored name is exactly name (byte for byte, same length).
bool CurrentEntryIs(unzFile archive, const CStringA& name) {
  unz_file_info64 info = {};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  if (info.size_filename != static_cast<uLong>(name.GetLength())) return false;
  std::vector<char> stored(info.size_filename + 1, '\0');
  if (unzGetCurrentFileInfo64(archive, &info, stored.data(), static_cast<uLong>(stored.size()), nullptr, 0, nullptr,
                              0) != UNZ_OK) {
    return false;
  }
  return std::memcmp(stored.data(), name.GetString(), info.size_filename) == 0;
}

// The current entry's bytes, exactly as many as its header declares and with a matching CRC;
// false otherwise. A NUL follows the bytes.
bool ReadCurrentEntry(unzFile archive, const char* password, std::vector<char>& data) {
  unz_file_info64 info = {};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  // The declared size comes from the file: bound it before it sizes an allocation.
  if (info.uncompressed_size > kMaxSkinEntryBytes) return false;
  const size_t declared = static_cast<size_t>(info.uncompressed_size);
  data.assign(declared + 1, '\0');

  if (unzOpenCurrentFilePassword(archive, password) != UNZ_OK) return false;
  size_t total = 0;
  int read = 0;
  do {
    const size_t room = declared - total;
    if (room == 0) break;
    read = unzReadCurrentFile(archive, data.data() + total, static_cast<unsigned>(room));
    if (read > 0) total += static_cast<size_t>(read);
  } while (read > 0);
  // Closing checks the CRC once every declared byte was read; a wrong password that passed the
  // one-byte check, or forged data, fails here.
  const int closed = unzCloseCurrentFile(archive);
  return read >= 0 && total == declared && closed == UNZ_OK;
}

}  // namespace

CStringA GetSkinArchivePassword() {
  const auto value =
      tav::ReadRegString(HKEY_CURRENT_USER, kSettingKey, kValueSkinArchivePassword, kMaxPasswordLength);
  if (value && !value->empty()) return ToUtf8(value->c_str());
  return kDefaultSkinArchivePassword;
}

CString ReadSkinArchiveEntry(const wchar_t* archivePath, const wchar_t* entryName, const char* password) {
  if (!archivePath || !entryName || !*entryName || !PathFileExistsW(archivePath)) return CString();
  const CStringA wanted = ToUtf8(entryName);
  if (wanted.IsEmpty()) return CString();

  zlib_filefunc64_def files = {};
  fill_win32_filefunc64W(&files);
  unique_unzfile archive(unzOpen2_64(archivePath, &files));
  if (!archive) return CString();
  unz_global_info64 global = {};
  if (unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK) return CString();
  if (global.number_entry > kMaxSkinArchiveEntries) return CString();

  std::vector<char> data;
  bool found = false;
  int step = unzGoToFirstFile(archive.get());
  for (ZPOS64_T index = 0; index < global.number_entry && step == UNZ_OK; ++index) {
    if (CurrentEntryIs(archive.get(), wanted)) {
      found = ReadCurrentEntry(archive.get(), password, data);
      break;
    }
    step = unzGoToNextFile(archive.get());
  }
  archive.reset();
  if (!found) return CString();
  // The text ends at its first NUL, as the channel could not carry one anyway.
  return FromUtf8(data.data(), strnlen(data.data(), data.size()));
}

CString ReadSkinArchiveFile(const wchar_t* entryName) {
  const CString path = GetThemesDir() + L"\\" + kSkinArchiveFile;
  return ReadSkinArchiveEntry(path, entryName, GetSkinArchivePassword());
}

CString ReadSkinFile(const wchar_t* entryName) { return ReadSkinArchiveFile(entryName); }
