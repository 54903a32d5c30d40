#include "webhost/process/chrome_app_render.h"

#include <windows.h>

#include "include/cef_process_message.h"

void CChromeAppRender::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(L"OnBrowserCreated");
  CefRefPtr<CefListValue> arguments = message->GetArgumentList();
  arguments->SetSize(2);
  arguments->SetInt(0, browser->GetIdentifier());
  arguments->SetInt(1, static_cast<int>(::GetCurrentProcessId()));
  browser->SendProcessMessage(PID_BROWSER, message);
}

bool CChromeAppRender::OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                          CefRefPtr<CefRequest> request, NavigationType, bool) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(L"OnBeforeNavigate");
  CefRefPtr<CefListValue> arguments = message->GetArgumentList();
  arguments->SetSize(2);
  arguments->SetInt(0, browser->GetIdentifier());
  arguments->SetString(1, request->GetURL());
  browser->SendProcessMessage(PID_BROWSER, message);
  return false;
}
