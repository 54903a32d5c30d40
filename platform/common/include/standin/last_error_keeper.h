#pragma once

#include <windows.h>

// Keeps the thread's last-error value across test-control work, so that a stand-in's caller sees
// only what the stand-in's own contract sets.
class LastErrorKeeper {
 public:
  LastErrorKeeper() noexcept : m_error(::GetLastError()) {}
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;
  ~LastErrorKeeper() { ::SetLastError(m_error); }

 private:
  DWORD m_error;
};
