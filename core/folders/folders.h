#pragma once

// Where the main program finds its folders, and the few system facts start-up needs.
// The program lies in a sub-folder of the install root: <root>\<program folder>\Tavimeroka.exe.

#include <atlstr.h>

// The folder above the folder that holds the main program.
CString GetInstallRoot();
// Install root + "\bin": UI engine, maker DLLs, crash reporter, media-association DLL.
CString GetBinDir();
// Install root + "\themes".
CString GetThemesDir();
// The per-user roaming application-data folder; empty when the shell cannot say.
CString GetAppDataDir();
// Application-data folder + "\Tavimeroka", created when missing (creation errors are ignored).
CString GetAppDataProductDir();
// <application data>\tavimeroka\temp\ with its trailing backslash; not created here.
CString GetAppTempDir();
// The hand-over file of the registered exec message, in the temporary folder.
CString GetCmdLineIniPath();
// path with every "/" turned into "\" and every run of backslashes made one.
void CollapseDoubleBackslashes(CString& path);
// The first 259 characters of path without their last element; always TRUE.
BOOL GetParentFolder(const CString& path, CString& out);
// True on 64-bit Windows (computed once).
BOOL Is64BitWindows();
// Asks the embedded browser control for its newest document mode for this program.
void SetBrowserEmulation();
