// A program the engine's tests name as the sub-process path: it enters the engine the way every
// sub-process does and ends with the engine's answer.

#include <windows.h>

#include "include/cef_app.h"

namespace {

// Plays a program's renderer: two functions in every main frame ("probeEcho" hands back its first
// argument and tells the browser process, "probeDecline" handles nothing), and "ping" answered
// with "pong" and the same arguments.
class ProbeApp : public CefApp, public CefRenderProcessHandler, public CefV8Handler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(L"created");
    message->GetArgumentList()->SetInt(0, browser->GetIdentifier());
    browser->SendProcessMessage(PID_BROWSER, message);
  }
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override {
    if (!frame->IsMain()) return;
    for (const wchar_t* name : {L"probeEcho", L"probeDecline"}) {
      context->GetGlobal()->SetValue(name, CefV8Value::CreateFunction(name, this), V8_PROPERTY_ATTRIBUTE_NONE);
    }
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId, CefRefPtr<CefProcessMessage> message) override {
    if (message->GetName() != CefString(L"ping")) return false;
    CefRefPtr<CefProcessMessage> pong = CefProcessMessage::Create(L"pong");
    pong->GetArgumentList()->SetString(0, message->GetArgumentList()->GetString(0));
    pong->GetArgumentList()->SetInt(1, message->GetArgumentList()->GetInt(1));
    browser->SendProcessMessage(PID_BROWSER, pong);
    return true;
  }
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    if (name != CefString(L"probeEcho")) return false;
    if (arguments.empty()) return true;
    retval = arguments[0];
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(L"echoed");
    message->GetArgumentList()->SetString(0, arguments[0]->GetStringValue());
    if (context) context->GetBrowser()->SendProcessMessage(PID_BROWSER, message);
    return true;
  }

 private:
  IMPLEMENT_REFCOUNTING(ProbeApp);
};

LONG WINAPI EndOnFault(EXCEPTION_POINTERS* pointers) {
  // No debugger and no dialog: the process ends with the fault's code.
  ::TerminateProcess(::GetCurrentProcess(), pointers->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int wmain(int, wchar_t**) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(&EndOnFault);
  CefRefPtr<CefApp> app(new ProbeApp());
  const int result = CefExecuteProcess(CefMainArgs(::GetModuleHandleW(nullptr)), app, nullptr);
  return result < 0 ? 100 : result;
}
