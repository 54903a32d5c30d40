#pragma once

#include <atlstr.h>

// With the clipboard opened by the caller: empties it, puts text on it as CF_UNICODETEXT and
// closes it. TRUE when the text is on the clipboard; a block the clipboard did not take is freed.
BOOL CopyTextToClipboard(const CString& text);
