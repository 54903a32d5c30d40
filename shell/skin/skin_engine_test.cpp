// The program's side of the engine against the staged engine: layouts, set-up, connections and
// elements made at run time.
#include "shell/skin/skin_engine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <skinora/skinora_test_control.h>
#include <standin/standin_test_support.h>

#include "core/base/scoped_handles.h"
#include "core/folders/folders.h"
#include "shell/skin/skinned_window.h"
#include "tests/support/test_process.h"

namespace {

void Write(const CString& path, const char* text) {
  FILE* file = _wfopen(path, L"wb");
  ASSERT_NE(file, nullptr);
  fputs(text, file);
  fclose(file);
}

constexpr char kLayout[] =
    "<window width='300' height='200'><panel id='5' rect='0,0,300,40' anchor='7'>"
    "<button id='6' rect='10,10,30,30'/></panel><tabbar id='7' rect='0,40,300,70'/></window>";

// The themes folder of this test program's install root, filled for the test and emptied after.
class SkinEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    m_themes = GetThemesDir();
    CreateDirectoryW(m_themes, nullptr);
    CreateDirectoryW(m_themes + L"\\Reelcast", nullptr);
    Write(m_themes + L"\\theme.xml", "<theme><style name='default'/></theme>");
    Write(m_themes + L"\\ZMR_theme.ui", "x");
    Write(m_themes + L"\\Reelcast\\Test.xml", kLayout);
    const std::wstring engine =
        tavtest::JoinPath(tavtest::JoinPath(tavtest::StageRoot(), L"bin"), kSkinoraDllName);
    m_engine.reset(LoadLibraryW(engine.c_str()));
    ASSERT_TRUE(m_engine);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"SkinEngineTestWindow";
    RegisterClassW(&wc);
    m_window.reset(CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                   nullptr));
    ASSERT_TRUE(m_window);
  }
  void TearDown() override {
    DeleteFileW(m_themes + L"\\theme.xml");
    DeleteFileW(m_themes + L"\\ZMR_theme.ui");
    DeleteFileW(m_themes + L"\\Reelcast\\Test.xml");
    RemoveDirectoryW(m_themes + L"\\Reelcast");
  }

  CString m_themes;
  tav::unique_hmodule m_engine;
  tav::unique_hwnd m_window;
};

TEST_F(SkinEngineTest, LoadSkinLayoutNeedsTheThemeAndThePackedTheme) {
  CComPtr<ISkinoraResManager> manager;
  ASSERT_EQ(CreateEngineObject(GetEngineClassObjectEntry(), CLSID_SkinoraResManager, IID_ISkinoraResManager,
                               reinterpret_cast<void**>(&manager)),
            S_OK);
  const struct {
    const char* name;
    const wchar_t* layout;
    bool badTheme;
    bool noPacked;
    bool loads;
  } cases[] = {
      {"good", L"Test.xml", false, false, true},
      {"theme not accepted", L"Test.xml", true, false, false},
      {"no packed theme", L"Test.xml", false, true, false},
      {"no layout name", nullptr, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(m_themes + L"\\theme.xml", c.badTheme ? "<theme><bad/></theme>" : "<theme><style name='default'/></theme>");
    if (c.noPacked) DeleteFileW(m_themes + L"\\ZMR_theme.ui");
    else Write(m_themes + L"\\ZMR_theme.ui", "x");
    SetCurrentDirectoryW(L"C:\\");
    CString path;
    CComPtr<ISkinoraTheme> theme;
    EXPECT_EQ(LoadSkinLayout(c.layout, path, manager, theme), c.loads);
    if (c.loads) {
      EXPECT_EQ(std::wstring(path.GetString()), std::wstring((m_themes + L"\\Reelcast\\Test.xml").GetString()));
      wchar_t cwd[MAX_PATH] = {};
      GetCurrentDirectoryW(MAX_PATH, cwd);
      EXPECT_EQ(lstrcmpiW(cwd, m_themes), 0);
      EXPECT_TRUE(theme);
    }
  }
  CString path;
  CComPtr<ISkinoraTheme> theme;
  EXPECT_FALSE(LoadSkinLayout(L"Test.xml", path, nullptr, theme));
  EXPECT_EQ(CreateEngineObject(nullptr, CLSID_SkinoraResManager, IID_ISkinoraResManager,
                               reinterpret_cast<void**>(&theme)),
            E_FAIL);
}

TEST_F(SkinEngineTest, ASkinnedWindowIsSetUpAndItsConnectionsAreUndone) {
  {
    ScopedStandinSetting refuse(kSkinoraClassesVariable, kSkinoraClassesRefuse);
    SkinObjects objects;
    EXPECT_FALSE(SetUpSkinnedWindow(L"Test.xml", m_window.get(), kSkinoraAttachWindow, objects));
    EXPECT_FALSE(objects.m_root);
  }
  SkinObjects objects;
  ASSERT_TRUE(SetUpSkinnedWindow(L"Test.xml", m_window.get(), kSkinoraAttachWindow, objects));
  ASSERT_TRUE(objects.m_root);
  auto button = FindSkinElement<ISkinoraButton>(objects.m_root, 6, IID_ISkinoraButton);
  ASSERT_TRUE(button);
  EXPECT_FALSE(FindSkinElement<ISkinoraButton>(objects.m_root, 5, IID_ISkinoraButton)) << "a panel is no button";
  EXPECT_TRUE(IsPointInControl(button, {15, 15}));
  EXPECT_FALSE(IsPointInControl(button, {35, 15}));
  EXPECT_FALSE(IsPointInControl(nullptr, {15, 15}));

  // The engine refuses sinks that are no dispatch objects; a real one is recorded and undone.
  struct Sink : IDispatch {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      *object = (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch)) ? this : nullptr;
      return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
      ++calls;
      return S_OK;
    }
    int calls = 0;
  } sink;
  CSkinConnections connections;
  EXPECT_EQ(connections.Advise(button, &sink), S_OK);
  EXPECT_EQ(connections.Advise(nullptr, &sink), E_POINTER);
  EXPECT_EQ(connections.Count(), 1u);
  const UINT test = RegisterWindowMessageW(kSkinoraTestMessage);
  SendMessageW(m_window.get(), test, kSkinoraTestClick, 6);
  EXPECT_EQ(sink.calls, 1);
  connections.UnadviseAll();
  EXPECT_EQ(connections.Count(), 0u);
  SendMessageW(m_window.get(), test, kSkinoraTestClick, 6);
  EXPECT_EQ(sink.calls, 1) << "no event after the connections were undone";

  auto bar = FindSkinElement<ISkinoraTabBar>(objects.m_root, 7, IID_ISkinoraTabBar);
  ASSERT_TRUE(bar);
  int before = 0;
  bar->GetChildCount(&before);
  CComPtr<ISkinoraElement> item = CreateItemElement(CLSID_SkinoraItem, bar);
  ASSERT_TRUE(item);
  int after = 0;
  bar->GetChildCount(&after);
  EXPECT_EQ(after, before + 1);
  HWND window = nullptr;
  item->GetWindowHandle(&window);
  EXPECT_EQ(window, m_window.get());
  EXPECT_FALSE(CreateItemElement(CLSID_SkinoraItem, nullptr));
}

}  // namespace
