#pragma once

// The main program's own command line: lower-case switch names with their values, and the key
// "local_video_url" for the first argument that names an existing file or folder.

#include <atlstr.h>

#include <map>
#include <vector>

class CCmdLineParser {
 public:
  // Empties the map, parses the vector and returns how many distinct keys it stored.
  int Parse(int argc, wchar_t** argv);
  // TRUE when the switch was given (names match without regard to case); FALSE for null.
  BOOL HasSwitch(const wchar_t* name) const;
  // The first existing file or folder named on the command line, or an empty string.
  CString GetLocalVideoUrl() const;
  // The values of a switch (name in lower case), or null when it was not given.
  const std::vector<CString>* GetValues(const wchar_t* name) const;

 private:
  std::map<CString, std::vector<CString>> m_switches;
};

// The process's parser, built on first use.
CCmdLineParser& GetCmdLine();
