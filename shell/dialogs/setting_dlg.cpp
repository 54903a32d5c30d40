/*
 * Builds and runs the two-tab settings dialog over the skin engine. OnCreate attaches
 * "SettingWnd.xml", creates the play page (tab 0) and the basic page (tab 1) on the same root
 * element, finds the buttons and tab bar, and has each page load its values before any event sink
 * is connected. Clicks arrive through the pages' OnCommand, which write into the CSetting
 * singleton (auto-play-next also goes straight to the registry). The dialog's OnCommand then saves
 * the store on OK, or reloads it and the pages on Cancel or close, and hides the window in every
 * case.
 */
#include "shell/dialogs/setting_dlg.h"

#include <shlwapi.h>

#include "core/base/registry_values.h"
#include "core/product_names.h"
#include "shell/dialogs/menu_items.h"
#include "shell/settings/setting.h"

namespace {

constexpr wchar_t kTabStyleNormal[] = L"gray_5e_11";
constexpr wchar_t kTabStyleSelected[] = L"white_11";
// Style bits the window adds to itself at creation; the engine gives them no meaning.
constexpr LONG kCreateStyleBits = 0xC000;

// The int is stored as its DWORD bit pattern, so a ticked box's -1 is written as 0xFFFFFFFF;
// reading it back as int gives -1 again, which any nonzero test counts as ticked. The result of
// SHSetValueW is not checked.
void WriteDword(const wchar_t* name, int value) {
  const DWORD data = static_cast<DWORD>(value);
  SHSetValueW(HKEY_CURRENT_USER, kSettingKey, name, REG_DWORD, &data, sizeof(data));
}

// The box's state as the engine gives it: a 16-bit boolean, sign-extended (ticked: -1).
int BoxState(ISkinoraButton* box) {
  int checked = 0;
  if (box) box->GetCheck(&checked);
  // GetCheck returning 0xFFFF becomes -1 here and 0 stays 0; a missing box reads as 0, unticked.
  return static_cast<short>(checked);
}

}  // namespace

// ---- Pages ----------------------------------------------------------------------------------------

bool CSettingPage::IsTicked(ISkinoraButton* box) { return BoxState(box) != 0; }

void CSettingPage::LoadCheck(ISkinoraButton* box, const wchar_t* name, int fallback) {
  if (!box) return;
  int value = fallback;
  // A missing value is written with the fallback, so the next read finds what the box now shows.
  if (const auto stored = tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, name)) value = static_cast<int>(*stored);
  else WriteDword(name, fallback);
  box->SetCheck(value != 0);
}

void CSettingPage::WriteCheck(ISkinoraButton* box, const wchar_t* name, int value) {
  if (!box) return;
  WriteDword(name, value);
  box->SetCheck(value != 0);
}

// Index 0 is close-to-tray and index 1 is quit, the same numbering OnCommand stores in m_closeDo.
void CSettingPage::LoadRadioPair(const wchar_t* name) {
  CComPtr<ISkinoraButton> items[2] = {
      FindSkinElement<ISkinoraButton>(m_root, IDC_SETTING_CLOSE_TO_TRAY, IID_ISkinoraButton),
      FindSkinElement<ISkinoraButton>(m_root, IDC_SETTING_CLOSE_QUIT, IID_ISkinoraButton)};
  // Both items are cleared first, so a stored value outside 0..1 leaves neither ticked.
  for (auto& item : items)
    if (item) item->SetCheck(0);
  int value = 0;
  if (const auto stored = tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, name)) value = static_cast<int>(*stored);
  else WriteDword(name, 0);
  // A stored 0xFFFFFFFF reads as -1 and, like 2 or more, ticks nothing.
  if (value >= 0 && value < 2 && items[value]) items[value]->SetCheck(1);
}

void CPlayPage::BindControls() {
  // Either lookup may give null; every later use checks for it.
  m_autoPlayNext = FindSkinElement<ISkinoraButton>(m_root, IDC_SETTING_AUTO_PLAY_NEXT, IID_ISkinoraButton);
  m_minPause = FindSkinElement<ISkinoraButton>(m_root, IDC_SETTING_MIN_PAUSE, IID_ISkinoraButton);
  Load();
}

void CPlayPage::AdviseEvents() {
  IDispatch* sink = static_cast<ATL::IDispEventSimpleImpl<1, CPlayPage, &DIID_ISkinora_events>*>(this);
  if (m_autoPlayNext) m_connections.Advise(m_autoPlayNext, sink);
  if (m_minPause) m_connections.Advise(m_minPause, sink);
}

void CPlayPage::Load() {
  if (m_autoPlayNext) m_autoPlayNext->SetCheck(CSetting::Instance().m_autoPlayNext != 0);
  // Whenever the box exists, the registry value decides what it shows; if the value is missing, 1
  // is written and ticked.
  LoadCheck(m_autoPlayNext, kValueAutoPlayNext, 1);
  LoadCheck(m_minPause, kValueMinPause, 1);
  OnTabSelected(0);
}

void CPlayPage::RefreshAutoPlayNext() {
  if (m_autoPlayNext) m_autoPlayNext->SetCheck(CSetting::Instance().m_autoPlayNext != 0);
  // Unlike Load, a missing value here is written and shown as 0.
  LoadCheck(m_autoPlayNext, kValueAutoPlayNext, 0);
}

LONG __stdcall CPlayPage::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  // Only WM_COMMAND with notification code 0 (a button click) is handled; every other event is
  // ignored.
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case IDC_SETTING_AUTO_PLAY_NEXT: {
      // Ticked gives -1 and unticked 0, and that same value goes to the store, the handler and the
      // registry.
      const int state = BoxState(m_autoPlayNext);
      CSetting::Instance().m_autoPlayNext = state;
      if (m_autoPlayNextChanged) m_autoPlayNextChanged(state);
      // The registry follows at once: pages read it before any OK.
      WriteCheck(m_autoPlayNext, kValueAutoPlayNext, state);
      break;
    }
    case IDC_SETTING_MIN_PAUSE:
      // Only the store changes here; the registry gets this value when the store is saved.
      CSetting::Instance().m_minPause = BoxState(m_minPause);
      break;
    default:
      break;
  }
  return 0;
}

void CBaseSettingPage::BindControls() {
  m_autorun = FindSkinElement<ISkinoraButton>(m_root, IDC_SETTING_AUTORUN, IID_ISkinoraButton);
  m_closeToTray = FindSkinElement<ISkinoraButton>(m_root, IDC_SETTING_CLOSE_TO_TRAY, IID_ISkinoraButton);
  m_closeQuit = FindSkinElement<ISkinoraButton>(m_root, IDC_SETTING_CLOSE_QUIT, IID_ISkinoraButton);
  Load();
}

void CBaseSettingPage::AdviseEvents() {
  IDispatch* sink = static_cast<ATL::IDispEventSimpleImpl<1, CBaseSettingPage, &DIID_ISkinora_events>*>(this);
  // Only controls the skin actually contains are connected.
  for (IUnknown* control : {static_cast<IUnknown*>(m_autorun), static_cast<IUnknown*>(m_closeToTray),
                            static_cast<IUnknown*>(m_closeQuit)})
    if (control) m_connections.Advise(control, sink);
}

void CBaseSettingPage::Load() {
  // The box shows whether the program really starts with Windows, whatever Autorun says; the
  // store's save mends the entry when the two disagree.
  if (m_autorun) m_autorun->SetCheck(IsRunEntryPresent(GetProgramPath()));
  // Uses the basic page's own two radio items, looked up again by id.
  LoadRadioPair(kValueCloseDo);
}

LONG __stdcall CBaseSettingPage::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case IDC_SETTING_AUTORUN:
      CSetting::Instance().m_autorun = BoxState(m_autorun);
      break;
    case IDC_SETTING_CLOSE_TO_TRAY:
    case IDC_SETTING_CLOSE_QUIT:
      // 1428 stores 0 (to tray) and 1429 stores 1 (quit), matching the indices in LoadRadioPair.
      CSetting::Instance().m_closeDo = LOWORD(wParam) - IDC_SETTING_CLOSE_TO_TRAY;
      break;
    default:
      break;
  }
  return 0;
}

// ---- Dialog ---------------------------------------------------------------------------------------

CSettingDlg::CSettingDlg() = default;

CSettingDlg::~CSettingDlg() {
  // The dialog's own sink is disconnected before the pages and the skin objects it was connected
  // to are released.
  m_connections.UnadviseAll();
  m_pages.clear();
  m_skin.Release();
}

LRESULT CSettingDlg::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  SetWindowLongW(GWL_STYLE, GetWindowLongW(GWL_STYLE) | kCreateStyleBits);
  // Without a skin, m_pages stays empty and every control pointer stays null, so the later
  // handlers find nothing to act on.
  if (!SetUpSkinnedWindow(L"SettingWnd.xml", m_hWnd, kSkinoraAttachWindow, m_skin)) return 1;
  HWND mainWindow = GetParent();
  // The order matters: front() is the play page for RefreshAutoPlayNext, and it matches the tab
  // indices. The handler is copied here, so a SetAutoPlayNextHandler call after Create does not
  // reach the page.
  m_pages.push_back(std::make_unique<CPlayPage>(m_skin.m_root, mainWindow, m_autoPlayNextChanged));
  m_pages.push_back(std::make_unique<CBaseSettingPage>(m_skin.m_root, mainWindow));

  ISkinoraElement* root = m_skin.m_root;
  m_close = FindSkinElement<ISkinoraButton>(root, IDC_SETTING_CLOSE, IID_ISkinoraButton);
  m_ok = FindSkinElement<ISkinoraButton>(root, IDC_SETTING_OK, IID_ISkinoraButton);
  m_cancel = FindSkinElement<ISkinoraButton>(root, IDC_SETTING_CANCEL, IID_ISkinoraButton);
  m_tabs = FindSkinElement<ISkinoraTabBar>(root, IDC_SETTING_TABS, IID_ISkinoraTabBar);
  // Both labels are restyled without a redraw, before the window is first shown.
  StyleTab(1, kTabStyleNormal, false);
  StyleTab(0, kTabStyleSelected, false);
  // Stored values are shown before any sink is connected below.
  for (auto& page : m_pages) page->BindControls();

  IDispatch* sink = static_cast<ATL::IDispEventSimpleImpl<1, CSettingDlg, &DIID_ISkinora_events>*>(this);
  for (IUnknown* control : {static_cast<IUnknown*>(m_close), static_cast<IUnknown*>(m_ok),
                            static_cast<IUnknown*>(m_cancel), static_cast<IUnknown*>(m_tabs)})
    if (control) m_connections.Advise(control, sink);
  for (auto& page : m_pages) page->AdviseEvents();
  return 1;
}

LRESULT CSettingDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  // WM_CLOSE is marked handled, so the window is only hidden; the store is neither saved nor
  // reloaded.
  HideAndApply();
  return 0;
}

void CSettingDlg::HideAndApply() {
  ShowWindow(SW_HIDE);
  // Pages are applied after the window has been hidden.
  for (auto& page : m_pages) page->Apply();
}

LONG __stdcall CSettingDlg::OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source) {
  if (message == WM_NOTIFY) {
    // Only the tab bar's notices carry a record, which the engine keeps valid for the call.
    if (lParam && m_tabs && m_tabs.IsEqualObject(source))
      OnTabNotify(*reinterpret_cast<const SkinoraTabNotify*>(lParam));
    return 0;
  }
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case IDC_SETTING_OK:
      CSetting::Instance().Save(0);
      HideAndApply();
      break;
    case IDC_SETTING_CLOSE:
    case IDC_SETTING_CANCEL:
      // Reloading the store drops every click since the last save, and the pages then show the
      // reloaded values.
      CSetting::Instance().Load();
      for (auto& page : m_pages) page->Load();
      if (m_tabs) {
        // If GetSelectedIndex fails, -1 remains; StyleTab ignores it, and tab 0 is still selected
        // and restyled.
        int selected = -1;
        m_tabs->GetSelectedIndex(&selected);
        // The labels' looks follow the selection, which the notices would have done for a click.
        if (selected != 0) {
          StyleTab(selected, kTabStyleNormal, false);
          m_tabs->SelectItem(0);
          StyleTab(0, kTabStyleSelected, true);
        }
      }
      HideAndApply();
      break;
    default:
      break;
  }
  return 0;
}

void CSettingDlg::OnTabNotify(const SkinoraTabNotify& notify) {
  if (notify.hdr.code == kSkinoraTabSelChanging) {
    int current = -1;
    m_tabs->GetSelectedIndex(&current);
    // The outgoing label is restyled without a redraw; the SelChanged branch redraws the incoming
    // one.
    StyleTab(current, kTabStyleNormal, false);
  } else if (notify.hdr.code == kSkinoraTabSelChanged) {
    for (auto& page : m_pages) page->OnTabSelected(notify.newIndex);
    StyleTab(notify.newIndex, kTabStyleSelected, true);
  }
}

void CSettingDlg::StyleTab(int index, const wchar_t* style, bool redraw) {
  if (!m_tabs || index < 0) return;
  CComPtr<ISkinoraElement> item;
  if (FAILED(m_tabs->GetItem(index, &item)) || !item) return;
  // The tab's text label is taken to be the item's first child; a missing item, label or style
  // leaves the tab unchanged.
  CComPtr<ISkinoraLabel> label = GetSkinChild<ISkinoraLabel>(item, 0, IID_ISkinoraLabel);
  CComPtr<ISkinoraTextStyle> textStyle = GetTextStyle(m_skin.m_theme, style);
  if (!label || !textStyle) return;
  label->SetTextStyle(textStyle);
  if (redraw) label->Redraw(1);
}

void CSettingDlg::SelectBasicTab() {
  if (!m_tabs) return;
  int selected = -1;
  m_tabs->GetSelectedIndex(&selected);
  // Mirrors the cancel path, but targets tab 1 and returns early when it is already selected.
  if (selected == 1) return;
  StyleTab(selected, kTabStyleNormal, false);
  m_tabs->SelectItem(1);
  StyleTab(1, kTabStyleSelected, true);
}

void CSettingDlg::RefreshAutoPlayNext() {
  if (!m_pages.empty()) m_pages.front()->RefreshAutoPlayNext();
}

void CSettingDlg::ShowCentred(HWND window) {
  CenterWindow(window);
  ShowWindow(SW_SHOW);
}
