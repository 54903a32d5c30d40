#pragma once

// The Windows version as the system really is, not as it reports itself to programs that are not
// declared compatible with newer releases. Shared by the main program and the setup helper.

#include <windows.h>

#include "core/os/static_singleton_base.h"

// The highest version among GetVersionExW, RtlGetVersion and the kernel file, computed once.
class COSVersionCheck : public static_singleton_base<COSVersionCheck> {
 public:
  // Copies the computed record into info, at most info->dwOSVersionInfoSize bytes, keeping the
  // caller's size field; FALSE for a null record or one too small to hold its size. Any thread.
  static BOOL GetVersionInfo(OSVERSIONINFOW* info);
  static BOOL GetVersionInfo(OSVERSIONINFOEXW* info) { return GetVersionInfo(reinterpret_cast<OSVERSIONINFOW*>(info)); }

  // Raises record's major, minor and build to the kernel file's product version when that is
  // higher (major x 10 + minor); true when it did. Other fields are left as the API gave them.
  static bool TakeKernelVersion(OSVERSIONINFOEXW* record, const VS_FIXEDFILEINFO& kernel);

 private:
  friend class static_singleton_base<COSVersionCheck>;

  COSVersionCheck();
  ~COSVersionCheck() override = default;

  // Fills record with the highest version found; answers the state (1: kernel file's, 0: not).
  static int Compute(OSVERSIONINFOEXW* record);
  BOOL CopyVersionInfo(OSVERSIONINFOW* info) const;

  int m_state = -1;  // -1 while being computed, then 1 when the kernel file's version was taken
  OSVERSIONINFOEXW m_version = {};
};

// elevated = 1 before Windows Vista or when the version is unknown, else the token's elevation;
// FALSE (elevated unchanged) when the token cannot be queried.
BOOL IsProcessElevated(DWORD* elevated);
