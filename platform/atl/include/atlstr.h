#pragma once

// CStringW / CStringA (and CString = CStringW under UNICODE) with the members ATL code uses.
//
// Format keeps the Microsoft meaning of the format string: in CStringW::Format "%s" is a wide
// string and "%S" a narrow one (the other way round in CStringA::Format), as _vsnwprintf and
// _vsnprintf of the C runtime read them. Arguments that are CStrings, CComBSTRs or CW2A-style
// conversion objects are passed as their text pointers; any other class object is a compile error
// (g++ would otherwise pass it through "..." silently and print garbage). Other C-style variadic
// functions (wsprintfW, _snwprintf) still need an explicit (LPCWSTR)str or str.GetString().
//
// Positions and counts are int, as in ATL; out-of-range positions are clamped as ATL clamps them.

#include "atlbase.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace ATL {

template <typename TChar>
struct _AtlStringTraits;

template <>
struct _AtlStringTraits<wchar_t> {
  typedef char OtherChar;
  static int FormattedLength(const wchar_t* format, va_list args) { return _vscwprintf(format, args); }
  static int Format(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
    return _vsnwprintf(buffer, count, format, args);
  }
  static std::wstring FromOther(const char* psz, int count) { return _AtlA2W(psz, count, CP_ACP); }
  static int CompareNoCase(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a, b); }
  static void Lower(wchar_t* psz, DWORD count) { ::CharLowerBuffW(psz, count); }
  static void Upper(wchar_t* psz, DWORD count) { ::CharUpperBuffW(psz, count); }
  static bool IsSpace(wchar_t ch) { return iswspace(ch) != 0; }
  static BSTR AllocSysString(const wchar_t* psz, int count) {
    return ::SysAllocStringLen(psz, static_cast<UINT>(count));
  }
};

template <>
struct _AtlStringTraits<char> {
  typedef wchar_t OtherChar;
  static int FormattedLength(const char* format, va_list args) { return _vscprintf(format, args); }
  static int Format(char* buffer, size_t count, const char* format, va_list args) {
    return _vsnprintf(buffer, count, format, args);
  }
  static std::string FromOther(const wchar_t* psz, int count) { return _AtlW2A(psz, count, CP_ACP); }
  static int CompareNoCase(const char* a, const char* b) { return _stricmp(a, b); }
  static void Lower(char* psz, DWORD count) { ::CharLowerBuffA(psz, count); }
  static void Upper(char* psz, DWORD count) { ::CharUpperBuffA(psz, count); }
  static bool IsSpace(char ch) { return isspace(static_cast<unsigned char>(ch)) != 0; }
  static BSTR AllocSysString(const char* psz, int count) {
    std::wstring wide = _AtlA2W(psz, count, CP_ACP);
    return ::SysAllocStringLen(wide.c_str(), static_cast<UINT>(wide.size()));
  }
};

template <typename TChar>
class CStringT;

// How one Format argument reaches the C runtime: text objects as their pointers, scalars as they
// are, other class objects not at all.
template <typename A>
inline auto _AtlFormatArg(const A& value) {
  typedef std::decay_t<const A> Passed;
  if constexpr (std::is_base_of<_AtlConvertedText<char>, A>::value) {
    return static_cast<char*>(value);
  } else if constexpr (std::is_base_of<_AtlConvertedText<wchar_t>, A>::value) {
    return static_cast<wchar_t*>(value);
  } else {
    static_assert(!std::is_class<Passed>::value, "pass text to Format as a pointer (str.GetString(), s.c_str())");
    return static_cast<Passed>(value);
  }
}
template <typename TChar>
inline const TChar* _AtlFormatArg(const CStringT<TChar>& value) {
  return value.GetString();
}
inline BSTR _AtlFormatArg(const CComBSTR& value) { return value.m_str; }

// A counted string of TChar that owns its text.
template <typename TChar>
class CStringT {
  typedef _AtlStringTraits<TChar> Traits;
  typedef typename Traits::OtherChar OtherChar;
  typedef std::basic_string<TChar> Storage;

 public:
  typedef TChar XCHAR;
  typedef TChar* PXSTR;
  typedef const TChar* PCXSTR;
  typedef OtherChar YCHAR;
  typedef const OtherChar* PCYSTR;

  CStringT() = default;
  CStringT(const CStringT&) = default;
  CStringT(CStringT&&) noexcept = default;
  CStringT& operator=(const CStringT&) = default;
  CStringT& operator=(CStringT&&) noexcept = default;

  // A null pointer is the empty string; MAKEINTRESOURCE(id) loads string resource id.
  CStringT(PCXSTR psz) {
    if (!LoadImplicit(psz)) SetString(psz);
  }
  CStringT(PCXSTR pch, int nLength) { SetString(pch, nLength); }
  // From the other character width, through the ANSI code page.
  CStringT(PCYSTR psz) {
    if (!LoadImplicit(psz)) m_str = Traits::FromOther(psz, -1);
  }
  CStringT(PCYSTR pch, int nLength) : m_str(Traits::FromOther(pch, nLength > 0 ? nLength : 0)) {}
  CStringT(const CStringT<OtherChar>& other) : m_str(Traits::FromOther(other.GetString(), other.GetLength())) {}
  // nRepeat copies of ch.
  explicit CStringT(XCHAR ch, int nRepeat = 1) : m_str(nRepeat > 0 ? static_cast<size_t>(nRepeat) : 0, ch) {}

  CStringT& operator=(PCXSTR psz) {
    SetString(psz);
    return *this;
  }
  CStringT& operator=(PCYSTR psz) {
    m_str = Traits::FromOther(psz, -1);
    return *this;
  }
  CStringT& operator=(const CStringT<OtherChar>& other) {
    m_str = Traits::FromOther(other.GetString(), other.GetLength());
    return *this;
  }
  CStringT& operator=(XCHAR ch) {
    m_str.assign(1, ch);
    return *this;
  }

  // --- length and raw access ---
  int GetLength() const noexcept { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const noexcept { return m_str.empty(); }
  void Empty() noexcept { m_str.clear(); }
  PCXSTR GetString() const noexcept { return m_str.c_str(); }
  operator PCXSTR() const noexcept { return m_str.c_str(); }
  int GetAllocLength() const noexcept { return static_cast<int>(m_str.capacity()); }
  void Preallocate(int nLength) {
    if (nLength > 0) m_str.reserve(static_cast<size_t>(nLength));
  }
  void FreeExtra() { m_str.shrink_to_fit(); }

  // A writable buffer of at least nMinBufferLength characters plus the terminator, holding the
  // current text; ReleaseBuffer ends the writing.
  PXSTR GetBuffer(int nMinBufferLength) {
    if (nMinBufferLength > GetLength()) m_str.resize(static_cast<size_t>(nMinBufferLength));
    return &m_str[0];
  }
  PXSTR GetBuffer() { return &m_str[0]; }
  // A writable buffer of exactly nLength characters (the text is cut or padded with zeros).
  PXSTR GetBufferSetLength(int nLength) {
    m_str.resize(nLength > 0 ? static_cast<size_t>(nLength) : 0);
    return &m_str[0];
  }
  // Ends a GetBuffer: the length becomes nNewLength, or the text up to the first zero when -1.
  void ReleaseBuffer(int nNewLength = -1) {
    if (nNewLength < 0) {
      size_t zero = std::char_traits<TChar>::length(m_str.c_str());
      m_str.resize(zero);
    } else if (static_cast<size_t>(nNewLength) <= m_str.size()) {
      m_str.resize(static_cast<size_t>(nNewLength));
    } else {
      ATLASSERT(!"ReleaseBuffer past the buffer");
    }
  }
  void ReleaseBufferSetLength(int nNewLength) { ReleaseBuffer(nNewLength < 0 ? 0 : nNewLength); }

  void SetString(PCXSTR psz) {
    if (psz == nullptr) {
      m_str.clear();
    } else {
      m_str.assign(psz);
    }
  }
  void SetString(PCXSTR pch, int nLength) {
    if (pch == nullptr || nLength <= 0) {
      m_str.clear();
    } else {
      m_str.assign(pch, static_cast<size_t>(nLength));
    }
  }

  // --- element access ---
  // The character at iChar (the terminator at GetLength()); throws E_INVALIDARG out of range.
  XCHAR GetAt(int iChar) const {
    if (iChar < 0 || iChar > GetLength()) AtlThrow(E_INVALIDARG);
    return m_str.c_str()[iChar];
  }
  XCHAR operator[](int iChar) const { return GetAt(iChar); }
  // Replaces the character at iChar; throws E_INVALIDARG out of range.
  void SetAt(int iChar, XCHAR ch) {
    if (iChar < 0 || iChar >= GetLength()) AtlThrow(E_INVALIDARG);
    m_str[static_cast<size_t>(iChar)] = ch;
  }

  // --- appending ---
  void Append(PCXSTR psz) {
    if (psz != nullptr) m_str.append(psz);
  }
  void Append(PCXSTR pch, int nLength) {
    if (pch != nullptr && nLength > 0) m_str.append(pch, static_cast<size_t>(nLength));
  }
  void Append(const CStringT& str) { m_str.append(str.m_str); }
  void AppendChar(XCHAR ch) { m_str.push_back(ch); }
  CStringT& operator+=(const CStringT& str) {
    m_str.append(str.m_str);
    return *this;
  }
  CStringT& operator+=(PCXSTR psz) {
    Append(psz);
    return *this;
  }
  CStringT& operator+=(PCYSTR psz) {
    m_str.append(Traits::FromOther(psz, -1));
    return *this;
  }
  CStringT& operator+=(XCHAR ch) {
    m_str.push_back(ch);
    return *this;
  }

  // --- comparison (ordinal; NoCase as _wcsicmp / _stricmp) ---
  int Compare(PCXSTR psz) const noexcept {
    int r = std::basic_string_view<TChar>(m_str).compare(View(psz));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  int CompareNoCase(PCXSTR psz) const noexcept { return Traits::CompareNoCase(m_str.c_str(), psz ? psz : EmptyText()); }

  // --- searching ---
  // First ch at or after iStart; -1 when none or iStart is outside the text.
  int Find(XCHAR ch, int iStart = 0) const noexcept {
    if (iStart < 0 || iStart >= GetLength()) return -1;
    return Position(m_str.find(ch, static_cast<size_t>(iStart)));
  }
  // First pszSub at or after iStart (an empty pszSub is found at iStart); -1 when none.
  int Find(PCXSTR pszSub, int iStart = 0) const noexcept {
    if (pszSub == nullptr || iStart < 0 || iStart > GetLength()) return -1;
    return Position(m_str.find(pszSub, static_cast<size_t>(iStart)));
  }
  int FindOneOf(PCXSTR pszCharSet) const noexcept {
    if (pszCharSet == nullptr || *pszCharSet == 0) return -1;
    return Position(m_str.find_first_of(pszCharSet));
  }
  int ReverseFind(XCHAR ch) const noexcept { return Position(m_str.rfind(ch)); }

  // --- extraction (counts and positions are clamped to the text) ---
  CStringT Mid(int iFirst) const { return Mid(iFirst, GetLength()); }
  CStringT Mid(int iFirst, int nCount) const {
    if (iFirst < 0) iFirst = 0;
    if (nCount < 0) nCount = 0;
    if (iFirst >= GetLength()) return CStringT();
    long long available = static_cast<long long>(GetLength()) - iFirst;
    if (nCount > available) nCount = static_cast<int>(available);
    return CStringT(m_str.c_str() + iFirst, nCount);
  }
  CStringT Left(int nCount) const {
    if (nCount <= 0) return CStringT();
    if (nCount >= GetLength()) return *this;
    return CStringT(m_str.c_str(), nCount);
  }
  CStringT Right(int nCount) const {
    if (nCount <= 0) return CStringT();
    if (nCount >= GetLength()) return *this;
    return CStringT(m_str.c_str() + GetLength() - nCount, nCount);
  }
  // The leading run of characters that are in pszCharSet.
  CStringT SpanIncluding(PCXSTR pszCharSet) const {
    if (pszCharSet == nullptr) return CStringT();
    size_t end = m_str.find_first_not_of(pszCharSet);
    return Left(end == Storage::npos ? GetLength() : static_cast<int>(end));
  }
  // The leading run of characters that are not in pszCharSet.
  CStringT SpanExcluding(PCXSTR pszCharSet) const {
    if (pszCharSet == nullptr) return *this;
    size_t end = m_str.find_first_of(pszCharSet);
    return Left(end == Storage::npos ? GetLength() : static_cast<int>(end));
  }
  // The next token at or after iStart, skipping leading delimiters; iStart moves past the
  // token's delimiter, or becomes -1 (with an empty result) when no token is left.
  CStringT Tokenize(PCXSTR pszTokens, int& iStart) const {
    if (iStart < 0 || iStart >= GetLength()) {
      iStart = -1;
      return CStringT();
    }
    if (pszTokens == nullptr || *pszTokens == 0) {
      CStringT rest = Mid(iStart);
      iStart = GetLength();
      return rest;
    }
    size_t from = m_str.find_first_not_of(pszTokens, static_cast<size_t>(iStart));
    if (from == Storage::npos) {
      iStart = -1;
      return CStringT();
    }
    size_t until = m_str.find_first_of(pszTokens, from);
    if (until == Storage::npos) until = m_str.size();
    iStart = static_cast<int>(until) + 1;
    return CStringT(m_str.c_str() + from, static_cast<int>(until - from));
  }

  // --- changing in place ---
  CStringT& MakeLower() {
    if (!m_str.empty()) Traits::Lower(&m_str[0], static_cast<DWORD>(m_str.size()));
    return *this;
  }
  CStringT& MakeUpper() {
    if (!m_str.empty()) Traits::Upper(&m_str[0], static_cast<DWORD>(m_str.size()));
    return *this;
  }
  CStringT& MakeReverse() {
    std::reverse(m_str.begin(), m_str.end());
    return *this;
  }
  // Trimming removes white space, one character, or any character of a set.
  CStringT& TrimLeft() {
    size_t n = 0;
    while (n < m_str.size() && Traits::IsSpace(m_str[n])) ++n;
    m_str.erase(0, n);
    return *this;
  }
  CStringT& TrimLeft(XCHAR chTarget) {
    m_str.erase(0, m_str.find_first_not_of(chTarget));
    return *this;
  }
  CStringT& TrimLeft(PCXSTR pszTargets) {
    if (pszTargets != nullptr && *pszTargets != 0) m_str.erase(0, m_str.find_first_not_of(pszTargets));
    return *this;
  }
  CStringT& TrimRight() {
    size_t n = m_str.size();
    while (n > 0 && Traits::IsSpace(m_str[n - 1])) --n;
    m_str.resize(n);
    return *this;
  }
  CStringT& TrimRight(XCHAR chTarget) {
    size_t last = m_str.find_last_not_of(chTarget);
    m_str.resize(last == Storage::npos ? 0 : last + 1);
    return *this;
  }
  CStringT& TrimRight(PCXSTR pszTargets) {
    if (pszTargets == nullptr || *pszTargets == 0) return *this;
    size_t last = m_str.find_last_not_of(pszTargets);
    m_str.resize(last == Storage::npos ? 0 : last + 1);
    return *this;
  }
  CStringT& Trim() { return TrimRight().TrimLeft(); }
  CStringT& Trim(XCHAR chTarget) { return TrimRight(chTarget).TrimLeft(chTarget); }
  CStringT& Trim(PCXSTR pszTargets) { return TrimRight(pszTargets).TrimLeft(pszTargets); }

  // Replaces every chOld; returns how many.
  int Replace(XCHAR chOld, XCHAR chNew) {
    int count = 0;
    for (TChar& ch : m_str) {
      if (ch == chOld) {
        ch = chNew;
        ++count;
      }
    }
    return count;
  }
  // Replaces every non-overlapping pszOld, left to right, by pszNew (null: nothing); returns
  // how many. An empty pszOld replaces nothing.
  int Replace(PCXSTR pszOld, PCXSTR pszNew) {
    size_t oldLength = pszOld ? std::char_traits<TChar>::length(pszOld) : 0;
    if (oldLength == 0) return 0;
    std::basic_string_view<TChar> replacement = View(pszNew);
    Storage result;
    int count = 0;
    size_t from = 0;
    for (size_t at; (at = m_str.find(pszOld, from, oldLength)) != Storage::npos; from = at + oldLength) {
      result.append(m_str, from, at - from);
      result.append(replacement.data(), replacement.size());
      ++count;
    }
    if (count == 0) return 0;
    result.append(m_str, from, Storage::npos);
    m_str.swap(result);
    return count;
  }
  // Removes every chRemove; returns how many.
  int Remove(XCHAR chRemove) {
    size_t before = m_str.size();
    m_str.erase(std::remove(m_str.begin(), m_str.end(), chRemove), m_str.end());
    return static_cast<int>(before - m_str.size());
  }
  // Inserts at iIndex (clamped to the text); returns the new length.
  int Insert(int iIndex, XCHAR ch) {
    m_str.insert(Clamp(iIndex), 1, ch);
    return GetLength();
  }
  int Insert(int iIndex, PCXSTR psz) {
    if (psz != nullptr) m_str.insert(Clamp(iIndex), psz);
    return GetLength();
  }
  // Deletes up to nCount characters from iIndex; returns the new length.
  int Delete(int iIndex, int nCount = 1) {
    if (iIndex < 0) iIndex = 0;
    if (nCount > 0 && iIndex < GetLength()) m_str.erase(static_cast<size_t>(iIndex), static_cast<size_t>(nCount));
    return GetLength();
  }

  // --- formatting (Microsoft meaning of the format string, see the top of this file) ---
  template <typename... Args>
  void Format(PCXSTR pszFormat, const Args&... args) {
    FormatRaw(pszFormat, _AtlFormatArg(args)...);
  }
  template <typename... Args>
  void AppendFormat(PCXSTR pszFormat, const Args&... args) {
    AppendFormatRaw(pszFormat, _AtlFormatArg(args)...);
  }
  void FormatV(PCXSTR pszFormat, va_list args) {
    Storage formatted;
    FormatInto(formatted, pszFormat, args);
    m_str.swap(formatted);
  }
  void AppendFormatV(PCXSTR pszFormat, va_list args) {
    Storage formatted;
    FormatInto(formatted, pszFormat, args);
    m_str.append(formatted);
  }

  // --- resources and BSTR ---
  // Loads string nID from the module's resources; FALSE (text unchanged) when there is none.
  BOOL LoadString(UINT nID) { return LoadString(_AtlBaseModule.GetResourceInstance(), nID); }
  BOOL LoadString(HINSTANCE hInstance, UINT nID) {
    const wchar_t* text = nullptr;
    int length = ::LoadStringW(hInstance, nID, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) return FALSE;
    *this = CStringT<wchar_t>(text, length);
    return TRUE;
  }
  // A new BSTR with this text (UTF-16); the caller frees it.
  BSTR AllocSysString() const { return Traits::AllocSysString(m_str.c_str(), GetLength()); }
  BSTR SetSysString(BSTR* pbstr) const {
    ::SysFreeString(*pbstr);
    *pbstr = AllocSysString();
    return *pbstr;
  }

  // --- concatenation and ordinal comparison (friends, so that the other side may convert) ---
  friend CStringT operator+(const CStringT& a, const CStringT& b) {
    CStringT result(a);
    result += b;
    return result;
  }
  friend CStringT operator+(const CStringT& a, PCXSTR b) {
    CStringT result(a);
    result += b;
    return result;
  }
  friend CStringT operator+(PCXSTR a, const CStringT& b) {
    CStringT result(a);
    result += b;
    return result;
  }
  friend CStringT operator+(const CStringT& a, XCHAR b) {
    CStringT result(a);
    result += b;
    return result;
  }
  friend CStringT operator+(XCHAR a, const CStringT& b) {
    CStringT result(a);
    result += b;
    return result;
  }
  friend bool operator==(const CStringT& a, const CStringT& b) noexcept { return a.m_str == b.m_str; }
  friend bool operator==(const CStringT& a, PCXSTR b) noexcept { return a.Compare(b) == 0; }
  friend bool operator==(PCXSTR a, const CStringT& b) noexcept { return b.Compare(a) == 0; }
  friend bool operator!=(const CStringT& a, const CStringT& b) noexcept { return !(a == b); }
  friend bool operator!=(const CStringT& a, PCXSTR b) noexcept { return !(a == b); }
  friend bool operator!=(PCXSTR a, const CStringT& b) noexcept { return !(a == b); }
  friend bool operator<(const CStringT& a, const CStringT& b) noexcept { return a.m_str < b.m_str; }
  friend bool operator<(const CStringT& a, PCXSTR b) noexcept { return a.Compare(b) < 0; }
  friend bool operator<(PCXSTR a, const CStringT& b) noexcept { return b.Compare(a) > 0; }
  friend bool operator>(const CStringT& a, const CStringT& b) noexcept { return b < a; }
  friend bool operator<=(const CStringT& a, const CStringT& b) noexcept { return !(b < a); }
  friend bool operator>=(const CStringT& a, const CStringT& b) noexcept { return !(a < b); }

 private:
  // Resource ids passed as text pointers (MAKEINTRESOURCE), as ATL accepts them.
  template <typename AnyChar>
  bool LoadImplicit(const AnyChar* psz) {
    if (psz == nullptr || !IS_INTRESOURCE(psz)) return false;
    LoadString(static_cast<UINT>(reinterpret_cast<UINT_PTR>(psz)));
    return true;
  }
  static PCXSTR EmptyText() noexcept {
    static const TChar empty[1] = {0};
    return empty;
  }
  static std::basic_string_view<TChar> View(PCXSTR psz) noexcept {
    return psz ? std::basic_string_view<TChar>(psz) : std::basic_string_view<TChar>();
  }
  static int Position(size_t at) noexcept { return at == Storage::npos ? -1 : static_cast<int>(at); }
  size_t Clamp(int iIndex) const noexcept {
    if (iIndex < 0) return 0;
    return static_cast<size_t>(iIndex) > m_str.size() ? m_str.size() : static_cast<size_t>(iIndex);
  }
  // Formats into out; an invalid format leaves out empty.
  static void FormatInto(Storage& out, PCXSTR pszFormat, va_list args) {
    out.clear();
    if (pszFormat == nullptr) return;
    va_list counting;
    va_copy(counting, args);
    int length = Traits::FormattedLength(pszFormat, counting);
    va_end(counting);
    if (length <= 0) return;
    out.resize(static_cast<size_t>(length) + 1);
    int written = Traits::Format(&out[0], out.size(), pszFormat, args);
    out.resize(written < 0 ? 0 : static_cast<size_t>(written));
  }
  void FormatRaw(PCXSTR pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
  }
  void AppendFormatRaw(PCXSTR pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
  }

  Storage m_str;
};

typedef CStringT<wchar_t> CStringW;
typedef CStringT<char> CStringA;
#ifdef UNICODE
typedef CStringW CString;
#else
typedef CStringA CString;
#endif
typedef CString CAtlString;

}  // namespace ATL

namespace std {
// CStrings as keys of unordered containers.
template <typename TChar>
struct hash<ATL::CStringT<TChar>> {
  size_t operator()(const ATL::CStringT<TChar>& s) const noexcept {
    return hash<basic_string_view<TChar>>()(
        basic_string_view<TChar>(s.GetString(), static_cast<size_t>(s.GetLength())));
  }
};
}  // namespace std
