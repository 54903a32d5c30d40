#pragma once

// Whether a name from outside may become one file or folder name under a folder of the product.

#include <atlstr.h>

// True for 1 to maxLength characters with no path, wildcard, quote, pipe or control characters,
// not dots only, no trailing dot or space, and no device name (CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, CLOCK$, COM0-9, LPT0-9 and their superscript forms, with or without extension): such a
// name stays inside its folder and names a file.
bool IsPlainFileName(const CString& name, int maxLength);
