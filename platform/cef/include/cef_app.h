#pragma once

// The embedding program's application object and the engine's process-wide functions.
//
// A process of the program calls CefExecuteProcess first: it returns -1 in the browser process
// (no "type" switch), and in a sub-process runs that process's work and returns its exit code.
// The browser process then calls CefInitialize on its UI thread, runs CefRunMessageLoop until
// CefQuitMessageLoop, and ends with CefShutdown.

#include "include/cef_base.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_command_line.h"
#include "include/cef_render_process_handler.h"
#include "include/internal/cef_export.h"

class CefApp : public virtual CefBaseRefCounted {
 public:
  // Before the engine reads command_line (process_type is empty in the browser process).
  virtual void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) {}
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// -1 in the browser process; a sub-process's exit code (0 or more) once its work is done.
inline int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windows_sandbox_info) {
  return cef_execute_process(&args, application.get(), windows_sandbox_info);
}
// Starts the engine in the browser process; false when it cannot start (settings of the wrong
// size among others).
inline bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                          void* windows_sandbox_info) {
  return cef_initialize(&args, &settings, application.get(), windows_sandbox_info) != 0;
}
inline void CefShutdown() { cef_shutdown(); }
// Runs the UI thread's messages until CefQuitMessageLoop.
inline void CefRunMessageLoop() { cef_run_message_loop(); }
// Ends CefRunMessageLoop; any thread.
inline void CefQuitMessageLoop() { cef_quit_message_loop(); }
typedef cef_thread_id_t CefThreadId;
inline bool CefCurrentlyOn(CefThreadId thread_id) { return cef_currently_on(thread_id) != 0; }
inline void CefEnableHighDPISupport() { cef_enable_highdpi_support(); }
