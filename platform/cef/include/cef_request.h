#pragma once

// A network request and the response to it, as the engine reports them to the handlers.

#include "include/cef_base.h"

class CefRequest : public virtual CefBaseRefCounted {
 public:
  virtual bool IsReadOnly() = 0;
  virtual CefString GetURL() = 0;
  virtual void SetURL(const CefString& url) = 0;
  virtual CefString GetMethod() = 0;
  virtual CefString GetReferrerURL() = 0;
};

class CefResponse : public virtual CefBaseRefCounted {
 public:
  virtual bool IsReadOnly() = 0;
  virtual int GetStatus() = 0;
  virtual CefString GetStatusText() = 0;
  virtual CefString GetMimeType() = 0;
};
