#pragma once

// Writes skin archives for tests: zip files whose entries are deflated and, with a password,
// encrypted, as the product's packer makes them. Needs deps::minizip.

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <minizip/unzip.h>
// After unzip.h, which declares what it builds on.
#include <minizip/iowin32.h>
#include <minizip/zip.h>
#include <zlib.h>

namespace tavtest {

struct SkinArchiveEntry {
  std::string name;
  std::string data;
};

inline void WriteSkinArchive(const std::wstring& path, const std::vector<SkinArchiveEntry>& entries,
                             const char* password) {
  zlib_filefunc64_def files = {};
  fill_win32_filefunc64W(&files);
  zipFile zip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
  ASSERT_NE(zip, nullptr);
  for (const SkinArchiveEntry& entry : entries) {
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()));
    zip_fileinfo info = {};
    ASSERT_EQ(zipOpenNewFileInZip3_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password,
                                      crc, 0),
              ZIP_OK);
    if (!entry.data.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())), ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

}  // namespace tavtest
