#pragma once

// Opening web addresses in the user's browser, telling usable addresses apart, and starting
// programs with elevation. Any thread.

#include <windows.h>
#include <shellapi.h>

#include "core/base/scoped_handles.h"

// How a program is started through the shell; the system's ShellExecuteExW unless a test stands in.
using ShellExecuteExFn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

// Whether the system asks for elevation: a major version above 5 as GetVersionExW reports it (a
// failed call counts as an earlier system).
bool ReportsVistaOrLater();

// Whether text is a usable web address: with "http://" put in front of a copy that has no ':', the
// system's URL splitter accepts it with a host of at most 511 and a path of at most 31 characters,
// no space follows its first character, and it holds a '.'.
bool IsValidUrl(const wchar_t* text);

// Opens address (given "http://" when it has no ':') in the user's default browser; 0 for a null
// address or an exception, 1 when it was handed on (and 0 when only the desktop shell could have
// opened it and failed).
int OpenUrlInBrowser(const wchar_t* address);

// Starts file with parameters, asking for elevation from Vista on ("runas"; "open" before), in
// folder when that is an existing folder. TRUE only when the program was started: a refused
// elevation is a failure. process, when given, receives the new process's handle; otherwise the
// handle is closed. launch stands in for ShellExecuteExW.
BOOL RunProgramElevated(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder,
                        tav::unique_handle* process = nullptr, ShellExecuteExFn launch = &ShellExecuteExW);
