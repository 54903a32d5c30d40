// The engine as a program uses it: themes and layouts, windows, hit-testing, events and their
// re-entrancy, tab and text semantics.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <richedit.h>
#include <textserv.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "engine/png_test_writer.h"
#include "skinora/skinora.h"
#include "skinora/skinora_test_control.h"
#include "standin/standin_test_support.h"
#include "tests/support/test_process.h"

namespace {

template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T** put() {
    reset();
    return &p;
  }
  T* operator->() const { return p; }
};

// One event as a sink saw it.
struct Event {
  DISPID dispid;
  std::vector<VARTYPE> types;  // declaration order
  ULONGLONG args[3];
  IDispatch* source;
};

// A sink recording every event; onEvent runs inside the event.
class CRecordingSink : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch) || IsEqualGUID(iid, DIID_ISkinora_events)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    Event event = {dispid, {}, {}, nullptr};
    const UINT count = params->cArgs;
    for (UINT i = 0; i < count; ++i) {
      const VARIANT& v = params->rgvarg[count - 1 - i];
      event.types.push_back(v.vt);
      if (v.vt == VT_DISPATCH) event.source = v.pdispVal;
      else if (i < 3) event.args[i] = v.vt == VT_UI8 ? v.ullVal : v.ulVal;
    }
    if (dispid == kSkinoraDispidMessage && event.args[0] == WM_NOTIFY && event.args[2] && (event.args[1] & 0xFFFF) == 1150) {
      m_tabCodes.push_back(reinterpret_cast<const SkinoraTabNotify*>(static_cast<ULONG_PTR>(event.args[2]))->hdr.code);
    }
    m_events.push_back(event);
    if (onEvent) onEvent(event);
    return S_OK;
  }
  std::vector<Event> m_events;
  std::vector<UINT> m_tabCodes;
  std::function<void(const Event&)> onEvent;
};

DWORD Advise(IUnknown* element, IDispatch* sink) {
  Ref<IConnectionPointContainer> container;
  Ref<IConnectionPoint> point;
  DWORD cookie = 0;
  if (FAILED(element->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container.put()))) ||
      FAILED(container->FindConnectionPoint(DIID_ISkinora_events, point.put())) || FAILED(point->Advise(sink, &cookie)))
    return 0;
  return cookie;
}

HRESULT Unadvise(IUnknown* element, DWORD cookie) {
  Ref<IConnectionPointContainer> container;
  Ref<IConnectionPoint> point;
  element->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container.put()));
  container->FindConnectionPoint(DIID_ISkinora_events, point.put());
  return point->Unadvise(cookie);
}

void WriteFile(const std::wstring& path, const std::string& text) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

constexpr char kTheme[] =
    "<theme><color name='bg' value='#102030'/>"
    "<style name='default' size='12' color='#FFFFFF'/><style name='main_tab_selected' size='14' weight='700' "
    "color='bg'/><style name='main_tab_default' size='14'/></theme>";

// A window with a caption row, a tab bar with two items and their pages, a search box, buttons.
constexpr char kLayout[] =
    "<window width='400' height='300' background='bg'>"
    "<images><image name='LOGO' file='logo.png'/></images>"
    "<panel id='10' rect='0,0,400,40' anchor='7' caption='1'>"
    "  <button id='11' rect='360,8,392,32' anchor='6' image='LOGO'/>"
    "  <button id='12' rect='320,8,352,32' anchor='6' visible='0'/>"
    "  <button id='13' rect='280,8,312,32' anchor='6' enabled='0'/>"
    "  <richedit id='14' rect='100,8,260,32' limit='80'/>"
    "</panel>"
    "<tabbar id='1150' rect='0,40,200,70'>"
    "  <item id='21' rect='0,0,100,30' page='31' selected='1'><label rect='0,0,100,30' text='one'/></item>"
    "  <item id='22' rect='100,0,200,30' page='32'><label rect='0,0,100,30' text='two'/></item>"
    "</tabbar>"
    "<panel id='31' rect='0,70,400,300' anchor='15'/>"
    "<panel id='32' rect='0,70,400,300' anchor='15'/>"
    "<button id='41' rect='10,100,60,130'/>"
    "<panel id='42' rect='0,90,100,140'/>"  // covers button 41
    "<panel id='50' rect='200,150,400,300'>"
    "  <button id='51' rect='0,0,100,30' toggle='check'/>"
    "  <button id='52' rect='0,40,100,70' toggle='radio'/>"
    "  <button id='53' rect='0,80,100,110' toggle='radio'/>"
    "  <button id='54' rect='0,120,100,150' toggle='check' enabled='0'/>"
    "</panel>"
    "<progress id='60' rect='0,280,200,290'/>"
    "</window>";

class SkinoraEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = tavtest::JoinPath(tavtest::JoinPath(tavtest::StageRoot(), L"bin"), kSkinoraDllName);
    m_module.reset(LoadLibraryW(path.c_str()));
    ASSERT_TRUE(m_module);
    m_getClassObject = tav::GetProcAddressAs<SkinoraDllGetClassObjectFn>(m_module.get(), "DllGetClassObject");
    ASSERT_NE(m_getClassObject, nullptr);
    m_folder = std::make_unique<tavtest::CTempDir>(L"skin");
    m_theme = tavtest::JoinPath(m_folder->Path(), L"theme.xml");
    m_layout = tavtest::JoinPath(m_folder->Path(), L"Test.xml");
    WriteFile(m_theme, kTheme);
    WriteFile(m_layout, kLayout);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SkinoraEngineTestWindow";
    RegisterClassW(&wc);
    m_window.reset(CreateWindowExW(0, wc.lpszClassName, L"test", WS_POPUP | WS_THICKFRAME, 0, 0, 400, 300, nullptr,
                                   nullptr, wc.hInstance, nullptr));
    ASSERT_TRUE(m_window);
  }

  template <class T>
  HRESULT Create(const CLSID& clsid, const IID& iid, T** object) {
    Ref<IClassFactory> factory;
    HRESULT hr = m_getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.put()));
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(object));
  }

  HRESULT LoadTheme(const std::wstring& path) {
    Ref<ISkinoraResManager> manager;
    Ref<ISkinoraTheme> theme;
    Ref<ISkinoraThemeLoader> loader;
    if (FAILED(Create(CLSID_SkinoraResManager, IID_ISkinoraResManager, manager.put()))) return E_FAIL;
    manager->GetTheme(theme.put());
    theme->QueryInterface(IID_ISkinoraThemeLoader, reinterpret_cast<void**>(loader.put()));
    return loader->LoadTheme(path.c_str());
  }

  // Builds and attaches the test layout; m_root is its root element.
  void BuildAndAttach() {
    ASSERT_EQ(LoadTheme(m_theme), S_OK);
    Ref<ISkinoraImageList> images;
    ASSERT_EQ(Create(CLSID_SkinoraImageList, IID_ISkinoraImageList, images.put()), S_OK);
    ASSERT_EQ(images->LoadImages(0, m_layout.c_str()), S_OK);
    Ref<ISkinoraWindowBuilder> builder;
    ASSERT_EQ(Create(CLSID_SkinoraWindowBuilder, IID_ISkinoraWindowBuilder, builder.put()), S_OK);
    ASSERT_EQ(builder->Build(m_layout.c_str(), m_window.get(), 0, m_skin.put()), S_OK);
    ASSERT_EQ(m_skin->Attach(kSkinoraAttachWindow), S_OK);
    ASSERT_EQ(m_skin->GetRootElement(m_root.put()), S_OK);
  }

  template <class T>
  void Find(int id, const IID& iid, T** out) {
    Ref<ISkinoraElement> element;
    ASSERT_EQ(m_root->FindElement(id, kSkinoraFindDeep, element.put()), S_OK) << id;
    ASSERT_EQ(element->QueryInterface(iid, reinterpret_cast<void**>(out)), S_OK) << id;
  }

  LRESULT Test(WPARAM command, int id) {
    return SendMessageW(m_window.get(), RegisterWindowMessageW(kSkinoraTestMessage), command, id);
  }

  tav::unique_hmodule m_module;
  SkinoraDllGetClassObjectFn m_getClassObject = nullptr;
  std::unique_ptr<tavtest::CTempDir> m_folder;
  std::wstring m_theme, m_layout;
  tav::unique_hwnd m_window;
  Ref<ISkinoraSkin> m_skin;
  Ref<ISkinoraElement> m_root;
};

// An element nested levels deep inside open, closed after it by close.
std::string Nested(const std::string& open, const std::string& element, int levels, const std::string& close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += element;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

TEST_F(SkinoraEngineTest, ThemeFilesLoadOnlyWhenWellFormed) {
  // Deep enough to end the process if it were parsed.
  const std::string deep = "<theme>" + Nested("<a>", "", 20000, "</a>") + "</theme>";
  const struct {
    const char* name;
    const char* text;  // null: no file
    HRESULT expected;
  } cases[] = {
      {"good", kTheme, S_OK},
      {"missing", nullptr, E_FAIL},
      {"malformed", "<theme><style name='x'", E_FAIL},
      {"not a theme", "<layout/>", E_FAIL},
      {"unknown entry", "<theme><font name='x'/></theme>", E_FAIL},
      {"bad colour", "<theme><color name='x' value='red'/></theme>", E_FAIL},
      {"style without name", "<theme><style size='12'/></theme>", E_FAIL},
      {"bad size", "<theme><style name='x' size='-3'/></theme>", E_FAIL},
      {"20,000 levels", deep.c_str(), E_FAIL},
      {"behind a declaration and a comment", "\xEF\xBB\xBF<?xml version='1.0'?><!-- c --><theme/>", S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = tavtest::JoinPath(m_folder->Path(), L"case.xml");
    DeleteFileW(path.c_str());
    if (c.text) WriteFile(path, c.text);
    EXPECT_EQ(LoadTheme(path), c.expected);
  }
  // The good theme is what was last loaded: its styles are handed out by name.
  ASSERT_EQ(LoadTheme(m_theme), S_OK);
  Ref<ISkinoraResManager> manager;
  Ref<ISkinoraTheme> theme;
  ASSERT_EQ(Create(CLSID_SkinoraResManager, IID_ISkinoraResManager, manager.put()), S_OK);
  manager->GetTheme(theme.put());
  Ref<ISkinoraTextStyle> style;
  EXPECT_EQ(theme->GetThemeResource(IID_ISkinoraTextStyle, kSkinoraResourceTextStyle, L"main_tab_selected",
                                    reinterpret_cast<void**>(style.put())),
            S_OK);
  Ref<ISkinoraColor> color;
  ASSERT_EQ(theme->GetThemeResource(IID_ISkinoraColor, kSkinoraResourceColor, L"bg", reinterpret_cast<void**>(color.put())),
            S_OK);
  DWORD argb = 0;
  EXPECT_EQ(color->GetColor(&argb), S_OK);
  EXPECT_EQ(argb, 0xFF102030u);
  Ref<ISkinoraTextStyle> unknown;
  EXPECT_NE(theme->GetThemeResource(IID_ISkinoraTextStyle, kSkinoraResourceTextStyle, L"nope",
                                    reinterpret_cast<void**>(unknown.put())),
            S_OK);
}

TEST_F(SkinoraEngineTest, LayoutFilesBuildOnlyWhenWellFormed) {
  const std::string deep = "<window width='10' height='10'>" +
                           Nested("<panel rect='0,0,1,1'>", "", 20000, "</panel>") + "</window>";
  const std::string nested = "<window width='10' height='10'>" +
                             Nested("<panel rect='0,0,1,1'>", "<label rect='0,0,1,1'/>", 12, "</panel>") + "</window>";
  const struct {
    const char* name;
    const char* text;
    bool builds;
  } cases[] = {
      {"good", kLayout, true},
      {"missing", nullptr, false},
      {"malformed", "<window width='10' height='10'><panel rect='0,0,1,1'>", false},
      {"unknown element type", "<window width='10' height='10'><slider rect='0,0,1,1'/></window>", false},
      {"unknown attribute", "<window width='10' height='10'><panel rect='0,0,1,1' colour='x'/></window>", false},
      {"no rect", "<window width='10' height='10'><panel id='3'/></window>", false},
      {"inverted rect", "<window width='10' height='10'><panel rect='5,0,1,1'/></window>", false},
      {"duplicate id", "<window width='10' height='10'><panel id='3' rect='0,0,1,1'/><label id='3' rect='0,0,1,1'/></window>", false},
      {"row template", "<window width='10' height='10'><item rect='0,0,1,1'/></window>", true},
      {"panel in a tab bar", "<window width='10' height='10'><tabbar rect='0,0,9,9'><panel rect='0,0,1,1'/></tabbar></window>", false},
      {"no size", "<window><panel rect='0,0,1,1'/></window>", false},
      {"toggle of a panel", "<window width='10' height='10'><panel rect='0,0,1,1' toggle='check'/></window>", false},
      {"unknown toggle", "<window width='10' height='10'><button rect='0,0,1,1' toggle='switch'/></window>", false},
      {"template", "<window width='10' height='10'><panel rect='0,0,9,9'><template><panel rect='0,0,9,9'>"
                   "<label rect='0,0,1,1'/></panel></template></panel></window>", true},
      {"template of two elements", "<window width='10' height='10'><panel rect='0,0,9,9'><template>"
                   "<panel rect='0,0,1,1'/><panel rect='0,0,1,1'/></template></panel></window>", false},
      {"empty template", "<window width='10' height='10'><panel rect='0,0,9,9'><template/></panel></window>", false},
      {"template with an id", "<window width='10' height='10'><panel rect='0,0,9,9'><template>"
                   "<panel id='4' rect='0,0,1,1'/></template></panel></window>", false},
      {"two templates", "<window width='10' height='10'><panel rect='0,0,9,9'><template><panel rect='0,0,1,1'/>"
                   "</template><template><panel rect='0,0,1,1'/></template></panel></window>", false},
      {"12 levels of panels", nested.c_str(), true},
      {"20,000 levels of panels", deep.c_str(), false},
  };
  Ref<ISkinoraWindowBuilder> builder;
  ASSERT_EQ(Create(CLSID_SkinoraWindowBuilder, IID_ISkinoraWindowBuilder, builder.put()), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = tavtest::JoinPath(m_folder->Path(), L"case.xml");
    DeleteFileW(path.c_str());
    if (c.text) WriteFile(path, c.text);
    Ref<ISkinoraSkin> skin;
    const HRESULT result = builder->Build(path.c_str(), m_window.get(), 0, skin.put());
    EXPECT_EQ(SUCCEEDED(result), c.builds);
    EXPECT_EQ(skin.p != nullptr, c.builds);
  }
  // A layout naming an image missing from storage makes the image list fail.
  const std::wstring path = tavtest::JoinPath(m_folder->Path(), L"images.xml");
  WriteFile(path, "<window width='10' height='10'><images><image name='X' file='no-such.png'/></images></window>");
  Ref<ISkinoraImageList> images;
  ASSERT_EQ(Create(CLSID_SkinoraImageList, IID_ISkinoraImageList, images.put()), S_OK);
  EXPECT_FALSE(SUCCEEDED(images->LoadImages(0, path.c_str())));
}

TEST_F(SkinoraEngineTest, AnEmptyItemAttachedAtRunTimeTakesItsHostsTemplate) {
  const std::wstring path = tavtest::JoinPath(m_folder->Path(), L"template.xml");
  WriteFile(path, "<window width='100' height='100'><panel id='5' rect='0,20,100,100' anchor='15'><template>"
                  "<panel rect='0,0,100,80' anchor='15'><label rect='0,0,10,10'/><hostpane rect='0,10,100,80'/>"
                  "</panel></template></panel></window>");
  Ref<ISkinoraWindowBuilder> builder;
  ASSERT_EQ(Create(CLSID_SkinoraWindowBuilder, IID_ISkinoraWindowBuilder, builder.put()), S_OK);
  Ref<ISkinoraSkin> skin;
  ASSERT_EQ(builder->Build(path.c_str(), m_window.get(), 0, skin.put()), S_OK);
  Ref<ISkinoraElement> root;
  ASSERT_EQ(skin->GetRootElement(root.put()), S_OK);
  Ref<ISkinoraElement> area;
  ASSERT_EQ(root->FindElement(5, kSkinoraFindDeep, area.put()), S_OK);
  Ref<ISkinoraHost> host;
  ASSERT_EQ(area->GetHost(0, host.put()), S_OK);
  Ref<ISkinoraResManager> manager;
  ASSERT_EQ(Create(CLSID_SkinoraResManager, IID_ISkinoraResManager, manager.put()), S_OK);
  const auto make = [&](REFCLSID elementClass) {
    Ref<ISkinoraElement> element;
    EXPECT_EQ(manager->CreateElement(elementClass, IID_ISkinoraElement, L"", reinterpret_cast<void**>(element.put())),
              S_OK);
    return element;
  };
  const auto children = [](ISkinoraElement* element) {
    int count = -1;
    element->GetChildCount(&count);
    return count;
  };

  // An empty item takes the template's children and its place in the host.
  Ref<ISkinoraElement> item = make(CLSID_SkinoraItem);
  ASSERT_EQ(host->AttachElement(item.p, L""), S_OK);
  EXPECT_EQ(children(item.p), 2);
  RECT itemRect = {};
  RECT areaRect = {};
  item->GetRect(&itemRect);
  area->GetRect(&areaRect);
  EXPECT_TRUE(EqualRect(&itemRect, &areaRect));
  // A label, and an item that has children already, stay as they are.
  Ref<ISkinoraElement> label = make(CLSID_SkinoraLabel);
  ASSERT_EQ(host->AttachElement(label.p, L""), S_OK);
  EXPECT_EQ(children(label.p), 0);
  Ref<ISkinoraElement> filled = make(CLSID_SkinoraItem);
  ASSERT_EQ(filled->AppendChild(make(CLSID_SkinoraLabel).p), S_OK);
  ASSERT_EQ(host->AttachElement(filled.p, L""), S_OK);
  EXPECT_EQ(children(filled.p), 1);
}

TEST_F(SkinoraEngineTest, ElementsFollowTheirAnchorsAndHitTestingHonoursVisibility) {
  BuildAndAttach();
  Ref<ISkinoraElement> close;
  Find(11, IID_ISkinoraElement, close.put());
  RECT rect = {};
  close->GetRect(&rect);
  EXPECT_EQ(rect.right, 392);
  SetWindowPos(m_window.get(), nullptr, 0, 0, 600, 300, SWP_NOMOVE | SWP_NOZORDER);
  close->GetRect(&rect);
  EXPECT_EQ(rect.right, 592) << "anchored to the right edge";
  Ref<ISkinoraElement> page;
  Find(31, IID_ISkinoraElement, page.put());
  page->GetRect(&rect);
  EXPECT_EQ(rect.right, 600) << "anchored to all edges";

  const struct {
    int id;
    bool reachable;
  } cases[] = {{11, true}, {12, false} /*hidden*/, {13, false} /*disabled*/, {41, false} /*covered*/, {999, false},
               {14, true}, {22, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Test(kSkinoraTestPointOf, c.id) != kSkinoraTestRefused, c.reachable);
  }
  // Non-client hit-testing: the caption row drags, its buttons do not, edges resize.
  RECT window = {};
  GetWindowRect(m_window.get(), &window);
  auto hit = [&](int x, int y) {
    return SendMessageW(m_window.get(), WM_NCHITTEST, 0, MAKELPARAM(window.left + x, window.top + y));
  };
  EXPECT_EQ(hit(50, 20), HTCAPTION);
  EXPECT_EQ(hit(580, 20), HTCLIENT);
  EXPECT_EQ(hit(300, 299), HTBOTTOM);
  EXPECT_EQ(hit(300, 200), HTCLIENT);
}

TEST_F(SkinoraEngineTest, ClicksFirePointerSizedEventsAndHandlersMayUnadviseOrRemove) {
  BuildAndAttach();
  Ref<ISkinoraElement> button;
  Find(11, IID_ISkinoraElement, button.put());
  CRecordingSink first, second;
  const DWORD firstCookie = Advise(button.p, &first);
  const DWORD secondCookie = Advise(button.p, &second);
  ASSERT_NE(firstCookie, 0u);
  ASSERT_NE(secondCookie, 0u);

  ASSERT_EQ(Test(kSkinoraTestClick, 11), 1);
  ASSERT_EQ(first.m_events.size(), 1u);
  const Event& click = first.m_events[0];
  EXPECT_EQ(click.dispid, kSkinoraDispidMessage);
  EXPECT_EQ(click.types, (std::vector<VARTYPE>{kSkinoraMessageEvent.params[0], kSkinoraMessageEvent.params[1],
                                               kSkinoraMessageEvent.params[2], kSkinoraMessageEvent.params[3]}));
  EXPECT_EQ(click.types[1], sizeof(void*) == 8 ? VT_UI8 : VT_UI4);
  EXPECT_EQ(click.args[0], static_cast<ULONGLONG>(WM_COMMAND));
  EXPECT_EQ(click.args[1], 11u) << "element id in the low word, click code 0 in the high word";

  // The first handler unadvises the second sink and removes its own element from the tree: the
  // second is not called, and nothing breaks.
  first.onEvent = [&](const Event&) {
    EXPECT_EQ(Unadvise(button.p, secondCookie), S_OK);
    Ref<ISkinoraElement> row;
    m_root->FindElement(10, kSkinoraFindDeep, row.put());
    EXPECT_EQ(row->RemoveChild(button.p), S_OK);
  };
  second.m_events.clear();
  ASSERT_EQ(Test(kSkinoraTestClick, 11), 1);
  EXPECT_EQ(first.m_events.size(), 2u);
  EXPECT_TRUE(second.m_events.empty());
  EXPECT_EQ(Test(kSkinoraTestPointOf, 11), kSkinoraTestRefused) << "removed elements are not hit";
  EXPECT_EQ(Unadvise(button.p, firstCookie), S_OK);
  EXPECT_EQ(Unadvise(button.p, firstCookie), CONNECT_E_NOCONNECTION);
}

TEST_F(SkinoraEngineTest, OnlyAUsersClickOnATabFiresTheTabNotifications) {
  BuildAndAttach();
  Ref<ISkinoraTabBar> bar;
  Find(1150, IID_ISkinoraTabBar, bar.put());
  Ref<ISkinoraElement> page1, page2;
  Find(31, IID_ISkinoraElement, page1.put());
  Find(32, IID_ISkinoraElement, page2.put());
  CRecordingSink sink;
  ASSERT_NE(Advise(bar.p, &sink), 0u);
  auto visible = [](ISkinoraElement* e) {
    DWORD style = 0;
    e->GetStyle(&style);
    return (style & kSkinoraStyleVisible) != 0;
  };
  EXPECT_TRUE(visible(page1.p));
  EXPECT_FALSE(visible(page2.p));

  EXPECT_EQ(bar->SelectItem(1), S_OK);
  EXPECT_TRUE(sink.m_events.empty()) << "selection by code is silent";
  EXPECT_TRUE(visible(page2.p));
  EXPECT_FALSE(visible(page1.p));
  EXPECT_EQ(bar->SelectItem(2), E_INVALIDARG);
  EXPECT_EQ(bar->SelectItem(-1), E_INVALIDARG);

  ASSERT_EQ(Test(kSkinoraTestClick, 21), 1);
  EXPECT_EQ(sink.m_tabCodes, (std::vector<UINT>{kSkinoraTabSelChanging, kSkinoraTabSelChanged}));
  int selected = -1;
  bar->GetSelectedIndex(&selected);
  EXPECT_EQ(selected, 0);
  EXPECT_TRUE(visible(page1.p));
  sink.m_tabCodes.clear();
  ASSERT_EQ(Test(kSkinoraTestClick, 21), 1);
  EXPECT_TRUE(sink.m_tabCodes.empty()) << "the selected tab again: no change";
}

TEST_F(SkinoraEngineTest, ClicksTickCheckBoxesAndRadioItemsAndDisabledOnesRefuse) {
  BuildAndAttach();
  auto check = [this](int id) {
    Ref<ISkinoraButton> button;
    Find(id, IID_ISkinoraButton, button.put());
    int checked = 0;
    if (button.p) button->GetCheck(&checked);
    return checked;
  };
  const struct {
    const char* name;
    int click;
    LRESULT result;
    int expected[4];  // 51..54 after the click
  } steps[] = {
      {"check box ticks", 51, 1, {VARIANT_TRUE, 0, 0, 0}},
      {"check box unticks", 51, 1, {0, 0, 0, 0}},
      {"first radio", 52, 1, {0, VARIANT_TRUE, 0, 0}},
      {"second radio unticks the first", 53, 1, {0, 0, VARIANT_TRUE, 0}},
      {"a ticked radio stays ticked", 53, 1, {0, 0, VARIANT_TRUE, 0}},
      {"disabled check box refuses", 54, kSkinoraTestRefused, {0, 0, VARIANT_TRUE, 0}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(Test(kSkinoraTestClick, step.click), step.result);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(check(51 + i), step.expected[i]) << 51 + i;
  }
}

TEST_F(SkinoraEngineTest, TheProgressBarKeepsItsPositionWithinZeroToHundred) {
  BuildAndAttach();
  Ref<ISkinoraProgressBar> bar;
  Find(60, IID_ISkinoraProgressBar, bar.put());
  ASSERT_TRUE(bar.p);
  const struct {
    int set;
    int read;
  } cases[] = {{0, 0}, {45, 45}, {100, 100}, {101, 100}, {-5, 0}, {INT_MAX, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    ASSERT_EQ(bar->SetPos(c.set), S_OK);
    int position = -1;
    ASSERT_EQ(bar->GetPos(&position), S_OK);
    EXPECT_EQ(position, c.read);
  }
  // Only progress bars answer as one.
  Ref<ISkinoraElement> panel;
  ASSERT_EQ(m_root->FindElement(50, kSkinoraFindDeep, panel.put()), S_OK);
  Ref<ISkinoraProgressBar> notBar;
  EXPECT_EQ(panel->QueryInterface(IID_ISkinoraProgressBar, reinterpret_cast<void**>(notBar.put())), E_NOINTERFACE);
}

TEST_F(SkinoraEngineTest, TheRichEditKeepsItsLimitAndReportsEveryReplacement) {
  BuildAndAttach();
  Ref<ISkinoraRichEdit> box;
  Find(14, IID_ISkinoraRichEdit, box.put());
  ASSERT_EQ(box->LimitText(50), S_OK);
  Ref<IUnknown> document;
  ASSERT_EQ(box->GetTextDocument(document.put()), S_OK);
  Ref<ITextServices> services;
  ASSERT_EQ(document->QueryInterface(kSkinoraIID_ITextServices, reinterpret_cast<void**>(services.put())), S_OK);
  LRESULT previous = 0;
  ASSERT_EQ(services->TxSendMessage(EM_SETEVENTMASK, 0, ENM_CHANGE, &previous), S_OK);

  CRecordingSink sink;
  ASSERT_NE(Advise(box.p, &sink), 0u);
  auto changes = [&] {
    int count = 0;
    for (const auto& e : sink.m_events)
      if (e.dispid == kSkinoraDispidMessage && e.args[0] == WM_NOTIFY && HIWORD(e.args[1]) == EN_CHANGE) ++count;
    return count;
  };
  for (const wchar_t* text : {L"cat", L"cat", L""}) {
    SCOPED_TRACE(testing::Message() << "text of " << wcslen(text));
    const int before = changes();
    EXPECT_EQ(box->SetText(text), S_OK);
    EXPECT_EQ(changes(), before + 1);
  }

  ASSERT_EQ(Test(kSkinoraTestClick, 14), 1);
  EXPECT_EQ(Test(kSkinoraTestFocusedId, 0), 14);
  for (int i = 0; i < 60; ++i) SendMessageW(m_window.get(), WM_CHAR, L'a' + i % 26, 0);
  BSTR text = nullptr;
  ASSERT_EQ(box->GetText(&text), S_OK);
  EXPECT_EQ(SysStringLen(text), 50u);
  SysFreeString(text);
  wchar_t buffer[80] = {};
  LRESULT length = 0;
  services->TxSendMessage(WM_GETTEXT, 80, reinterpret_cast<LPARAM>(buffer), &length);
  EXPECT_EQ(length, 50);
  // The program's own loss-of-focus reaches the box through its text services.
  services->TxSendMessage(WM_KILLFOCUS, 0, 0, &length);
  EXPECT_EQ(Test(kSkinoraTestFocusedId, 0), 0);
}

TEST_F(SkinoraEngineTest, ThePrintedWindowShowsTheSkin) {
  BuildAndAttach();
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 400, 300);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  SendMessageW(m_window.get(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
  const COLORREF pixel = GetPixel(memory, 200, 200);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EXPECT_EQ(pixel, RGB(0x10, 0x20, 0x30)) << "the window's background colour of the theme";
}

TEST_F(SkinoraEngineTest, ImagesOfEveryFormAreDrawnInTheirOwnColours) {
  // An engine in an install root of its own, whose storage holds the test's images: one in the
  // form the engine reads itself, one in a form it leaves to GDI+.
  const tavtest::CTempDir root(L"engine");
  const std::wstring bin = tavtest::JoinPath(root.Path(), L"bin");
  const std::wstring storage = tavtest::JoinPath(root.Path(), L"themes\\storage");
  ASSERT_TRUE(CreateDirectoryW(bin.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(tavtest::JoinPath(root.Path(), L"themes").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(storage.c_str(), nullptr));
  const std::wstring engine = tavtest::JoinPath(bin, kSkinoraDllName);
  ASSERT_TRUE(CopyFileW(tavtest::JoinPath(tavtest::JoinPath(tavtest::StageRoot(), L"bin"), kSkinoraDllName).c_str(),
                        engine.c_str(), FALSE));
  WriteFile(tavtest::JoinPath(storage, L"plain.png"), skinora::png_files::SolidPng(20, 20, 0xC0, 0x40, 0x20));
  WriteFile(tavtest::JoinPath(storage, L"deep.png"), skinora::png_files::SolidPng(20, 20, 0x20, 0xA0, 0xE0, true));
  WriteFile(m_layout,
            "<window width='400' height='300' background='bg'>"
            "<images><image name='PLAIN' file='plain.png'/><image name='DEEP' file='deep.png'/></images>"
            "<panel rect='0,0,100,100' image='PLAIN'/><panel rect='100,0,200,100' image='DEEP'/></window>");
  tav::unique_hmodule copy(LoadLibraryW(engine.c_str()));
  ASSERT_TRUE(copy);
  // The window and the skin go before the engine that made them.
  tav::scope_exit release([this] {
    m_root.reset();
    m_skin.reset();
    m_window.reset();
  });
  ASSERT_NE(copy.get(), m_module.get());
  m_getClassObject = tav::GetProcAddressAs<SkinoraDllGetClassObjectFn>(copy.get(), "DllGetClassObject");
  ASSERT_NE(m_getClassObject, nullptr);
  BuildAndAttach();

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 400, 300);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  SendMessageW(m_window.get(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
  const COLORREF plain = GetPixel(memory, 50, 50);
  const COLORREF deep = GetPixel(memory, 150, 50);
  const COLORREF background = GetPixel(memory, 50, 200);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EXPECT_EQ(plain, RGB(0xC0, 0x40, 0x20));
  EXPECT_EQ(deep, RGB(0x20, 0xA0, 0xE0));
  EXPECT_EQ(background, RGB(0x10, 0x20, 0x30));
}

}  // namespace
