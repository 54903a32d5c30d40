#pragma once

// Text in the forms the web host meets: the ANSI code page, UTF-8, Base64 and JSON.

#include <atlstr.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Json {
class Value;
}

// In the ANSI code page; empty for empty input or a failed conversion.
std::string WideToAnsi(const CString& text);
// From the ANSI code page; a leading byte-order mark (U+FEFF) is dropped.
CString AnsiToWide(const char* text);
CString AnsiToWide(const std::string& text);
std::string WideToUtf8(const wchar_t* text);
// A null text gives the empty text.
CString Utf8ToWide(const char* text);
CString Utf8ToWide(const std::string& text);

struct MallocFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
using unique_malloc_bytes = std::unique_ptr<unsigned char[], MallocFree>;

// The bytes of standard Base64 text, followed by a zero byte; null for a text whose length is
// not a multiple of 4, with a character outside the alphabet, or with "=" anywhere but as the
// padding of its last two positions. length (when given) receives the decoded byte count.
unique_malloc_bytes Base64Decode(const char* text, size_t* length = nullptr);

// Parses JSON text strictly (no comments; the root must be an object or an array); false for a
// null or empty text or any error, and out is then left as the parser left it.
bool ParseJsonText(const char* text, Json::Value& out);

// The parts of text between occurrences of separator, in order, the last one also when empty. A
// null or empty separator yields the whole text.
void SplitString(const CString& text, const wchar_t* separator, std::vector<CString>& out);
