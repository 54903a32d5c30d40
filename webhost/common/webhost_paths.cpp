/*
 * Builds the web host's paths from two folders, each worked out once per process: the running
 * program's folder and the product's folder under the roaming application data. Each public
 * function appends a name to one of them. GetSessionPath also creates the folder tree it names,
 * and MakeTempFileName creates an empty file.
 */
#include "webhost/common/webhost_paths.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <vector>

#include "core/folders/folders.h"
#include "core/product_names.h"
#include "webhost/common/directory_tree.h"

namespace {

CString ExeFolder() {
  // Worked out on the first call and kept for the process, an empty result included.
  static const CString folder = [] {
    std::vector<wchar_t> path(32768);
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path the buffer cut would name another folder.
    if (length == 0 || length >= path.size()) return CString();
    CString text(path.data(), static_cast<int>(length));
    const int slash = text.ReverseFind(L'\\');
    // Keeps the trailing backslash so names append directly.
    return slash < 0 ? CString() : text.Left(slash + 1);
  }();
  return folder;
}

CString UserAppFolder() {
  static const CString folder = [] {
    wchar_t path[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE)) return CString();
    CString text(path);
    if (!text.IsEmpty() && text[text.GetLength() - 1] != L'\\') text += L'\\';
    return text + kTempFolderBase;
  }();
  return folder;
}

}  // namespace

CString GetExeRelativePath(const wchar_t* name) { return ExeFolder() + (name ? name : L""); }

CString GetUserAppPath(const wchar_t* name) { return UserAppFolder() + (name ? name : L""); }

CString GetDataPath(const wchar_t* file) {
  return GetUserAppPath(kWebHostDataFolder) + (file ? file : L"");
}

CString GetSessionPath(const wchar_t* name) {
  const CString path = GetUserAppPath(kWebHostSessionFolder) + (name ? name : L"");
  CString tree = path;
  // CreateDirectoryTree makes only parts followed by a separator, so the added backslash makes the
  // last part a folder too; path is returned without it.
  if (tree.IsEmpty() || tree[tree.GetLength() - 1] != L'\\') tree += L'\\';
  CreateDirectoryTree(tree);
  return path;
}

CString GetRuntimeArchivePath() { return GetUserAppPath(kTempFolder) + kRuntimeArchiveFile; }

CString GetLudvaneIniPath() { return GetDataPath(kLudvaneIniFile); }

CString GetAppDataFolder() { return GetAppDataDir(); }

CString GetProductAppDataFolder() { return GetAppDataProductDir(); }

CString MakeTempFileName() {
  wchar_t folder[MAX_PATH] = {};
  // GetTempPathW returns the needed size when 259 is too small, so 259 or more means the folder
  // did not fit.
  const DWORD length = ::GetTempPathW(259, folder);
  if (length == 0 || length >= 259) return CString();
  wchar_t file[MAX_PATH] = {};
  // Unique number 0 makes GetTempFileNameW create the file itself.
  if (!::GetTempFileNameW(folder, L"", 0, file)) return CString();
  return file;
}
