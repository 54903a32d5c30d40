#pragma once

// Text conversions and whole-file writes.

#include <windows.h>

#include <memory>

#include <atlstr.h>

// out filled with text in codePage (out[0] cleared first); null when a pointer is null or the
// conversion fails, which includes a text that does not fit outSize bytes.
char* WideToNarrow(char* out, const wchar_t* text, int outSize, UINT codePage);

// Holds a UTF-16 copy of a UTF-8 text (null for a null or unconvertible input).
class CUtf8ToWide {
 public:
  explicit CUtf8ToWide(const char* utf8);
  CUtf8ToWide(const CUtf8ToWide&) = delete;
  CUtf8ToWide& operator=(const CUtf8ToWide&) = delete;

  // The copy, or null.
  const wchar_t* Get() const { return m_text.get(); }
  operator const wchar_t*() const { return m_text.get(); }

 private:
  std::unique_ptr<wchar_t[]> m_text;
};

// Replaces the file at path with size bytes of data; TRUE when all of them were written.
BOOL WriteBufferToFile(const CString& path, const void* data, DWORD size);
