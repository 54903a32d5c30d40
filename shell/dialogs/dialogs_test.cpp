// The small windows against the staged engine and skin, driven through the engine's test control.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "core/app_state/app_state.h"
#include "core/os/os_version_check.h"
#include "core/product_names.h"
#include "core/shared_windows.h"
#include "shell/dialogs/bubble_wnd.h"
#include "shell/dialogs/dialogs_test_support.h"
#include "shell/dialogs/drop_menu_dlg.h"
#include "shell/dialogs/msg_box.h"
#include "shell/dialogs/popup_wnd.h"
#include "shell/dialogs/search_recmd_dlg.h"
#include "shell/dialogs/search_tips_dlg.h"
#include "shell/dialogs/setting_dlg.h"
#include "shell/dialogs/tray_wnd.h"
#include "shell/dialogs/web_add_wnd.h"
#include "shell/settings/setting.h"
#include "shell/skin/skin_engine.h"

namespace {

using dialogstest::Click;
using dialogstest::CModalDriver;
using dialogstest::CRecordingOwner;
using dialogstest::ElementLine;
using dialogstest::Field;

// Everything else runs in a copy of this program inside an install root with the staged skin.
TEST(DialogsTest, InInstallRoot) {
  if (!tavtest::InstallRootOfThisRun().empty()) GTEST_SKIP() << "this is the copy";
  tavtest::RootContents contents;
  contents.themes = true;
  // The base DLL's verifier passes the staged engine, so that its storage can be read.
  EXPECT_EQ(tavtest::RunTestsInInstallRoot(L"*-DialogsTest.InInstallRoot", 600000,
                                           {{L"TAV_STANDIN_TZOBASE_SLOT10", L"1"}}, &contents),
            0u);
}

class MsgBoxTest : public dialogstest::SkinnedTest {};

int Show(bool single, HWND parent, const wchar_t* text, const wchar_t* ok, const wchar_t* cancel) {
  return single ? ShowMsgBoxSingleBtn(parent, text, ok, cancel) : ShowMsgBox(parent, text, ok, cancel);
}

TEST_F(MsgBoxTest, EveryWayOfEndingGivesItsAnswer) {
  enum Action { kClick, kCloseMessage, kCancelCommand };
  const struct {
    const char* name;
    bool single;
    Action action;
    int id;
    int expected;
  } cases[] = {
      {"two buttons: OK", false, kClick, IDC_MSGBOX_OK, 1},
      {"two buttons: Cancel", false, kClick, IDC_MSGBOX_CANCEL, 2},
      {"two buttons: close button", false, kClick, IDC_MSGBOX_CLOSE, 2},
      {"two buttons: WM_CLOSE", false, kCloseMessage, 0, 2},
      {"two buttons: IDCANCEL (Esc)", false, kCancelCommand, 0, 2},
      {"one button: the button", true, kClick, IDC_MSGBOX_OK, 1},
      {"one button: close button", true, kClick, IDC_MSGBOX_CLOSE, 2},
      {"one button: WM_CLOSE", true, kCloseMessage, 0, 2},
      {"one button: IDCANCEL (Esc)", true, kCancelCommand, 0, 2},
  };
  CRecordingOwner owner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LRESULT clicked = 0;
    CModalDriver driver([&](HWND dialog) {
      if (c.action == kClick) clicked = Click(dialog, c.id);
      else if (c.action == kCloseMessage) PostMessageW(dialog, WM_CLOSE, 0, 0);
      else PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_EQ(Show(c.single, owner.Get(), L"问题", L"", L""), c.expected);
    EXPECT_TRUE(driver.Ran());
    if (c.action == kClick) {
      EXPECT_EQ(clicked, 1);
    }
  }
}

// From a thread timer, closes every box of this thread but one and tells whether it met any:
// a box stacked on another ends instead of waiting for a click no test makes.
class CBoxCloser {
 public:
  explicit CBoxCloser(HWND keep) : m_keep(keep) {
    Current() = this;
    m_timer = SetTimer(nullptr, 0, 20, &CBoxCloser::Tick);
    if (m_timer) ATL::CAtlThreadWatch::AllowTimerProc(nullptr, m_timer, &CBoxCloser::Tick);
  }
  ~CBoxCloser() {
    KillTimer(nullptr, m_timer);
    ATL::CAtlThreadWatch::ForgetTimerProc(nullptr, m_timer);
    Current() = nullptr;
  }
  CBoxCloser(const CBoxCloser&) = delete;
  CBoxCloser& operator=(const CBoxCloser&) = delete;
  bool Met() const { return m_met; }

 private:
  static CBoxCloser*& Current() {
    static CBoxCloser* current = nullptr;
    return current;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (Current()) EnumThreadWindows(GetCurrentThreadId(), &CBoxCloser::Close, 0);
  }
  static BOOL CALLBACK Close(HWND window, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (window == Current()->m_keep || std::wstring(name) != L"#32770") return TRUE;
    Current()->m_met = true;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
  }
  HWND m_keep;
  UINT_PTR m_timer = 0;
  bool m_met = false;
};

TEST_F(MsgBoxTest, AQuestionAskedAgainWhileItsBoxIsOpenBringsThatBoxForward) {
  CRecordingOwner owner;
  for (const bool single : {false, true}) {
    SCOPED_TRACE(single ? "one button" : "two buttons");
    HWND first = nullptr;
    HWND active = nullptr;
    int again = 0;
    bool stacked = false;
    bool otherStacked = false;
    CModalDriver driver([&](HWND dialog) {
      first = dialog;
      CBoxCloser closer(dialog);
      tav::unique_hwnd elsewhere(CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                                 nullptr, GetModuleHandleW(nullptr), nullptr));
      SetActiveWindow(elsewhere.get());
      again = Show(single, owner.Get(), L"问题", L"", L"");
      stacked = closer.Met();
      active = GetActiveWindow();
      // Another question is no repeat: it has a box of its own.
      Show(single, owner.Get(), L"另一个问题", L"", L"");
      otherStacked = closer.Met();
      Click(dialog, IDC_MSGBOX_OK);
    });
    EXPECT_EQ(Show(single, owner.Get(), L"问题", L"", L""), 1);
    EXPECT_EQ(again, 2);
    EXPECT_FALSE(stacked);
    EXPECT_EQ(active, first);
    EXPECT_TRUE(otherStacked);
  }
  // A closed box is forgotten: its question opens a box again.
  CModalDriver driver([&](HWND dialog) { Click(dialog, IDC_MSGBOX_OK); });
  EXPECT_EQ(ShowMsgBox(owner.Get(), L"问题", L"", L""), 1);
  EXPECT_TRUE(driver.Ran());
}

TEST_F(MsgBoxTest, TheOneButtonBoxHasNoCancelButton) {
  CRecordingOwner owner;
  LRESULT refused = 0;
  CModalDriver driver([&](HWND dialog) {
    refused = Click(dialog, IDC_MSGBOX_CANCEL);
    Click(dialog, IDC_MSGBOX_CLOSE);
  });
  EXPECT_EQ(ShowMsgBoxSingleBtn(owner.Get(), L"完成", L"好", L""), 2);
  EXPECT_EQ(refused, kSkinoraTestRefused);
}

TEST_F(MsgBoxTest, LabelsReplaceTheLayoutTextsUnlessEmpty) {
  const struct {
    const char* name;
    bool single;
    const wchar_t* text;
    const wchar_t* ok;
    const wchar_t* cancel;
    const wchar_t* shownText;
    const wchar_t* shownOk;
    const wchar_t* shownCancel;  // null: no such element
  } cases[] = {
      {"two buttons, all given", false, L"确定清除所有观看记录吗？", L"确定", L"取消", L"确定清除所有观看记录吗？", L"确定",
       L"取消"},
      {"two buttons, yes/no", false, L"确定删除搜索记录", L"是", L"否", L"确定删除搜索记录", L"是", L"否"},
      {"two buttons, empty: the layout's", false, L"", L"", L"", L"确定要这样做吗？", L"确定", L"取消"},
      {"one button, given", true, L"剪辑模块正在安装中！", L"知道了", L"unused", L"剪辑模块正在安装中！", L"知道了", nullptr},
      {"one button, empty label empties it", true, L"done", L"", L"", L"done", L"", nullptr},
  };
  CRecordingOwner owner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring text, ok, cancel;
    CModalDriver driver([&](HWND dialog) {
      text = Field(ElementLine(dialog, IDC_MSGBOX_TEXT), L"text");
      ok = Field(ElementLine(dialog, IDC_MSGBOX_OK), L"text");
      cancel = ElementLine(dialog, IDC_MSGBOX_CANCEL);
      Click(dialog, IDC_MSGBOX_CLOSE);
    });
    EXPECT_EQ(Show(c.single, owner.Get(), c.text, c.ok, c.cancel), 2);
    EXPECT_EQ(text, c.shownText);
    EXPECT_EQ(ok, c.shownOk);
    if (c.shownCancel) {
      EXPECT_EQ(Field(cancel, L"text"), c.shownCancel);
    } else {
      EXPECT_EQ(cancel, L"");
    }
  }
}

TEST_F(MsgBoxTest, TheConfirmationFallsBackToTheOwnerWindowTheNoticeDoesNot) {
  CRecordingOwner appOwner;
  CRecordingOwner given;
  CAppState::Instance()->m_ownerWindow = appOwner.Get();
  const struct {
    const char* name;
    bool single;
    HWND parent;
    HWND expectedOwner;
  } cases[] = {
      {"confirmation, no parent", false, nullptr, appOwner.Get()},
      {"confirmation, a parent", false, given.Get(), given.Get()},
      {"notice, no parent", true, nullptr, nullptr},
      {"notice, a parent", true, given.Get(), given.Get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND owner = reinterpret_cast<HWND>(-1);
    CModalDriver driver([&](HWND dialog) {
      owner = GetWindow(dialog, GW_OWNER);
      Click(dialog, IDC_MSGBOX_OK);
    });
    EXPECT_EQ(Show(c.single, c.parent, L"x", L"", L""), 1);
    EXPECT_EQ(owner, c.expectedOwner);
  }
  CAppState::Instance()->m_ownerWindow = nullptr;
}

TEST_F(MsgBoxTest, ABoxWithoutItsSkinEndsAtOnceWithCancel) {
  ScopedStandinSetting refuse(kSkinoraClassesVariable, kSkinoraClassesRefuse);
  CRecordingOwner owner;
  // No driver: a box that waited for a click would hang here until the watchdog.
  EXPECT_EQ(ShowMsgBox(owner.Get(), L"x", L"", L""), 2);
  EXPECT_EQ(ShowMsgBoxSingleBtn(owner.Get(), L"x", L"", L""), 2);
  EXPECT_TRUE(IsWindowEnabled(owner.Get()));
}

// ---- Tray menu ----------------------------------------------------------------------------------

// The tray menu owned by a recording owner that plays the main window.
class TrayWndTest : public dialogstest::SkinnedTest {
 protected:
  void SetUp() override {
    dialogstest::SkinnedTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(m_tray.Create(m_owner.Get()));
  }
  void TearDown() override {
    if (m_tray.IsWindow()) m_tray.DestroyWindow();
  }
  std::wstring ItemLabelLine(int item) { return dialogstest::FirstChildLine(m_tray, item); }
  CRecordingOwner m_owner;
  CTrayWnd m_tray;
};

TEST_F(TrayWndTest, EachItemHidesTheMenuAndTellsTheOwner) {
  bool updateRan = false;
  m_tray.SetUpdateDialogHandler([&] { updateRan = true; });
  const struct {
    const char* name;
    int id;
    UINT posted;  // 0: none
    bool update;
  } cases[] = {
      {"feedback", IDC_TRAY_FEEDBACK, WM_MAIN_SHOW_FEEDBACK, false},
      {"update", IDC_TRAY_UPDATE, 0, true},
      {"settings", IDC_TRAY_SETTINGS, WM_MAIN_SHOW_SETTINGS, false},
      {"exit", IDC_TRAY_EXIT, WM_MAIN_EXIT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_owner.m_records.clear();
    updateRan = false;
    m_tray.ShowAt({400, 400});
    ASSERT_TRUE(m_tray.IsWindowVisible());
    EXPECT_EQ(Click(m_tray, c.id), 1);
    m_owner.Drain();
    EXPECT_FALSE(m_tray.IsWindowVisible());
    EXPECT_EQ(updateRan, c.update);
    ASSERT_EQ(m_owner.m_records.size(), c.posted ? 1u : 0u);
    if (c.posted) {
      EXPECT_EQ(m_owner.m_records[0].message, c.posted);
      EXPECT_EQ(m_owner.m_records[0].wParam, 0u);
      EXPECT_EQ(m_owner.m_records[0].lParam, 0);
    }
  }
}

TEST_F(TrayWndTest, TheFirstItemFollowsAndTogglesTheMainWindow) {
  int hiddenWithMain = 0;  // the install window the main window keeps hides with it, and only then
  m_tray.SetHideWithMainHandler([&] { ++hiddenWithMain; });
  ::ShowWindow(m_owner.Get(), SW_SHOWNOACTIVATE);
  m_tray.ShowAt({400, 400});
  EXPECT_EQ(Field(ElementLine(m_tray, IDC_TRAY_TOGGLE_MAIN_TEXT), L"text"), L"隐藏Tavimeroka");
  EXPECT_EQ(Field(ElementLine(m_tray, IDC_TRAY_TOGGLE_MAIN_TEXT), L"icon"), L"IDI_TRAY_HIDE_ICON_NORMAL");
  EXPECT_EQ(Click(m_tray, IDC_TRAY_TOGGLE_MAIN), 1);
  EXPECT_FALSE(IsWindowVisible(m_owner.Get()));
  EXPECT_FALSE(m_tray.IsWindowVisible());
  EXPECT_EQ(hiddenWithMain, 1);

  m_tray.ShowAt({400, 400});
  EXPECT_EQ(Field(ElementLine(m_tray, IDC_TRAY_TOGGLE_MAIN_TEXT), L"text"), L"打开Tavimeroka");
  EXPECT_FALSE(m_tray.MainWindowVisibleLook());
  EXPECT_EQ(Field(ElementLine(m_tray, IDC_TRAY_TOGGLE_MAIN_TEXT), L"icon"), L"IDI_TRAY_SHOW_ICON_NORMAL");
  EXPECT_EQ(Click(m_tray, IDC_TRAY_TOGGLE_MAIN), 1);
  EXPECT_TRUE(IsWindowVisible(m_owner.Get()));
  EXPECT_FALSE(m_tray.IsWindowVisible());
  EXPECT_EQ(hiddenWithMain, 1);
  m_owner.Drain();
  EXPECT_TRUE(m_owner.m_records.empty());
}

TEST_F(TrayWndTest, HoverGivesAnItemItsHoveredLookAndLeavingTakesItBack) {
  m_tray.ShowAt({400, 400});
  ASSERT_EQ(dialogstest::Hover(m_tray, IDC_TRAY_FEEDBACK), 1);
  std::wstring line = ItemLabelLine(IDC_TRAY_FEEDBACK);
  EXPECT_EQ(Field(line, L"style"), L"white_9") << line;
  EXPECT_EQ(Field(line, L"icon"), L"IDI_TRAY_FEEDBACK_ICON_HOVER") << line;
  ASSERT_EQ(dialogstest::Hover(m_tray, IDC_TRAY_EXIT), 1);
  line = ItemLabelLine(IDC_TRAY_FEEDBACK);
  EXPECT_EQ(Field(line, L"style"), L"gray_33_9") << line;
  EXPECT_EQ(Field(line, L"icon"), L"IDI_TRAY_FEEDBACK_ICON_NORMAL") << line;
  line = ItemLabelLine(IDC_TRAY_EXIT);
  EXPECT_EQ(Field(line, L"icon"), L"IDI_TRAY_EXIT_ICON_HOVER") << line;
}

TEST_F(TrayWndTest, HidingTheMenuDoesNotPullItToTheFront) {
  ::ShowWindow(m_owner.Get(), SW_SHOW);
  m_tray.ShowAt({400, 400});
  ASSERT_TRUE(tavtest::WaitUntil([&] { return GetForegroundWindow() == m_tray.m_hWnd; }, 5000));
  SetForegroundWindow(m_owner.Get());
  // Deactivation hides the menu; the hide must leave the owner in front.
  ASSERT_TRUE(tavtest::WaitUntil([&] { return !m_tray.IsWindowVisible(); }, 5000));
  m_tray.ShowWindow(SW_HIDE);
  m_owner.Drain();
  EXPECT_EQ(GetForegroundWindow(), m_owner.Get());
}

TEST_F(TrayWndTest, ClosingTheMenuEndsTheProgramThroughItsOwner) {
  m_tray.SendMessageW(WM_CLOSE);
  ASSERT_TRUE(m_owner.WaitForMessage(WM_MAIN_EXIT));
  EXPECT_FALSE(m_tray.IsWindowVisible());
}

TEST(TrayRunLineTest, TheSystemTextStartsWithTheSystemsWidth) {
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "64-bit" : "32-bit");
    const CString text = GetOsVersionString(wide);
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_TRUE(COSVersionCheck::GetVersionInfo(&version));
    CString expected;
    expected.Format(L"%d.%lu.%lu.%lu.%u.%u.%u", wide ? 64 : 32, version.dwMajorVersion, version.dwMinorVersion,
                    version.dwBuildNumber, static_cast<unsigned>(version.wSuiteMask),
                    static_cast<unsigned>(version.wProductType), static_cast<unsigned>(version.wServicePackMajor));
    EXPECT_STREQ(text, expected);
  }
  // A 64-bit build runs only on 64-bit Windows, whatever IsWow64 says of it.
  if (sizeof(void*) == 8) {
    EXPECT_TRUE(RunsOn64BitWindows());
  }
}

// ---- Drop-down menu ------------------------------------------------------------------------------

class DropMenuTest : public dialogstest::SkinnedTest {
 protected:
  void SetUp() override {
    dialogstest::SkinnedTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CAppState::Instance()->m_ownerWindow = m_owner.Get();
    ASSERT_TRUE(m_menu.Create(m_owner.Get()));
    m_menu.SetClearHistoryHandler([this] { ++m_cleared; });
    m_menu.SetUpdateDialogHandler([this] { ++m_updates; });
  }
  void TearDown() override {
    if (m_menu.IsWindow()) m_menu.DestroyWindow();
    CAppState::Instance()->m_ownerWindow = nullptr;
  }
  void Show() { m_menu.ShowWindow(SW_SHOWNOACTIVATE); }
  CRecordingOwner m_owner;
  CDropMenuDlg m_menu;
  int m_cleared = 0;
  int m_updates = 0;
};

TEST_F(DropMenuTest, EachItemButClearingHidesTheMenuAndTellsTheOwner) {
  const struct {
    const char* name;
    int id;
    UINT posted;
    int updates;
  } cases[] = {
      {"feedback", IDC_DROP_FEEDBACK, WM_MAIN_SHOW_FEEDBACK, 0},
      {"update", IDC_DROP_UPDATE, 0, 1},
      {"settings", IDC_DROP_SETTINGS, WM_MAIN_SHOW_SETTINGS, 0},
      {"empty area", IDC_DROP_EMPTY_AREA, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_owner.m_records.clear();
    m_updates = 0;
    Show();
    EXPECT_EQ(Click(m_menu, c.id), 1);
    m_owner.Drain();
    EXPECT_FALSE(m_menu.IsWindowVisible());
    EXPECT_EQ(m_updates, c.updates);
    ASSERT_EQ(m_owner.m_records.size(), c.posted ? 1u : 0u);
    if (c.posted) {
      EXPECT_EQ(m_owner.m_records[0].message, c.posted);
    }
  }
  m_menu.SendMessageW(WM_CLOSE);
  m_owner.Drain();
  ASSERT_EQ(m_owner.m_records.size(), 1u);
  EXPECT_EQ(m_owner.m_records[0].message, static_cast<UINT>(WM_MAIN_EXIT));
}

TEST_F(DropMenuTest, ClearingAsksFirstAndOnlyOkClears) {
  const struct {
    const char* name;
    BOOL enabled;
    int answerId;  // 0: no box may appear
    int cleared;
  } cases[] = {
      {"OK clears", TRUE, IDC_MSGBOX_OK, 1},
      {"Cancel keeps", TRUE, IDC_MSGBOX_CANCEL, 0},
      {"close button keeps", TRUE, IDC_MSGBOX_CLOSE, 0},
      {"disabled: no box at all", FALSE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_cleared = 0;
    m_menu.SetClearHistoryEnabled(c.enabled);
    Show();
    HWND boxOwner = nullptr;
    std::wstring question;
    CModalDriver driver([&](HWND dialog) {
      boxOwner = GetWindow(dialog, GW_OWNER);
      question = Field(ElementLine(dialog, IDC_MSGBOX_TEXT), L"text");
      Click(dialog, c.answerId ? c.answerId : IDC_MSGBOX_CLOSE);
    });
    EXPECT_EQ(Click(m_menu, IDC_DROP_CLEAR_HISTORY), 1);
    EXPECT_EQ(driver.Ran(), c.answerId != 0);
    EXPECT_EQ(m_cleared, c.cleared);
    // The item keeps the menu open.
    EXPECT_TRUE(m_menu.IsWindowVisible());
    if (c.answerId) {
      EXPECT_EQ(boxOwner, m_owner.Get());
      EXPECT_EQ(question, L"确定清除所有观看记录吗？");
    }
  }
}

TEST_F(DropMenuTest, TheClearItemShowsWhetherItActs) {
  const std::wstring layoutLook = ElementLine(m_menu, IDC_DROP_CLEAR_HISTORY);
  EXPECT_EQ(Field(layoutLook, L"image"), L"IDI_DROP_MENU_TAB");
  EXPECT_TRUE(m_menu.ClearHistoryEnabled());
  for (BOOL enabled : {FALSE, TRUE}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    m_menu.SetClearHistoryEnabled(enabled);
    const std::wstring item = ElementLine(m_menu, IDC_DROP_CLEAR_HISTORY);
    const std::wstring label = ElementLine(m_menu, IDC_DROP_CLEAR_HISTORY_TEXT);
    EXPECT_EQ(Field(item, L"image"), enabled ? L"IDI_DROP_MENU_TAB" : L"IDI_DROP_MENU_DISABLE") << item;
    EXPECT_EQ(Field(label, L"style"), enabled ? L"drop_menu_text" : L"drop_menu_text_disable") << label;
  }
}

// ---- Popup ---------------------------------------------------------------------------------------

TEST(PopupPlacementTest, TheCornerAboveOrBesideTheTaskbarAtEachDpi) {
  const RECT desktop = {0, 0, 1600, 1000};
  const struct {
    const char* name;
    RECT taskbar;
    int left, up;
    POINT expected;  // for a 300 x 200 window
  } places[] = {
      {"taskbar at the bottom", {0, 960, 1600, 1000}, 0, 0, {1300, 760}},
      {"taskbar on the right", {1540, 0, 1600, 1000}, 0, 0, {1240, 800}},
      {"taskbar at the top", {0, 0, 1600, 40}, 0, 0, {1300, 800}},
      {"taskbar on the left", {0, 0, 60, 1000}, 0, 0, {1300, 800}},
      {"no taskbar", {0, 0, 0, 0}, 0, 0, {1300, 800}},
      {"bottom, moved left and up", {0, 960, 1600, 1000}, 20, 30, {1280, 730}},
      {"no taskbar, moved back", {0, 0, 0, 0}, -10, -5, {1310, 805}},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    const POINT corner = PlacePopup(desktop, p.taskbar, {300, 200}, p.left, p.up);
    EXPECT_EQ(corner.x, p.expected.x);
    EXPECT_EQ(corner.y, p.expected.y);
  }
  // Sizes are scaled only above 125 %: 96 and 120 dpi keep the record's pixels, 144 scales them.
  const auto scale144 = [](int value) { return MulDiv(value, 144, 96); };
  const struct {
    int dpi;
    SIZE expected;
  } sizes[] = {{96, {300, 200}}, {120, {300, 200}}, {121, {450, 300}}, {144, {450, 300}}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.dpi << " dpi");
    const SIZE size = PopupContentSize(300, 200, s.dpi, scale144);
    EXPECT_EQ(size.cx, s.expected.cx);
    EXPECT_EQ(size.cy, s.expected.cy);
    // And placed by its scaled size above a bottom taskbar.
    const POINT corner = PlacePopup(desktop, {0, 960, 1600, 1000}, size, 0, 0);
    EXPECT_EQ(corner.x, 1600 - size.cx);
    EXPECT_EQ(corner.y, 960 - size.cy);
  }
}

TEST(PopupPlacementTest, TheCloseTimerStaysWithinTheSystemsBounds) {
  const struct {
    int seconds;
    UINT period;
  } cases[] = {{0, USER_TIMER_MINIMUM}, {-5, USER_TIMER_MINIMUM}, {5, 5000}, {2147483, 2147483000u},
               {2147484, USER_TIMER_MAXIMUM}, {INT_MAX, USER_TIMER_MAXIMUM}, {INT_MIN, USER_TIMER_MINIMUM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(PopupTimerPeriod(c.seconds), c.period);
  }
}

class PopupWndTest : public dialogstest::SkinnedTest {
 protected:
  void Create() {
    RECT none = {};
    ASSERT_TRUE(m_popup.Create(nullptr, none));
    m_popup.SetOwnerWindow(m_owner.Get());
  }
  void TearDown() override {
    if (m_popup.IsWindow()) m_popup.DestroyWindow();
  }
  static ClientInfoRecord Record(int mode, int seconds) {
    ClientInfoRecord record;
    record.m_width = 300;
    record.m_height = 200;
    record.m_left = 10;
    record.m_up = 20;
    record.m_title = L"新片上线";
    record.m_titleMode = mode;
    record.m_titleColour = 0x123456;
    record.m_closeSeconds = seconds;
    return record;
  }
  CRecordingOwner m_owner;
  CPopupWnd m_popup;
};

TEST_F(PopupWndTest, ShowsTitledAndSizedAndTellsTheOwner) {
  Create();
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "title pane" : "title text");
    m_owner.m_records.clear();
    EXPECT_EQ(SendClientInfo(m_popup, Record(mode, 60)), 0);
    EXPECT_TRUE(m_popup.IsWindowVisible());
    RECT window = {};
    m_popup.GetWindowRect(&window);
    // 96 dpi: the record's pixels, plus the title bar's 32.
    EXPECT_EQ(window.right - window.left, 300);
    EXPECT_EQ(window.bottom - window.top, 232);
    const std::wstring title = ElementLine(m_popup, IDC_POPUP_TITLE);
    EXPECT_EQ(Field(title, L"text"), L"新片上线");
    EXPECT_EQ(Field(title, L"visible"), mode ? L"0" : L"1");
    EXPECT_EQ(Field(title, L"style"), L"popup_title_10");
    EXPECT_EQ(Field(ElementLine(m_popup, IDC_POPUP_TITLE_PANE), L"visible"), mode ? L"1" : L"0");
    m_owner.Drain();
    ASSERT_EQ(m_owner.m_records.size(), 1u);
    EXPECT_EQ(m_owner.m_records[0].message, static_cast<UINT>(WM_MAIN_POPUP_SHOWN));
  }
  EXPECT_EQ(Click(m_popup, IDC_POPUP_ACTION), 1);
  EXPECT_TRUE(m_owner.WaitForMessage(WM_MAIN_POPUP_BUTTON));
  EXPECT_TRUE(m_popup.IsWindowVisible());
  EXPECT_EQ(Click(m_popup, IDC_POPUP_CLOSE), 1);
  EXPECT_FALSE(m_popup.IsWindowVisible());
}

TEST_F(PopupWndTest, EveryWayOfClosingHidesIt) {
  Create();
  const struct {
    const char* name;
    int seconds;
    std::function<void(HWND)> close;
  } cases[] = {
      {"WM_CLOSE", 60, [](HWND w) { PostMessageW(w, WM_CLOSE, 0, 0); }},
      {"WM_POPUP_CLOSE", 60, [](HWND w) { PostMessageW(w, WM_POPUP_CLOSE, 0, 0); }},
      {"the close timer", 1, [](HWND) {}},
      {"zero seconds: the first tick", 0, [](HWND) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendClientInfo(m_popup, Record(0, c.seconds));
    ASSERT_TRUE(m_popup.IsWindowVisible());
    c.close(m_popup);
    EXPECT_TRUE(tavtest::WaitUntil([&] { return !m_popup.IsWindowVisible(); }, 5000));
  }
}

TEST_F(PopupWndTest, AClientInfoMessageThatWasNotHandedOverIsDropped) {
  Create();
  ClientInfoRecord record = Record(0, 60);
  // Posted, or sent without the hand-over: the pointer is not the popup's to read.
  m_popup.PostMessageW(WM_POPUP_SHOW_CLIENT_INFO, reinterpret_cast<WPARAM>(&record));
  m_popup.SendMessageW(WM_POPUP_SHOW_CLIENT_INFO, reinterpret_cast<WPARAM>(&record));
  m_popup.SendMessageW(WM_POPUP_SHOW_CLIENT_INFO, static_cast<WPARAM>(0x4141414141414141ull));
  m_owner.Drain();
  EXPECT_FALSE(m_popup.IsWindowVisible());
  EXPECT_TRUE(m_owner.m_records.empty());
}

TEST_F(PopupWndTest, WithoutItsSkinThePopupStillShowsAndCloses) {
  {
    ScopedStandinSetting refuse(kSkinoraClassesVariable, kSkinoraClassesRefuse);
    Create();
  }
  SendClientInfo(m_popup, Record(1, 0));
  EXPECT_TRUE(m_popup.IsWindowVisible());
  RECT window = {};
  m_popup.GetWindowRect(&window);
  // No title bar: the content's height alone.
  EXPECT_EQ(window.bottom - window.top, 200);
  EXPECT_TRUE(m_owner.WaitForMessage(WM_MAIN_POPUP_SHOWN));
  EXPECT_TRUE(tavtest::WaitUntil([&] { return !m_popup.IsWindowVisible(); }, 5000));
}

// ---- Settings dialog -----------------------------------------------------------------------------

// The dialog owned by a recording owner, with the settings key emptied before and after.
class SettingDlgTest : public dialogstest::SkinnedTest {
 protected:
  void SetUp() override {
    dialogstest::SkinnedTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    tavtest::DeleteUserKey(kSettingKey);
    SHDeleteValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName);
    CSetting::Instance().m_autoPlayNext = 0;
  }
  void TearDown() override {
    if (m_dialog.IsWindow()) m_dialog.DestroyWindow();
    tavtest::DeleteUserKey(kSettingKey);
    SHDeleteValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName);
  }
  void Create() {
    m_dialog.SetAutoPlayNextHandler([this](int state) { m_told.push_back(state); });
    ASSERT_TRUE(m_dialog.Create(m_owner.Get()));
  }
  int Check(int id) { return std::stoi(Field(ElementLine(m_dialog, id), L"check")); }
  static DWORD Stored(const wchar_t* name) {
    DWORD value = 0xBAD;
    tavtest::ReadUserDword(kSettingKey, name, &value);
    return value;
  }
  CRecordingOwner m_owner;
  CSettingDlg m_dialog;
  std::vector<int> m_told;
};

TEST_F(SettingDlgTest, CreationWritesThePagesDefaults) {
  CSetting::Instance().Load();
  Create();
  EXPECT_EQ(Stored(kValueAutoPlayNext), 1u);
  EXPECT_EQ(Stored(kValueMinPause), 1u);
  EXPECT_EQ(Stored(kValueCloseDo), 0u);
  EXPECT_NE(Check(IDC_SETTING_AUTO_PLAY_NEXT), 0);
  EXPECT_NE(Check(IDC_SETTING_MIN_PAUSE), 0);
  EXPECT_NE(Check(IDC_SETTING_CLOSE_TO_TRAY), 0);
  EXPECT_EQ(Check(IDC_SETTING_CLOSE_QUIT), 0);
  EXPECT_FALSE(m_dialog.IsWindowVisible());
}

TEST_F(SettingDlgTest, TheRadioPairShowsTheStoredCloseChoice) {
  const struct {
    const char* name;
    DWORD stored;  // 0xFFFF: missing
    int toTray, quit;
  } cases[] = {{"tray", 0, 1, 0}, {"quit", 1, 0, 1}, {"unknown 2: neither", 2, 0, 0}, {"missing: tray", 0xFFFF, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::DeleteUserKey(kSettingKey);
    if (c.stored != 0xFFFF) tavtest::WriteUserDword(kSettingKey, kValueCloseDo, c.stored);
    CSettingDlg dialog;
    ASSERT_TRUE(dialog.Create(m_owner.Get()));
    EXPECT_EQ(Field(ElementLine(dialog, IDC_SETTING_CLOSE_TO_TRAY), L"check") != L"0", c.toTray != 0);
    EXPECT_EQ(Field(ElementLine(dialog, IDC_SETTING_CLOSE_QUIT), L"check") != L"0", c.quit != 0);
    EXPECT_EQ(Stored(kValueCloseDo), c.stored == 0xFFFF ? 0u : c.stored);
    dialog.DestroyWindow();
  }
}

TEST_F(SettingDlgTest, CancelKeepsTheAutoPlayClickAndDropsTheOtherChoices) {
  CSetting::Instance().Load();
  Create();
  m_dialog.ShowCentred(m_owner.Get());
  // Auto-play-next is written and told at the click.
  ASSERT_EQ(Click(m_dialog, IDC_SETTING_AUTO_PLAY_NEXT), 1);
  EXPECT_EQ(Stored(kValueAutoPlayNext), 0u);
  EXPECT_EQ(m_told, std::vector<int>{0});
  EXPECT_EQ(CSetting::Instance().m_autoPlayNext, 0);
  // The basic page's choices wait for OK.
  ASSERT_EQ(Click(m_dialog, 1251), 1);
  EXPECT_EQ(Field(ElementLine(m_dialog, 1252), L"visible"), L"1");
  ASSERT_EQ(Click(m_dialog, IDC_SETTING_CLOSE_QUIT), 1);
  EXPECT_EQ(CSetting::Instance().m_closeDo, 1);
  EXPECT_EQ(Stored(kValueCloseDo), 0u);
  ASSERT_EQ(Click(m_dialog, IDC_SETTING_CANCEL), 1);
  EXPECT_FALSE(m_dialog.IsWindowVisible());
  EXPECT_EQ(Stored(kValueAutoPlayNext), 0u);
  EXPECT_EQ(Stored(kValueCloseDo), 0u);
  EXPECT_EQ(CSetting::Instance().m_closeDo, 0);
  EXPECT_NE(Check(IDC_SETTING_CLOSE_TO_TRAY), 0);
  EXPECT_EQ(Check(IDC_SETTING_CLOSE_QUIT), 0);
  // Back on the play page, with its tab's look.
  EXPECT_EQ(Field(ElementLine(m_dialog, 1250), L"visible"), L"1");
  EXPECT_EQ(Field(dialogstest::FirstChildLine(m_dialog, 1249), L"style"), L"white_11");
  EXPECT_EQ(Field(dialogstest::FirstChildLine(m_dialog, 1251), L"style"), L"gray_5e_11");
}

TEST_F(SettingDlgTest, OkSavesTheChoicesAndTabsTakeTheirLooks) {
  CSetting::Instance().Load();
  Create();
  m_dialog.ShowCentred(m_owner.Get());
  ASSERT_EQ(Click(m_dialog, IDC_SETTING_MIN_PAUSE), 1);
  EXPECT_EQ(Stored(kValueMinPause), 1u);
  ASSERT_EQ(Click(m_dialog, 1251), 1);
  EXPECT_EQ(Field(dialogstest::FirstChildLine(m_dialog, 1249), L"style"), L"gray_5e_11");
  EXPECT_EQ(Field(dialogstest::FirstChildLine(m_dialog, 1251), L"style"), L"white_11");
  ASSERT_EQ(Click(m_dialog, IDC_SETTING_CLOSE_QUIT), 1);
  ASSERT_EQ(Click(m_dialog, IDC_SETTING_OK), 1);
  EXPECT_FALSE(m_dialog.IsWindowVisible());
  EXPECT_EQ(Stored(kValueMinPause), 0u);
  EXPECT_EQ(Stored(kValueCloseDo), 1u);
  // WM_CLOSE only hides.
  m_dialog.ShowCentred(m_owner.Get());
  m_dialog.SendMessageW(WM_CLOSE);
  EXPECT_TRUE(m_dialog.IsWindow());
  EXPECT_FALSE(m_dialog.IsWindowVisible());
}

TEST_F(SettingDlgTest, TheAutorunBoxShowsTheRunEntryAndOkMakesTheEntryFollowIt) {
  // Autorun 1 stored, but no entry: the box is unticked.
  tavtest::WriteUserDword(kSettingKey, kValueAutorun, 1);
  CSetting::Instance().Load();
  Create();
  EXPECT_EQ(Check(IDC_SETTING_AUTORUN), 0);
  m_dialog.ShowCentred(m_owner.Get());
  ASSERT_EQ(Click(m_dialog, 1251), 1);
  ASSERT_EQ(Click(m_dialog, IDC_SETTING_AUTORUN), 1);
  EXPECT_FALSE(IsRunEntryPresent(GetProgramPath())) << "nothing before OK";
  ASSERT_EQ(Click(m_dialog, IDC_SETTING_OK), 1);
  EXPECT_TRUE(IsRunEntryPresent(GetProgramPath()));
  // And unticking removes it again.
  m_dialog.ShowCentred(m_owner.Get());
  ASSERT_EQ(Click(m_dialog, 1251), 1);
  EXPECT_NE(Check(IDC_SETTING_AUTORUN), 0);
  ASSERT_EQ(Click(m_dialog, IDC_SETTING_AUTORUN), 1);
  ASSERT_EQ(Click(m_dialog, IDC_SETTING_OK), 1);
  EXPECT_FALSE(IsRunEntryPresent(GetProgramPath()));
}

// ---- Web-address bar ------------------------------------------------------------------------------

class WebAddWndTest : public dialogstest::SkinnedTest {};

TEST_F(WebAddWndTest, TheToggleFlipsTheModeAndTellsTheOwnerAndResetTellsNoOne) {
  CRecordingOwner owner;
  CWebAddWnd bar;
  ASSERT_TRUE(bar.Create(owner.Get()));
  const struct {
    WPARAM posted;
    const wchar_t* text;
  } clicks[] = {{1, L"切换到播放器模式"}, {0, L"切换到网页模式"}, {1, L"切换到播放器模式"}};
  for (const auto& click : clicks) {
    SCOPED_TRACE(testing::Message() << "to mode " << click.posted);
    owner.m_records.clear();
    ASSERT_EQ(Click(bar, IDC_WEB_MODE_TOGGLE), 1);
    owner.Drain();
    ASSERT_EQ(owner.m_records.size(), 1u);
    EXPECT_EQ(owner.m_records[0].message, static_cast<UINT>(WM_MAIN_SET_WEB_MODE));
    EXPECT_EQ(owner.m_records[0].wParam, click.posted);
    EXPECT_EQ(Field(ElementLine(bar, IDC_WEB_MODE_TOGGLE), L"text"), click.text);
  }
  owner.m_records.clear();
  CAppState::Instance()->m_webMode = TRUE;
  bar.ResetWebMode();
  owner.Drain();
  EXPECT_TRUE(owner.m_records.empty());
  EXPECT_FALSE(bar.WebMode());
  EXPECT_FALSE(CAppState::Instance()->m_webMode);
  EXPECT_EQ(Field(ElementLine(bar, IDC_WEB_MODE_TOGGLE), L"text"), L"切换到网页模式");
  bar.DestroyWindow();
}

// ---- Search drop-downs ----------------------------------------------------------------------------

using dialogstest::LinesOfId;

// Replaces the search history with entries "h1" ... "h<count>" (oldest first) and the recommended
// searches with "r1" ... "r<count>".
void SetSearchLists(int history, int recommended) {
  CAppState* state = CAppState::Instance();
  state->SetSearchHistoryPath(L"");
  state->ClearSearchHistory();
  for (int i = 1; i <= history; ++i) state->AddSearchHistory((L"h" + std::to_wstring(i)).c_str());
  std::vector<CString> searches;
  for (int i = 1; i <= recommended; ++i) searches.push_back((L"r" + std::to_wstring(i)).c_str());
  state->SetRecommendSearches(std::move(searches));
}

// The rectangle of a dump line as {left, top, right, bottom}.
RECT RectField(const std::wstring& line) {
  RECT rect = {-1, -1, -1, -1};
  swscanf(Field(line, L"rect").c_str(), L"%ld,%ld,%ld,%ld", &rect.left, &rect.top, &rect.right, &rect.bottom);
  return rect;
}

LRESULT ClickChild(HWND window, int id, int index) {
  static const UINT message = RegisterWindowMessageW(kSkinoraTestMessage);
  return SendMessageW(window, message, kSkinoraTestClickChild, MAKELPARAM(id, index));
}

class SearchDropDownTest : public dialogstest::SkinnedTest {
 protected:
  void TearDown() override { SetSearchLists(0, 0); }
  // Records the text of each WM_MAIN_SEARCH while it is being sent.
  void RecordSearches() {
    m_owner.m_onMessage = [this](const CRecordingOwner::Record& r) {
      if (r.message == WM_MAIN_SEARCH || r.message == WM_MAIN_SET_SEARCH_TEXT)
        // Only a text sent within this thread may be read; anything small is not a pointer.
        m_texts.push_back(r.wParam > 0xFFFF ? reinterpret_cast<const wchar_t*>(r.wParam) : L"<not a text>");
    };
  }
  CRecordingOwner m_owner;
  std::vector<std::wstring> m_texts;
};

TEST_F(SearchDropDownTest, FillBuildsBothSectionsAndGrowsByTheRecommendedRows) {
  // The layout: recent rows from y 24, the section panel 30 high below them, the recommended rows
  // 3 below the panel (at 57 before the first fill), the window 60 high; rows 150 by 24.
  constexpr int kWindowHeight = 60, kRecentTop = 24, kPanelHeight = 30, kOldRecommendedBottom = 57;
  for (int history : {0, 3, 6, 12}) {
    for (int recommended : {0, 3, 9}) {
      SCOPED_TRACE(testing::Message() << "history " << history << ", recommended " << recommended);
      SetSearchLists(history, recommended);
      CSearchRecmdDlg dropDown;
      ASSERT_TRUE(dropDown.Create(m_owner.Get()));
      EXPECT_EQ(dropDown.Fill(), recommended > 0 ? TRUE : FALSE);

      const int recent = std::min(history, 4);
      const RECT recentRows = RectField(ElementLine(dropDown, IDC_SEARCH_RECENT_ROWS));
      EXPECT_EQ(recentRows.top, kRecentTop);
      EXPECT_EQ(recentRows.bottom, kRecentTop + (recent + 1) / 2 * 24);
      const auto recentLabels = LinesOfId(dropDown, IDC_SEARCH_RECENT_ROWS, IDC_SEARCH_ROW_LABEL);
      ASSERT_EQ(recentLabels.size(), static_cast<size_t>(recent));
      for (int i = 0; i < recent; ++i) {
        EXPECT_EQ(Field(recentLabels[i], L"text"), L"h" + std::to_wstring(history - i));
        EXPECT_EQ(Field(recentLabels[i], L"icon"), L"IDI_ICON_RECENT_SEARCH");
      }
      EXPECT_EQ(Field(ElementLine(dropDown, IDC_SEARCH_RECENT_HEADING), L"visible"), recent ? L"1" : L"0");
      const RECT panel = RectField(ElementLine(dropDown, IDC_SEARCH_SECTION_PANEL));
      EXPECT_EQ(panel.top, recent ? recentRows.bottom : 0);
      EXPECT_EQ(panel.bottom - panel.top, kPanelHeight);

      const int shown = std::min(recommended, 8);
      const auto rows = LinesOfId(dropDown, IDC_SEARCH_RECOMMENDED_ROWS, IDC_SEARCH_ROW_TEMPLATE);
      const auto labels = LinesOfId(dropDown, IDC_SEARCH_RECOMMENDED_ROWS, IDC_SEARCH_ROW_LABEL);
      ASSERT_EQ(labels.size(), static_cast<size_t>(shown));
      ASSERT_EQ(rows.size(), static_cast<size_t>(shown));
      RECT window = {};
      dropDown.GetWindowRect(&window);
      if (shown == 0) {
        EXPECT_EQ(window.bottom - window.top, kWindowHeight);
      } else {
        const RECT box = RectField(ElementLine(dropDown, IDC_SEARCH_RECOMMENDED_ROWS));
        EXPECT_EQ(box.top, panel.bottom + 3);
        EXPECT_EQ(box.bottom, box.top + (shown + 1) / 2 * 24);
        EXPECT_EQ(window.bottom - window.top, kWindowHeight + box.bottom - kOldRecommendedBottom);
        for (int i = 0; i < shown; ++i) {
          EXPECT_EQ(Field(labels[i], L"text"), std::to_wstring(i + 1) + L". r" + std::to_wstring(i + 1));
          EXPECT_EQ(Field(labels[i], L"icon"), L"");
          // Two to a line.
          const RECT row = RectField(rows[i]);
          EXPECT_EQ(row.left, (i % 2) * 150);
          EXPECT_EQ(row.top, box.top + i / 2 * 24);
          EXPECT_EQ(Field(rows[i], L"visible"), L"1");
        }
      }
      dropDown.DestroyWindow();
    }
  }
}

TEST_F(SearchDropDownTest, AClickedRowSearchesForACopyOfItsTextAndOnlyRowsAreHeard) {
  RecordSearches();
  SetSearchLists(2, 3);
  CSearchRecmdDlg dropDown;
  ASSERT_TRUE(dropDown.Create(m_owner.Get()));
  ASSERT_TRUE(dropDown.Fill());
  // Refilling frees the first rows; the second fill's rows answer.
  SetSearchLists(2, 3);
  ASSERT_TRUE(dropDown.Fill());
  const struct {
    const char* name;
    int container;
    int index;
    const wchar_t* text;
  } cases[] = {
      {"newest recent", IDC_SEARCH_RECENT_ROWS, 0, L"h2"},
      {"older recent", IDC_SEARCH_RECENT_ROWS, 1, L"h1"},
      {"third recommended", IDC_SEARCH_RECOMMENDED_ROWS, 2, L"r3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_texts.clear();
    m_owner.m_records.clear();
    dropDown.ShowWindow(SW_SHOWNOACTIVATE);
    ASSERT_EQ(ClickChild(dropDown, c.container, c.index), 1);
    ASSERT_TRUE(m_owner.WaitForMessage(WM_MAIN_SEARCH));
    m_owner.Drain();
    ASSERT_EQ(m_texts.size(), 1u);
    EXPECT_EQ(m_texts[0], c.text);
    EXPECT_FALSE(dropDown.IsWindowVisible());
  }
  // A WM_MAIN_SEARCH that no row of the current fill posted is ignored, whatever its wParam.
  m_owner.m_records.clear();
  const wchar_t foreign[] = L"not a row";
  for (WPARAM wParam : {WPARAM(0), WPARAM(1), reinterpret_cast<WPARAM>(foreign), WPARAM(~0u)})
    dropDown.PostMessageW(WM_MAIN_SEARCH, wParam, 0);
  m_owner.Drain();
  EXPECT_TRUE(m_owner.m_records.empty());

  // WM_CLOSE ends the program through the main window.
  dropDown.SendMessageW(WM_CLOSE);
  m_owner.Drain();
  ASSERT_EQ(m_owner.m_records.size(), 1u);
  EXPECT_EQ(m_owner.m_records[0].message, static_cast<UINT>(WM_MAIN_EXIT));
  dropDown.DestroyWindow();
}

TEST_F(SearchDropDownTest, ClearingTheHistoryAsksFirstAndOnlyYesClears) {
  for (int answer : {IDC_MSGBOX_CANCEL, IDC_MSGBOX_OK}) {
    SCOPED_TRACE(answer == IDC_MSGBOX_OK ? "yes" : "no");
    SetSearchLists(3, 1);
    CSearchRecmdDlg dropDown;
    ASSERT_TRUE(dropDown.Create(m_owner.Get()));
    ASSERT_TRUE(dropDown.Fill());
    dropDown.ShowWindow(SW_SHOWNOACTIVATE);
    std::wstring question;
    CModalDriver driver([&](HWND dialog) {
      question = Field(ElementLine(dialog, IDC_MSGBOX_TEXT), L"text");
      Click(dialog, answer);
    });
    ASSERT_EQ(Click(dropDown, IDC_SEARCH_CLEAR_HISTORY), 1);
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(question, L"确定删除搜索记录");
    EXPECT_FALSE(dropDown.IsWindowVisible());
    EXPECT_EQ(CAppState::Instance()->GetSearchHistoryCount(), answer == IDC_MSGBOX_OK ? 0 : 3);
    dropDown.DestroyWindow();
  }
}

TEST_F(SearchDropDownTest, UpAndDownMoveTheSuggestionSelectionWithWrapAround) {
  const struct {
    const char* name;
    int history;
    const char* keys;  // 'u' Up, 'd' Down
    int expected;
  } cases[] = {
      {"seven entries: Up from none", 7, "u", 6},
      {"twelve entries: Up from none stops at the eighth", 12, "u", 7},
      {"twelve entries: Down from the eighth wraps", 12, "ud", 0},
      {"three entries: Down through and around", 3, "dddd", 0},
      {"three entries: Up twice", 3, "uu", 1},
      {"three entries: Down then Up", 3, "ddu", 0},
      {"no entries: Up keeps none", 0, "u", -1},
      {"no entries: Down", 0, "d", 0},
  };
  for (bool withRows : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (withRows ? ", with rows" : ", empty list box"));
      SetSearchLists(c.history, 0);
      CSearchTipsDlg tips;
      ASSERT_TRUE(tips.Create(m_owner.Get()));
      ASSERT_TRUE(tips.ListBox());
      const int rows = withRows ? std::min(c.history, 8) : 0;
      for (int i = 0; i < rows; ++i) ASSERT_TRUE(CreateItemElement(CLSID_SkinoraItem, tips.ListBox()));
      for (const char* key = c.keys; *key; ++key) {
        if (*key == 'u') tips.MoveSelectionUp();
        else tips.MoveSelectionDown();
      }
      EXPECT_EQ(tips.SelectedIndex(), c.expected);
      const auto lines = LinesOfId(tips, IDC_SEARCH_TIPS_LIST, 0);
      ASSERT_EQ(lines.size(), static_cast<size_t>(rows));
      for (int i = 0; i < rows; ++i) EXPECT_EQ(Field(lines[i], L"selected"), i == c.expected ? L"1" : L"0") << i;
      tips.DestroyWindow();
    }
  }
}

TEST_F(SearchDropDownTest, AClickSelectsASuggestionAndAClickOnTheSelectedOneSearches) {
  RecordSearches();
  SetSearchLists(3, 0);
  CSearchTipsDlg tips;
  ASSERT_TRUE(tips.Create(m_owner.Get()));
  for (int i = 0; i < 3; ++i) {
    CComPtr<ISkinoraElement> row = CreateItemElement(CLSID_SkinoraItem, tips.ListBox());
    ASSERT_TRUE(row);
    RECT rect = {0, i * 24, 300, i * 24 + 24};
    row->SetRect(&rect, 1);
  }
  tips.ShowWindow(SW_SHOWNOACTIVATE);
  ASSERT_EQ(ClickChild(tips, IDC_SEARCH_TIPS_LIST, 1), 1);
  m_owner.Drain();
  EXPECT_EQ(tips.SelectedIndex(), 1);
  EXPECT_TRUE(m_texts.empty());
  EXPECT_TRUE(tips.IsWindowVisible());
  ASSERT_EQ(ClickChild(tips, IDC_SEARCH_TIPS_LIST, 1), 1);
  m_owner.Drain();
  ASSERT_EQ(m_texts.size(), 1u);
  EXPECT_EQ(m_texts[0], L"h2");
  EXPECT_FALSE(tips.IsWindowVisible());

  m_owner.m_records.clear();
  tips.SendMessageW(WM_CLOSE);
  m_owner.Drain();
  ASSERT_EQ(m_owner.m_records.size(), 1u);
  EXPECT_EQ(m_owner.m_records[0].message, static_cast<UINT>(WM_MAIN_EXIT));
  tips.DestroyWindow();
}

// ---- Bubble ----------------------------------------------------------------------------------------

class BubbleWndTest : public dialogstest::SkinnedTest {
 protected:
  void SetUp() override {
    dialogstest::SkinnedTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The main window's image list, which names the bubble's images.
    CComPtr<ISkinoraResManager> manager;
    ASSERT_EQ(CreateEngineObject(GetEngineClassObjectEntry(), CLSID_SkinoraResManager, IID_ISkinoraResManager,
                                 reinterpret_cast<void**>(&manager)),
              S_OK);
    CString layoutPath;
    CComPtr<ISkinoraTheme> theme;
    ASSERT_TRUE(LoadSkinLayout(L"MainWnd.xml", layoutPath, manager, theme));
    CComPtr<ISkinoraImageList> images;
    ASSERT_EQ(CreateEngineObject(GetEngineClassObjectEntry(), CLSID_SkinoraImageList, IID_ISkinoraImageList,
                                 reinterpret_cast<void**>(&images)),
              S_OK);
    ASSERT_EQ(images->LoadImages(0, layoutPath), S_OK);
    CAppState::Instance()->m_imageList = images;
    CAppState::Instance()->m_ownerWindow = m_owner.Get();
    // The pointer is away from the bubble, in the other corner.
    SetCursorPos(0, 0);
  }
  void TearDown() override {
    CAppState::Instance()->m_imageList.Release();
    CAppState::Instance()->m_ownerWindow = nullptr;
  }
  static LPARAM At(LONG x, LONG y) { return MAKELPARAM(x, y); }
  CRecordingOwner m_owner;
};

TEST_F(BubbleWndTest, DrawnInTheWorkAreasCornerWithItsGdiObjectsFlatOverAThousandMoves) {
  CBubbleWnd bubble;
  ASSERT_TRUE(bubble.CreateAndShow());
  EXPECT_TRUE(bubble.IsWindowVisible());
  EXPECT_TRUE(bubble.GetWindowLongW(GWL_EXSTYLE) & WS_EX_LAYERED);
  RECT work = {}, window = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  bubble.GetWindowRect(&window);
  EXPECT_EQ(window.right, work.right);
  EXPECT_EQ(window.bottom, work.bottom);
  EXPECT_EQ(window.right - window.left, 230);
  EXPECT_EQ(window.bottom - window.top, 64);
  const RECT close = bubble.CloseRect();
  EXPECT_EQ(close.left, 185);
  EXPECT_EQ(close.top, 26);
  EXPECT_EQ(close.right, 197);
  EXPECT_EQ(close.bottom, 38);

  // Every frame of the close button is drawn once before counting: over it, pressed, away.
  const LPARAM points[] = {At(190, 30), At(20, 20)};
  bubble.SendMessageW(WM_LBUTTONDOWN, MK_LBUTTON, points[0]);
  for (LPARAM point : points) bubble.SendMessageW(WM_MOUSEMOVE, 0, point);
  bubble.SendMessageW(WM_MOUSEMOVE, 0, points[1]);
  const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  for (int i = 0; i < 1000; ++i) bubble.SendMessageW(WM_MOUSEMOVE, 0, points[i % 2]);
  const DWORD after = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  EXPECT_EQ(after, before);
  bubble.DestroyWindow();
}

TEST_F(BubbleWndTest, ReleasingOnTheCloseButtonHidesItAndElsewhereShowsTheMainWindow) {
  const struct {
    const char* name;
    LPARAM press, release;
    bool bubbleShown, ownerShown;
  } cases[] = {
      {"press and release on the close button", At(190, 30), At(191, 31), false, false},
      {"press on the close button, release beside it", At(190, 30), At(60, 40), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CBubbleWnd bubble;
    ASSERT_TRUE(bubble.CreateAndShow());
    bubble.SendMessageW(WM_LBUTTONDOWN, MK_LBUTTON, c.press);
    bubble.SendMessageW(WM_LBUTTONUP, 0, c.release);
    EXPECT_EQ(bubble.IsWindowVisible() != FALSE, c.bubbleShown);
    EXPECT_EQ(IsWindowVisible(m_owner.Get()) != FALSE, c.ownerShown);
    bubble.DestroyWindow();
  }
}

TEST_F(BubbleWndTest, HidesOnTheSixthTickAwayAndHoveringPausesTheCountWithoutResettingIt) {
  CBubbleWnd bubble;
  ASSERT_TRUE(bubble.CreateAndShow());
  bubble.KillTimer(CBubbleWnd::kHideTimer);  // the test ticks
  // Each tick is the timer's own, at its shortest period, stopped again once it has been handled:
  // the window takes no tick it did not set and see come due.
  const auto tick = [&](int times) {
    for (int i = 0; i < times; ++i) {
      bubble.SetTimer(CBubbleWnd::kHideTimer, USER_TIMER_MINIMUM);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        const bool ticked = msg.hwnd == bubble.m_hWnd && msg.message == WM_TIMER && msg.wParam == CBubbleWnd::kHideTimer;
        DispatchMessageW(&msg);
        if (ticked) break;
      }
      bubble.KillTimer(CBubbleWnd::kHideTimer);
    }
  };
  tick(3);
  EXPECT_TRUE(bubble.IsWindowVisible());
  bubble.SendMessageW(WM_MOUSEMOVE, 0, At(60, 40));
  tick(10);
  EXPECT_TRUE(bubble.IsWindowVisible()) << "hovering pauses the count";
  SetCursorPos(0, 0);
  bubble.SendMessageW(WM_MOUSELEAVE, 0, 0);
  tick(2);
  EXPECT_TRUE(bubble.IsWindowVisible()) << "five ticks away so far";
  tick(1);
  EXPECT_FALSE(bubble.IsWindowVisible()) << "the sixth tick away hides it";
  bubble.SendMessageW(WM_CLOSE);
  EXPECT_TRUE(bubble.IsWindow());
  bubble.DestroyWindow();
}

TEST_F(BubbleWndTest, WithoutItsImagesItIsNeitherDrawnNorShown) {
  CAppState::Instance()->m_imageList.Release();
  CBubbleWnd bubble;
  EXPECT_FALSE(bubble.CreateAndShow());
  ASSERT_TRUE(bubble.IsWindow());
  EXPECT_FALSE(bubble.HasImages());
  EXPECT_FALSE(bubble.IsWindowVisible());
  bubble.SendMessageW(WM_MOUSEMOVE, 0, At(10, 10));
  EXPECT_FALSE(bubble.IsWindowVisible());
  bubble.DestroyWindow();
}

}  // namespace
