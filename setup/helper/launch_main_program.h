#pragma once

// Starting the main program after an elevated installation: as the desktop user, at medium
// integrity, unless the desktop shell itself runs as an administrator. Main thread only.

#include <windows.h>

#include <atlstr.h>

// The main program beside the helper: its own path with "..\Tavimeroka.exe" appended; empty when
// that path does not fit.
CString GetMainProgramPath();

// Starts the main program when its file exists: directly when IsShellAdmin, else through
// CreateProcessAsShellUser. Nothing tells whether it started.
void LaunchMainProgram();

// True when the desktop shell's token (the calling thread's token, or when the thread has none,
// the token of the process owning the "Progman" window) has the Administrators group enabled.
bool IsShellAdmin();

// Starts commandLine with the token of the session's explorer.exe at medium integrity; false when
// any step fails.
bool CreateProcessAsShellUser(const wchar_t* commandLine);
