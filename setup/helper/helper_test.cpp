// The setup helper's decisions as plain functions: which switch acts, the exit codes, the
// statistics address, the command-line items, the address split, and the tray refresh below a
// window tree this test builds.

#include "setup/helper/helper_switches.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/scoped_handles.h"
#include "setup/helper/close_instances.h"
#include "setup/helper/send_http_get.h"

namespace {

std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; *text; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
  return narrow;
}

class CRecordingActions : public IHelperActions {
 public:
  void CloseRunningInstances() override { ++m_closed; }
  void LaunchMainProgram() override { ++m_launched; }
  bool GetMidAndM2(CString& mid, CString& m2) override {
    mid = L"0123456789abcdef0123456789abcdef";
    m2 = L"m2value";
    return m_identifiers;
  }
  __int64 CurrentTime() override { return m_time; }
  CString StatHost() override { return L"stat.example"; }
  void SendHttpGet(const CString& url) override { m_sent.push_back(url); }

  bool m_identifiers = true;
  __int64 m_time = 1700000000;
  int m_closed = 0;
  int m_launched = 0;
  std::vector<CString> m_sent;
};

TEST(RunHelperTest, SwitchesChooseTheJobAndTheExitCode) {
  const wchar_t kSent[] =
      L"http://stat.example/fsv/pc.html?mid=0123456789abcdef0123456789abcdef&m2=m2value&a=1&b=2&t=1700000000";
  struct Case {
    const char* name;
    const wchar_t* arguments;
    bool identifiers;
    __int64 time;
    int exitCode;
    int closed;
    int launched;
    const wchar_t* sent;  // null: nothing
  };
  const Case cases[] = {
      {"empty command line", L"", true, 1, 1, 0, 0, nullptr},
      {"autocheck", L"/autocheck", true, 1, 0, 1, 0, nullptr},
      {"RunInLowIntegrity", L"/RunInLowIntegrity", true, 1, 0, 0, 1, nullptr},
      {"autocheck comes first", L"/dadian=a=1&b=2 /RunInLowIntegrity /autocheck", true, 1, 0, 1, 0, nullptr},
      {"RunInLowIntegrity before dadian", L"/dadian=a=1&b=2 /RunInLowIntegrity", true, 1, 0, 0, 1, nullptr},
      {"other letter case", L"/AutoCheck /runinlowintegrity /Dadian=a=1", true, 1, 0, 0, 0, nullptr},
      {"unknown switch", L"/whatever", true, 1, 0, 0, 0, nullptr},
      {"dadian sends its fragment as it is", L"/dadian=a=1&b=2", true, 1700000000, 0, 0, 0, kSent},
      {"dadian inside another word", L"x/dadian=a=1&b=2", true, 1, 0, 0, 0, nullptr},
      {"dadian with an empty value", L"/dadian=", true, 1, 0, 0, 0, nullptr},
      {"dadian without a value", L"/dadian", true, 1, 0, 0, 0, nullptr},
      {"dadian without identifiers", L"/dadian=a=1", false, 1, 1, 0, 0, nullptr},
      {"dadian without the time", L"/dadian=a=1", true, -1, -1, 0, 0, nullptr},
      {"line break in the fragment", L"\"/dadian=a=1\r\nHost: elsewhere\"", true, 1, 0, 0, 0, nullptr},
      {"tab in the fragment", L"\"/dadian=a=1\tb\"", true, 1, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingActions actions;
    actions.m_identifiers = c.identifiers;
    actions.m_time = c.time;
    const std::wstring commandLine = std::wstring(L"\"C:\\Program Files\\Tavimeroka\\ZmrHelper.exe\" ") + c.arguments;
    EXPECT_EQ(RunHelper(c.arguments, commandLine.c_str(), actions), c.exitCode);
    EXPECT_EQ(actions.m_closed, c.closed);
    EXPECT_EQ(actions.m_launched, c.launched);
    if (c.sent) {
      ASSERT_EQ(actions.m_sent.size(), 1u);
      EXPECT_EQ(Narrow(actions.m_sent[0]), Narrow(c.sent));
    } else {
      EXPECT_TRUE(actions.m_sent.empty());
    }
  }
}

TEST(GetSwitchValueTest, FirstMatchingItemAsTheSystemSplitsIt) {
  struct Case {
    const wchar_t* commandLine;
    const wchar_t* value;
  };
  const Case cases[] = {
      {L"ZmrHelper.exe /dadian=v", L"v"},
      {L"ZmrHelper.exe /dadian=first /dadian=second", L"first"},
      {L"ZmrHelper.exe \"/dadian=a b\"", L"a b"},
      {L"ZmrHelper.exe \"/dadian=a \\\"b\\\"\"", L"a \"b\""},
      // The program name follows its own rules: its backslash before a quote escapes nothing.
      {L"\"C:\\dir\\\" /dadian=v", L"v"},
      {L"ZmrHelper.exe /dadian==", L"="},
      {L"ZmrHelper.exe /Dadian=v", L""},
      {L"ZmrHelper.exe /dadianx=v", L""},
      {L"ZmrHelper.exe x/dadian=v", L""},
      {L"ZmrHelper.exe", L""},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.commandLine));
    EXPECT_EQ(Narrow(GetSwitchValue(c.commandLine, kSwitchDadian)), Narrow(c.value));
  }
}

TEST(SplitHttpUrlTest, PlainSchemeAndAHostOrNothing) {
  struct Case {
    const wchar_t* url;
    bool split;
    const wchar_t* host;
    const wchar_t* path;
  };
  const Case cases[] = {
      {L"http://stat.example/fsv/pc.html?mid=1&t=2", true, L"stat.example", L"/fsv/pc.html?mid=1&t=2"},
      {L"http://stat.example", true, L"stat.example", L""},
      {L"http://stat.example:8080/x", true, L"stat.example:8080", L"/x"},
      {L"http://h/", true, L"h", L"/"},
      {L"https://stat.example/x", false, L"", L""},
      {L"HTTP://stat.example/x", false, L"", L""},
      {L"http:///x", false, L"", L""},
      {L"http://", false, L"", L""},
      {L"stat.example/x", false, L"", L""},
      {L"", false, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.url));
    CString host, path;
    EXPECT_EQ(SplitHttpUrl(c.url, host, path), c.split);
    if (!c.split) continue;
    EXPECT_EQ(Narrow(host), Narrow(c.host));
    EXPECT_EQ(Narrow(path), Narrow(c.path));
  }
}

// The tray tree's windows record the mouse moves they are sent, each answered after g_moveDelayMs.
std::vector<LPARAM> g_moves;
std::vector<WPARAM> g_moveKeys;
DWORD g_moveDelayMs = 0;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE) {
    g_moves.push_back(lParam);
    g_moveKeys.push_back(wParam);
    if (g_moveDelayMs != 0) Sleep(g_moveDelayMs);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The tray tree's classes for one test, with RecordingProc; other tests register the same names.
class CTrayClasses {
 public:
  CTrayClasses() {
    for (const wchar_t* name : kNames) {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = RecordingProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = name;
      RegisterClassW(&wc);
    }
  }
  ~CTrayClasses() {
    for (const wchar_t* name : kNames) UnregisterClassW(name, GetModuleHandleW(nullptr));
  }
  CTrayClasses(const CTrayClasses&) = delete;
  CTrayClasses& operator=(const CTrayClasses&) = delete;

 private:
  static constexpr const wchar_t* kNames[] = {L"HelperTestTrayRoot", L"TrayNotifyWnd", L"SysPager",
                                              L"ToolbarWindow32"};
};

void ExpectMovesAcrossTheMiddle(int height) {
  for (size_t i = 0; i < g_moves.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(LOWORD(g_moves[i])), 1 + i * kTraySweepStride);
    EXPECT_EQ(static_cast<int>(HIWORD(g_moves[i])), height / 2);
    EXPECT_EQ(g_moveKeys[i], 0u);
  }
}

TEST(RefreshTrayToolbarTest, MovesOnceAcrossTheToolbar) {
  static_assert(kTraySweepStride >= 1 && kTraySweepStride <= 16, "every icon is passed over");
  HINSTANCE instance = GetModuleHandleW(nullptr);
  CTrayClasses classes;
  struct Case {
    const char* name;
    bool pager;         // TrayNotifyWnd has a SysPager
    bool toolbarInPager;
    bool notify;        // the root has a TrayNotifyWnd
    int width;
    int height;
    int moves;
  };
  const int kWide = 3 * kTraySweepStride + 6;  // x = 1, 1 + stride, 1 + 2 stride, 1 + 3 stride
  const Case cases[] = {
      {"toolbar in the pager", true, true, true, kWide, 20, 4},
      {"toolbar without a pager", false, false, true, kWide, 21, 4},
      {"a pager without the toolbar", true, false, true, kWide, 20, 0},
      {"no notification window", false, false, false, kWide, 20, 0},
      {"one stride and two pixels wide", false, false, true, kTraySweepStride + 2, 20, 2},
      {"two pixels wide", false, false, true, 2, 20, 1},
      {"one pixel wide", false, false, true, 1, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tav::unique_hwnd root(CreateWindowExW(0, L"HelperTestTrayRoot", L"", WS_POPUP, 0, 0, 100, 40, nullptr, nullptr,
                                          instance, nullptr));
    ASSERT_TRUE(root) << "no windows: is there a display?";
    HWND notify = c.notify ? CreateWindowExW(0, L"TrayNotifyWnd", L"", WS_CHILD, 0, 0, 100, 40, root.get(), nullptr,
                                             instance, nullptr)
                           : root.get();
    HWND pager = c.pager ? CreateWindowExW(0, L"SysPager", L"", WS_CHILD, 0, 0, 100, 40, notify, nullptr, instance,
                                           nullptr)
                         : nullptr;
    CreateWindowExW(0, L"ToolbarWindow32", L"", WS_CHILD, 0, 0, c.width, c.height, c.toolbarInPager ? pager : notify,
                    nullptr, instance, nullptr);
    g_moves.clear();
    g_moveKeys.clear();
    RefreshTrayToolbar(root.get());
    ASSERT_EQ(static_cast<int>(g_moves.size()), c.moves);
    ExpectMovesAcrossTheMiddle(c.height);
  }
}

// A toolbar wider than many screens whose every answer takes a while: the pass ends on its budget,
// not after one message per pixel.
TEST(RefreshTrayToolbarTest, WideSlowToolbarEndsOnTheBudget) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  CTrayClasses classes;
  tav::unique_hwnd root(
      CreateWindowExW(0, L"HelperTestTrayRoot", L"", WS_POPUP, 0, 0, 100, 40, nullptr, nullptr, instance, nullptr));
  ASSERT_TRUE(root) << "no windows: is there a display?";
  HWND notify =
      CreateWindowExW(0, L"TrayNotifyWnd", L"", WS_CHILD, 0, 0, 100, 40, root.get(), nullptr, instance, nullptr);
  CreateWindowExW(0, L"ToolbarWindow32", L"", WS_CHILD, 0, 0, 30000, 40, notify, nullptr, instance, nullptr);
  g_moves.clear();
  g_moveKeys.clear();
  g_moveDelayMs = 150;
  const ULONGLONG start = GetTickCount64();
  RefreshTrayToolbar(root.get());
  const ULONGLONG elapsed = GetTickCount64() - start;
  g_moveDelayMs = 0;
  EXPECT_LT(elapsed, 10u * kTraySweepBudgetMs) << "the pass went on past its budget";
  EXPECT_FALSE(g_moves.empty());
  ExpectMovesAcrossTheMiddle(40);
}

}  // namespace
