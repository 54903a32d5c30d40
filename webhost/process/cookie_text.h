#pragma once

// The two cookie texts of the web host: the cookie line callers send in ("name=value; path=...;
// domain=...; expires=...; httponly") and one cookie of a get request's answer ("name=value").

#include <atlstr.h>

#include "include/cef_base.h"

// The cookie a line describes; parts the line does not have stay empty, and an empty line gives
// an empty cookie.
CefCookie ParseCookieLine(const CString& line);
// The date of an "expires" value, token by token as cookie dates are written; fields no token
// supplies stay 0.
CefTime ParseCookieDate(const CString& text);
// "name=value" ("name=" without a value); empty for a cookie without a name or one that expired
// before now (seconds since 1970).
CString FormatCookie(const CefCookie& cookie, time_t now);
// True for a cookie context name that may become a folder of the session folder: 1 to 64
// characters, no path, wildcard, quote or control characters, not dots only, no trailing dot or
// space, and no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without extension).
bool IsStorableCookieContextName(const CString& name);
