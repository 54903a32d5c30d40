#pragma once

// Starting other programs: an unpacker waited for, and a browser for download links.

#include <windows.h>

#include <atlstr.h>

#include <memory>

// A program to start: its command line (at most 779 characters and the terminator), the show
// command of its window and how long to wait for it (0: not at all).
struct LaunchRecord {
  static constexpr size_t kCommandLineChars = 781;
  wchar_t commandLine[kCommandLineChars] = {};
  WORD show = SW_HIDE;
  DWORD timeoutMs = 0;

  // Copies text into the command line, cut to 779 characters.
  void SetCommandLine(const CString& text);
};

// Starts the record's command line (inheriting no handle) and waits for it up to the record's
// time-out; the record is freed. Always 0: nothing is reported.
int LaunchProcessAndWait(std::unique_ptr<LaunchRecord> record);

// Opens url in the maker's browser when its App Paths entry names an existing file, else in the
// default browser. Only http, https and ftp addresses without quotes are opened; anything else
// answers SE_ERR_ACCESSDENIED without starting anything. The ShellExecuteW result otherwise.
INT_PTR OpenUrlInPreferredBrowser(const CString& url);

// True for an http, https or ftp address that has no quote, control character or space.
bool IsOpenableWebUrl(const CString& url);
