// Statistics requests: the URL they carry and the setting that names their host.
#include "core/net/stat_reporter.h"

#include <cstdarg>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "core/service_hosts/web_hosts.h"
#include "core/product_names.h"
#include "tests/support/test_process.h"

namespace {

constexpr wchar_t kMid[] = L"0123456789abcdef0123456789abcdef";
constexpr wchar_t kM2[] = L"M2M2M2M2M2M2M2M2M2M2M2M2M2M2M2M2M2M2M2M2M2M2";
constexpr __int64 kTime = 1700000000;
constexpr wchar_t kHost[] = L"127.0.0.1:8080";

TEST(CStatReporterTest, UrlCarriesPairsInKeyOrderThenTheTexts) {
  const CString prefix = CString(L"http://") + kHost + L"/fsv/pc.html?";
  const CString ids = CString(L"m2=") + kM2 + L"&mid=" + kMid + L"&t=1700000000";
  struct Case {
    const char* name;
    void (*fill)(CStatReporter&);
    CString query;
  };
  const Case cases[] = {
      {"event line", [](CStatReporter& r) { r.AddText(L"s=search"); }, ids + L"&s=search"},
      {"texts in the order added, each value encoded",
       [](CStatReporter& r) {
         r.AddText(L"s=run&v=1.0&os=6.1");
         r.AddText(L"x=a b=c");
       },
       ids + L"&s=run&v=1.0&os=6.1&x=a+b%3Dc"},
      {"hostile pair values stay single parameters",
       [](CStatReporter& r) {
         r.AddPair(L"a", L"1&mid=forged#x", false);
         r.AddPair(L"z", L"line\r\nbreak \x4E2D", false);
       },
       L"a=1%26mid%3Dforged%23x&" + ids + L"&z=line%0D%0Abreak+%E4%B8%AD"},
      {"keys ordered by code units: capitals first",
       [](CStatReporter& r) {
         r.AddPair(L"z", L"1", false);
         r.AddPair(L"a", L"2", false);
         r.AddPair(L"Z", L"3", false);
         r.AddPair(L"mid0", L"4", false);
       },
       L"Z=3&a=2&m2=" + CString(kM2) + L"&mid=" + kMid + L"&mid0=4&t=1700000000&z=1"},
      {"pairs trimmed, first value kept without overwrite",
       [](CStatReporter& r) {
         r.AddPair(L" k ", L"\t first ", false);
         r.AddPair(L"k", L"second", false);
       },
       L"k=first&" + ids},
      {"overwrite replaces, and the identifiers always win",
       [](CStatReporter& r) {
         r.AddPair(L"k", L"first", false);
         r.AddPair(L"k", L"second", true);
         r.AddPair(L"mid", L"forged", false);
         r.AddTime(5);
       },
       L"k=second&" + ids},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStatReporter reporter;
    c.fill(reporter);
    EXPECT_EQ(CString(reporter.BuildUrl(kHost, kMid, kM2, kTime)), prefix + c.query);
  }
}

std::string Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = FormatStatLine(format, args);
  va_end(args);
  return line;
}

// The format's own '&' and '=' shape the line; whatever an argument prints is one value.
TEST(FormatStatLineTest, ArgumentsAreValuesWhateverTheyHold) {
  const struct {
    const char* name;
    std::string line;
    std::string expected;
  } kCases[] = {
      {"the run line", Format(L"s=run&v=%s&x64=%d&rs=%dx%d&os=%s", L"2.1.0.5", 1, 1920, 1080, L"Windows 7 SP1"),
       "s=run&v=2.1.0.5&x64=1&rs=1920x1080&os=Windows+7+SP1"},
      {"hostile arguments", Format(L"s=%s&v=%s", L"x&s=forged", L"1=2#frag\r\nX-Header: 1"),
       "s=x%26s%3Dforged&v=1%3D2%23frag%0D%0AX-Header%3A+1"},
      {"non-ASCII as UTF-8", Format(L"s=ctqinstallok&v=%s", L"\x7248\x672C 1"), "s=ctqinstallok&v=%E7%89%88%E6%9C%AC+1"},
      {"narrow, 64-bit, widths and percent signs",
       Format(L"a=%S&b=%I64d&c=%5.1f&d=%*d&e=100%%&f=%c", "na rrow", -5000000000LL, 2.5, 3, 7, L'&'),
       "a=na+rrow&b=-5000000000&c=++2.5&d=++7&e=100%25&f=%26"},
      {"trimmed at both ends", Format(L"  s=%s  ", L" x "), "s=+x"},
      {"an unsupported conversion ends the line", Format(L"s=a&n=%n&t=b", nullptr), "s=a&n="},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line, c.expected);
  }
  // The line is cut at 1023 characters before it is encoded.
  const std::wstring longValue(2000, L'a');
  EXPECT_EQ(Format(L"k=%s", longValue.c_str()), "k=" + std::string(kMaxStatLine - 2, 'a'));
}

TEST(CStatReporterTest, TimeIsSecondsSince1970) {
  const __int64 before = static_cast<__int64>(std::time(nullptr));
  const __int64 now = StatCurrentTime();
  const __int64 after = static_cast<__int64>(std::time(nullptr));
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

TEST(WebServiceHostTest, ASettingNamesTheHostOnlyWhenItIsAPlainHost) {
  struct Case {
    const wchar_t* value;  // null: no setting
    bool taken;
  };
  const Case cases[] = {
      {nullptr, false},
      {L"127.0.0.1:8080", true},
      {L"stat.example.test", true},
      {L"", false},
      {L"evil.test/x?a=", false},
      {L"user@evil.test", false},
      {L"evil.test:", false},
      {L"evil.test:99999", false},
      {L"evil.test:80:81", false},
      {L":80", false},
      {L"evil.test\r\nX-Injected: 1", false},
      {L"a b", false},
      {L"\x4E2D\x6587.test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : L"(none)");
    tavtest::DeleteUserKey(kSettingKey);
    if (c.value) {
      ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueStatHost, c.value));
    }
    EXPECT_EQ(CString(GetWebServiceHost(kStatServiceHost)), c.taken ? CString(c.value) : CString(kStatServiceHost.defaultHost));
  }
  // A value of the wrong type is no host.
  tavtest::DeleteUserKey(kSettingKey);
  ASSERT_TRUE(tavtest::WriteUserDword(kSettingKey, kValueStatHost, 1));
  EXPECT_EQ(CString(GetWebServiceHost(kStatServiceHost)), CString(kStatServiceHost.defaultHost));
  // Longer than any host: refused, not cut.
  ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueStatHost, std::wstring(600, L'a')));
  EXPECT_EQ(CString(GetWebServiceHost(kStatServiceHost)), CString(kStatServiceHost.defaultHost));
  tavtest::DeleteUserKey(kSettingKey);
}

}  // namespace
