#include "core/net/stat_reporter.h"

#include <windows.h>

#include <cstdint>
#include <cwctype>

#include "core/net/url_form_encode.h"

namespace {

constexpr wchar_t kStatPath[] = L"/fsv/pc.html?";

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  if (size <= 0) return std::string();
  std::string converted(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &converted[0], size, nullptr, nullptr);
  return converted;
}

// A line whose structural characters ('&' between parameters, '=' after a key) are marked; the
// text between them is encoded, the marks are kept.
struct MARKED_LINE {
  std::wstring text;
  std::vector<bool> structural;

  // Adds c from the line's own structure: '&', or the first '=' of a parameter, is a mark.
  void AddStructure(wchar_t c) {
    const bool mark = c == L'&' || (c == L'=' && !m_keyEnded);
    if (c == L'&') m_keyEnded = false;
    if (c == L'=' && mark) m_keyEnded = true;
    Add(c, mark);
  }
  // Adds text that is part of a value whatever it holds.
  void AddValue(const std::wstring& value) {
    for (const wchar_t c : value) Add(c, false);
  }
  void Trim() {
    size_t end = text.size();
    while (end > 0 && std::iswspace(text[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && std::iswspace(text[begin])) ++begin;
    text = text.substr(begin, end - begin);
    structural = std::vector<bool>(structural.begin() + begin, structural.begin() + end);
  }
  std::string Encode() const {
    std::string encoded;
    std::wstring run;
    for (size_t i = 0; i < text.size(); ++i) {
      if (!structural[i]) {
        run += text[i];
        continue;
      }
      encoded += UrlFormEncode(Utf8(run)) + static_cast<char>(text[i]);
      run.clear();
    }
    return encoded + UrlFormEncode(Utf8(run));
  }

 private:
  void Add(wchar_t c, bool mark) {
    text += c;
    structural.push_back(mark);
  }
  bool m_keyEnded = false;
};

// Prints one conversion of an MS-meaning wide format, *at on its '%', into out and moves *at past
// it; false for a conversion this does not take.
bool FormatConversion(const wchar_t** at, va_list* args, std::wstring* out) {
  const wchar_t* p = *at + 1;
  std::wstring spec = L"%";
  while (*p && std::wcschr(L"-+ #0", *p)) spec += *p++;
  auto number = [&] {
    if (*p == L'*') {
      spec += std::to_wstring(va_arg(*args, int));
      ++p;
      return;
    }
    while (*p >= L'0' && *p <= L'9') spec += *p++;
  };
  number();
  if (*p == L'.') {
    spec += *p++;
    number();
  }
  enum class Size { kInt, kLong, kLongLong, kPointer } size = Size::kInt;
  bool longDouble = false;
  if (std::wcsncmp(p, L"I64", 3) == 0 || std::wcsncmp(p, L"ll", 2) == 0) {
    size = Size::kLongLong;
    p += *p == L'I' ? 3 : 2;
    spec += L"I64";
  } else if (std::wcsncmp(p, L"I32", 3) == 0) {
    p += 3;
  } else if (*p == L'I') {
    size = Size::kPointer;
    spec += *p++;
  } else if (*p == L'l') {
    size = Size::kLong;
    spec += *p++;
  } else if (*p == L'h' || *p == L'w') {
    spec += *p++;
  } else if (*p == L'L') {
    longDouble = true;
    ++p;
  }
  const wchar_t conversion = *p;
  if (!conversion) return false;
  spec += conversion;
  wchar_t printed[kMaxStatLine + 1] = {};
  const size_t room = kMaxStatLine;
  switch (conversion) {
    case L'd':
    case L'i':
    case L'o':
    case L'u':
    case L'x':
    case L'X':
      if (size == Size::kLongLong) {
        _snwprintf(printed, room, spec.c_str(), va_arg(*args, long long));
      } else if (size == Size::kPointer) {
        _snwprintf(printed, room, spec.c_str(), va_arg(*args, intptr_t));
      } else if (size == Size::kLong) {
        _snwprintf(printed, room, spec.c_str(), va_arg(*args, long));
      } else {
        _snwprintf(printed, room, spec.c_str(), va_arg(*args, int));
      }
      break;
    case L'c':
    case L'C':
      _snwprintf(printed, room, spec.c_str(), va_arg(*args, int));
      break;
    case L's':
    case L'S':
    case L'p':
      _snwprintf(printed, room, spec.c_str(), va_arg(*args, const void*));
      break;
    case L'e':
    case L'E':
    case L'f':
    case L'g':
    case L'G':
    case L'a':
    case L'A':
      // The C library's doubles are what it prints; a long double is narrowed first.
      _snwprintf(printed, room, spec.c_str(), longDouble ? static_cast<double>(va_arg(*args, long double))
                                                         : va_arg(*args, double));
      break;
    default:
      return false;
  }
  printed[kMaxStatLine] = L'\0';
  *out = printed;
  *at = p + 1;
  return true;
}

}  // namespace

std::string EncodeStatLine(const CString& line) {
  MARKED_LINE marked;
  for (int i = 0; i < line.GetLength(); ++i) marked.AddStructure(line[i]);
  return marked.Encode();
}

std::string FormatStatLine(const wchar_t* format, va_list args) {
  if (!format) return std::string();
  MARKED_LINE marked;
  for (const wchar_t* at = format; *at && marked.text.size() < kMaxStatLine;) {
    if (at[0] == L'%' && at[1] == L'%') {
      marked.AddStructure(L'%');
      at += 2;
    } else if (at[0] == L'%') {
      std::wstring printed;
      if (!FormatConversion(&at, &args, &printed)) break;
      marked.AddValue(printed);
    } else {
      marked.AddStructure(*at++);
    }
  }
  if (marked.text.size() > kMaxStatLine) {
    marked.text.resize(kMaxStatLine);
    marked.structural.resize(kMaxStatLine);
  }
  marked.Trim();
  return marked.Encode();
}

void CStatReporter::AddPair(const CString& key, const CString& value, bool overwrite) {
  CString trimmedKey = key;
  trimmedKey.Trim();
  if (!overwrite && m_pairs.count(trimmedKey)) return;
  CString trimmedValue = value;
  trimmedValue.Trim();
  m_pairs[trimmedKey] = trimmedValue;
}

void CStatReporter::AddTime() { AddTime(StatCurrentTime()); }

void CStatReporter::AddTime(__int64 seconds) {
  wchar_t text[32] = {};
  _snwprintf(text, 31, L"%I64d", seconds);
  AddPair(L"t", text, true);
}

void CStatReporter::AddText(const CString& text) { m_texts.push_back(EncodeStatLine(text)); }

void CStatReporter::AddFormattedText(const wchar_t* format, va_list args) {
  std::string line = FormatStatLine(format, args);
  if (!line.empty()) m_texts.push_back(std::move(line));
}

CString CStatReporter::BuildUrl(const CString& host, const CString& mid, const CString& m2, __int64 seconds) {
  AddPair(L"mid", mid, true);
  AddPair(L"m2", m2, true);
  AddTime(seconds);
  std::string query;
  for (const auto& [key, value] : m_pairs) {
    query += UrlFormEncode(Utf8(key.GetString())) + "=" + UrlFormEncode(Utf8(value.GetString())) + "&";
  }
  for (const std::string& text : m_texts) query += text + "&";
  if (!query.empty()) query.pop_back();  // the last "&"
  // The query is ASCII once encoded.
  return L"http://" + host + kStatPath + CString(std::wstring(query.begin(), query.end()).c_str());
}

__int64 StatCurrentTime() {
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks = {};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  // 100-ns ticks from 1601 to 1970.
  constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;
  return static_cast<__int64>((ticks.QuadPart - kUnixEpochTicks) / 10000000ULL);
}
