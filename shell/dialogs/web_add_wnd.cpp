/*
 * Runs a popup bar with a skinned mode toggle. OnCreate builds the skin from WebUrl.xml, binds the
 * URL area and the toggle, gives the toggle a hand cursor and advises this object for its clicks.
 * A click flips m_webMode, relabels the toggle and posts the new mode to the owner as 1 or 0.
 * ResetWebMode clears both this flag and the application state's without posting.
 */
#include "shell/dialogs/web_add_wnd.h"

#include "core/app_state/app_state.h"
#include "core/shared_windows.h"
#include "shell/dialogs/menu_items.h"

namespace {

constexpr wchar_t kToWebModeText[] = L"切换到网页模式";
constexpr wchar_t kToPlayerModeText[] = L"切换到播放器模式";
// Style bits the window adds to itself at creation; the engine gives them no meaning.
constexpr LONG kCreateStyleBits = 0xC000;

}  // namespace

CWebAddWnd::CWebAddWnd() = default;

CWebAddWnd::~CWebAddWnd() {
  m_connections.UnadviseAll();
  m_skin.Release();
}

LRESULT CWebAddWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  SetWindowLongW(GWL_STYLE, GetWindowLongW(GWL_STYLE) | kCreateStyleBits);
  // The window is created even without a skin; m_toggle then stays null, so ShowModeText and
  // clicks do nothing.
  if (!SetUpSkinnedWindow(L"WebUrl.xml", m_hWnd, kSkinoraAttachWindow, m_skin)) return 1;
  m_urlArea = FindSkinElement<ISkinoraLabel>(m_skin.m_root, IDC_WEB_URL_AREA, IID_ISkinoraLabel);
  m_toggle = FindSkinElement<ISkinoraLabel>(m_skin.m_root, IDC_WEB_MODE_TOGGLE, IID_ISkinoraLabel);
  if (m_toggle) {
    SetElementCursor(m_toggle, IDC_HAND);
    m_connections.Advise(m_toggle, static_cast<ATL::IDispEventSimpleImpl<1, CWebAddWnd, &DIID_ISkinora_events>*>(this));
  }
  return 1;
}

LONG __stdcall CWebAddWnd::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  if (message == WM_COMMAND && HIWORD(wParam) == 0 && LOWORD(wParam) == IDC_WEB_MODE_TOGGLE) ToggleWebMode();
  return 0;
}

void CWebAddWnd::ShowModeText() {
  if (!m_toggle) return;
  m_toggle->SetText(m_webMode ? kToPlayerModeText : kToWebModeText);
  m_toggle->Redraw(1);
}

void CWebAddWnd::ToggleWebMode() {
  m_webMode = !m_webMode;
  ShowModeText();
  // Only the owner is told here. This path does not write CAppState; only ResetWebMode does.
  if (HWND owner = GetWindow(GW_OWNER)) ::PostMessageW(owner, WM_MAIN_SET_WEB_MODE, m_webMode ? 1 : 0, 0);
}

void CWebAddWnd::ResetWebMode() {
  m_webMode = FALSE;
  CAppState::Instance()->m_webMode = FALSE;
  ShowModeText();
}
