// File-signature verification of a signed 64 MB PE file against the floor of plain hashing, measured
// in one run: one VerifyModuleSignature call, then one MD5 pass and one SHA-256 pass over the same
// file, each read the way the verifier reads it (positioned 32 KB ReadFile calls on a handle of its
// own). The floor is the MD5 time plus the SHA-256 time. A read pass before the timings puts the
// file in the cache, so every figure is taken from memory.
//
//   verifier_bench.exe [file]     file: the signed image (default: the one the build signs)
//
// Under Wine, from the source folder: build/win64/wine-run build/win64/bench/verifier_bench.exe

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_clock.h"
#include "core/base/scoped_handles.h"
#include "core/digest/md5.h"
#include "core/digest/sha.h"
#include "core/verifier/signature_verifier.h"

namespace {

constexpr DWORD kBlockSize = 32768;
constexpr double kMegabyte = 1024.0 * 1024.0;

std::wstring DefaultFile() {
  std::wstring path = L"Z:";
  for (const char* p = TAV_BENCH_SIGNED_FILE_UNIX; *p; ++p) path += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}

// Reads the whole file block by block at explicit offsets, handing each block to consume; the
// file's size in *size. False when the file cannot be opened or read.
template <typename Consume>
bool ReadBlocks(const std::wstring& path, uint64_t* size, Consume consume) {
  tav::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBlockSize]);
  uint64_t offset = 0;
  for (;;) {
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer.get(), kBlockSize, &read, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return false;
    }
    if (read == 0) break;
    consume(buffer.get(), read);
    offset += read;
  }
  *size = offset;
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring path = argc > 1 ? argv[1] : DefaultFile();
  uint64_t size = 0;
  if (!ReadBlocks(path, &size, [](const uint8_t*, DWORD) {})) {
    std::fwprintf(stderr, L"cannot read %ls (error %lu)\n", path.c_str(), ::GetLastError());
    return 1;
  }
  const double megabytes = static_cast<double>(size) / kMegabyte;

  int result = -1;
  double start = BenchNow();
  const BOOL ran = VerifyModuleSignature(path.c_str(), &result, nullptr);
  const double verifySeconds = BenchNow() - start;

  MD5_CTX md5;
  uint8_t md5Digest[16];
  start = BenchNow();
  ReadBlocks(path, &size, [&](const uint8_t* data, DWORD count) { md5.Update(data, count); });
  md5.Final(md5Digest);
  const double md5Seconds = BenchNow() - start;

  SHA256_CTX sha;
  uint8_t shaDigest[32];
  start = BenchNow();
  Sha256Init(&sha);
  ReadBlocks(path, &size, [&](const uint8_t* data, DWORD count) { Sha256Update(&sha, data, count); });
  Sha256Final(&sha, shaDigest);
  const double shaSeconds = BenchNow() - start;

  const double floorSeconds = md5Seconds + shaSeconds;
  std::wprintf(L"file              %ls (%.1f MB)\n", path.c_str(), megabytes);
  std::wprintf(L"verification      %s, result %d (3 = valid)\n", ran ? "ran" : "failed", result);
  std::wprintf(L"verifier          %8.1f MB/s  %7.1f ms\n", megabytes / verifySeconds, verifySeconds * 1000);
  std::wprintf(L"MD5               %8.1f MB/s  %7.1f ms\n", megabytes / md5Seconds, md5Seconds * 1000);
  std::wprintf(L"SHA-256           %8.1f MB/s  %7.1f ms\n", megabytes / shaSeconds, shaSeconds * 1000);
  std::wprintf(L"floor MD5+SHA-256 %8.1f MB/s  %7.1f ms\n", megabytes / floorSeconds, floorSeconds * 1000);
  std::wprintf(L"verifier / floor  %8.2f (time ratio)\n", verifySeconds / floorSeconds);
  return ran && result == kSignatureValid ? 0 : 1;
}
