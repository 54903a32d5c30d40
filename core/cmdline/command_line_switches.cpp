/*
 * Turns one command-line text into a map from switch name to value. The constructor keeps the raw
 * text and show value and hands the text to ParseText, which splits it with the system's argument
 * splitter and passes the vector to Parse. Parse strips a prefix from each argument, cuts it at a
 * separator and stores the pair, and the getters then only read the map.
 */
#include "core/cmdline/command_line_switches.h"

#include <shellapi.h>

#include <cwchar>

namespace {

// Only the space character is trimmed, not tabs; a text of nothing but spaces gives an empty
// string.
std::wstring TrimSpaces(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return std::wstring();
  const size_t last = text.find_last_not_of(L' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

CommandLineSwitches::CommandLineSwitches(const std::wstring& text, int show) : m_text(text), m_show(show) {
  ParseText(text);
}

void CommandLineSwitches::ParseText(const std::wstring& text) {
  const std::wstring trimmed = TrimSpaces(text);
  // Blank text stops here because the system splitter, given an empty string, returns the
  // program's own path instead of no arguments.
  if (trimmed.empty()) return;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(trimmed.c_str(), &argc);
  if (!argv) return;
  Parse(argc, argv);
  LocalFree(argv);
}

void CommandLineSwitches::Parse(int argc, wchar_t** argv) {
  static const wchar_t* const kPrefixes[] = {L"--", L"-", L"/"};
  static const wchar_t kSeparators[] = {L':', L' ', L'='};

  for (int i = 0; i < argc; ++i) {
    if (!argv[i]) continue;
    const std::wstring argument = TrimSpaces(argv[i]);

    size_t prefixLength = 0;
    for (const wchar_t* prefix : kPrefixes) {
      // Prefixes are tried longest first, so "--x" loses both dashes instead of leaving "-x" as
      // the name.
      if (argument.compare(0, std::wcslen(prefix), prefix) == 0) {
        prefixLength = std::wcslen(prefix);
        break;
      }
    }
    if (prefixLength == 0) continue;

    std::wstring name;
    std::wstring value;
    size_t split = std::wstring::npos;
    // The separators are tried in list order, not by where they stand.
    for (wchar_t separator : kSeparators) {
      // Because ':' is searched for first across the whole argument, "--a=b:c" splits at the colon
      // at index 5 into name "a=b" and value "c", although '=' comes earlier.
      split = argument.find(separator, 1);
      if (split != std::wstring::npos) break;
    }
    if (split != std::wstring::npos) {
      name = argument.substr(prefixLength, split - prefixLength);
      value = argument.substr(split + 1);
      if (!value.empty() && value.back() == L'"') value.pop_back();
    } else {
      name = argument.substr(prefixLength);
    }
    m_switches.emplace(name, value);
  }
}

std::wstring CommandLineSwitches::GetSwitch(const std::wstring& name) const {
  auto it = m_switches.find(name);
  return it == m_switches.end() ? std::wstring() : it->second;
}

long CommandLineSwitches::GetInt(const std::wstring& name) const {
  const std::wstring value = GetSwitch(name);
  return value.empty() ? 0 : std::wcstol(value.c_str(), nullptr, 10);
}
