#pragma once

// The web host library's exports as the launcher (and any other program) binds them: names and
// calling conventions, written once for the callers and the library.

#include <windows.h>

// Runs one process of the browser engine on the calling thread (cdecl: the caller removes the
// arguments): the launcher's instance (not used), its command line as wWinMain received it, and
// the show command. Returns kRunProcessResult once the process's work is done.
inline constexpr char kRunProcessExport[] = "RunProcess";
using RunProcessFn = int(__cdecl*)(HINSTANCE instance, const wchar_t* commandLine, int show);
inline constexpr int kRunProcessResult = 4097;
inline constexpr int kRunProcessShow = 5;

// Reads the local-storage value of key into buffer (size characters, always terminated); stdcall.
// The value's full length in characters, 0 for an absent key, -1 when it could not be read.
inline constexpr char kGetZmrLocalStorgeExport[] = "GetZmrLocalStorge";
using GetZmrLocalStorgeFn = int(WINAPI*)(const wchar_t* key, wchar_t* buffer, int size);
