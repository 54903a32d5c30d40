#pragma once

// The stand-in engine's process-wide state. Threading: the UI thread (the one that called
// CefInitialize) owns everything here; other threads only read m_uiThreadId and post to the
// control window.

#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/base/scoped_handles.h"

#include "include/cef_app.h"
#include "include/cef_request_context.h"

namespace cef_standin {

class BrowserImpl;

// Private messages of the stand-in's own windows.
enum : UINT {
  // Browser window: run the next navigation its browser has queued.
  WM_STANDIN_NAVIGATE = WM_APP + 0x41,
  // Browser window: its renderer host's inbox has frames (no parameters).
  WM_STANDIN_RENDERER = WM_APP + 0x43,
};

struct EngineState {
  std::atomic<DWORD> m_uiThreadId{0};
  bool m_initialized = false;
  // Empty in the browser process; the "type" switch in a sub-process.
  std::wstring m_processType;
  CefRefPtr<CefApp> m_app;
  // The program sub-processes are started from (the settings' path, else this executable).
  std::wstring m_subprocessPath;
  // The test control's window; null where the test runner did not enable the controls.
  HWND m_controlWindow = nullptr;
  // CefQuitMessageLoop was called on another thread: the UI thread's loop ends when it next wakes.
  std::atomic<bool> m_quitAsked{false};
  // Live browsers by identifier.
  std::map<int, CefRefPtr<BrowserImpl>> m_browsers;
  int m_nextBrowserId = 1;
  int m_nextContextId = 1;
  // The settings' cache folder and session-cookie choice: where the global cookie store is kept.
  std::wstring m_cachePath;
  bool m_persistSessionCookies = false;
};

EngineState& State();

// True on the UI thread of an initialised browser process.
bool OnUiThread();
// True on the IO thread, where cookie visits run.
bool OnIoThread();

// Writes one journal line (module "libcef"); format has the MS meaning of %s (a wide string).
void Journal(const wchar_t* format, ...) noexcept;

// The browser of identifier, or null.
CefRefPtr<BrowserImpl> FindBrowser(int identifier);

// Creates the control window on the calling thread where the test controls are enabled (TRUE and
// no window elsewhere); FALSE when it could not.
BOOL CreateControlWindow();
void DestroyControlWindow();

// Starts a sub-process of type from the sub-process program with the switches, after the
// application's browser process handler has seen its command line; the process (and its id in
// pid), or empty when it could not start.
tav::unique_handle LaunchChildProcess(const std::wstring& type,
                                      const std::vector<std::pair<std::wstring, std::wstring>>& switches = {},
                                      DWORD* pid = nullptr);

// A renderer process: serves the browser of its command line over the pipes that name, until
// they close (only the parent process parentId may serve them); the exit code.
int RunRendererProcess(CefApp* application, DWORD parentId);

// The window class of browser windows, registered on first use.
const wchar_t* BrowserWindowClass();

// "global", or "context<n>" for the n-th context created.
std::wstring DescribeRequestContext(CefRequestContext* context);

// This module's instance.
HINSTANCE ModuleInstance();

}  // namespace cef_standin
