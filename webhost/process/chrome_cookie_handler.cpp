#include "webhost/process/chrome_cookie_handler.h"

#include "webhost/common/webhost_paths.h"
#include "webhost/process/chrome_app_browser.h"
#include "webhost/process/cookie_text.h"

CChromeCookieHandler::CChromeCookieHandler(const CString& name) {
  if (name.CompareNoCase(kDefaultCookieContext) == 0) {
    m_manager = CefCookieManager::GetGlobalManager(nullptr);
  } else if (IsStorableCookieContextName(name)) {
    m_manager = CefCookieManager::CreateManager((GetSessionPath(name) + L"\\GameCookies").GetString(), true, nullptr);
  } else {
    // A name that would leave the session folder or name a device keeps its cookies in memory.
    m_manager = CefCookieManager::CreateManager(CefString(), true, nullptr);
  }
}
