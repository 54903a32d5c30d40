// The web host's local-storage export as another program calls it: the staged library, the
// user's own store, and the export's fixed wait for a lock that another access holds.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "core/local_storage/local_storage.h"
#include "core/web_host_exports.h"
#include "tests/support/test_process.h"

namespace {

std::wstring StagedWebHost() {
  return tavtest::JoinPath(tavtest::JoinPath(tavtest::StageRoot(), L"Tavimeroka"), L"Pagewell.dll");
}

TEST(GetZmrLocalStorgeTest, GivesUpAfterTwentySecondsWhileTheLockIsHeldAndReadsOnceItIsFree) {
  // The engine beside the test programs satisfies the library's import of it.
  tav::unique_hmodule webHost(::LoadLibraryW(StagedWebHost().c_str()));
  ASSERT_TRUE(webHost) << "error " << ::GetLastError();
  const auto read = tav::GetProcAddressAs<GetZmrLocalStorgeFn>(webHost.get(), kGetZmrLocalStorgeExport);
  ASSERT_NE(read, nullptr);

  const CString key = L"tav_export_test_" + CString(std::to_wstring(::GetCurrentProcessId()).c_str());
  const LocalStoragePaths paths = InitLocalStorage();
  ASSERT_FALSE(paths.storePath.IsEmpty());
  tav::scope_exit removeValue([&] { ::DeleteFileW(paths.storePath + L"\\" + key); });
  LocalStorageLock lock;
  ASSERT_TRUE(lock.Acquire(paths, 10000));
  ASSERT_TRUE(WriteLocalStorageValue(paths, key, L"0123456789"));

  // The lock is one file open with no sharing, so this process's own holding blocks the export.
  wchar_t buffer[4] = L"abc";
  const DWORD start = ::GetTickCount();
  EXPECT_EQ(read(key, buffer, 4), -1);
  EXPECT_GT(::GetTickCount() - start, kLocalStorageReadWaitMs);
  EXPECT_STREQ(buffer, L"abc");

  lock.Release();
  EXPECT_EQ(read(key, buffer, 4), 10);
  EXPECT_STREQ(buffer, L"012");
}

}  // namespace
