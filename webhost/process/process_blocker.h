#pragma once

// The process-creation blocker of the Pepper plug-in process: CreateProcessA and CreateProcessW
// of this process fail from then on. Installed once, on the main thread, before the engine starts
// a thread; never removed.

#include <windows.h>

// Hooks CreateProcessA and CreateProcessW onto CreateProcessStub; TRUE when both are hooked. A
// transaction that fails leaves process creation allowed.
BOOL CreateProcessBlocker();

// The replacements: FALSE at once, without touching an argument or the thread's last error.
BOOL WINAPI CreateProcessStub(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                              LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                              LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                              LPPROCESS_INFORMATION processInformation);
BOOL WINAPI CreateProcessStub(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                              LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                              LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                              LPPROCESS_INFORMATION processInformation);
