/*
 * Directory helpers for the web host. A path is made folder by folder: each prefix before a
 * separator goes through MakeOneFolder, which may delete a file in the way, but only under the
 * product's folder. Drives are classified by asking the storage driver for its bus type. A folder
 * counts as usable only when a probe file can actually be created in it, and EnsureFolderUsable
 * creates the folder first and then applies that test.
 */
#include "webhost/common/directory_tree.h"

#include <io.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <winioctl.h>

#include <cstddef>
#include <vector>

#include "core/base/scoped_handles.h"
#include "webhost/common/webhost_paths.h"

namespace {

constexpr int kMaxTreePath = 260;

// Calls GetFullPathNameW twice: first for the size, then to fill the buffer. Returns empty on any
// failure, or when the second result no longer fits the buffer.
CString FullPath(const CString& path) {
  const DWORD needed = ::GetFullPathNameW(path, 0, nullptr, nullptr);
  if (needed == 0) return CString();
  std::vector<wchar_t> buffer(needed + 1);
  const DWORD length = ::GetFullPathNameW(path, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return CString();
  return CString(buffer.data(), static_cast<int>(length));
}

// True when path (resolved, ".." and all) lies strictly inside the product's own folder.
bool InsideProductFolder(const CString& path) {
  // Both paths are resolved the same way, so "..", "." and relative parts cannot escape the prefix
  // test.
  CString folder = FullPath(GetUserAppPath(L""));
  const CString full = FullPath(path);
  if (folder.IsEmpty() || full.IsEmpty()) return false;
  // The trailing backslash keeps a sibling such as "tavimeroka2" from matching the "tavimeroka"
  // prefix. The strict length test excludes the product folder itself.
  if (folder[folder.GetLength() - 1] != L'\\') folder += L'\\';
  return full.GetLength() > folder.GetLength() && full.Left(folder.GetLength()).CompareNoCase(folder) == 0;
}

// Makes one level of the tree, with prefix being every character up to a separator. TRUE when a
// folder is there afterwards.
BOOL MakeOneFolder(const CString& prefix) {
  if (::PathIsDirectoryW(prefix)) return TRUE;
  const DWORD attributes = ::GetFileAttributesW(prefix);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A file is in the way. Only the product's own files may go: anywhere else it may be the
    // user's, named by a setting.
    if (!InsideProductFolder(prefix)) return FALSE;
    ::SetFileAttributesW(prefix, FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(prefix);
  }
  return ::CreateDirectoryW(prefix, nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

// Example: "C:\a\b\" tries "C:", "C:\a" and "C:\a\b" in turn. A path without a trailing separator
// leaves its last part uncreated.
BOOL CreateDirectoryTree(const CString& path) {
  if (path.IsEmpty()) return FALSE;
  if (::PathIsRootW(path)) return TRUE;
  if (path.GetLength() > kMaxTreePath) return FALSE;
  BOOL result = FALSE;
  int position = 0;
  for (;;) {
    int separator = path.Find(L'\\', position);
    // "/" is looked for only when no "\" lies at or after position, so a mixed path splits on its
    // remaining backslashes first.
    if (separator < 0) separator = path.Find(L'/', position);
    if (separator < 0) break;
    // A separator at index 0, as in "\dir", gives an empty prefix and is skipped.
    if (separator >= 1) {
      result = MakeOneFolder(path.Left(separator));
      if (!result) return FALSE;
    }
    position = separator + 1;
  }
  // Stays FALSE when the loop met no usable separator.
  return result;
}

bool IsExternalBusDrive(const CString& path) {
  if (path.GetLength() < 3 || path[1] != L':' || (path[2] != L'\\' && path[2] != L'/')) return false;
  // Forms the volume device name "\\.\X:" from the drive letter and colon.
  const CString device = L"\\\\.\\" + path.Left(2);
  tav::unique_hfile drive(::CreateFileW(device, READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!drive) return false;
  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  // The descriptor is followed by variable-length strings, so a larger aligned buffer is given to
  // the query.
  alignas(STORAGE_DEVICE_DESCRIPTOR) BYTE buffer[2048] = {};
  DWORD returned = 0;
  if (!::DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer, sizeof(buffer),
                         &returned, nullptr)) {
    return false;
  }
  // The driver says how much it wrote; the bus type is read only when it lies inside that.
  if (returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(STORAGE_BUS_TYPE)) return false;
  const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer);
  return descriptor->BusType == BusType1394 || descriptor->BusType == BusTypeUsb;
}

bool IsDirectoryWritable(const CString& folder) {
  if (!::PathIsDirectoryW(folder)) return false;
  // Mode 0 tests that the folder exists, and mode 6 tests read and write permission.
  if (::_waccess(folder, 0) != 0 || ::_waccess(folder, 6) != 0) return false;
  CString probe = folder;
  if (probe.IsEmpty() || probe[probe.GetLength() - 1] != L'\\') probe += L'\\';
  probe += L"JQ_testdir.dat";
  bool writable = false;
  {
    // The inner scope closes the handle before DeleteFileW. The file is opened with no sharing, so
    // it could not be deleted while still open.
    tav::unique_hfile file(::CreateFileW(probe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN, nullptr));
    writable = static_cast<bool>(file);
  }
  ::DeleteFileW(probe);
  return writable;
}

int EnsureFolderUsable(const CString& folder) {
  ::SHCreateDirectory(nullptr, folder);
  if (!::PathIsDirectoryW(folder)) return 1;
  if (!IsDirectoryWritable(folder)) return 2;
  return 0;
}
