/*
 * Converts text between UTF-16 and the ANSI code page or UTF-8 through two helpers that size their
 * output first and then convert. Base64 input is checked for alphabet and padding before it is
 * decoded into a malloc'd, zero-terminated buffer. JSON is parsed with a strict jsoncpp reader,
 * and SplitString cuts text on a multi-character separator.
 */
#include "webhost/common/text_convert.h"

#include <json/json.h>

#include <cstring>
#include <memory>
#include <sstream>

namespace {

std::string FromWide(UINT codePage, const wchar_t* text, int length) {
  if (text == nullptr || length <= 0) return std::string();
  // The explicit length means no terminator is converted, so the string holds exactly the
  // converted bytes.
  const int bytes = ::WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string result(static_cast<size_t>(bytes), '\0');
  if (::WideCharToMultiByte(codePage, 0, text, length, result.data(), bytes, nullptr, nullptr) != bytes) {
    return std::string();
  }
  return result;
}

CString ToWide(UINT codePage, const char* text, size_t length) {
  // The upper bound keeps the length within the int that MultiByteToWideChar takes.
  if (text == nullptr || length == 0 || length > 0x7FFFFFFF) return CString();
  const int characters = ::MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), nullptr, 0);
  if (characters <= 0) return CString();
  CString result;
  wchar_t* buffer = result.GetBuffer(characters);
  const int written = ::MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), buffer, characters);
  // A failed second conversion releases the buffer with length 0, which gives an empty text.
  result.ReleaseBuffer(written > 0 ? written : 0);
  return result;
}

// The value of one Base64 character, or -1.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string WideToAnsi(const CString& text) { return FromWide(CP_ACP, text.GetString(), text.GetLength()); }

CString AnsiToWide(const char* text) {
  CString wide = ToWide(CP_ACP, text, text ? std::strlen(text) : 0);
  if (!wide.IsEmpty() && wide[0] == 0xFEFF) wide.Delete(0);
  return wide;
}

CString AnsiToWide(const std::string& text) { return AnsiToWide(text.c_str()); }

std::string WideToUtf8(const wchar_t* text) {
  return FromWide(CP_UTF8, text, text ? static_cast<int>(::wcslen(text)) : 0);
}

CString Utf8ToWide(const char* text) { return ToWide(CP_UTF8, text, text ? std::strlen(text) : 0); }

CString Utf8ToWide(const std::string& text) { return ToWide(CP_UTF8, text.data(), text.size()); }

unique_malloc_bytes Base64Decode(const char* text, size_t* length) {
  if (length != nullptr) *length = 0;
  if (text == nullptr) return nullptr;
  const size_t size = std::strlen(text);
  if (size == 0 || size % 4 != 0) return nullptr;
  size_t padding = 0;
  // Example: "TWE=" has padding 1, and "TQ==" has padding 2.
  if (text[size - 1] == '=') padding = text[size - 2] == '=' ? 2 : 1;
  // Only the part before the padding is checked, so "A===" fails because its second character is
  // "=".
  for (size_t i = 0; i < size - padding; ++i) {
    // "=" belongs only to the padding at the very end.
    if (Base64Value(text[i]) < 0) return nullptr;
  }
  // Example: "TWE=" decodes to 4 / 4 * 3 - 1 = 2 bytes. The extra byte allocated below holds the
  // terminating zero.
  const size_t decoded = size / 4 * 3 - padding;
  unique_malloc_bytes bytes(static_cast<unsigned char*>(std::malloc(decoded + 1)));
  if (!bytes) return nullptr;
  size_t out = 0;
  for (size_t group = 0; group < size; group += 4) {
    unsigned value = 0;
    for (size_t i = 0; i < 4; ++i) {
      const int digit = Base64Value(text[group + i]);
      // Padding characters count as 0. For "TWE=", the values 19, 22, 4 and 0 give 0x4D6100, and
      // the last group keeps two of its three bytes.
      value = (value << 6) | static_cast<unsigned>(digit < 0 ? 0 : digit);
    }
    const unsigned char three[3] = {static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value)};
    const size_t keep = group + 4 == size ? 3 - padding : 3;
    for (size_t i = 0; i < keep; ++i) bytes[out++] = three[i];
  }
  bytes[out] = 0;
  if (length != nullptr) *length = out;
  return bytes;
}

bool ParseJsonText(const char* text, Json::Value& out) {
  if (text == nullptr || *text == 0) return false;
  try {
    Json::CharReaderBuilder builder;
    builder.settings_["allowComments"] = false;
    builder.settings_["strictRoot"] = true;
    builder.settings_["allowDroppedNullPlaceholders"] = false;
    builder.settings_["allowNumericKeys"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text, text + std::strlen(text), &out, &errors);
  } catch (...) {
    return false;
  }
}

void SplitString(const CString& text, const wchar_t* separator, std::vector<CString>& out) {
  // An empty separator would match everywhere without moving on.
  if (separator == nullptr || *separator == 0) {
    out.push_back(text);
    return;
  }
  const int step = static_cast<int>(::wcslen(separator));
  int start = 0;
  for (;;) {
    const int found = text.Find(separator, start);
    if (found < 0) break;
    // Adjacent separators give empty parts. Example: "a,,b" split on "," gives "a", "" and "b",
    // and "a," gives "a" and "".
    out.push_back(text.Mid(start, found - start));
    start = found + step;
  }
  // Always pushes at least one part, so an empty text yields one empty part.
  out.push_back(text.Mid(start));
}
