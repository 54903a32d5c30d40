#pragma once

// The browser process's callbacks.

#include "include/cef_base.h"
#include "include/cef_command_line.h"

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  // CefInitialize has set the engine up; called on the UI thread.
  virtual void OnContextInitialized() {}
  // A sub-process is about to start with command_line, which may be changed.
  virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {}
};
