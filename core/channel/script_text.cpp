/*
 * Builds the escaped body of a double-quoted JavaScript string in one pass, dropping CR and LF and
 * escaping backslash, quote and any character that could end the literal or the line.
 */
#include "core/channel/script_text.h"

#include <cwchar>

CString EscapeJavaScriptString(const CString& text) {
  CString escaped;
  escaped.Preallocate(text.GetLength() + 16);
  for (int i = 0; i < text.GetLength(); ++i) {
    const wchar_t ch = text[i];
    switch (ch) {
      case L'\r':
      case L'\n':
        break;
      case L'\\':
        escaped += L"\\\\";
        break;
      case L'"':
        escaped += L"\\\"";
        break;
      default:
        // Anything that could end the literal or the line is written as an escape.
        if (ch < 0x20 || ch == 0x2028 || ch == 0x2029 || ch == 0x7F) {
          wchar_t code[8] = {};
          _snwprintf(code, 7, L"\\u%04X", static_cast<unsigned>(ch));
          escaped += code;
        } else {
          escaped.AppendChar(ch);
        }
    }
  }
  return escaped;
}
