#pragma once

// A list of values (what a process message carries).

#include "include/cef_base.h"
#include "include/internal/cef_export.h"

typedef enum {
  VTYPE_INVALID = 0,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
} cef_value_type_t;
typedef cef_value_type_t CefValueType;

class CefListValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create() { return CefRefPtr<CefListValue>::Adopt(cef_list_value_create()); }

  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefListValue> Copy() = 0;
  // Grows with null values or shrinks to size entries.
  virtual bool SetSize(size_t size) = 0;
  virtual size_t GetSize() = 0;
  virtual bool Clear() = 0;
  virtual CefValueType GetType(size_t index) = 0;
  // Values of another type, or past the end, read as false, 0 or empty.
  virtual bool GetBool(size_t index) = 0;
  virtual int GetInt(size_t index) = 0;
  virtual double GetDouble(size_t index) = 0;
  virtual CefString GetString(size_t index) = 0;
  // Setting past the end grows the list.
  virtual bool SetNull(size_t index) = 0;
  virtual bool SetBool(size_t index, bool value) = 0;
  virtual bool SetInt(size_t index, int value) = 0;
  virtual bool SetDouble(size_t index, double value) = 0;
  virtual bool SetString(size_t index, const CefString& value) = 0;
};
