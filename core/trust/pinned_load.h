#pragma once

// Loading a DLL or starting a program only after a check of the very file that gets loaded or
// started: from before the check until LoadLibraryW or the start has returned, the file is held
// open (readable by others, closed to writing, renaming, replacing and deleting) and so is every
// folder of its path (closed to renaming and deleting), and both the check and the load or start
// go by that held path. Any thread.

#include <windows.h>

#include <string>
#include <vector>

#include "core/base/scoped_handles.h"

// A file and every folder of its path, held so that while the object lives its path names the same
// bytes: no one can write the file, nor rename, replace or delete it or any folder above it.
class CHeldPath {
 public:
  // Holds the file at path. Empty when the file or a folder above it cannot be held (missing, open
  // for writing or deleting elsewhere, a folder that is a link) or its path leads elsewhere.
  explicit CHeldPath(const wchar_t* path);
  CHeldPath(const CHeldPath&) = delete;
  CHeldPath& operator=(const CHeldPath&) = delete;

  explicit operator bool() const { return !m_path.empty(); }
  // The held file, open for reading.
  HANDLE File() const { return m_file.get(); }
  // The held file's full path, resolved from the open file (links and short names gone); every
  // folder on it is held.
  const wchar_t* Path() const { return m_path.c_str(); }

 private:
  tav::unique_hfile m_file;
  std::vector<tav::unique_hfile> m_folders;
  std::wstring m_path;
};

// LoadLibraryW of the held path only when check(file, heldPath) holds, the file and its folders
// held from before the check until the load has returned; null otherwise.
template <typename Check>
HMODULE LoadLibraryBehindCheck(const wchar_t* path, Check&& check) {
  const CHeldPath held(path);
  if (!held || !check(held.File(), held.Path())) return nullptr;
  return LoadLibraryW(held.Path());
}

// start(heldPath) only when check(file, heldPath) holds, the file and its folders held from before
// the check until start has returned; start answers whether the process started, and a started
// process runs the bytes checked (its image is mapped by then, which keeps them still). false when
// the path cannot be held, the check fails or start does.
template <typename Check, typename Start>
bool StartBehindCheck(const wchar_t* path, Check&& check, Start&& start) {
  const CHeldPath held(path);
  if (!held || !check(held.File(), held.Path())) return false;
  return start(held.Path());
}
