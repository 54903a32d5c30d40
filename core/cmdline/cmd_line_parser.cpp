/*
 * Turns an argument vector into a map from lower-case switch names to their value lists, working
 * left to right. Null and empty arguments and the program's own path are skipped. An argument
 * naming an existing file or folder goes under local_video_url, and a switch collects its value
 * after '=' plus the arguments that follow it up to the next switch. map::emplace never replaces a
 * key, so the first occurrence of a name keeps its values. GetCmdLine hands out one parser per
 * process.
 */
#include "core/cmdline/cmd_line_parser.h"

#include <shlwapi.h>

#include <cwchar>

namespace {

constexpr wchar_t kLocalVideoUrl[] = L"local_video_url";
// Arguments that contain this name after their first character are the program's own path.
constexpr wchar_t kProgramName[] = L"Reelcast.exe";

bool IsSwitchText(const wchar_t* text) {
  return text && std::wcslen(text) > 1 && (text[0] == L'-' || text[0] == L'/');
}

}  // namespace

int CCmdLineParser::Parse(int argc, wchar_t** argv) {
  m_switches.clear();
  CString program(kProgramName);
  program.MakeLower();

  for (int i = 0; i < argc; ++i) {
    const wchar_t* argument = argv[i];
    if (!argument) continue;
    CString lower(argument);
    lower.MakeLower();
    if (lower.IsEmpty()) continue;
    // The search starts at index 1: in "C:\x\Reelcast.exe" the name is found at 5, so that
    // argument is skipped.
    if (lower.Find(program, 1) >= 0) continue;

    // This runs before the switch test, so an existing path starting with '/' counts as a file; a
    // path that follows a switch never gets here, because the value loop below has already taken
    // it.
    if (PathFileExistsW(argument)) {
      m_switches.emplace(kLocalVideoUrl, std::vector<CString>{CString(argument)});
      continue;
    }
    if (!IsSwitchText(argument)) continue;

    CString name(argument);
    std::vector<CString> values;
    const int equals = name.Find(L'=');
    // For "-Key=One" the name becomes "-Key" and One is its first value; "-k=" gives no value from
    // the '='.
    if (equals > 0) {
      CString first = name.Mid(equals + 1);
      if (!first.IsEmpty()) values.push_back(first);
      name = name.Left(equals);
    }
    // The arguments up to the next switch are its values, even when they name files.
    while (i + 1 < argc && !IsSwitchText(argv[i + 1])) {
      CString value(argv[i + 1] ? argv[i + 1] : L"");
      if (!value.IsEmpty()) values.push_back(value);
      ++i;
    }
    // Hyphens are stripped before slashes: "//z" gives "z", "-/y" gives "y", and "/-x" keeps "-x".
    name.TrimLeft(L'-');
    name.TrimLeft(L'/');
    if (name.IsEmpty()) continue;
    // A switch with no values still gets one empty value, so a stored key never has an empty list.
    if (values.empty()) values.push_back(CString());
    name.MakeLower();
    // emplace leaves an existing key alone, so "-a 1 -A 2" keeps 1 under "a".
    m_switches.emplace(name, values);
  }
  return static_cast<int>(m_switches.size());
}

BOOL CCmdLineParser::HasSwitch(const wchar_t* name) const { return GetValues(name) != nullptr; }

const std::vector<CString>* CCmdLineParser::GetValues(const wchar_t* name) const {
  if (!name) return nullptr;
  CString key(name);
  key.MakeLower();
  auto it = m_switches.find(key);
  return it == m_switches.end() ? nullptr : &it->second;
}

CString CCmdLineParser::GetLocalVideoUrl() const {
  auto it = m_switches.find(kLocalVideoUrl);
  if (it == m_switches.end() || it->second.empty()) return CString();
  return it->second.front();
}

CCmdLineParser& GetCmdLine() {
  static CCmdLineParser parser;
  return parser;
}
