/*
 * Finds the user-data folder. A stored registry path is used when it still exists; otherwise every
 * drive letter is described by DescribeDrive, ChooseUserDataRoot picks a root, and the result is
 * stored and created. The game install folder is taken from Ludvane.ini, or else derived from the
 * user-data folder and written back to the setting. ChooseUserDataRoot relies on DescribeDrive's
 * order of questions, because a later field is only filled when every earlier check passed.
 */
#include "webhost/common/user_data_folder.h"

#include <shlwapi.h>

#include <optional>

#include "core/base/registry_values.h"
#include "core/product_names.h"
#include "webhost/common/directory_tree.h"
#include "webhost/common/ini_settings.h"
#include "webhost/common/webhost_paths.h"

namespace {

constexpr size_t kRegistryPathChars = 259;
constexpr DWORD kDriveStringsChars = 1024;

std::wstring UserFolderOn(const std::wstring& root) { return root + kUserDataFolderName; }

void StoreUserDataFolder(const std::wstring& path) {
  ::SHSetValueW(HKEY_CURRENT_USER, kUserDataPathKey, nullptr, REG_SZ, path.c_str(),
                static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

UserDataRootChoice ChooseUserDataRoot(const std::vector<DriveDescriptor>& drives, const std::wstring& fallbackRoot) {
  const DriveDescriptor* best = nullptr;
  for (const DriveDescriptor& drive : drives) {
    if (!drive.fixed || drive.externalBus || !drive.freeSpaceKnown || !drive.usable) continue;
    // ">=" means a later drive with equal free space replaces the earlier one. Example: C: 10 GB,
    // E: 20 GB and F: 20 GB with no holder gives F:.
    if (best == nullptr || drive.freeBytes >= best->freeBytes) best = &drive;
    // The holder check comes after the comparison, but a holder ends the scan, so best is not used
    // in that case.
    if (drive.holdsUserFolder) return {drive.root, true};
  }
  return {best != nullptr ? best->root : fallbackRoot, false};
}

DriveDescriptor DescribeDrive(const std::wstring& root) {
  DriveDescriptor drive;
  drive.root = root;
  drive.fixed = ::GetDriveTypeW(root.c_str()) == DRIVE_FIXED;
  if (!drive.fixed) return drive;
  drive.externalBus = IsExternalBusDrive(root.c_str());
  if (drive.externalBus) return drive;
  ULARGE_INTEGER available = {};
  drive.freeSpaceKnown = ::GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr) != FALSE;
  if (!drive.freeSpaceKnown) return drive;
  drive.freeBytes = available.QuadPart;
  // The root itself must pass, which means a hidden probe file is created and deleted in every
  // candidate root.
  drive.usable = EnsureFolderUsable(root.c_str()) == 0;
  if (!drive.usable) return drive;
  drive.holdsUserFolder = ::PathFileExistsW(UserFolderOn(root).c_str()) != FALSE;
  return drive;
}

CString GetUserDataFolder() {
  const std::optional<std::wstring> stored =
      tav::ReadRegString(HKEY_CURRENT_USER, kUserDataPathKey, nullptr, kRegistryPathChars);
  // PathFileExistsW also accepts a stored path that names a file rather than a folder.
  if (stored && !stored->empty() && ::PathFileExistsW(stored->c_str())) return stored->c_str();

  std::vector<DriveDescriptor> drives;
  wchar_t roots[kDriveStringsChars] = {};
  const DWORD length = ::GetLogicalDriveStringsW(kDriveStringsChars, roots);
  // A result of 0 or one too large for the buffer skips the scan, and the executable's drive root
  // becomes the choice.
  if (length > 0 && length < kDriveStringsChars) {
    for (const wchar_t* root = roots; *root != 0; root += ::wcslen(root) + 1) {
      drives.push_back(DescribeDrive(root));
      // Nothing after a drive that already holds the folder matters.
      const DriveDescriptor& last = drives.back();
      if (last.holdsUserFolder) break;
    }
  }
  wchar_t fallback[MAX_PATH] = {};
  ::lstrcpynW(fallback, GetExeRelativePath(L""), MAX_PATH);
  ::PathStripToRootW(fallback);
  const UserDataRootChoice choice = ChooseUserDataRoot(drives, fallback);
  const std::wstring folder = UserFolderOn(choice.root);
  StoreUserDataFolder(folder);
  // The CreateDirectoryW result is not checked, and the path is stored and returned either way.
  if (!choice.existing) ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder.c_str();
}

CString GetGameInstallFolder() {
  CString folder = ReadGameInstallSetting();
  if (folder.IsEmpty()) {
    // The trailing backslash makes CreateDirectoryTree below create the Ludvane folder itself as
    // well as its parents.
    folder = GetUserDataFolder() + L"\\" + kGameFolderName + L"\\";
    WriteLudvaneSetting(kIniSectionSetting, kIniKeyGameInstallPath, folder);
  }
  CreateDirectoryTree(folder);
  return folder;
}
