#pragma once

// System DLLs loaded by their full path in the system folder: never from beside the program or
// the current folder, and without the loader's search flags, which older systems refuse.

#include <windows.h>

#include "core/base/scoped_handles.h"

// Loads fileName (a bare file name such as "advapi32.dll") from the system folder; empty when the
// folder cannot be read, the path would be too long, or the library does not load.
tav::unique_hmodule LoadSystemLibrary(const wchar_t* fileName);
