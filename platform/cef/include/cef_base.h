#pragma once

// The engine's counted objects. Every interface derives virtually from CefBaseRefCounted, so a
// class that implements several interfaces has one count; IMPLEMENT_REFCOUNTING supplies it.
// Objects are freed by the module that made them (Release is virtual).

#include <windows.h>

#include "include/internal/cef_ptr.h"
#include "include/internal/cef_string.h"
#include "include/internal/cef_types_wrappers.h"

class CefBaseRefCounted {
 public:
  virtual void AddRef() const = 0;
  // True when this call freed the object.
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;

 protected:
  virtual ~CefBaseRefCounted() = default;
};

// A thread-safe reference count.
class CefRefCount {
 public:
  CefRefCount() = default;
  CefRefCount(const CefRefCount&) = delete;
  CefRefCount& operator=(const CefRefCount&) = delete;
  void AddRef() const { ::InterlockedIncrement(&m_count); }
  // True when the count dropped to zero.
  bool Release() const { return ::InterlockedDecrement(&m_count) == 0; }
  bool HasOneRef() const { return ::InterlockedCompareExchange(&m_count, 0, 0) == 1; }

 private:
  mutable LONG m_count = 0;
};

#define IMPLEMENT_REFCOUNTING(ClassName)                                    \
 public:                                                                    \
  void AddRef() const override { m_cefRefCount.AddRef(); }                  \
  bool Release() const override {                                          \
    if (m_cefRefCount.Release()) {                                          \
      delete static_cast<const ClassName*>(this);                           \
      return true;                                                          \
    }                                                                       \
    return false;                                                           \
  }                                                                         \
  bool HasOneRef() const override { return m_cefRefCount.HasOneRef(); }    \
                                                                            \
 private:                                                                   \
  CefRefCount m_cefRefCount
