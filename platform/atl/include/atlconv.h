#pragma once

// Text conversions between UTF-16 and a code page (CP_ACP unless one is given; CP_UTF8 works).
// Each object owns its converted copy, which lives as long as the object: use them inside one
// expression (`Foo(CW2A(text, CP_UTF8))`) or keep the object, never a pointer into a temporary.

#include "atldef.h"

#include <string>

namespace ATL {

// UTF-16 (count chars, or up to the terminator when -1) to the code page; invalid input becomes
// the code page's default character, as WideCharToMultiByte does.
inline std::string _AtlW2A(const wchar_t* psz, int count, UINT codePage) {
  std::string out;
  if (psz == nullptr || count == 0) return out;
  if (count < 0) count = static_cast<int>(wcslen(psz));
  if (count == 0) return out;
  int size = ::WideCharToMultiByte(codePage, 0, psz, count, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return out;
  out.resize(static_cast<size_t>(size));
  ::WideCharToMultiByte(codePage, 0, psz, count, &out[0], size, nullptr, nullptr);
  return out;
}

// Code page text (count bytes, or up to the terminator when -1) to UTF-16; invalid sequences
// become U+FFFD, as MultiByteToWideChar does.
inline std::wstring _AtlA2W(const char* psz, int count, UINT codePage) {
  std::wstring out;
  if (psz == nullptr || count == 0) return out;
  if (count < 0) count = static_cast<int>(strlen(psz));
  if (count == 0) return out;
  int size = ::MultiByteToWideChar(codePage, 0, psz, count, nullptr, 0);
  if (size <= 0) return out;
  out.resize(static_cast<size_t>(size));
  ::MultiByteToWideChar(codePage, 0, psz, count, &out[0], size);
  return out;
}

// Holds one converted string; a null source stays null.
template <typename TChar>
class _AtlConvertedText {
 public:
  operator TChar*() const noexcept { return m_null ? nullptr : const_cast<TChar*>(m_text.c_str()); }
  _AtlConvertedText(const _AtlConvertedText&) = delete;
  _AtlConvertedText& operator=(const _AtlConvertedText&) = delete;

 protected:
  _AtlConvertedText(std::basic_string<TChar> text, bool isNull) : m_text(std::move(text)), m_null(isNull) {}

 private:
  std::basic_string<TChar> m_text;
  bool m_null;
};

// UTF-16 to the code page.
class CW2A : public _AtlConvertedText<char> {
 public:
  CW2A(const wchar_t* psz, UINT codePage = CP_ACP)
      : _AtlConvertedText<char>(_AtlW2A(psz, -1, codePage), psz == nullptr) {}
};

// The code page to UTF-16.
class CA2W : public _AtlConvertedText<wchar_t> {
 public:
  CA2W(const char* psz, UINT codePage = CP_ACP)
      : _AtlConvertedText<wchar_t>(_AtlA2W(psz, -1, codePage), psz == nullptr) {}
};

// A writable copy of UTF-16 text (the code page is ignored: nothing to convert).
class CW2W : public _AtlConvertedText<wchar_t> {
 public:
  CW2W(const wchar_t* psz, UINT codePage = CP_ACP)
      : _AtlConvertedText<wchar_t>(psz ? std::wstring(psz) : std::wstring(), psz == nullptr) {
    (void)codePage;
  }
};

// A writable copy of narrow text (the code page is ignored: nothing to convert).
class CA2A : public _AtlConvertedText<char> {
 public:
  CA2A(const char* psz, UINT codePage = CP_ACP)
      : _AtlConvertedText<char>(psz ? std::string(psz) : std::string(), psz == nullptr) {
    (void)codePage;
  }
};

#ifdef UNICODE
using CW2CA = CW2A;
using CA2CW = CA2W;
using CT2A = CW2A;
using CT2CA = CW2A;
using CA2T = CA2W;
using CA2CT = CA2W;
using CW2T = CW2W;
using CW2CT = CW2W;
using CT2W = CW2W;
using CT2CW = CW2W;
#else
using CW2CA = CW2A;
using CA2CW = CA2W;
using CT2A = CA2A;
using CT2CA = CA2A;
using CA2T = CA2A;
using CA2CT = CA2A;
using CW2T = CW2A;
using CW2CT = CW2A;
using CT2W = CA2W;
using CT2CW = CA2W;
#endif

}  // namespace ATL
