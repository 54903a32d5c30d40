#pragma once

// Usage statistics: one HTTP GET per event to the statistics service, carrying the machine
// identifiers, the time and the caller's line. Sent one at a time by one sending thread, through a
// bounded queue (a request that finds it full is dropped); the answer is ignored.

#include <atlstr.h>

#include <cstdarg>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

// Orders keys by UTF-16 code units, as wcscmp does.
struct StatKeyLess {
  bool operator()(const CString& a, const CString& b) const { return wcscmp(a, b) < 0; }
};

// Longest line SendStatLine formats, without its terminator.
inline constexpr size_t kMaxStatLine = 1023;

// line ("key=value&key=value...", the first '=' of each parameter ending its key) with each key
// and value form-encoded from UTF-8, so that no text can add, split or cut off a parameter.
std::string EncodeStatLine(const CString& line);

// The line format gives with args (MS meaning: %s is wide), encoded: the format's own '&' and '='
// are the line's structure, and what each argument prints is a value (or part of one), encoded
// whole. At most kMaxStatLine characters before encoding, trimmed of white space at both ends; an
// unsupported conversion (%n) ends the line.
std::string FormatStatLine(const wchar_t* format, va_list args);

// One statistics request, built on the caller's stack. One thread.
class CStatReporter {
 public:
  // Adds key=value, both trimmed; an existing key keeps its value unless overwrite.
  void AddPair(const CString& key, const CString& value, bool overwrite);
  // Adds t = now in seconds since 1970 (UTC), replacing an earlier t.
  void AddTime();
  // Adds t = seconds, replacing an earlier t.
  void AddTime(__int64 seconds);
  // Adds a line of key=value parameters, sent encoded after the pairs in the order added.
  void AddText(const CString& text);
  // Adds a line FormatStatLine made; nothing for an empty one.
  void AddFormattedText(const wchar_t* format, va_list args);
  // True when nothing has been added.
  bool IsEmpty() const { return m_pairs.empty() && m_texts.empty(); }

  // Adds mid, m2 and t and answers the request's URL on host, every key and value encoded; the
  // reporter keeps what it holds.
  CString BuildUrl(const CString& host, const CString& mid, const CString& m2, __int64 seconds);

  // Sends the request when something was added and the identifiers exist, then empties the
  // reporter; without identifiers nothing is sent and nothing is emptied.
  void Send();

 private:
  std::map<CString, CString, StatKeyLess> m_pairs;
  std::vector<std::string> m_texts;  // encoded
};

// Seconds since 1970-01-01 UTC.
__int64 StatCurrentTime();

// Sends line (trimmed; a blank line sends nothing) as one statistics request.
void SendStatQuery(const CString& line);

// Formats a line (MS meaning of the format: %s is wide; at most 1023 characters) and sends it.
void SendStatLine(const wchar_t* format, ...);
