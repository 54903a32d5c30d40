#include "shell/dialogs/drop_menu_dlg.h"

#include "core/shared_windows.h"
#include "shell/dialogs/menu_items.h"
#include "shell/dialogs/msg_box.h"

namespace {

constexpr int kItemIds[] = {IDC_DROP_CLEAR_HISTORY, IDC_DROP_EMPTY_AREA, IDC_DROP_FEEDBACK, IDC_DROP_UPDATE,
                            IDC_DROP_SETTINGS};

}  // namespace

CDropMenuDlg::CDropMenuDlg() = default;

CDropMenuDlg::~CDropMenuDlg() {
  m_connections.UnadviseAll();
  m_skin.Release();
}

LRESULT CDropMenuDlg::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  const bool skinned = SetUpSkinnedWindow(L"DropMenuWnd.xml", m_hWnd, kSkinoraAttachWindow, m_skin);
  if (m_skin.m_imageList) {
    m_enabledImage = m_skin.m_imageList->GetImage(L"IDI_DROP_MENU_TAB");
    m_disabledImage = m_skin.m_imageList->GetImage(L"IDI_DROP_MENU_DISABLE");
    m_enabledStyle = GetTextStyle(m_skin.m_theme, L"drop_menu_text");
    m_disabledStyle = GetTextStyle(m_skin.m_theme, L"drop_menu_text_disable");
  }
  if (!skinned) return 1;
  IDispatch* sink = static_cast<ATL::IDispEventSimpleImpl<1, CDropMenuDlg, &DIID_ISkinora_events>*>(this);
  for (size_t i = 0; i < std::size(kItemIds); ++i) {
    m_items[i] = FindSkinElement<ISkinoraPanel>(m_skin.m_root, kItemIds[i], IID_ISkinoraPanel);
    SetElementCursor(m_items[i], IDC_HAND);
  }
  for (auto& item : m_items)
    if (item) m_connections.Advise(item, sink);
  return 1;
}

LRESULT CDropMenuDlg::OnKillFocus(UINT, WPARAM, LPARAM, BOOL&) {
  HideWindow(m_hWnd);
  return 0;
}

LRESULT CDropMenuDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  HideWindow(m_hWnd);
  PostToOwner(m_hWnd, WM_MAIN_EXIT);
  return 0;
}

LONG __stdcall CDropMenuDlg::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case IDC_DROP_CLEAR_HISTORY:
      if (m_clearHistoryEnabled) ConfirmClearHistory();
      break;
    case IDC_DROP_FEEDBACK:
      HideWindow(m_hWnd);
      PostToOwner(m_hWnd, WM_MAIN_SHOW_FEEDBACK);
      break;
    case IDC_DROP_UPDATE:
      HideWindow(m_hWnd);
      if (m_showUpdateDialog) m_showUpdateDialog();
      break;
    case IDC_DROP_SETTINGS:
      HideWindow(m_hWnd);
      PostToOwner(m_hWnd, WM_MAIN_SHOW_SETTINGS);
      break;
    case IDC_DROP_EMPTY_AREA:
      HideWindow(m_hWnd);
      break;
    default:
      break;
  }
  return 0;
}

void CDropMenuDlg::ConfirmClearHistory() {
  if (ShowMsgBox(nullptr, L"确定清除所有观看记录吗？", L"确定", L"取消") != kMsgBoxOk) return;
  if (m_clearHistory) m_clearHistory();
}

void CDropMenuDlg::SetClearHistoryEnabled(BOOL enabled) {
  m_clearHistoryEnabled = enabled;
  ISkinoraPanel* item = m_items[0];
  if (!item) return;
  CComPtr<ISkinoraLabel> label = FindSkinElement<ISkinoraLabel>(item, IDC_DROP_CLEAR_HISTORY_TEXT, IID_ISkinoraLabel);
  SetElementCursor(item, enabled ? IDC_HAND : IDC_ARROW);
  ISkinoraTextStyle* style = enabled ? m_enabledStyle : m_disabledStyle;
  if (label) label->SetTextStyle(style);
  item->SetImage(enabled ? m_enabledImage : m_disabledImage);
}
