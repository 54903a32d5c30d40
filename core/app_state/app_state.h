#pragma once

// The main program's process-wide state shared by its windows.

#include <windows.h>

class CAppState {
 public:
  // The one instance, built on first use.
  static CAppState* Instance();

  // 1 when the maker's software manager installed the program; written once at start-up.
  int m_installFlag = 0;
  // TRUE while the main window is in web mode.
  BOOL m_webMode = FALSE;
  // The main window, once created.
  HWND m_ownerWindow = nullptr;

 private:
  CAppState() = default;
};
