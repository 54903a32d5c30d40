#pragma once

// The maker-wide user-data folder (<drive root>Tzo用户文件) and the game install folder in it.

#include <atlstr.h>

#include <string>
#include <vector>

// What the scan learned of one drive, in the order it asks: a drive that fails one question is
// not asked the next.
struct DriveDescriptor {
  std::wstring root;             // "C:\"
  bool fixed = false;            // GetDriveTypeW says DRIVE_FIXED
  bool externalBus = false;      // on a 1394 or USB bus
  bool freeSpaceKnown = false;   // GetDiskFreeSpaceExW succeeded
  ULONGLONG freeBytes = 0;       // free space available to the user
  bool usable = false;           // EnsureFolderUsable gave 0
  bool holdsUserFolder = false;  // <root>Tzo用户文件 exists
};

struct UserDataRootChoice {
  std::wstring root;
  // The root already holds the folder (and is taken at once).
  bool existing = false;
};

// Chooses among drives in their order: only fixed, internal drives with known free space that are
// usable count. The first that holds the folder wins at once; otherwise the one with the most
// free space (a tie goes to the later drive); with none, fallbackRoot.
UserDataRootChoice ChooseUserDataRoot(const std::vector<DriveDescriptor>& drives, const std::wstring& fallbackRoot);

// Asks the system about root, question by question, as ChooseUserDataRoot needs it.
DriveDescriptor DescribeDrive(const std::wstring& root);

// HKCU SOFTWARE\Tzo\Tzouserdatapath when it names an existing path; else the folder on the chosen
// drive, written back to that value and created. Never empty: the program's own drive is the last
// resort.
CString GetUserDataFolder();
// [setting] gameinstallpath of Ludvane.ini, its folder tree created; when empty, the user-data
// folder's Ludvane\ folder, written back to the setting and created.
CString GetGameInstallFolder();
