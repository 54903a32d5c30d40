/*
 * Checks each typed parameter's text contract: what ToText writes, and that FromText of that
 * expected text restores the same value in a default-built parameter. Further cases pin the C
 * library conversions: leading-digit and saturating reads for numbers and flags, wcstod for
 * doubles with %f rounding, and texts kept character for character.
 */
#include "core/channel/typed_params.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct TextCase {
  std::string label;
  CString written;
  std::wstring expected;
  bool readsBack;  // the expected text read into a fresh parameter gives the same value
};

// Writes value, and reads the expected text back into an empty parameter of the same type.
template <typename Param>
TextCase Case(const char* label, const Param& value, const wchar_t* expected) {
  // The expected text, not the value, is read into a default parameter, so readsBack shows that
  // the text alone carries the value.
  Param read;
  read.FromText(expected);
  return {label, value.ToText(), expected, read.GetValue() == value.GetValue()};
}

// Sign-extends 32 bits to pointer width the same way C_HWND::GetValue does, so expected handles
// match what a reading returns.
HWND HandleFrom32Bits(DWORD bits) { return (HWND)(LONG_PTR)(LONG)bits; }

TEST(CTypedParamTest, WritesEachTypeInItsTextFormAndReadsItBack) {
  // C_DWORD 0xFFFFFFFF is stored as long -1 and written "-1"; reading "-1" gives back 0xFFFFFFFF.
  const TextCase cases[] = {
      Case("C_DWORD all bits", C_DWORD(0xFFFFFFFF), L"-1"),
      Case("C_DWORD high bit", C_DWORD(0x80000000), L"-2147483648"),
      Case("C_DWORD view id", C_DWORD(101), L"101"),
      Case("C_int negative", C_int(-1), L"-1"),
      Case("C_int zero", C_int(0), L"0"),
      Case("C_BOOL TRUE", C_BOOL(TRUE), L"1"),
      Case("C_BOOL FALSE", C_BOOL(FALSE), L"0"),
      Case("C_HWND low", C_HWND(HandleFrom32Bits(0x000A0B2C)), L"658220"),
      Case("C_HWND high bit", C_HWND(HandleFrom32Bits(0x80001234)), L"-2147478988"),
      Case("C_LONG minimum", C_LONG(LONG_MIN), L"-2147483648"),
      Case("C_LONG maximum", C_LONG(LONG_MAX), L"2147483647"),
      Case("C_LPBOOL null", C_LPBOOL(nullptr), L"0"),
      Case("C_LPDISPATCH null", C_LPDISPATCH(nullptr), L"0"),
      Case("C_CString", C_CString(CString(L"{\"browserid\":1}")), L"{\"browserid\":1}"),
      Case("C_CString empty", C_CString(CString()), L""),
      Case("C_LPCTSTR outside the basic plane", C_LPCTSTR(L"\U0001F3AC\u4E2D"), L"\U0001F3AC\u4E2D"),
      Case("C_LPCTSTR null", C_LPCTSTR(static_cast<const wchar_t*>(nullptr)), L""),
      Case("C_double 1.5", C_double(1.5), L"1.500000"),
      Case("C_double negative", C_double(-0.25), L"-0.250000"),
      Case("C_double large", C_double(1e6), L"1000000.000000"),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(std::wstring(c.written.GetString()), c.expected);
    EXPECT_TRUE(c.readsBack);
  }
}

TEST(CTypedParamTest, AHandleWithTheHighBitSetComesBackAsTheSameHandle) {
  // 0xFFFF8001 has the high bit set: it is written as "-32767", read back as that long and
  // sign-extended to the same handle.
  const HWND handle = HandleFrom32Bits(0xFFFF8001);
  C_HWND read;
  read.FromText(C_HWND(handle).ToText());
  EXPECT_EQ(read.GetValue(), handle);
}

TEST(CTypedParamTest, ReadsNumbersWithTheLongConversion) {
  const struct {
    const wchar_t* text;
    long value;
  } cases[] = {
      {L"12abc", 12},
      {L"", 0},
      {nullptr, 0},
      {L"abc", 0},
      {L"  42", 42},
      {L"+7", 7},
      {L"-0", 0},
      {L"0x10", 0},
      {L"1.9", 1},
      {L"- 5", 0},
      // Past the range the C library saturates: an unsigned decimal does not carry the high bit.
      {L"4294967295", LONG_MAX},
      {L"-99999999999", LONG_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? std::string(c.text, c.text + wcslen(c.text)) : std::string("(null)"));
    C_LONG number;
    number.FromText(c.text);
    EXPECT_EQ(number.GetValue(), c.value);
    // The same text read as C_BOOL must be nonzero exactly when the number is.
    C_BOOL flag;
    flag.FromText(c.text);
    EXPECT_EQ(flag.GetValue() != FALSE, c.value != 0);
  }
}

TEST(CTypedParamTest, ReadsDoublesWithTheDoubleConversion) {
  const struct {
    const wchar_t* text;
    double value;
  } cases[] = {
      {L"1.500000", 1.5}, {L"", 0.0}, {nullptr, 0.0}, {L"speed", 0.0}, {L"2.5x", 2.5}, {L" -3", -3.0},
  };
  for (const auto& c : cases) {
    C_double number;
    number.FromText(c.text);
    EXPECT_EQ(number.GetValue(), c.value) << (c.text ? "text" : "null");
  }
  // Six digits after the point: finer values are rounded on the way.
  EXPECT_EQ(std::wstring(C_double(1.2345678).ToText().GetString()), L"1.234568");
}

TEST(CTypedParamTest, ReadsTextsAsTheyAre) {
  C_CString text(L"kept");
  text.FromText(L"  0012 \r\n");
  EXPECT_EQ(std::wstring(text.GetValue().GetString()), L"  0012 \r\n");
  text.FromText(nullptr);
  EXPECT_TRUE(text.GetValue().IsEmpty());
}

}  // namespace
