#pragma once

// One command-line text as a map from switch name to a single value. Accepts the prefixes "--",
// "-" and "/" and the separators ":", " " and "="; names keep their case and the first value of
// a repeated name wins.

#include <windows.h>

#include <map>
#include <string>

class CommandLineSwitches {
 public:
  // Stores the text and the show command, then parses the text.
  CommandLineSwitches(const std::wstring& text, int show);

  // Splits the text like the system's argument splitter and adds its switches.
  void ParseText(const std::wstring& text);
  // Adds the switches of an argument vector; every argument counts, the first included.
  void Parse(int argc, wchar_t** argv);

  bool HasSwitch(const std::wstring& name) const { return m_switches.count(name) != 0; }
  // The value of a switch, or an empty string.
  std::wstring GetSwitch(const std::wstring& name) const;
  // The same under the web host's name for it.
  std::wstring GetString(const std::wstring& name) const { return GetSwitch(name); }
  // The value read as a signed decimal number (leading white space skipped, reading stops at the
  // first other character, so "12abc" is 12); 0 when the switch is absent or has no digits.
  long GetInt(const std::wstring& name) const;
  const std::map<std::wstring, std::wstring>& Switches() const { return m_switches; }
  const std::wstring& Text() const { return m_text; }
  int Show() const { return m_show; }

 private:
  std::map<std::wstring, std::wstring> m_switches;
  std::wstring m_text;
  int m_show = 0;
};
