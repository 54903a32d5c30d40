#pragma once

// The address a web game (a folder with config.ini, maybe Flash files) is opened at.

#include <atlstr.h>

// [AppSetting] url of the game's config.ini: unchanged when empty or holding "http://" or
// "https://"; else the file of that name in the game folder when it exists, or the text itself.
CString GetAppUrl(const CString& gameFolder);
// True when the folder holds two or more ".swf" files.
bool FolderHasSwfFiles(const CString& gameFolder);

struct WebAppUrl {
  CString url;
  // 1 when the address was worked out here (and maybe wrapped in a Flash page), 0 when the
  // folder's Flash files speak for themselves.
  int flag = 0;
};
// The launch address: a ".swf" address is wrapped in apppages\centerflash.html (with width and
// height - 26 when [AppSetting] needcenter is set) or apppages\swf.html.
WebAppUrl BuildWebAppUrl(const CString& gameFolder);
