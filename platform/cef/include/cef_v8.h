#pragma once

// Script values and contexts of a renderer process: a frame's script context has a global object
// on which the program installs functions backed by its own handler. The engine calls the
// handler on the renderer's main thread whenever a page calls one of those functions.

#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/internal/cef_export.h"

class CefV8Handler;
class CefV8Value;

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

typedef enum {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
} cef_v8_propertyattribute_t;

// The program's side of its script functions.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // A page called the function name; true when handled, retval then what the script receives
  // (undefined when left empty). A false answer gives the script undefined.
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

class CefV8Value : public virtual CefBaseRefCounted {
 public:
  typedef cef_v8_propertyattribute_t PropertyAttribute;

  static CefRefPtr<CefV8Value> CreateUndefined() {
    return CefRefPtr<CefV8Value>::Adopt(cef_v8value_create_undefined());
  }
  static CefRefPtr<CefV8Value> CreateNull() { return CefRefPtr<CefV8Value>::Adopt(cef_v8value_create_null()); }
  static CefRefPtr<CefV8Value> CreateBool(bool value) {
    return CefRefPtr<CefV8Value>::Adopt(cef_v8value_create_bool(value ? 1 : 0));
  }
  static CefRefPtr<CefV8Value> CreateInt(int value) { return CefRefPtr<CefV8Value>::Adopt(cef_v8value_create_int(value)); }
  static CefRefPtr<CefV8Value> CreateDouble(double value) {
    return CefRefPtr<CefV8Value>::Adopt(cef_v8value_create_double(value));
  }
  static CefRefPtr<CefV8Value> CreateString(const CefString& value) {
    return CefRefPtr<CefV8Value>::Adopt(cef_v8value_create_string(value.GetStruct()));
  }
  // A function of that name whose calls reach handler.
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
    return CefRefPtr<CefV8Value>::Adopt(cef_v8value_create_function(name.GetStruct(), handler.get()));
  }

  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsString() = 0;
  virtual bool IsObject() = 0;
  virtual bool IsFunction() = 0;
  // Values of another type read as false, 0 or empty.
  virtual bool GetBoolValue() = 0;
  virtual int GetIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefString GetStringValue() = 0;
  virtual CefString GetFunctionName() = 0;
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
  // Object members; false on a value that is not an object.
  virtual bool HasValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) = 0;
};

// The script context of one frame.
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The context whose script is running on this thread (inside a handler, the caller's), or none.
  static CefRefPtr<CefV8Context> GetCurrentContext() {
    return CefRefPtr<CefV8Context>::Adopt(cef_v8context_get_current_context());
  }

  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
};
