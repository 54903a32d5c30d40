#include "shell/updater/downloaded_program.h"

#include <windows.h>
#include <shlwapi.h>

#include "core/folders/folders.h"
#include "core/trust/dll_locator.h"
#include "core/trust/pinned_load.h"

namespace {

constexpr wchar_t kDownloadFolder[] = L"download";

}  // namespace

CString GetDownloadFolder() {
  wchar_t program[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return CString();
  CString folder;
  GetParentFolder(program, folder);
  if (folder.IsEmpty()) return CString();
  return folder + L"\\" + kDownloadFolder;
}

BOOL PrepareDownloadTarget(const CString& folder, const wchar_t* name, CString& path) {
  path.Empty();
  if (folder.IsEmpty() || !name || !*name) return FALSE;
  if (!PathIsDirectoryW(folder) && !CreateDirectoryW(folder, nullptr)) return FALSE;
  path = folder + L"\\" + name;
  DeleteFileW(path);
  return TRUE;
}

bool StartTrustedDownload(const wchar_t* path, const std::function<bool(const wchar_t*)>& start) {
  if (!path || !start) return false;
  // The maker's verifier reads the file by its path; the hold makes that path mean the same bytes
  // until the process runs them.
  return StartBehindCheck(
      path, [](HANDLE, const wchar_t* held) { return IsInstallerTrusted(held) != FALSE; }, start);
}
