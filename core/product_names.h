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

// The shared local storage in the per-user product folder: the lock file every access opens
// exclusively, the folder of value files (one per key), the start of the name of the file a value
// is written to before it replaces its value file, and the key the main program reads.
inline constexpr wchar_t kLocalStorageLockFile[] = L"zmr_local_stg_lock";
inline constexpr wchar_t kLocalStorageFolder[] = L"stg";
inline constexpr wchar_t kLocalStorageNewValuePrefix[] = L"zmr_local_stg_new_";
inline constexpr wchar_t kClientHistoryKey[] = L"zmr_client_history";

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
// HKCU kSettingKey, REG_SZ: the host ("name" or "name:port") of the page server, whose pages the
// main window shows and which alone (with the known video portals and the program's local pages)
// may call the page bridge.
inline constexpr wchar_t kValuePageHost[] = L"PageHost";

// Files of the per-user product folder: the update service's version file.
inline constexpr wchar_t kNewVersionFile[] = L"NewVersionFile.xml";

// HKCU: where the outside video editor's setup records the editor program (REG_SZ, a full path).
inline constexpr wchar_t kVideoEditorKey[] = L"Software\\Cutterbay";
inline constexpr wchar_t kValueVideoEditorAppPath[] = L"AppPath";
// The video editor's setup as it is downloaded and runs.
inline constexpr wchar_t kVideoEditorSetupName[] = L"Cutterbay_ravevivez_newest.exe";

// The program folder: the web host library and the engine beside the launcher.
inline constexpr wchar_t kWebHostFileName[] = L"Pagewell.dll";
inline constexpr wchar_t kCefLibraryPath[] = L"chrome\\libcef.dll";
// Present once the browser engine's runtime is unpacked.
inline constexpr wchar_t kCefRuntimeMarkerPath[] = L"chrome\\icudtl.dat";
inline constexpr wchar_t kCefPakFolder[] = L"chrome\\pak";
// The unpacker of the runtime archive.
inline constexpr wchar_t kUnpackerFileName[] = L"7za.exe";
inline constexpr wchar_t kAppPagesFolder[] = L"apppages\\";

// The web host's part of <application data>\tavimeroka\: INI files in data\, the engine's cache
// and cookie stores in session\, the runtime archive in temp\.
inline constexpr wchar_t kWebHostDataFolder[] = L"data\\";
inline constexpr wchar_t kWebHostSessionFolder[] = L"session\\";
inline constexpr wchar_t kRuntimeArchiveFile[] = L"Ludvane.7z";
inline constexpr wchar_t kLudvaneIniFile[] = L"Ludvane.ini";
// Ludvane.ini: [setting] gameinstallpath, [main] npflash, [login] qid / username / nickname.
inline constexpr wchar_t kIniSectionSetting[] = L"setting";
inline constexpr wchar_t kIniKeyGameInstallPath[] = L"gameinstallpath";
inline constexpr wchar_t kIniSectionMain[] = L"main";
inline constexpr wchar_t kIniKeyNpFlash[] = L"npflash";
inline constexpr wchar_t kIniSectionLogin[] = L"login";
inline constexpr wchar_t kIniKeyQid[] = L"qid";
inline constexpr wchar_t kIniKeyUserName[] = L"username";
inline constexpr wchar_t kIniKeyNickName[] = L"nickname";
// webapp.ini beside it: [ScreenCapture] enterarena, 1 once the user published a screenshot.
inline constexpr wchar_t kWebAppIniFile[] = L"webapp.ini";
inline constexpr wchar_t kIniSectionScreenCapture[] = L"ScreenCapture";
inline constexpr wchar_t kIniKeyEnterArena[] = L"enterarena";

// HKCU, default value (REG_SZ): the maker-wide user-data folder, shared with the maker's programs.
inline constexpr wchar_t kUserDataPathKey[] = L"SOFTWARE\\Tzo\\Tzouserdatapath";
// The user-data folder's name under a drive root, and the game folder's name inside it.
inline constexpr wchar_t kUserDataFolderName[] = L"Tzo\u7528\u6237\u6587\u4ef6";
inline constexpr wchar_t kGameFolderName[] = L"Ludvane";
// HKLM: the App Paths entry of the maker's browser, to which the web host hands download links.
inline constexpr wchar_t kMakerBrowserAppPathsKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\spirelo6.exe";
