/*
 * Runs in the page process and serves the bridge functions that a trusted main-frame page calls.
 * The five forwarded names go to the browser process as a one-argument process message, and the
 * other names are served here from the clipboard, the registry or local storage. Execute finds the
 * browser and frame of the calling V8 context and hands them to ExecuteIn, which checks the frame
 * again on each call. True means the name was handled and retval is set; false leaves the call
 * unhandled.
 */
#include "webhost/process/chrome_js_handler.h"

#include <windows.h>

#include <optional>

#include "core/base/registry_values.h"
#include "core/local_storage/local_storage.h"
#include "core/product_names.h"
#include "include/cef_process_message.h"
#include "webhost/common/clipboard.h"
#include "webhost/process/trusted_pages.h"

namespace {

// The same five names that MapRendererMessage turns into channel messages on the browser side.
bool IsForwarded(const CString& name) {
  for (const wchar_t* forwarded :
       {kBridgeUpdateVideoInfo, kBridgeRunVideoEditor, kBridgeSetAutoPlayNext, kBridgePlayVideo, kBridgeOpenLink}) {
    if (name == forwarded) return true;
  }
  return false;
}

void Forward(CefRefPtr<CefBrowser> browser, const CString& name, CefRefPtr<CefV8Value> argument) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name.GetString());
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetSize(1);
  // The auto-play switch goes as a bool and every other name as a string, matching what
  // MapRendererMessage reads.
  if (name == kBridgeSetAutoPlayNext) {
    list->SetBool(0, argument->GetBoolValue());
  } else {
    list->SetString(0, argument->GetStringValue());
  }
  browser->SendProcessMessage(PID_BROWSER, message);
}

}  // namespace

bool CChromeJsHandler::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                               CefRefPtr<CefV8Value>& retval, CefString&) {
  // An exception from the engine calls or the helpers makes the call unhandled instead of leaving
  // the handler.
  try {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    if (!context) return false;
    return ExecuteIn(context->GetBrowser(), context->GetFrame(), name.c_str(), arguments, retval);
  } catch (...) {
    return false;
  }
}

bool CChromeJsHandler::ExecuteIn(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CString& name,
                                 const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) {
  // The page may have navigated since the functions were installed: the frame is checked again.
  if (!browser || !frame || !frame->IsMain() || !IsTrustedPage(frame->GetURL().c_str())) return false;
  if (IsForwarded(name)) {
    // A wrong argument count sends nothing, yet the page still gets true.
    if (arguments.size() == 1) Forward(browser, name, arguments[0]);
    retval = CefV8Value::CreateBool(true);
    return true;
  }
  if (name == L"ZmrInvCef_CopyVideoUrl") {
    // The text is copied only with exactly one argument and when the clipboard could be opened;
    // otherwise the page still gets true.
    if (arguments.size() == 1 && ::OpenClipboard(nullptr)) {
      (void)CopyTextToClipboard(arguments[0]->GetStringValue().c_str());
    }
    retval = CefV8Value::CreateBool(true);
    return true;
  }
  if (name == L"ZmrInvCef_GetAutoPlayNext") {
    const std::optional<DWORD> value =
        arguments.empty() ? tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, kValueAutoPlayNext) : std::nullopt;
    if (!value) return false;
    retval = CefV8Value::CreateBool(*value != 0);
    return true;
  }
  if (name == L"ZmrInvCef_SetLocalStorage") {
    // m_storageWaitMs bounds the wait for the storage lock; the page learns whether the write
    // happened, and a wrong count gives false.
    const bool written =
        arguments.size() == 2 && WriteLocalStorageLocked(InitLocalStorage(), arguments[0]->GetStringValue().c_str(),
                                                         arguments[1]->GetStringValue().c_str(), m_storageWaitMs);
    retval = CefV8Value::CreateBool(written);
    return true;
  }
  if (name == L"ZmrInvCef_GetLocalStorage") {
    // A wrong argument count gives the page an empty string.
    const CString value = arguments.size() == 1 ? ReadLocalStorageLocked(InitLocalStorage(),
                                                                         arguments[0]->GetStringValue().c_str(),
                                                                         m_storageWaitMs)
                                                : CString();
    retval = CefV8Value::CreateString(value.GetString());
    return true;
  }
  // Unknown names stay unhandled.
  return false;
}
