/*
 * Decides whether a test may scan the machine's drives. It reads the fence marker's file name and
 * the expected drive letters from the environment, then walks the system's drive list. Every root
 * must hold the marker, and the letters found must equal C plus the fenced ones. Any mismatch
 * gives an empty list, with the reason in *refusal.
 */
#include "tests/support/drive_fence.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <sstream>

#include "tests/support/test_process.h"

namespace tavtest {
namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t value[512] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  // A value that fills or overflows the 512-character buffer counts as unset rather than being cut
  // short.
  return length > 0 && length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

std::vector<std::wstring> Refuse(std::wstring* refusal, const std::wstring& why) {
  *refusal = why;
  return {};
}

}  // namespace

std::vector<std::wstring> FencedDriveRoots(std::wstring* refusal) {
  const std::wstring marker = Environment(L"TAV_WINE_DRIVE_FENCE");
  // A bare file name: anything with a path in it could name a file outside the roots.
  if (marker.empty() || marker.find_first_not_of(L"abcdefghijklmnopqrstuvwxyz0123456789-") != std::wstring::npos) {
    return Refuse(refusal, L"no drive fence: the test runner fences the drives when TAV_WINE_FENCED_DRIVES is set");
  }
  std::wstring expected = L"C";
  std::wistringstream layout(Environment(L"TAV_WINE_FENCED_DRIVES"));
  // Only each token's first character counts, upper-cased, so "D: e:" gives "CDE" after sorting; a
  // repeated letter stays doubled and can never match.
  for (std::wstring drive; layout >> drive;) expected += static_cast<wchar_t>(std::towupper(drive[0]));
  std::sort(expected.begin(), expected.end());

  wchar_t roots[1024] = {};
  const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(std::size(roots)), roots);
  if (length == 0 || length >= std::size(roots)) return Refuse(refusal, L"the drives cannot be listed");
  std::wstring seen;
  std::vector<std::wstring> fenced;
  // The buffer holds null-ended root strings with an extra null after the last, as in "C:\",
  // "D:\", then an empty string.
  for (const wchar_t* root = roots; *root != 0; root += wcslen(root) + 1) {
    if (!FileExists(std::wstring(root) + marker)) return Refuse(refusal, std::wstring(L"drive ") + root + L" is not fenced");
    seen += root[0];
    fenced.push_back(root);
  }
  std::sort(seen.begin(), seen.end());
  // Both strings are sorted, so the system's listing order doesn't matter; an extra or missing
  // drive fails the comparison.
  if (seen != expected) return Refuse(refusal, L"the drives " + seen + L" are not the fenced " + expected);
  return fenced;
}

}  // namespace tavtest
