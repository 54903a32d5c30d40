#pragma once

// Version texts of files and their order.

#include <windows.h>

#include <atlstr.h>

// Room for a version text of GetFileVersionString, terminator included.
inline constexpr int kVersionTextSize = 100;

// "a.b.c.d" of path's fixed file version; FALSE when the file has no usable version block.
BOOL GetFileVersionString(const wchar_t* path, wchar_t (&out)[kVersionTextSize]);
// The main program's own file version; empty when it has none.
CString GetExeVersionString();
// -1 when a is older than b, 0 when equal, 1 when newer; each of the four parts counts 16 bits.
int CompareVersionStrings(const wchar_t* a, const wchar_t* b);
