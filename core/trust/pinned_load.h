#pragma once

// Loading a DLL or starting a program only after a check of the very file that gets loaded or
// started: the file stays open from before the check until LoadLibraryW or the start has
// returned, readable by others but closed to writing, renaming, replacing and deleting. Any thread.

#include <windows.h>

#include "core/base/scoped_handles.h"

// path opened for reading so that, while the owner lives, no one can write, rename, replace or
// delete the file; empty when it cannot be opened so (missing, or open for writing elsewhere).
tav::unique_hfile PinFile(const wchar_t* path);

// LoadLibraryW(path) only when check(file) holds, file being path pinned from before the check
// until the load has returned; null otherwise.
template <typename Check>
HMODULE LoadLibraryBehindCheck(const wchar_t* path, Check&& check) {
  const tav::unique_hfile pinned = PinFile(path);
  if (!pinned || !check(pinned.get())) return nullptr;
  return LoadLibraryW(path);
}

// start(path) only when check(file) holds, file being path pinned from before the check until
// start has returned; start answers whether the process started, and a started process runs the
// bytes checked (its image is mapped by then, which keeps them still). false when the file cannot
// be pinned, the check fails or start does.
template <typename Check, typename Start>
bool StartBehindCheck(const wchar_t* path, Check&& check, Start&& start) {
  const tav::unique_hfile pinned = PinFile(path);
  if (!pinned || !check(pinned.get())) return false;
  return start(path);
}
