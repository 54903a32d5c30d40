/*
 * Checks COSVersionCheck against the running system, its size-bounded copy into caller records of
 * several sizes, TakeKernelVersion's choice between an API record and a kernel file version, and
 * IsProcessElevated. The copy test fills its buffer with 0xCD, so any byte written past the
 * allowed count shows up.
 */
#include "core/os/os_version_check.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(COSVersionCheckTest, ReportsTheRunningSystem) {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  ASSERT_TRUE(COSVersionCheck::GetVersionInfo(&version));
  EXPECT_EQ(version.dwOSVersionInfoSize, sizeof(version));
  // At least 6.0, which is 60 as major x 10 + minor.
  EXPECT_GE(version.dwMajorVersion * 10 + version.dwMinorVersion, 60u);
  EXPECT_LE(version.dwMajorVersion, 20u);
  EXPECT_GT(version.dwBuildNumber, 0u);
  EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));

  // Never lower than what the system calls themselves say.
  OSVERSIONINFOEXW api = {};
  api.dwOSVersionInfoSize = sizeof(api);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&api)));
  // Compute only ever raises the version, never lowering it below what GetVersionExW reports.
  EXPECT_GE(version.dwMajorVersion * 10 + version.dwMinorVersion, api.dwMajorVersion * 10 + api.dwMinorVersion);
}

// Every case also checks that the size field comes back exactly as the caller wrote it.
TEST(COSVersionCheckTest, CopiesNoMoreThanTheCallersRecordHolds) {
  struct Case {
    const char* name;
    DWORD size;
    BOOL answer;
  };
  const Case kCases[] = {
      {"extended record", sizeof(OSVERSIONINFOEXW), TRUE},
      {"plain record", sizeof(OSVERSIONINFOW), TRUE},
      {"size and versions only", 12, TRUE},
      {"larger than the record", sizeof(OSVERSIONINFOEXW) + 8, TRUE},
      {"shorter than its size field", 3, FALSE},
      {"no size", 0, FALSE},
  };
  OSVERSIONINFOEXW reference = {};
  reference.dwOSVersionInfoSize = sizeof(reference);
  ASSERT_TRUE(COSVersionCheck::GetVersionInfo(&reference));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> buffer(sizeof(OSVERSIONINFOEXW) + 32, 0xCD);
    // Only the size field is written before the call; the rest of the buffer stays 0xCD.
    std::memcpy(buffer.data(), &c.size, sizeof(c.size));
    EXPECT_EQ(COSVersionCheck::GetVersionInfo(reinterpret_cast<OSVERSIONINFOW*>(buffer.data())), c.answer);
    DWORD sizeAfter = 0;
    std::memcpy(&sizeAfter, buffer.data(), sizeof(sizeAfter));
    EXPECT_EQ(sizeAfter, c.size);
    // A refused record keeps everything past its size field untouched. An accepted one gets
    // min(size, sizeof(OSVERSIONINFOEXW)) bytes, so the size + 8 case leaves its 8 extra bytes at
    // 0xCD.
    const size_t copied = c.answer ? std::min<size_t>(c.size, sizeof(OSVERSIONINFOEXW)) : sizeof(DWORD);
    for (size_t i = copied; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCD) << "byte " << i;
    if (c.answer) {
      EXPECT_EQ(std::memcmp(buffer.data() + sizeof(DWORD), reinterpret_cast<BYTE*>(&reference) + sizeof(DWORD),
                            copied - sizeof(DWORD)),
                0);
    }
  }
  // A null record is refused.
  EXPECT_FALSE(COSVersionCheck::GetVersionInfo(static_cast<OSVERSIONINFOW*>(nullptr)));
}

TEST(COSVersionCheckTest, TakesTheKernelFilesVersionOnlyWhenHigher) {
  struct Case {
    const char* name;
    WORD kernelMajor, kernelMinor, kernelBuild;
    bool taken;
    DWORD major, minor, build;
  };
  // Each record starts at 6.2.9200. A 10.0.19045 kernel gives 100 against 62 and is taken.
  const Case kCases[] = {
      {"program without compatibility manifest", 10, 0, 19045, true, 10, 0, 19045},
      {"minor version counts", 6, 3, 9600, true, 6, 3, 9600},
      {"same version keeps the API's build", 6, 2, 9999, false, 6, 2, 9200},
      {"older kernel file", 6, 1, 7601, false, 6, 2, 9200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OSVERSIONINFOEXW record = {};
    record.dwOSVersionInfoSize = sizeof(record);
    record.dwMajorVersion = 6;
    record.dwMinorVersion = 2;
    record.dwBuildNumber = 9200;
    record.wServicePackMajor = 1;
    wcscpy(record.szCSDVersion, L"Service Pack 1");
    VS_FIXEDFILEINFO kernel = {};
    kernel.dwProductVersionMS = MAKELONG(c.kernelMinor, c.kernelMajor);
    // The build sits in the high word; the low word 1 is not read.
    kernel.dwProductVersionLS = MAKELONG(1, c.kernelBuild);
    EXPECT_EQ(COSVersionCheck::TakeKernelVersion(&record, kernel), c.taken);
    EXPECT_EQ(record.dwMajorVersion, c.major);
    EXPECT_EQ(record.dwMinorVersion, c.minor);
    EXPECT_EQ(record.dwBuildNumber, c.build);
    // Service pack fields stay as the API gave them even when the kernel version is taken.
    EXPECT_EQ(record.wServicePackMajor, 1);
    EXPECT_STREQ(record.szCSDVersion, L"Service Pack 1");
  }
}

TEST(IsProcessElevatedTest, WineRunsEveryProcessElevated) {
  // The starting value 7 shows that the call wrote the result.
  DWORD elevated = 7;
  ASSERT_TRUE(IsProcessElevated(&elevated));
  EXPECT_EQ(elevated, 1u);
}

}  // namespace
