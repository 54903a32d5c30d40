#pragma once

// Telling the main window which page process crashed: the crash catcher's callback.

#include <windows.h>

// The crash catcher's callback (cdecl): posts WM_VIEW_PROCESS_CRASH to the main window with the
// id of the process the main program must end. Returns the post's result; 0 without a main window.
int __cdecl OnCrashNotifyMainWindow();

// The process the main program knows: the parent when its image (parentPath, read when
// pathRead) ends with the launcher's file name and is longer than it (a sub-process crashed),
// else this process when the path is longer but ends otherwise (the browser process crashed);
// (WPARAM)-1 when the path could not be read or is not longer than the name.
WPARAM ChooseCrashedProcessId(DWORD ownId, DWORD parentId, bool pathRead, const wchar_t* parentPath);

// The id of the process that started process pid, or (DWORD)-1.
DWORD GetParentProcessId(DWORD pid);

// 1 when process pid can be opened (buffer then holds its full image path, or is left as it was
// when the query fails), 0 when it cannot; size is in and out, in characters.
int GetProcessImagePath(DWORD pid, wchar_t* buffer, DWORD* size);
