#pragma once

// Typed parameters of channel messages: each fixes the text form of one parameter.
// Numbers travel as signed decimal text read back with the C library's long conversion (white
// space skipped, a sign, digits up to the first other character, 0 when there is none), so a
// DWORD or window handle of 0x80000000 or more is written with a minus sign and read back to the
// same 32 bits. Doubles travel as "%f" text and are read with the C library's double conversion.
// The C_ classes convert implicitly from their value type, so a message is built from plain values.

#include <atlstr.h>
#include <oaidl.h>

#include <utility>

// A parameter holding a value of T; the two operations below are its whole text contract.
template <typename T>
class CLASS_DATATYPE_BASE;

template <>
class CLASS_DATATYPE_BASE<long> {
 public:
  // The value as the channel's text.
  virtual CString ToText() const = 0;
  // Takes the value from a channel text (null reads as the empty text).
  virtual void FromText(const wchar_t* text) = 0;

 protected:
  CLASS_DATATYPE_BASE() = default;
  explicit CLASS_DATATYPE_BASE(long value) : m_value(value) {}
  ~CLASS_DATATYPE_BASE() = default;
  CLASS_DATATYPE_BASE(const CLASS_DATATYPE_BASE&) = default;
  CLASS_DATATYPE_BASE& operator=(const CLASS_DATATYPE_BASE&) = default;

  long m_value = 0;
};

template <>
class CLASS_DATATYPE_BASE<CString> {
 public:
  virtual CString ToText() const = 0;
  virtual void FromText(const wchar_t* text) = 0;

 protected:
  CLASS_DATATYPE_BASE() = default;
  explicit CLASS_DATATYPE_BASE(CString value) : m_value(std::move(value)) {}
  ~CLASS_DATATYPE_BASE() = default;
  CLASS_DATATYPE_BASE(const CLASS_DATATYPE_BASE&) = default;
  CLASS_DATATYPE_BASE& operator=(const CLASS_DATATYPE_BASE&) = default;

  CString m_value;
};

template <>
class CLASS_DATATYPE_BASE<double> {
 public:
  virtual CString ToText() const = 0;
  virtual void FromText(const wchar_t* text) = 0;

 protected:
  CLASS_DATATYPE_BASE() = default;
  explicit CLASS_DATATYPE_BASE(double value) : m_value(value) {}
  ~CLASS_DATATYPE_BASE() = default;
  CLASS_DATATYPE_BASE(const CLASS_DATATYPE_BASE&) = default;
  CLASS_DATATYPE_BASE& operator=(const CLASS_DATATYPE_BASE&) = default;

  double m_value = 0.0;
};

// A 32-bit signed number: signed decimal text, read with wcstol in base 10.
class CLASS_DATATYPE_BASE_Long : public CLASS_DATATYPE_BASE<long> {
 public:
  CString ToText() const override;
  void FromText(const wchar_t* text) override;

 protected:
  using CLASS_DATATYPE_BASE<long>::CLASS_DATATYPE_BASE;
};

// A text carried as it is.
class CLASS_DATATYPE_BASE_CString : public CLASS_DATATYPE_BASE<CString> {
 public:
  CString ToText() const override;
  void FromText(const wchar_t* text) override;
  // A copy of the text.
  CString GetValue() const { return m_value; }

 protected:
  using CLASS_DATATYPE_BASE<CString>::CLASS_DATATYPE_BASE;
};

// A double: "%f" text (six digits after the point), read with wcstod.
class CLASS_DATATYPE_BASE_Double : public CLASS_DATATYPE_BASE<double> {
 public:
  CString ToText() const override;
  void FromText(const wchar_t* text) override;

 protected:
  using CLASS_DATATYPE_BASE<double>::CLASS_DATATYPE_BASE;
};

class C_int : public CLASS_DATATYPE_BASE_Long {
 public:
  C_int() = default;
  C_int(int value) : CLASS_DATATYPE_BASE_Long(value) {}
  int GetValue() const { return static_cast<int>(m_value); }
};

class C_DWORD : public CLASS_DATATYPE_BASE_Long {
 public:
  C_DWORD() = default;
  C_DWORD(DWORD value) : CLASS_DATATYPE_BASE_Long(static_cast<long>(value)) {}
  DWORD GetValue() const { return static_cast<DWORD>(m_value); }
};

class C_BOOL : public CLASS_DATATYPE_BASE_Long {
 public:
  C_BOOL() = default;
  C_BOOL(BOOL value) : CLASS_DATATYPE_BASE_Long(value) {}
  BOOL GetValue() const { return static_cast<BOOL>(m_value); }
};

// A window handle of another process: its 32 significant bits, sign-extended back on 64 bits.
class C_HWND : public CLASS_DATATYPE_BASE_Long {
 public:
  C_HWND() = default;
  C_HWND(HWND value) : CLASS_DATATYPE_BASE_Long(static_cast<long>((DWORD)(ULONG_PTR)value)) {}
  HWND GetValue() const { return (HWND)(LONG_PTR)(LONG)m_value; }
};

class C_LONG : public CLASS_DATATYPE_BASE_Long {
 public:
  C_LONG() = default;
  C_LONG(LONG value) : CLASS_DATATYPE_BASE_Long(value) {}
  LONG GetValue() const { return m_value; }
};

// A pointer-sized slot that no sender fills: pointers mean nothing in the other process, so only
// 32 bits travel and every sender writes 0.
class C_LPBOOL : public CLASS_DATATYPE_BASE_Long {
 public:
  C_LPBOOL() = default;
  C_LPBOOL(LPBOOL value) : CLASS_DATATYPE_BASE_Long(static_cast<long>((DWORD)(ULONG_PTR)value)) {}
  LPBOOL GetValue() const { return (LPBOOL)(LONG_PTR)(LONG)m_value; }
};

// A pointer-sized slot that no sender fills (see C_LPBOOL).
class C_LPDISPATCH : public CLASS_DATATYPE_BASE_Long {
 public:
  C_LPDISPATCH() = default;
  C_LPDISPATCH(LPDISPATCH value) : CLASS_DATATYPE_BASE_Long(static_cast<long>((DWORD)(ULONG_PTR)value)) {}
  LPDISPATCH GetValue() const { return (LPDISPATCH)(LONG_PTR)(LONG)m_value; }
};

// A text; a null pointer is the empty text.
class C_CString : public CLASS_DATATYPE_BASE_CString {
 public:
  C_CString() = default;
  C_CString(const CString& value) : CLASS_DATATYPE_BASE_CString(value) {}
  C_CString(const wchar_t* value) : CLASS_DATATYPE_BASE_CString(CString(value ? value : L"")) {}
};

// A text; a null pointer is the empty text.
class C_LPCTSTR : public CLASS_DATATYPE_BASE_CString {
 public:
  C_LPCTSTR() = default;
  C_LPCTSTR(const CString& value) : CLASS_DATATYPE_BASE_CString(value) {}
  C_LPCTSTR(const wchar_t* value) : CLASS_DATATYPE_BASE_CString(CString(value ? value : L"")) {}
};

class C_double : public CLASS_DATATYPE_BASE_Double {
 public:
  C_double() = default;
  C_double(double value) : CLASS_DATATYPE_BASE_Double(value) {}
  double GetValue() const { return m_value; }
};
