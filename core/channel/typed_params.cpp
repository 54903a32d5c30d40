/*
 * Converts each typed parameter to and from channel text with the C library: %ld and wcstol for
 * longs, %f and wcstod for doubles, and the text itself for strings; a null text reads as zero or
 * empty.
 */
#include "core/channel/typed_params.h"

#include <cwchar>

CString CLASS_DATATYPE_BASE_Long::ToText() const {
  CString text;
  text.Format(L"%ld", m_value);
  return text;
}

void CLASS_DATATYPE_BASE_Long::FromText(const wchar_t* text) {
  // The C library's conversion is the contract: "12abc" is 12, "" and "abc" are 0.
  m_value = text ? wcstol(text, nullptr, 10) : 0;
}

CString CLASS_DATATYPE_BASE_CString::ToText() const { return m_value; }

void CLASS_DATATYPE_BASE_CString::FromText(const wchar_t* text) { m_value = text ? text : L""; }

CString CLASS_DATATYPE_BASE_Double::ToText() const {
  CString text;
  // Always six decimals: 1.5 is written 1.500000.
  text.Format(L"%f", m_value);
  return text;
}

void CLASS_DATATYPE_BASE_Double::FromText(const wchar_t* text) { m_value = text ? wcstod(text, nullptr) : 0.0; }
