// A program the engine's tests name as the sub-process path: it enters the engine the way every
// sub-process does and ends with the engine's answer.

#include <windows.h>

#include "include/cef_app.h"

namespace {

class ProbeApp : public CefApp {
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
