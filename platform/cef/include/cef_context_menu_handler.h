#pragma once

// Context menus: what was clicked, the menu about to be shown, and the handler that may change
// it or carry out its commands. Every operation of the handler has a default.

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"

// The engine's own menu command ids (a few of them).
enum cef_menu_id_t {
  MENU_ID_BACK = 100,
  MENU_ID_FORWARD = 101,
  MENU_ID_RELOAD = 102,
  MENU_ID_RELOAD_NOCACHE = 103,
  MENU_ID_STOPLOAD = 104,
  MENU_ID_UNDO = 110,
  MENU_ID_REDO = 111,
  MENU_ID_CUT = 112,
  MENU_ID_COPY = 113,
  MENU_ID_PASTE = 114,
  MENU_ID_DELETE = 115,
  MENU_ID_SELECT_ALL = 116,
  MENU_ID_FIND = 130,
  MENU_ID_PRINT = 131,
  MENU_ID_VIEW_SOURCE = 132,
  MENU_ID_USER_FIRST = 26500,
  MENU_ID_USER_LAST = 28500,
};

class CefContextMenuParams : public virtual CefBaseRefCounted {
 public:
  virtual int GetXCoord() = 0;
  virtual int GetYCoord() = 0;
  // Bits of cef_context_menu_type_flags_t.
  virtual int GetTypeFlags() = 0;
  virtual CefString GetLinkUrl() = 0;
  virtual CefString GetPageUrl() = 0;
  virtual CefString GetFrameUrl() = 0;
  virtual CefString GetSelectionText() = 0;
  virtual bool IsEditable() = 0;
};

class CefMenuModel : public virtual CefBaseRefCounted {
 public:
  virtual bool Clear() = 0;
  virtual int GetCount() = 0;
  virtual bool AddSeparator() = 0;
  virtual bool AddItem(int command_id, const CefString& label) = 0;
  virtual bool Remove(int command_id) = 0;
  // -1 past the end.
  virtual int GetCommandIdAt(int index) = 0;
  virtual CefString GetLabelAt(int index) = 0;
};

class CefContextMenuHandler : public virtual CefBaseRefCounted {
 public:
  // Before the menu is shown; model may be changed (cleared: no menu).
  virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {}
  // A command was chosen; true when the handler carried it out.
  virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefContextMenuParams> params, int command_id, int event_flags) {
    return false;
  }
  virtual void OnContextMenuDismissed(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {}
};
