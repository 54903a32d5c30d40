#pragma once

// The view context a view is created with: which browser it shows (0: a new one), the cookie
// context of a new browser and a mode. Carried as JSON text.

#include <atlstr.h>

struct CChromeContext {
  CChromeContext() = default;
  // From JSON text: each field only when present with its JSON type ("browserid" and
  // "browsermode" integers that fit 32 bits, "cookieid" a string); the defaults otherwise.
  explicit CChromeContext(const CString& json);
  // The context as JSON text (members in key order, indented, a line feed at the end); empty
  // when it cannot be written.
  CString ToJson() const;

  int m_browserId = 0;
  CString m_cookieContext;
  int m_browserMode = 0;
};
