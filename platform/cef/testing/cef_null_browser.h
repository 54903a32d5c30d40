#pragma once

// A browser that does nothing: no host, no history, no frames, nothing sent. A class that plays
// a browser derives from it, overrides only what it gives, and adds IMPLEMENT_REFCOUNTING.

#include "include/cef_browser.h"

class CefNullBrowser : public CefBrowser {
 public:
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  int GetIdentifier() override { return 0; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == static_cast<CefBrowser*>(this); }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetMainFrame() override { return nullptr; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return nullptr; }
  size_t GetFrameCount() override { return 0; }
  bool SendProcessMessage(CefProcessId, CefRefPtr<CefProcessMessage>) override { return false; }
};
