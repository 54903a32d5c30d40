#pragma once

// Start-up of the main program: the steps that run on the main thread before the main window
// exists and create no window of their own. Main thread only.

#include <windows.h>

class CCmdLineParser;

// The main window is not shown at start (auto_run switch, or an update hand-over flag).
extern int startHidden;
// The program was started with firstrun: no tray icon, ends after the first page load or 20 s.
extern int firstRun;

// The switches that end the program at once, in the order they are tested.
enum class OneShot { kNone, kUninstall, kRegBrowserVer, kRegAll };
// The first one-shot switch of the parsed command line.
OneShot FindOneShotSwitch(const CCmdLineParser& parser);

// Asks a running main window to quit for an update; FALSE when none runs.
BOOL HandOverUpdate();
// Hands this start's local file to the running instance, which comes to the front.
void HandOverToRunningInstance(const CCmdLineParser& parser);
// An update hand-over asked for a hidden start: sets startHidden; the request is used once.
void ReadAutoUpdateFlag();
// Marks an installation through the maker's software manager in the application state.
void ReadInstallAppName();
// The install root's themes folder becomes the current directory; a failure is ignored.
void EnterThemesFolder();

// Loads the crash reporter from the bin folder when it is present and trusted.
void InitSpillnote();
// The work of the regall switch: the media file associations.
void RegisterFileAssociations();
// Creates the per-user folders and the product's registry key.
void CreateAppFolders();
