#include "core/base/registry_values.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A key of this test process's own under HKCU, removed at the end.
class RegistryValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_subKey = L"Software\\TavimerokaTests\\registry_values_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                              nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(m_key);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_subKey.c_str());
  }
  void Put(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  }
  void PutText(const wchar_t* name, DWORD type, const std::wstring& text, bool terminated) {
    Put(name, type, text.c_str(), static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t)));
  }

  std::wstring m_subKey;
  HKEY m_key = nullptr;
};

TEST_F(RegistryValuesTest, DwordsOfAnotherTypeOrSizeAreRefused) {
  const DWORD four = 4;
  const ULONGLONG eight = 8;
  Put(L"dword", REG_DWORD, &four, sizeof(four));
  Put(L"binary", REG_BINARY, &four, sizeof(four));
  Put(L"none", REG_NONE, &four, sizeof(four));
  Put(L"qword", REG_QWORD, &eight, sizeof(eight));
  Put(L"short", REG_DWORD, &four, 2);
  Put(L"shortBinary", REG_BINARY, &four, 2);
  PutText(L"text", REG_SZ, L"4", true);
  // ReadRegFourBytes takes any type of the right size; "4" with its terminator is four bytes too.
  struct Case {
    const wchar_t* name;
    bool dword;
    bool fourBytes;
    DWORD value;
  };
  const Case cases[] = {{L"dword", true, true, 4},        {L"binary", false, true, 4},
                        {L"none", false, true, 4},        {L"qword", false, false, 0},
                        {L"short", false, false, 0},      {L"shortBinary", false, false, 0},
                        {L"text", false, true, L'4'},     {L"missing", false, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
    const auto dword = tav::ReadRegDword(HKEY_CURRENT_USER, m_subKey.c_str(), c.name);
    ASSERT_EQ(dword.has_value(), c.dword);
    if (c.dword) {
      EXPECT_EQ(*dword, c.value);
    }
    const auto fourBytes = tav::ReadRegFourBytes(HKEY_CURRENT_USER, m_subKey.c_str(), c.name);
    ASSERT_EQ(fourBytes.has_value(), c.fourBytes);
    if (c.fourBytes) {
      EXPECT_EQ(*fourBytes, c.value);
    }
  }
  EXPECT_FALSE(tav::ReadRegDword(HKEY_CURRENT_USER, L"Software\\TavimerokaTests\\no such key", L"dword"));
  EXPECT_FALSE(tav::ReadRegFourBytes(HKEY_CURRENT_USER, L"Software\\TavimerokaTests\\no such key", L"dword"));
  EXPECT_EQ(tav::ReadRegDword(m_key, nullptr, L"dword").value_or(0), 4u);
}

TEST_F(RegistryValuesTest, StringsAreBoundedTerminatedAndTypeChecked) {
  const std::wstring five = L"abcde";
  PutText(L"terminated", REG_SZ, five, true);
  PutText(L"unterminated", REG_SZ, five, false);
  PutText(L"six", REG_SZ, L"abcdef", false);
  PutText(L"sixTerminated", REG_SZ, L"abcdef", true);
  PutText(L"embeddedNul", REG_SZ, std::wstring(L"ab\0cd", 5), false);
  PutText(L"expand", REG_EXPAND_SZ, L"%A%", true);
  PutText(L"multi", REG_MULTI_SZ, std::wstring(L"ab\0\0", 4), false);
  const DWORD number = 7;
  Put(L"number", REG_DWORD, &number, sizeof(number));
  Put(L"odd", REG_SZ, "abc", 3);

  struct Case {
    const wchar_t* name;
    tav::RegStringTypes types;
    bool found;
    std::wstring text;
  };
  const auto sz = tav::RegStringTypes::kSz;
  const auto both = tav::RegStringTypes::kSzOrExpandSz;
  const Case cases[] = {
      {L"terminated", sz, true, five},
      {L"unterminated", sz, true, five},
      {L"six", sz, false, L""},            // one character over the bound
      {L"sixTerminated", sz, false, L""},
      {L"embeddedNul", sz, true, L"ab"},   // up to the first NUL
      {L"expand", sz, false, L""},
      {L"expand", both, true, L"%A%"},  // as stored, not expanded
      {L"multi", both, false, L""},
      {L"number", both, false, L""},
      {L"odd", sz, true, std::wstring(1, static_cast<wchar_t>('a' | ('b' << 8)))},
      {L"missing", sz, false, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
    const auto value = tav::ReadRegString(HKEY_CURRENT_USER, m_subKey.c_str(), c.name, 5, c.types);
    ASSERT_EQ(value.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*value, c.text);
    }
  }
}

TEST_F(RegistryValuesTest, AsciiSettingsFallBackUnlessWellFormed) {
  PutText(L"key", REG_SZ, L"abcd", true);
  PutText(L"short", REG_SZ, L"abc", true);
  PutText(L"long", REG_SZ, L"abcdef", true);
  PutText(L"wide", REG_SZ, L"ab\u4e2dd", true);
  PutText(L"control", REG_SZ, L"ab\ncd", true);
  const DWORD number = 1234;
  Put(L"number", REG_DWORD, &number, sizeof(number));
  struct Case {
    const wchar_t* name;
    const char* expected;
  };
  const Case cases[] = {{L"key", "abcd"},     {L"short", "dflt"},  {L"long", "dflt"},    {L"wide", "dflt"},
                        {L"control", "dflt"}, {L"number", "dflt"}, {L"missing", "dflt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
    EXPECT_EQ(tav::ReadRegAsciiOr(HKEY_CURRENT_USER, m_subKey.c_str(), c.name, 4, 5, "dflt"), c.expected);
  }
}

}  // namespace
