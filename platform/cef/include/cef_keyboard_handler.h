#pragma once

// Keys pressed in a browser, before and after the page sees them.

#include "include/cef_base.h"
#include "include/cef_browser.h"

class CefKeyboardHandler : public virtual CefBaseRefCounted {
 public:
  // Before the page sees the key; true swallows it. *is_keyboard_shortcut may be set to have the
  // key handled as a shortcut in OnKeyEvent when the page does not swallow it.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, cef_event_handle_t os_event,
                             bool* is_keyboard_shortcut) {
    return false;
  }
  // After the page did not swallow the key; true when handled.
  virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, cef_event_handle_t os_event) {
    return false;
  }
};
