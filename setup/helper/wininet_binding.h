#pragma once

// WinINet, loaded by the setup helper at run time from the system folder, with the entry points it
// binds by name. Process-wide; used only on the helper's main thread.

#include <windows.h>
#include <wininet.h>

struct WinInetBinding {
  // Freed by UnloadWinInet only, never by a destructor at exit, while WinINet's threads may still
  // run its code.
  HMODULE module = nullptr;
  decltype(&::HttpAddRequestHeadersW) HttpAddRequestHeadersW = nullptr;
  decltype(&::HttpEndRequestW) HttpEndRequestW = nullptr;
  decltype(&::HttpOpenRequestW) HttpOpenRequestW = nullptr;
  decltype(&::HttpQueryInfoW) HttpQueryInfoW = nullptr;
  decltype(&::HttpSendRequestExW) HttpSendRequestExW = nullptr;
  decltype(&::HttpSendRequestW) HttpSendRequestW = nullptr;
  decltype(&::InternetCloseHandle) InternetCloseHandle = nullptr;
  decltype(&::InternetConnectW) InternetConnectW = nullptr;
  decltype(&::InternetOpenW) InternetOpenW = nullptr;
  decltype(&::InternetReadFileExA) InternetReadFileExA = nullptr;
  decltype(&::InternetSetOptionW) InternetSetOptionW = nullptr;
  decltype(&::InternetSetStatusCallbackA) InternetSetStatusCallbackA = nullptr;
  decltype(&::InternetWriteFile) InternetWriteFile = nullptr;
};

// The bound library; its members are null while nothing is bound.
const WinInetBinding& WinInet();

// True when WinINet and all its entry points are bound; loads at most once.
bool LoadWinInet();

// Frees the library and forgets every entry point.
void UnloadWinInet();
