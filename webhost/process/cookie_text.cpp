#include "webhost/process/cookie_text.h"

#include <cwchar>
#include <cwctype>
#include <vector>

#include "core/folders/plain_file_name.h"
#include "include/internal/cef_export.h"
#include "webhost/common/text_convert.h"

namespace {

CString Trimmed(CString text) {
  text.Trim();
  return text;
}

bool IsDateDelimiter(wchar_t c) {
  return c == L'\t' || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

int IndexOfName(const CString& token, const wchar_t* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    if (token.CompareNoCase(names[i]) == 0) return i;
  }
  return -1;
}

}  // namespace

CefTime ParseCookieDate(const CString& text) {
  static const wchar_t* const kDays[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
  static const wchar_t* const kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                           L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
  CefTime time;
  bool dayOfWeekFound = false, monthFound = false, timeRead = false, dayFound = false, yearFound = false;
  int start = 0;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (!IsDateDelimiter(text[i])) continue;
    const CString token = text.Mid(start, i - start);
    start = i + 1;
    if (token.IsEmpty()) continue;
    if (std::iswalpha(token[0])) {
      if (!dayOfWeekFound) {
        const int day = IndexOfName(token, kDays, 7);
        if (day >= 0) {
          time.day_of_week = day;
          dayOfWeekFound = true;
        }
      }
      if (!monthFound) {
        const int month = IndexOfName(token, kMonths, 12);
        if (month >= 0) {
          time.month = month + 1;
          monthFound = true;
        }
      }
    } else if (std::iswdigit(token[0])) {
      if (token.Find(L':') >= 0) {
        if (!timeRead) {
          timeRead = true;
          unsigned hour = 0, minute = 0, second = 0;
          if (::swscanf(token.GetString(), L"%2u:%2u:%2u", &hour, &minute, &second) == 3) {
            time.hour = static_cast<int>(hour);
            time.minute = static_cast<int>(minute);
            time.second = static_cast<int>(second);
          }
        }
      } else if (!dayFound && token.GetLength() <= 2) {
        time.day_of_month = static_cast<int>(std::wcstoul(token, nullptr, 10));
        dayFound = true;
      } else if (!yearFound && token.GetLength() <= 5) {
        int year = static_cast<int>(std::wcstoul(token, nullptr, 10));
        if (year >= 69 && year <= 99) year += 1900;
        if (year >= 0 && year <= 68) year += 2000;
        time.year = year;
        yearFound = true;
      }
    }
  }
  return time;
}

CefCookie ParseCookieLine(const CString& line) {
  CefCookie cookie;
  if (line.IsEmpty()) return cookie;
  std::vector<CString> parts;
  SplitString(line, L";", parts);
  for (size_t i = 0; i < parts.size(); ++i) {
    const CString& part = parts[i];
    const int equals = part.Find(L'=');
    if (i == 0) {
      if (equals >= 0) {
        CefString(&cookie.name) = Trimmed(part.Left(equals)).GetString();
        CefString(&cookie.value) = Trimmed(part.Mid(equals + 1)).GetString();
      }
      continue;
    }
    // Only the part exactly as written counts: " HttpOnly" does not.
    if (part.CompareNoCase(L"httponly") == 0) {
      cookie.httponly = 1;
      continue;
    }
    if (equals < 0) continue;
    const CString key = Trimmed(part.Left(equals));
    const CString value = Trimmed(part.Mid(equals + 1));
    if (key.CompareNoCase(L"path") == 0) {
      CefString(&cookie.path) = value.GetString();
    } else if (key.CompareNoCase(L"domain") == 0) {
      CefString(&cookie.domain) = value.GetString();
    } else if (key.CompareNoCase(L"expires") == 0) {
      cookie.expires = ParseCookieDate(value);
      cookie.has_expires = 1;
    }
  }
  return cookie;
}

CString FormatCookie(const CefCookie& cookie, time_t now) {
  if (cookie.has_expires) {
    time_t expires = 0;
    cef_time_to_timet(&cookie.expires, &expires);
    if (expires < now) return CString();
  }
  const CefString name = CefString::FromStruct(&cookie.name);
  if (name.empty()) return CString();
  const CefString value = CefString::FromStruct(&cookie.value);
  CString text;
  if (value.empty()) {
    text.Format(L"%s=", name.c_str());
  } else {
    text.Format(L"%s=%s", name.c_str(), value.c_str());
  }
  return text;
}

bool IsStorableCookieContextName(const CString& name) { return IsPlainFileName(name, 64); }
