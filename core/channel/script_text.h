#pragma once

// Text placed inside the scripts that the main program and the web host run in pages.

#include <atlstr.h>

// text as the body of a JavaScript string literal in double quotes: backslash, quote, the line
// separators U+2028 and U+2029 and every other control character escaped; CR and LF removed.
CString EscapeJavaScriptString(const CString& text);
