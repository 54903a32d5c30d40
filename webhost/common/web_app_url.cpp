/*
 * Builds the address a web game is opened with, from the url, needcenter, width and height keys in
 * [AppSetting] of the game's config.ini. A local url is resolved against the game folder when that
 * file exists. When the folder holds fewer than two .swf files and the url names a .swf, the url
 * is wrapped in a host page from the application pages folder.
 */
#include "webhost/common/web_app_url.h"

#include <shlwapi.h>

#include "core/base/scoped_handles.h"
#include "core/product_names.h"
#include "webhost/common/ini_settings.h"
#include "webhost/common/webhost_paths.h"

namespace {

constexpr wchar_t kAppSection[] = L"AppSetting";
// The launcher's title bar that a centred Flash page leaves room for.
constexpr int kFlashPageTitleHeight = 26;

int ReadConfigNumber(const CString& folder, const wchar_t* key) {
  // Text that is not a number, including an absent key, reads as 0.
  return static_cast<int>(std::wcstol(ReadAppConfig(folder, kAppSection, key), nullptr, 10));
}

}  // namespace

CString GetAppUrl(const CString& gameFolder) {
  const CString value = ReadAppConfig(gameFolder, kAppSection, L"url");
  // The scheme may appear anywhere in the value, and such a value is returned untouched.
  if (value.IsEmpty() || value.Find(L"http://") >= 0 || value.Find(L"https://") >= 0) return value;
  wchar_t path[MAX_PATH] = {};
  ::lstrcpynW(path, gameFolder, MAX_PATH);
  if (!::PathAppendW(path, value)) return value;
  // Falls back to the raw value when the joined path does not exist, so a missing file stays
  // relative.
  return ::PathFileExistsW(path) ? CString(path) : value;
}

bool FolderHasSwfFiles(const CString& gameFolder) {
  CString pattern = gameFolder;
  if (!pattern.IsEmpty() && pattern[pattern.GetLength() - 1] != L'\\') pattern += L'\\';
  pattern += L"*.*";
  WIN32_FIND_DATAW data = {};
  tav::unique_hfind find(::FindFirstFileW(pattern, &data));
  if (!find) return false;
  int count = 0;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (::lstrcmpiW(::PathFindExtensionW(data.cFileName), L".swf") != 0) continue;
    // Only two or more .swf files count, so a folder holding a single .swf file answers false.
    if (++count >= 2) return true;
  } while (::FindNextFileW(find.get(), &data));
  return false;
}

WebAppUrl BuildWebAppUrl(const CString& gameFolder) {
  WebAppUrl result;
  result.url = GetAppUrl(gameFolder);
  // Returns before flag is set, so it keeps WebAppUrl's initial value.
  if (FolderHasSwfFiles(gameFolder)) return result;
  if (::lstrcmpiW(::PathFindExtensionW(result.url), L".swf") == 0) {
    const CString oldUrl = result.url;
    if (ReadConfigNumber(gameFolder, L"needcenter") != 0) {
      const int width = ReadConfigNumber(gameFolder, L"width");
      // Example: width=800 and height=626 give w=800 and h=600, because the title bar height is
      // subtracted.
      const int height = ReadConfigNumber(gameFolder, L"height") - kFlashPageTitleHeight;
      result.url.Format(L"%s?swf=%s&w=%d&h=%d",
                        GetExeRelativePath((CString(kAppPagesFolder) + L"centerflash.html").GetString()).GetString(),
                        oldUrl.GetString(), width, height);
    } else {
      result.url.Format(L"%s?swf=%s",
                        GetExeRelativePath((CString(kAppPagesFolder) + L"swf.html").GetString()).GetString(),
                        oldUrl.GetString());
    }
  }
  // Set whether or not the url was wrapped, for every folder with fewer than two .swf files.
  result.flag = 1;
  return result;
}
