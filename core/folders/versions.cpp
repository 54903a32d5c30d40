#include "core/folders/versions.h"

#include <cstdio>
#include <memory>

namespace {

// Version blocks larger than this are not trusted.
constexpr DWORD kMaxVersionBlockSize = 0x3FFF;

struct PackedVersion {
  DWORD high;
  DWORD low;
};

PackedVersion PackVersion(const wchar_t* text) {
  unsigned parts[4] = {};
  if (text) {
    // The text is read as the program always read it: in the thread's ANSI code page.
    CStringA narrow(text);
    std::sscanf(narrow.GetString(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
  }
  return {(parts[0] & 0xFFFFu) << 16 | (parts[1] & 0xFFFFu), (parts[2] & 0xFFFFu) << 16 | (parts[3] & 0xFFFFu)};
}

}  // namespace

BOOL GetFileVersionString(const wchar_t* path, wchar_t (&out)[kVersionTextSize]) {
  out[0] = L'\0';
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &unused);
  if (size == 0 || size > kMaxVersionBlockSize) return FALSE;
  auto block = std::make_unique<BYTE[]>(size);
  if (!GetFileVersionInfoW(path, 0, size, block.get())) return FALSE;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.get(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return FALSE;
  }
  _snwprintf(out, kVersionTextSize - 1, L"%d.%d.%d.%d", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
             HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
  out[kVersionTextSize - 1] = L'\0';
  return TRUE;
}

CString GetExeVersionString() {
  wchar_t path[MAX_PATH] = {};
  if (!GetModuleFileNameW(nullptr, path, MAX_PATH)) return CString();
  wchar_t version[kVersionTextSize];
  return GetFileVersionString(path, version) ? CString(version) : CString();
}

int CompareVersionStrings(const wchar_t* a, const wchar_t* b) {
  const PackedVersion left = PackVersion(a);
  const PackedVersion right = PackVersion(b);
  if (left.high == right.high && left.low == right.low) return 0;
  // Both words compare unsigned: a first part of 32768 or more is newer, not older.
  if (left.high != right.high) return left.high < right.high ? -1 : 1;
  return left.low < right.low ? -1 : 1;
}
