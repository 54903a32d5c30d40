// The staged main program's window, run as a real process from temporary install roots that hold
// the product's skin. This test program has a Wine prefix and a display of its own: the DPI cases
// change the prefix's screen DPI, which every process started meanwhile would read.
#include <windows.h>
#include <imm.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <skinora/skinora_test_control.h>
#include <standin/standin_setting.h>
#include <standin/standin_test_support.h>

#include "core/product_names.h"
#include "core/shared_windows.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::CChildProcess;

constexpr DWORD kStartMs = 30000;
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kLogPixels[] = L"LogPixels";
// The display every test program runs on (scripts/wine-env.sh).
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;

UINT SkinTestMessage() {
  static const UINT message = RegisterWindowMessageW(kSkinoraTestMessage);
  return message;
}

// The screen DPI of the processes this prefix starts from now on (Wine reads it at a process's
// start); 96 again when the object goes.
class CScreenDpi {
 public:
  CScreenDpi() { Set(96); }
  ~CScreenDpi() { Set(96); }
  CScreenDpi(const CScreenDpi&) = delete;
  CScreenDpi& operator=(const CScreenDpi&) = delete;
  static void Set(DWORD dpi) { ASSERT_TRUE(tavtest::WriteUserDword(kDesktopKey, kLogPixels, dpi)); }
};

// One line of the engine's element dump.
struct DumpedElement {
  int id = 0;
  RECT rect = {};
  bool visible = false;
  std::wstring image;
  std::wstring text;
};

DumpedElement ParseDumpLine(const std::wstring& text) {
  DumpedElement element;
  int visible = 0;
  swscanf(text.c_str(), L"element %d type=%*[^ ] rect=%ld,%ld,%ld,%ld visible=%d", &element.id, &element.rect.left,
          &element.rect.top, &element.rect.right, &element.rect.bottom, &visible);
  element.visible = visible != 0;
  const size_t image = text.find(L" image=");
  const size_t body = text.find(L" text=");
  if (image != std::wstring::npos && body != std::wstring::npos && image < body)
    element.image = text.substr(image + 7, body - image - 7);
  if (body != std::wstring::npos) element.text = text.substr(body + 6);
  return element;
}

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Each test starts the program from a fresh install root with the product's skin, at 96 dpi.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FindWindowW(kMainWindowClass, nullptr), nullptr) << "an instance is still running";
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), kScreenWidth) << "the runner's display is 1600x1000";
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), kScreenHeight) << "the runner's display is 1600x1000";
    m_root = std::make_unique<tavtest::CTempDir>(L"root");
    tavtest::RootContents contents;
    contents.themes = true;
    m_program = tavtest::BuildInstallRoot(m_root->Path(), contents);
  }

  // Starts the program; its main window once the start has shown it and its loop answers.
  HWND Start(const std::map<std::wstring, std::wstring>& env = {}) {
    if (!m_process.Start(m_program, {}, L"", env)) return nullptr;
    HWND window = nullptr;
    tavtest::WaitUntil(
        [&] {
          window = tavtest::FindProcessWindow(kMainWindowClass, m_process.Pid());
          return window != nullptr || m_process.Wait(0);
        },
        kStartMs);
    if (!window) return nullptr;
    // The frame bit comes right before the start's decision to show the window.
    tavtest::WaitUntil([&] { return (GetWindowLongW(window, GWL_STYLE) & WS_THICKFRAME) || m_process.Wait(0); },
                       kStartMs);
    return Answers(window) ? window : nullptr;
  }

  // The window's thread runs its loop (a sent message comes back).
  bool Answers(HWND window) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kStartMs, &ignored) != 0;
  }

  // The program's browser-process window (a message-only window), or null.
  static HWND BrowserProcessWindow(DWORD pid) {
    return tavtest::FindProcessWindow(kBrowserProcessWndClass, pid, HWND_MESSAGE);
  }

  // The dump lines the program has journalled so far.
  std::vector<std::wstring> DumpLines() const {
    const std::wstring prefix =
        std::wstring(kSkinoraJournalModule) + L" " + std::to_wstring(m_process.Pid()) + L" element ";
    std::vector<std::wstring> lines;
    for (const auto& line : m_journal.Lines())
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size() - 8));
    return lines;
  }

  // The whole element tree of the skinned window, in tree order.
  std::vector<std::wstring> DumpTree(HWND window) {
    const size_t before = DumpLines().size();
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(window, SkinTestMessage(), kSkinoraTestDump, 0, SMTO_NORMAL, kStartMs, &count)) return {};
    std::vector<std::wstring> lines = DumpLines();
    if (static_cast<LRESULT>(count) <= 0 || lines.size() < before + count) return {};
    return std::vector<std::wstring>(lines.end() - static_cast<long>(count), lines.end());
  }

  // The elements with an id, by id.
  std::map<int, DumpedElement> Elements(HWND window) {
    std::map<int, DumpedElement> elements;
    for (const auto& line : DumpTree(window)) {
      DumpedElement element = ParseDumpLine(line);
      if (element.id) elements[element.id] = element;
    }
    return elements;
  }

  // Posts a dump of one element behind what was posted before and waits for it: every message
  // posted earlier has then been handled. The element as dumped.
  DumpedElement AwaitPostedThroughSkin(HWND window, int id) {
    const size_t before = DumpLines().size();
    if (!PostMessageW(window, SkinTestMessage(), kSkinoraTestDump, id)) return {};
    std::vector<std::wstring> lines;
    tavtest::WaitUntil(
        [&] {
          lines = DumpLines();
          return lines.size() > before || m_process.Wait(0);
        },
        kStartMs);
    return lines.size() > before ? ParseDumpLine(lines[before]) : DumpedElement{};
  }

  // The same for a window without a skin: a posted maximise toggle is seen when it is handled,
  // and a sent one puts the window back.
  bool AwaitPostedWithoutSkin(HWND window) {
    const bool zoomed = IsZoomed(window) != FALSE;
    if (!PostMessageW(window, WM_MAIN_TOGGLE_MAXIMIZE, 0, 0)) return false;
    const bool seen =
        tavtest::WaitUntil([&] { return (IsZoomed(window) != FALSE) != zoomed || m_process.Wait(0); }, kStartMs);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_MAIN_TOGGLE_MAXIMIZE, 0, 0, SMTO_NORMAL, kStartMs, &ignored);
    return seen && (IsZoomed(window) != FALSE) == zoomed && !m_process.Wait(0);
  }

  // A point of the window's client area in screen coordinates, as a mouse message carries it.
  static LPARAM ScreenPoint(HWND window, POINT client) {
    ClientToScreen(window, &client);
    return MAKELPARAM(client.x, client.y);
  }

  CScreenDpi m_dpi;
  ScopedStandinJournal m_journal;
  std::unique_ptr<tavtest::CTempDir> m_root;
  std::wstring m_program;
  CChildProcess m_process;
};

TEST_F(MainWindowTest, SkinnedAndSizedByTheScreenDpi) {
  struct Case {
    DWORD dpi;
    SIZE size;
    bool atOrigin;
  };
  // 96 dpi: the screen is wider than 1440 logical pixels, so the large size. 120 dpi: the normal
  // size. 144 dpi: the normal size is taller than the screen, so the start moves the window to the
  // screen's corner at the full normal size.
  const Case cases[] = {
      {96, {1365, 800}, false},
      {120, {1275, 850}, false},
      {144, {1530, 1020}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi");
    const auto scale = [&](int pixels) { return MulDiv(pixels, static_cast<int>(c.dpi), 96); };
    CScreenDpi::Set(c.dpi);
    HWND window = Start();
    ASSERT_NE(window, nullptr);

    RECT frame = {};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, c.size.cx);
    EXPECT_EQ(frame.bottom - frame.top, c.size.cy);
    if (c.atOrigin) {
      EXPECT_EQ(frame.left, 0);
      EXPECT_EQ(frame.top, 0);
    }
    // The skin draws the whole window: no system frame or caption.
    RECT client = {};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, c.size.cx);
    EXPECT_EQ(client.bottom, c.size.cy);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ(style & WS_CAPTION, 0);
    EXPECT_EQ(style & 0xC000, 0xC000);
    EXPECT_TRUE(IsWindowVisible(window));

    // The layout at this DPI: the caption row across the top, the window buttons held to the
    // right edge, the search box and tabs shown, the page area's panel hidden at set-up.
    const auto closeAt = [&](LONG width) {
      const LONG right = width - (scale(1020) - scale(1012));
      return RECT{right - (scale(1012) - scale(988)), scale(12), right, scale(12) + (scale(36) - scale(12))};
    };
    std::map<int, DumpedElement> elements = Elements(window);
    ASSERT_FALSE(elements.empty()) << "no skin";
    EXPECT_TRUE(SameRect(elements[1169].rect, RECT{0, 0, c.size.cx, scale(48)})) << Describe(elements[1169].rect);
    EXPECT_TRUE(SameRect(elements[1170].rect, closeAt(c.size.cx))) << Describe(elements[1170].rect);
    EXPECT_EQ(elements[1285].text, L"Tavimeroka");
    EXPECT_EQ(elements[1171].image, L"IDI_SYS_MAX");
    for (int id : {1169, 1150, 1285, 1286, 1287, 1604, 1170, 1171, 1172}) {
      SCOPED_TRACE(id);
      EXPECT_TRUE(elements[id].visible);
    }
    EXPECT_FALSE(elements[1686].visible);

    // No smaller than the normal size at this DPI; the skin follows the new size.
    SetWindowPos(window, nullptr, 0, 0, 200, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, scale(1020));
    EXPECT_EQ(frame.bottom - frame.top, scale(680));
    elements = Elements(window);
    EXPECT_TRUE(SameRect(elements[1170].rect, closeAt(frame.right - frame.left))) << Describe(elements[1170].rect);
    m_process.Terminate();
  }
}

TEST_F(MainWindowTest, WithoutTheEngineClassesEveryMessageOfTheMapIsSurvived) {
  HWND window = Start({{kSkinoraClassesVariable, kSkinoraClassesRefuse}});
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  // The window has no skin: the engine never attached to it.
  DWORD_PTR answer = 0;
  ASSERT_TRUE(SendMessageTimeoutW(window, SkinTestMessage(), kSkinoraTestDump, 0, SMTO_NORMAL, kStartMs, &answer));
  EXPECT_EQ(answer, 0u);
  EXPECT_TRUE(DumpLines().empty());

  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Message> messages = {
      {WM_SIZE, SIZE_RESTORED, MAKELPARAM(900, 600)},
      {WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1600, 1000)},
      {WM_KILLFOCUS, 0, 0},
      {WM_SYNCPAINT, 0, 0},
      {WM_KEYDOWN, VK_RETURN, 1},
      {WM_IME_COMPOSITION, 0, GCS_RESULTSTR},
      {WM_SYSCOMMAND, SC_MINIMIZE, 0},
      {WM_SYSCOMMAND, SC_RESTORE, 0},
      {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(700, 20)},
      {WM_LBUTTONUP, 0, MAKELPARAM(700, 20)},
      {WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL, 'A')},
      {WM_HOTKEY, 0xBFFF, 0},
  };
  for (UINT_PTR timer : {1002, 1004, 1007, 1009, 2000, 2020, 10002}) messages.push_back({WM_TIMER, timer, 0});
  // Every private message, with nothing in wParam and with a number no sender would put there.
  for (UINT message : tav::shared_windows::kMainWindowMessages) {
    if (message == WM_MAIN_EXIT) continue;             // asks the program to end; sent last
    if (message == WM_MAIN_TOGGLE_MAXIMIZE) continue;  // the mark of the posted ones below
    messages.push_back({message, 0, 0});
    messages.push_back({message, static_cast<WPARAM>(-1), -1});
  }
  for (const auto& m : messages) {
    SCOPED_TRACE(testing::Message() << "sent message " << m.message << " wParam " << m.wParam);
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(window, m.message, m.wParam, m.lParam, SMTO_NORMAL, kStartMs, &result));
    ASSERT_FALSE(m_process.Wait(0)) << "the program ended with " << std::hex << m_process.ExitCode();
  }
  for (const auto& m : messages) PostMessageW(window, m.message, m.wParam, m.lParam);
  ASSERT_TRUE(AwaitPostedWithoutSkin(window))
      << "a posted message ended the program with " << std::hex << m_process.ExitCode();

  // Messages whose parameters point into the sender: marshalled by the system when sent.
  MINMAXINFO limits = {};
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits), SMTO_NORMAL, kStartMs,
                                  &result));
  EXPECT_EQ(limits.ptMinTrackSize.x, 1020);
  EXPECT_EQ(limits.ptMinTrackSize.y, 680);
  RECT moving = {-200, -100, 800, 580};
  EXPECT_TRUE(SendMessageTimeoutW(window, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&moving), SMTO_NORMAL,
                                  kStartMs, &result));
  const DWORD payload[2] = {1, 2};
  for (ULONG_PTR code : {ULONG_PTR{1}, ULONG_PTR{2}, ULONG_PTR{11}, ULONG_PTR{12}, ULONG_PTR{13}, ULONG_PTR{14},
                         ULONG_PTR{17}, ULONG_PTR{2069}, ULONG_PTR{4242}}) {
    SCOPED_TRACE(testing::Message() << "WM_COPYDATA " << code);
    for (DWORD size : {DWORD{0}, DWORD{sizeof(payload)}}) {
      COPYDATASTRUCT data = {code, size, size ? const_cast<DWORD*>(payload) : nullptr};
      EXPECT_TRUE(
          SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kStartMs, &result));
    }
  }
  EXPECT_TRUE(Answers(window));
  EXPECT_FALSE(m_process.Wait(0));

  // The closing messages: the program ends, with its own exit code rather than a fault's.
  EXPECT_TRUE(SendMessageTimeoutW(window, WM_MAIN_EXIT, 0, 0, SMTO_NORMAL, kStartMs, &result) || m_process.Wait(0));
  SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, kStartMs, &result);
  ASSERT_TRUE(m_process.Wait(kStartMs));
  EXPECT_LE(m_process.ExitCode(), 1u);
}

TEST_F(MainWindowTest, ATooDeeplyNestedThemeIsRefusedAndTheProgramStartsWithoutSkin) {
  {
    const std::wstring path = tavtest::JoinPath(m_root->Path(), L"themes\\theme.xml");
    std::ofstream theme(path.c_str(), std::ios::binary | std::ios::trunc);
    theme << "<theme>";
    for (int i = 0; i < 20000; ++i) theme << "<a>";
  }
  // The start goes on without the skin: the window is made and its loop runs.
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  DWORD_PTR answer = 0;
  ASSERT_TRUE(SendMessageTimeoutW(window, SkinTestMessage(), kSkinoraTestDump, 0, SMTO_NORMAL, kStartMs, &answer));
  EXPECT_EQ(answer, 0u) << "skinned";
  EXPECT_TRUE(Answers(window));
  EXPECT_FALSE(m_process.Wait(0));
}

TEST_F(MainWindowTest, TheEngineTestControlAnswersOnlyInAStartByTheTestRunner) {
  const struct {
    const char* name;
    std::map<std::wstring, std::wstring> env;
    bool answers;
  } cases[] = {
      {"started by the test runner", {}, true},
      {"started as a user starts it", {{kStandinTestControlVariable, L""}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND window = Start(c.env);
    ASSERT_NE(window, nullptr);
    // Skinned either way: the skin draws the whole window.
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_CAPTION, 0);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(window, SkinTestMessage(), kSkinoraTestDump, 0, SMTO_NORMAL, kStartMs, &answer));
    EXPECT_EQ(static_cast<LRESULT>(answer) > 0, c.answers);
    EXPECT_EQ(DumpLines().empty(), !c.answers);
    ASSERT_TRUE(
        SendMessageTimeoutW(window, SkinTestMessage(), kSkinoraTestPointOf, 1222, SMTO_NORMAL, kStartMs, &answer));
    EXPECT_EQ(answer != 0, c.answers);
    m_process.Terminate();
  }
}

TEST_F(MainWindowTest, CaptionDoubleClickTogglesMaximizeOutsideTheCaptionControls) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(IsZoomed(window));
  HWND channelWindow = BrowserProcessWindow(m_process.Pid());
  ASSERT_NE(channelWindow, nullptr);

  struct Case {
    const char* name;
    int element;  // its centre; 0: at point
    POINT point;
    bool toMainWindow;
    bool toggles;
  };
  // Client coordinates at 96 dpi; the line lies at x = 560.
  const Case cases[] = {
      {"the caption row left of the line", 0, {500, 24}, true, false},
      {"on the line", 0, {560, 24}, true, false},
      {"just right of the line", 0, {561, 24}, true, true},
      {"the caption row further right", 0, {700, 30}, true, true},
      {"the logo and title", 1285, {}, true, false},
      {"the play history button", 1222, {}, true, false},
      {"the minimise button", 1172, {}, true, false},
      {"the maximise button", 1171, {}, true, false},
      {"the close button", 1170, {}, true, false},
      {"the search button", 1287, {}, true, false},
      {"the history page button", 1724, {}, true, false},
      {"the editor button, which the list leaves out", 1753, {}, true, true},
      {"another window of the program's thread", 0, {700, 30}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    POINT point = c.point;
    if (c.element) {
      DWORD_PTR packed = 0;
      ASSERT_TRUE(SendMessageTimeoutW(window, SkinTestMessage(), kSkinoraTestPointOf, c.element, SMTO_NORMAL, kStartMs,
                                      &packed));
      ASSERT_NE(static_cast<LRESULT>(packed), kSkinoraTestRefused);
      point = {static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))};
    }
    const LPARAM screen = ScreenPoint(window, point);
    // The hit-test code the system would put in wParam for a real double-click there.
    DWORD_PTR hit = HTCAPTION;
    SendMessageTimeoutW(window, WM_NCHITTEST, 0, screen, SMTO_NORMAL, kStartMs, &hit);
    PostMessageW(c.toMainWindow ? window : channelWindow, WM_NCLBUTTONDBLCLK, hit, screen);
    const DumpedElement maximize = AwaitPostedThroughSkin(window, 1171);
    ASSERT_EQ(maximize.id, 1171);
    EXPECT_EQ(IsZoomed(window) != FALSE, c.toggles);
    EXPECT_EQ(maximize.image, c.toggles ? L"IDI_SYS_RECOVERY" : L"IDI_SYS_MAX");
    if (IsZoomed(window)) {
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(window, WM_MAIN_TOGGLE_MAXIMIZE, 0, 0, SMTO_NORMAL, kStartMs, &ignored);
      ASSERT_FALSE(IsZoomed(window));
    }
  }
}

TEST_F(MainWindowTest, ForgedPointerMessagesFromAnotherProcessHaveNoEffect) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  const std::vector<std::wstring> before = DumpTree(window);
  ASSERT_FALSE(before.empty());

  // A text that the program could read at the address: the pointer is valid in its memory.
  const wchar_t forged[] = L"forged text from another process";
  void* remote = VirtualAllocEx(m_process.Handle(), nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(remote, nullptr);
  std::vector<BYTE> page(4096, 0x41);
  std::memcpy(page.data(), forged, sizeof(forged));
  ASSERT_TRUE(WriteProcessMemory(m_process.Handle(), remote, page.data(), page.size(), nullptr));

  const UINT messages[] = {
      WM_MAIN_PLAY_VIDEO, WM_MAIN_SEARCH,     WM_MAIN_SET_SEARCH_TEXT,  WM_MAIN_OPEN_LINK,   WM_MAIN_NEW_WINDOW_URL,
      WM_MAIN_TAB_TITLE,  WM_MAIN_PLAY_TITLE, WM_MAIN_RUN_VIDEO_EDITOR, WM_MAIN_QUEUE_POPUP, WM_MAIN_EDITOR_WND_CLOSED};
  const WPARAM pointers[] = {reinterpret_cast<WPARAM>(remote), static_cast<WPARAM>(0x4141414141414141ull), 1,
                             static_cast<WPARAM>(-1)};
  for (UINT message : messages) {
    SCOPED_TRACE(testing::Message() << "message " << message);
    for (WPARAM pointer : pointers) {
      PostMessageW(window, message, pointer, 0);
      DWORD_PTR result = 0;
      EXPECT_TRUE(SendMessageTimeoutW(window, message, pointer, 0, SMTO_NORMAL, kStartMs, &result));
      ASSERT_FALSE(m_process.Wait(0)) << "the program ended with " << std::hex << m_process.ExitCode();
    }
  }
  ASSERT_EQ(AwaitPostedThroughSkin(window, 1171).id, 1171);
  ASSERT_TRUE(Answers(window));
  EXPECT_EQ(DumpTree(window), before);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Tavimeroka");
  VirtualFreeEx(m_process.Handle(), remote, 0, MEM_RELEASE);
}

// The start paints the window before it makes the windows it keeps and the browser-process
// window. They follow unprompted; and a message sent from another process as soon as the
// window is shown is answered only once they are there.
TEST_F(MainWindowTest, TheRestOfTheStartFollowsUnpromptedAndPrecedesAnyAnswer) {
  for (const bool prompted : {false, true}) {
    SCOPED_TRACE(prompted ? "a message sent at once" : "no message");
    CChildProcess process;
    ASSERT_TRUE(process.Start(m_program, {}));
    HWND window = nullptr;
    tavtest::WaitUntil(
        [&] {
          window = tavtest::FindProcessWindow(kMainWindowClass, process.Pid());
          return (window && IsWindowVisible(window)) || process.Wait(0);
        },
        kStartMs);
    ASSERT_NE(window, nullptr);
    if (prompted) {
      DWORD_PTR ignored = 0;
      ASSERT_TRUE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kStartMs, &ignored));
    } else {
      // Looking for windows sends the program nothing.
      tavtest::WaitUntil([&] { return BrowserProcessWindow(process.Pid()) != nullptr || process.Wait(0); },
                         kStartMs);
    }
    EXPECT_NE(BrowserProcessWindow(process.Pid()), nullptr);
    for (const wchar_t* kept : {L"TzoReelcastTray", L"TzoReelcastDropMenu", L"TzoReelcastSettingDlg"})
      EXPECT_NE(tavtest::FindProcessWindow(kept, process.Pid()), nullptr) << kept;
    ASSERT_FALSE(process.Wait(0)) << "the program ended with " << std::hex << process.ExitCode();
    process.Terminate();
  }
}

// The menus the main window keeps: the tray callback opens the tray menu, whose exit ends the
// program with 0; the history button opens the drop-down menu, whose items hide it.
TEST_F(MainWindowTest, TheTrayMenuOpensFromTheTrayCallbackAndItsExitEndsTheProgram) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND tray = tavtest::FindProcessWindow(L"TzoReelcastTray", m_process.Pid());
  ASSERT_NE(tray, nullptr);
  EXPECT_FALSE(IsWindowVisible(tray));
  ASSERT_TRUE(PostMessageW(window, WM_MAIN_TRAY_NOTIFY, 0, WM_RBUTTONUP));
  EXPECT_TRUE(tavtest::WaitUntil([&] { return IsWindowVisible(tray) != FALSE; }, kStartMs));
  DWORD_PTR clicked = 0;
  SendMessageTimeoutW(tray, SkinTestMessage(), kSkinoraTestClick, 1456, SMTO_NORMAL, kStartMs, &clicked);
  EXPECT_EQ(clicked, 1u);
  ASSERT_TRUE(m_process.Wait(kStartMs));
  EXPECT_EQ(m_process.ExitCode(), 0u);
}

TEST_F(MainWindowTest, TheHistoryButtonsMenuOpensTheSettingsWhichTheStartFilledWithDefaults) {
  tavtest::DeleteUserKey(kSettingKey);
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  // The settings dialog is made with the main window and writes the pages' defaults.
  const struct {
    const wchar_t* name;
    DWORD value;
  } defaults[] = {{kValueAutoPlayNext, 1}, {kValueMinPause, 1}, {kValueCloseDo, 0}};
  for (const auto& d : defaults) {
    DWORD value = 0xBAD;
    EXPECT_TRUE(tavtest::ReadUserDword(kSettingKey, d.name, &value)) << d.name;
    EXPECT_EQ(value, d.value) << d.name;
  }
  HWND menu = tavtest::FindProcessWindow(L"TzoReelcastDropMenu", m_process.Pid());
  HWND settings = tavtest::FindProcessWindow(L"TzoReelcastSettingDlg", m_process.Pid());
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(settings, nullptr);
  EXPECT_FALSE(IsWindowVisible(menu));
  EXPECT_FALSE(IsWindowVisible(settings));
  DWORD_PTR clicked = 0;
  SendMessageTimeoutW(window, SkinTestMessage(), kSkinoraTestClick, 1222, SMTO_NORMAL, kStartMs, &clicked);
  EXPECT_EQ(clicked, 1u);
  EXPECT_TRUE(IsWindowVisible(menu));
  // The menu opens centred under the button.
  DWORD_PTR packed = 0;
  ASSERT_TRUE(
      SendMessageTimeoutW(window, SkinTestMessage(), kSkinoraTestPointOf, 1222, SMTO_NORMAL, kStartMs, &packed));
  POINT centre = {static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))};
  ClientToScreen(window, &centre);
  RECT placed = {};
  GetWindowRect(menu, &placed);
  EXPECT_LE(std::abs((placed.left + placed.right) / 2 - centre.x), 1) << placed.left << "," << placed.right;
  EXPECT_GT(placed.top, centre.y);
  // The settings item hides the menu and has the main window show the settings.
  SendMessageTimeoutW(menu, SkinTestMessage(), kSkinoraTestClick, 1469, SMTO_NORMAL, kStartMs, &clicked);
  EXPECT_EQ(clicked, 1u);
  EXPECT_FALSE(IsWindowVisible(menu));
  EXPECT_TRUE(tavtest::WaitUntil([&] { return IsWindowVisible(settings) != FALSE; }, kStartMs));
  EXPECT_EQ(GetWindow(settings, GW_OWNER), window);
  EXPECT_FALSE(m_process.Wait(0));
}

}  // namespace
