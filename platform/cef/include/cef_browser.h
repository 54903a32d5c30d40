#pragma once

// A browser (one page with its frames and history) and its host (the window and what the
// embedding program asks of it).

#include "include/cef_base.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"
#include "include/internal/cef_export.h"

class CefBrowserHost;
class CefClient;
class CefRequestContext;

class CefBrowser : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual bool CanGoBack() = 0;
  virtual void GoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoForward() = 0;
  virtual bool IsLoading() = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  virtual void StopLoad() = 0;
  // Unique within the browser process, from 1.
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual bool HasDocument() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
  virtual size_t GetFrameCount() = 0;
  // Sends message to the process target_process; true when it was sent.
  virtual bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};

class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  // Creates a browser in a new window described by window_info, on the UI thread; null on
  // failure. A null request_context means the global context.
  static CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                                 const CefString& url, const CefBrowserSettings& settings,
                                                 CefRefPtr<CefRequestContext> request_context) {
    return CefRefPtr<CefBrowser>::Adopt(cef_browser_host_create_browser_sync(
        &window_info, client.get(), url.GetStruct(), &settings, request_context.get()));
  }

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Asks the browser to close: DoClose, then (unless it returns true) WM_CLOSE to the browser's
  // top-level window; OnBeforeClose follows when the window is destroyed.
  virtual void CloseBrowser(bool force_close) = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual cef_window_handle_t GetWindowHandle() = 0;
  virtual cef_window_handle_t GetOpenerWindowHandle() = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
  virtual double GetZoomLevel() = 0;
  virtual void SetZoomLevel(double zoom_level) = 0;
  virtual void Print() = 0;
  virtual void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                            const CefBrowserSettings& settings, const POINT& inspect_element_at) = 0;
  virtual void CloseDevTools() = 0;
  virtual void WasResized() = 0;
  virtual void WasHidden(bool hidden) = 0;
  virtual void NotifyScreenInfoChanged() = 0;
};
