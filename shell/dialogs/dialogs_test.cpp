// The small windows against the staged engine and skin, driven through the engine's test control.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/app_state/app_state.h"
#include "shell/dialogs/dialogs_test_support.h"
#include "shell/dialogs/msg_box.h"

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
  EXPECT_EQ(tavtest::RunTestsInInstallRoot(L"*-DialogsTest.InInstallRoot", 600000, {}, &contents), 0u);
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

}  // namespace
