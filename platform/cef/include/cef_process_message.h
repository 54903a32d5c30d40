#pragma once

// A message between the browser process and a renderer: a name and a list of values.

#include "include/cef_base.h"
#include "include/cef_values.h"
#include "include/internal/cef_export.h"

typedef cef_process_id_t CefProcessId;

class CefProcessMessage : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name) {
    return CefRefPtr<CefProcessMessage>::Adopt(cef_process_message_create(name.GetStruct()));
  }

  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefProcessMessage> Copy() = 0;
  virtual CefString GetName() = 0;
  // The message's own list; changes to it are changes to the message.
  virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};
