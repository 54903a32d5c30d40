#pragma once

// Facts about the running system and its shell, privileges and integrity levels, process
// images, and opening files or addresses with the rights of the desktop shell.

#include <windows.h>

#include <atlstr.h>

#include "core/base/scoped_handles.h"

// The system's version record (computed once, later calls copy it); FALSE only for a null out.
BOOL GetOsVersionInfo(OSVERSIONINFOW* out);
// TRUE when this process runs under WOW64 (computed once).
BOOL IsWow64();
// TRUE on Windows Vista and later.
BOOL IsVistaOrLater();
// TRUE on Windows 8 and later when the user's http handler is Internet Explorer in its
// desktop-activation mode.
BOOL IsDefaultBrowserIe();
// TRUE on Windows 10 and later when the user's http handler is a store app.
BOOL IsDefaultBrowserModernApp();
// Enables the named privilege in token; TRUE only when it was really granted.
BOOL EnableTokenPrivilege(HANDLE token, const wchar_t* name);
// Enables the named privilege in the token of process pid (this process included).
BOOL EnableProcessPrivilege(DWORD pid, const wchar_t* name);
// A primary token duplicated from the desktop shell's process; empty when there is none.
tav::unique_handle GetShellToken();
// 1 while the desktop shell is not seen at high integrity; without a shell, the system's EnableLUA.
int GetIntegrityFlag();
// TRUE when this process runs at high or system integrity.
BOOL IsHighIntegrity();
// Opens file through the desktop shell's own dispatch object, so that it runs with the shell's
// rights; the first failing call's HRESULT, else the last one.
HRESULT ShellExecuteViaDesktop(const wchar_t* file);
// Opens file with ShellExecuteW and returns its result, or returns 0 without opening anything when
// an elevated program runs under an unelevated shell (the caller then uses ShellExecuteViaDesktop).
int OpenWithShell(const wchar_t* file);
// Full Win32 path of the image of process pid; empty when the process cannot be asked.
CString GetProcessImagePath(DWORD pid);
