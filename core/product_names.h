#pragma once

// Names that several parts of the product, and its tests, must spell the same way: registry keys
// and values, files and folders, the single-instance mutex and the command-line switches.

// HKCU: install and update flags shared with the maker's installer and software manager.
inline constexpr wchar_t kCommonKey[] = L"Software\\Reelcast\\Common";
inline constexpr wchar_t kValueAutoUpdate[] = L"AutoUpdate";
inline constexpr wchar_t kValueUpdate[] = L"Update";
inline constexpr wchar_t kValueInstallAppName[] = L"InstallAppName";
// Found in InstallAppName when the maker's software manager installed the program.
inline constexpr wchar_t kSoftwareManagerMarker[] = L"setup_reelcast_kibblan";

// HKCU: the product's own key (machine identifiers) and its settings.
inline constexpr wchar_t kProductKey[] = L"Software\\Tavimeroka";
inline constexpr wchar_t kProductKeyName[] = L"Tavimeroka";
inline constexpr wchar_t kSettingKey[] = L"Software\\Tavimeroka\\Setting";

// File names of the programs in the program folder, which find and end each other by them.
inline constexpr wchar_t kMainProgramFileName[] = L"Tavimeroka.exe";
inline constexpr wchar_t kLauncherFileName[] = L"clipvane.exe";
inline constexpr wchar_t kSetupHelperFileName[] = L"ZmrHelper.exe";
// The maker's crash-dump uploader, which runs beside the launcher.
inline constexpr wchar_t kCrashUploaderFileName[] = L"Crashferry.exe";

// HKCU kSettingKey, REG_DWORD values of the settings store (nonzero: on). The web host reads
// AutoPlayNext, f5refresh and f12devtool itself.
inline constexpr wchar_t kValueAutorun[] = L"Autorun";
inline constexpr wchar_t kValueCloseDo[] = L"CloseDo";
inline constexpr wchar_t kValueClearHistory[] = L"ClearHistory";
inline constexpr wchar_t kValueHomePage[] = L"HomePage";
inline constexpr wchar_t kValueAutoPlayNext[] = L"AutoPlayNext";
inline constexpr wchar_t kValueMinPause[] = L"MinPause";
inline constexpr wchar_t kValueBkey[] = L"Bkey";
inline constexpr wchar_t kValueBringToFront[] = L"BringToFront";
inline constexpr wchar_t kValueF12DevTool[] = L"f12devtool";
inline constexpr wchar_t kValueF5Refresh[] = L"f5refresh";

// HKCU: the per-user Run key and the program's entry in it (REG_SZ: quoted path + " /auto_run").
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValueName[] = L"Tavimeroka";

// Held by the running main program for its whole life.
inline constexpr wchar_t kInstanceMutex[] = L"Tavimeroka_MUTEX";

// The per-user product folder and its sub-folders, under the application-data folder.
inline constexpr wchar_t kProductFolder[] = L"Tavimeroka";
inline constexpr wchar_t kCacheFolder[] = L"cache";
inline constexpr wchar_t kDumpFolder[] = L"dump";

// Switches of the main program (matched without regard to case).
inline constexpr wchar_t kSwitchUninstall[] = L"Uninstall";
inline constexpr wchar_t kSwitchRegBrowserVer[] = L"RegBrowserVer";
inline constexpr wchar_t kSwitchRegAll[] = L"regall";
inline constexpr wchar_t kSwitchAutoRun[] = L"auto_run";
inline constexpr wchar_t kSwitchUpdate[] = L"update";
inline constexpr wchar_t kSwitchFirstRun[] = L"firstrun";

// Files of the per-user product folder.
inline constexpr wchar_t kSearchHistoryFile[] = L"SearchHistory.xml";

// The temporary folder, <application data>\tavimeroka\temp\, and the hand-over file of the
// registered exec message that lies in it.
inline constexpr wchar_t kTempFolderBase[] = L"tavimeroka\\";
inline constexpr wchar_t kTempFolder[] = L"temp\\";
inline constexpr wchar_t kCmdLineIniFile[] = L"LudvaneCmdLine.ini";

// HKCU kSettingKey, REG_SZ: texts agreed with outside peers, kept as settings rather than in the
// program (the program's own value applies while a setting is missing or malformed).
inline constexpr wchar_t kValueEditorDataKey[] = L"EditorDataKey";            // 8 characters
inline constexpr wchar_t kValueFeedbackVerifySuffix[] = L"FeedbackVerifySuffix";  // 1 to 64 characters

// HKCU kSettingKey, REG_SZ: the host ("name" or "name:port") of the statistics service.
inline constexpr wchar_t kValueStatHost[] = L"StatHost";

// HKLM: where the maker's security suite keeps its machine identifiers (only read).
inline constexpr wchar_t kSuiteKey[] = L"SOFTWARE\\Gardolin\\Sprindle";
// Machine identifier values, under the suite's key and the product's key.
inline constexpr wchar_t kValueMid[] = L"mid";
inline constexpr wchar_t kValueMidOld[] = L"mid_old";
inline constexpr wchar_t kValueM2[] = L"m2";
inline constexpr wchar_t kValueM2Old[] = L"m2_old";

// HKLM: the security suite's App Paths entry; its "Path" value names the suite's folder.
inline constexpr wchar_t kSuiteAppPathsKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gardolin.exe";
inline constexpr wchar_t kValueSuiteAppPath[] = L"Path";
// The folder name under which the suite's own copy of the program runs beside its maker DLLs.
inline constexpr wchar_t kSuiteProgramFolder[] = L"Marrowfold";

// HKCU kSettingKey, REG_SZ: the host ("name" or "name:port") of the suite's setup downloads.
inline constexpr wchar_t kValueSuiteDownloadHost[] = L"SuiteDownloadHost";

// HKCU kSettingKey, REG_SZ: the hosts ("name" or "name:port") of the update service, the product
// web site, the feedback service, the maker's download service and the video editor's welcome page.
inline constexpr wchar_t kValueUpdateHost[] = L"UpdateHost";
inline constexpr wchar_t kValueProductSiteHost[] = L"ProductSiteHost";
inline constexpr wchar_t kValueFeedbackHost[] = L"FeedbackHost";
inline constexpr wchar_t kValueEditorDownloadHost[] = L"EditorDownloadHost";
inline constexpr wchar_t kValueEditorWelcomeHost[] = L"EditorWelcomeHost";

// Files of the per-user product folder: the update service's version file.
inline constexpr wchar_t kNewVersionFile[] = L"NewVersionFile.xml";

// HKCU: where the outside video editor's setup records the editor program (REG_SZ, a full path).
inline constexpr wchar_t kVideoEditorKey[] = L"Software\\Cutterbay";
inline constexpr wchar_t kValueVideoEditorAppPath[] = L"AppPath";
// The video editor's setup as it is downloaded and runs.
inline constexpr wchar_t kVideoEditorSetupName[] = L"Cutterbay_ravevivez_newest.exe";
