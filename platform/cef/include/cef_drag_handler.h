/*
 * Carries the dragged item's kind and content to OnDragEnter, whose default answer, false, lets
 * every drag go on.
 */
#pragma once

// Dragging something onto a browser.

#include "include/cef_base.h"
#include "include/cef_browser.h"

// Shorter name for cef_drag_operations_mask_t, used for the mask parameter of OnDragEnter.
typedef cef_drag_operations_mask_t DragOperationsMask;

class CefDragData : public virtual CefBaseRefCounted {
 public:
  virtual bool IsLink() = 0;
  virtual bool IsFragment() = 0;
  virtual bool IsFile() = 0;
  virtual CefString GetLinkURL() = 0;
  virtual CefString GetFragmentText() = 0;
  virtual CefString GetFileName() = 0;
};

class CefDragHandler : public virtual CefBaseRefCounted {
 public:
  // True cancels the drag.
  virtual bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData, DragOperationsMask mask) {
    return false;
  }
};
