#pragma once

// Cookie stores. A request context asks its handler for the store its browsers use.

#include "include/cef_base.h"

class CefCookieManager : public virtual CefBaseRefCounted {
 public:
  // Where the store keeps its cookies; empty for a store in memory.
  virtual CefString GetStoragePath() = 0;
};
