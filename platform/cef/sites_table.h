#pragma once

// The test control's table of sites: what loading a URL yields.

#include <string>

namespace cef_standin {

struct SiteEntry {
  std::wstring title;
  int status = 200;
  int error = 0;
  std::wstring errorText;
  int subFrames = 0;
  std::wstring popup;
  std::wstring download;
};

// The entry of url in the sites file (the URL's own text as title, status 200, when the file or
// the section is missing).
SiteEntry LookUpSite(const std::wstring& url);

}  // namespace cef_standin
