#include "core/trust/pinned_load.h"

#include <iterator>
#include <utility>

namespace {

// The full path of an open file as the file system names it now, without the "\\?\" prefix;
// empty when it cannot be told.
std::wstring ResolvedPath(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD length = GetFinalPathNameByHandleW(file, &path[0], static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.assign(length, L'\0');
  }
  if (path.empty() || path.back() == L'\0') return std::wstring();
  constexpr wchar_t kUncPrefix[] = L"\\\\?\\UNC\\";
  constexpr wchar_t kLocalPrefix[] = L"\\\\?\\";
  if (path.compare(0, std::size(kUncPrefix) - 1, kUncPrefix) == 0) {
    return L"\\\\" + path.substr(std::size(kUncPrefix) - 1);
  }
  if (path.compare(0, std::size(kLocalPrefix) - 1, kLocalPrefix) == 0) return path.substr(std::size(kLocalPrefix) - 1);
  return path;
}

// Characters of path that name its root ("C:\", "\\server\share\"); 0 when it has none.
size_t RootLength(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return 3;
  if (path.compare(0, 2, L"\\\\") != 0) return 0;
  const size_t server = path.find(L'\\', 2);
  if (server == std::wstring::npos || server == 2) return 0;
  const size_t share = path.find(L'\\', server + 1);
  if (share == std::wstring::npos || share == server + 1) return 0;
  return share + 1;
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first = {}, second = {};
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// The folder itself, not what a link in its place leads to, held against renaming and deleting:
// those need delete access, which this handle does not share. Traversal is a data access, so the
// handle takes part in sharing (one with attribute access alone would not).
tav::unique_hfile HoldFolder(const std::wstring& path) {
  tav::unique_hfile folder(CreateFileW(path.c_str(), FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
  BY_HANDLE_FILE_INFORMATION info = {};
  // A link could be pointed elsewhere without being renamed.
  if (folder && (!GetFileInformationByHandle(folder.get(), &info) ||
                 (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
                     FILE_ATTRIBUTE_DIRECTORY)) {
    folder.reset();
  }
  return folder;
}

}  // namespace

CHeldPath::CHeldPath(const wchar_t* path) {
  if (!path || !*path) return;
  // Sharing read only: a writer needs write access, a rename, a replacement or a deletion delete
  // access, and this handle shares neither.
  tav::unique_hfile file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  std::wstring resolved = ResolvedPath(file.get());
  const size_t root = RootLength(resolved);
  if (root == 0) return;
  std::vector<tav::unique_hfile> folders;
  for (size_t end = resolved.find(L'\\', root); end != std::wstring::npos; end = resolved.find(L'\\', end + 1)) {
    tav::unique_hfile folder = HoldFolder(resolved.substr(0, end));
    if (!folder) return;
    folders.push_back(std::move(folder));
  }
  // A folder renamed before it was held can have left the path leading to another file.
  const tav::unique_hfile named(CreateFileW(resolved.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!named || !SameFile(named.get(), file.get())) return;
  m_file = std::move(file);
  m_folders = std::move(folders);
  m_path = std::move(resolved);
}
