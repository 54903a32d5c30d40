#include "webhost/process/chrome_app_render.h"

#include <windows.h>

#include "include/cef_process_message.h"
#include "webhost/process/trusted_pages.h"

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

void CChromeAppRender::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefV8Context> context) {
  if (!frame->IsMain()) return;
  // Other sites shown in a view get no way to the main program.
  if (IsTrustedPage(frame->GetURL().c_str())) {
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    for (const wchar_t* name : kBridgeFunctionNames) {
      global->SetValue(name, CefV8Value::CreateFunction(name, m_jsHandler.get()), V8_PROPERTY_ATTRIBUTE_NONE);
    }
  }
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(L"OnDocumentComplete");
  CefRefPtr<CefListValue> arguments = message->GetArgumentList();
  arguments->SetSize(2);
  arguments->SetInt(0, browser->GetIdentifier());
  arguments->SetString(1, frame->GetURL());
  browser->SendProcessMessage(PID_BROWSER, message);
}
