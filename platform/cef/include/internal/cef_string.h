#pragma once

// The engine's string: UTF-16 text in a plain struct that carries its own release. A string made
// by one module is freed by the function that module stored with it, so strings cross the
// library's boundary in either direction without sharing an allocator.

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

extern "C" {

typedef wchar_t char16;

// Text of length characters (not terminated by contract, though every setter adds a NUL), freed
// by dtor when dtor is set.
typedef struct _cef_string_utf16_t {
  char16* str;
  size_t length;
  void (*dtor)(char16* str);
} cef_string_utf16_t;
typedef cef_string_utf16_t cef_string_t;

}  // extern "C"

namespace cef_internal {

// The release every string set by this module carries.
inline void FreeStringChars(char16* str) { ::HeapFree(::GetProcessHeap(), 0, str); }

}  // namespace cef_internal

// Releases the text of s (when it owns one) and leaves s empty.
inline void cef_string_clear(cef_string_t* s) {
  if (s == nullptr) return;
  if (s->dtor != nullptr && s->str != nullptr) s->dtor(s->str);
  s->str = nullptr;
  s->length = 0;
  s->dtor = nullptr;
}

// Replaces the text of out with a copy of length characters of src; 0 when no memory was left.
inline int cef_string_set(const char16* src, size_t length, cef_string_t* out) {
  if (out == nullptr) return 0;
  cef_string_clear(out);
  if (src == nullptr || length == 0) return 1;
  auto* copy = static_cast<char16*>(::HeapAlloc(::GetProcessHeap(), 0, (length + 1) * sizeof(char16)));
  if (copy == nullptr) return 0;
  std::memcpy(copy, src, length * sizeof(char16));
  copy[length] = 0;
  out->str = copy;
  out->length = length;
  out->dtor = &cef_internal::FreeStringChars;
  return 1;
}

// An owning string, or a view that writes into a cef_string_t of a plain struct (see the
// attaching constructor). Copies always own their text.
class CefString {
 public:
  CefString() noexcept : m_string(&m_own) {}
  CefString(const wchar_t* text) : m_string(&m_own) { Assign(text, text ? std::wcslen(text) : 0); }
  CefString(const wchar_t* text, size_t length) : m_string(&m_own) { Assign(text, text ? length : 0); }
  CefString(const std::wstring& text) : m_string(&m_own) { Assign(text.data(), text.size()); }
  // Attaches to a string of a plain struct: reads and assignments go to *attached, which keeps
  // owning its text; the struct must outlive this object.
  explicit CefString(cef_string_t* attached) noexcept : m_string(attached ? attached : &m_own) {}
  // An owning copy of the text of source (null: empty).
  static CefString FromStruct(const cef_string_t* source) {
    return source ? CefString(source->str, source->length) : CefString();
  }

  CefString(const CefString& other) : m_string(&m_own) { Assign(other.c_str(), other.length()); }
  CefString(CefString&& other) noexcept : m_string(&m_own) {
    if (other.m_string == &other.m_own) {
      m_own = other.m_own;
      other.m_own = cef_string_t{};
    } else {
      Assign(other.c_str(), other.length());
    }
  }
  CefString& operator=(const CefString& other) {
    if (this != &other) {
      const std::wstring copy = other.ToWString();
      Assign(copy.data(), copy.size());
    }
    return *this;
  }
  CefString& operator=(CefString&& other) {
    if (this != &other) {
      if (m_string == &m_own && other.m_string == &other.m_own) {
        cef_string_clear(&m_own);
        m_own = other.m_own;
        other.m_own = cef_string_t{};
      } else {
        *this = static_cast<const CefString&>(other);
      }
    }
    return *this;
  }
  CefString& operator=(const wchar_t* text) {
    Assign(text, text ? std::wcslen(text) : 0);
    return *this;
  }
  CefString& operator=(const std::wstring& text) {
    Assign(text.data(), text.size());
    return *this;
  }
  ~CefString() { cef_string_clear(&m_own); }

  // The text, always NUL-terminated ("" when empty).
  const wchar_t* c_str() const noexcept { return m_string->str ? m_string->str : L""; }
  size_t length() const noexcept { return m_string->length; }
  size_t size() const noexcept { return m_string->length; }
  bool empty() const noexcept { return m_string->length == 0; }
  void clear() noexcept { cef_string_clear(m_string); }
  std::wstring ToWString() const { return std::wstring(c_str(), length()); }
  operator std::wstring() const { return ToWString(); }
  // UTF-8 text.
  std::string ToString() const {
    if (empty()) return std::string();
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, c_str(), static_cast<int>(length()), nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes > 0 ? static_cast<size_t>(bytes) : 0, '\0');
    if (bytes > 0) {
      ::WideCharToMultiByte(CP_UTF8, 0, c_str(), static_cast<int>(length()), utf8.data(), bytes, nullptr, nullptr);
    }
    return utf8;
  }
  bool FromWString(const std::wstring& text) { return Assign(text.data(), text.size()); }
  // The struct this object reads and writes.
  const cef_string_t* GetStruct() const noexcept { return m_string; }

  int compare(const CefString& other) const { return ToWString().compare(other.ToWString()); }
  bool operator==(const CefString& other) const { return compare(other) == 0; }
  bool operator!=(const CefString& other) const { return compare(other) != 0; }
  bool operator<(const CefString& other) const { return compare(other) < 0; }

 private:
  bool Assign(const wchar_t* text, size_t length) { return cef_string_set(text, length, m_string) != 0; }

  cef_string_t m_own{};
  cef_string_t* m_string;
};
