#include "shell/dialogs/main_window_dialogs.h"

#include "shell/dialogs/bubble_wnd.h"
#include "shell/dialogs/ctq_wnd.h"
#include "shell/dialogs/drop_menu_dlg.h"
#include "shell/dialogs/feedback_wnd.h"
#include "shell/dialogs/msg_box.h"
#include "shell/dialogs/popup_wnd.h"
#include "shell/dialogs/search_recmd_dlg.h"
#include "shell/dialogs/search_tips_dlg.h"
#include "shell/dialogs/setting_dlg.h"
#include "shell/dialogs/tray_wnd.h"
#include "shell/dialogs/web_add_wnd.h"
#include "shell/editor/editor_messages.h"

CMainWindowDialogs::CMainWindowDialogs() = default;

CMainWindowDialogs::~CMainWindowDialogs() { Destroy(); }

void CMainWindowDialogs::Create(HWND mainWindow) {
  m_mainWindow = mainWindow;
  CreateSettings();
  m_tray = std::make_unique<CTrayWnd>();
  if (!m_tray->Create(mainWindow)) m_tray.reset();
  if (m_tray) m_tray->SetHideWithMainHandler([this] { HideInstallWindow(false); });
  m_dropMenu = std::make_unique<CDropMenuDlg>();
  if (!m_dropMenu->Create(mainWindow)) m_dropMenu.reset();
  m_popup = std::make_unique<CPopupWnd>();
  RECT none = {};
  if (m_popup->Create(nullptr, none)) m_popup->SetOwnerWindow(mainWindow);
  else m_popup.reset();
  m_webAddressBar = std::make_unique<CWebAddWnd>();
  if (!m_webAddressBar->Create(mainWindow)) m_webAddressBar.reset();
  m_feedback = std::make_unique<CFeedbackWnd>();
  if (!m_feedback->Create(mainWindow)) m_feedback.reset();
}

void CMainWindowDialogs::CreateSearchDropDowns() {
  m_searchRecmd = std::make_unique<CSearchRecmdDlg>();
  if (!m_searchRecmd->Create(m_mainWindow)) m_searchRecmd.reset();
  m_searchTips = std::make_unique<CSearchTipsDlg>();
  if (!m_searchTips->Create(m_mainWindow)) m_searchTips.reset();
}

void CMainWindowDialogs::ShowBubble() {
  if (m_bubble) return;
  m_bubble = std::make_unique<CBubbleWnd>();
  m_bubble->CreateAndShow();
}

void CMainWindowDialogs::Destroy() {
  if (m_tray && m_tray->IsWindow()) m_tray->DestroyWindow();
  if (m_dropMenu && m_dropMenu->IsWindow()) m_dropMenu->DestroyWindow();
  if (m_popup && m_popup->IsWindow()) m_popup->DestroyWindow();
  if (m_settings && m_settings->IsWindow()) m_settings->DestroyWindow();
  if (m_webAddressBar && m_webAddressBar->IsWindow()) m_webAddressBar->DestroyWindow();
  if (m_feedback && m_feedback->IsWindow()) m_feedback->DestroyWindow();
  if (m_searchRecmd && m_searchRecmd->IsWindow()) m_searchRecmd->DestroyWindow();
  if (m_searchTips && m_searchTips->IsWindow()) m_searchTips->DestroyWindow();
  if (m_bubble && m_bubble->IsWindow()) m_bubble->DestroyWindow();
  // Its destruction cancels the setup thread, which then posts nothing.
  m_installWindow.reset();
  m_tray.reset();
  m_dropMenu.reset();
  m_popup.reset();
  m_settings.reset();
  m_webAddressBar.reset();
  m_feedback.reset();
  m_searchRecmd.reset();
  m_searchTips.reset();
  m_bubble.reset();
}

void CMainWindowDialogs::OnTrayNotify(LPARAM mouseMessage) {
  switch (static_cast<UINT>(mouseMessage)) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!m_mainWindow) break;
      ShowWindow(m_mainWindow, SW_SHOWNORMAL);
      SetWindowPos(m_mainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      SetWindowPos(m_mainWindow, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
      break;
    case WM_RBUTTONUP: {
      if (!m_tray) break;
      POINT cursor = {};
      GetCursorPos(&cursor);
      m_tray->ShowAt(cursor);
      break;
    }
    default:
      break;
  }
}

void CMainWindowDialogs::ShowDropMenu(const RECT& button, BOOL clearHistoryEnabled) {
  if (!m_dropMenu) return;
  m_dropMenu->SetClearHistoryEnabled(clearHistoryEnabled);
  RECT menu = {};
  m_dropMenu->GetWindowRect(&menu);
  // Centred under the button, 7 pixels below it.
  const int x = button.left + (button.right - button.left) / 2 - (menu.right - menu.left) / 2;
  const int y = button.bottom + 7;
  m_dropMenu->SetWindowPos(HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // The menu hides when it loses the focus, so it takes the focus while it is open.
  m_dropMenu->SetFocus();
}

void CMainWindowDialogs::ShowSearchRecommendations(POINT at) {
  if (!m_searchRecmd) return;
  m_searchRecmd->SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (m_searchRecmd->Fill()) m_searchRecmd->ShowWindow(SW_SHOWNOACTIVATE);
}

void CMainWindowDialogs::HideSearchRecommendations() {
  if (m_searchRecmd) m_searchRecmd->ShowWindow(SW_HIDE);
}

void CMainWindowDialogs::HideSearchTips() {
  if (m_searchTips) m_searchTips->ShowWindow(SW_HIDE);
}

void CMainWindowDialogs::MoveSearchTipsSelection(bool up) {
  if (!m_searchTips) return;
  if (up) m_searchTips->MoveSelectionUp();
  else m_searchTips->MoveSelectionDown();
}

void CMainWindowDialogs::SetUpdateDialogHandler(const std::function<void()>& handler) {
  if (m_tray) m_tray->SetUpdateDialogHandler(handler);
  if (m_dropMenu) m_dropMenu->SetUpdateDialogHandler(handler);
}

void CMainWindowDialogs::SetClearHistoryHandler(const std::function<void()>& handler) {
  if (m_dropMenu) m_dropMenu->SetClearHistoryHandler(handler);
}

bool CMainWindowDialogs::CreateSettings() {
  if (m_settings) return true;
  auto settings = std::make_unique<CSettingDlg>();
  // The dialog is made before the main window names its handler: the handler is looked up per click.
  settings->SetAutoPlayNextHandler([this](int state) {
    if (m_autoPlayNextHandler) m_autoPlayNextHandler(state);
  });
  if (!settings->Create(m_mainWindow)) return false;
  m_settings = std::move(settings);
  return true;
}

void CMainWindowDialogs::ShowSettings(bool basicTab) {
  if (!CreateSettings()) return;
  if (basicTab) m_settings->SelectBasicTab();
  m_settings->ShowCentred(m_mainWindow);
}

void CMainWindowDialogs::RefreshAutoPlayNext() {
  if (m_settings) m_settings->RefreshAutoPlayNext();
}

void CMainWindowDialogs::HideWebAddressBar() {
  if (m_webAddressBar && m_webAddressBar->IsWindow()) m_webAddressBar->ShowWindow(SW_HIDE);
}

void CMainWindowDialogs::ResetWebMode() {
  if (m_webAddressBar) m_webAddressBar->ResetWebMode();
}

void CMainWindowDialogs::ShowFeedback() {
  if (!m_feedback) {
    auto feedback = std::make_unique<CFeedbackWnd>();
    if (!feedback->Create(m_mainWindow)) return;
    m_feedback = std::move(feedback);
  }
  m_feedback->ShowCentred(m_mainWindow);
}

void CMainWindowDialogs::OnEditorWindowClosed(WPARAM window) {
  if (!m_installWindow || reinterpret_cast<WPARAM>(m_installWindow.get()) != window) return;
  // A notice about a window that still lives was not sent by its end.
  if (m_installWindow->IsWindow()) return;
  m_installWindow.reset();
}

void CMainWindowDialogs::HideInstallWindow(bool close) {
  if (!InstallWindowExists()) return;
  m_installWindow->ShowWindow(SW_HIDE);
  if (close) m_installWindow->PostMessage(WM_EDITOR_WND_CLOSE);
}

bool CMainWindowDialogs::InstallWindowExists() { return m_installWindow && m_installWindow->IsWindow(); }

void CMainWindowDialogs::ShowInstallWindow() {
  if (!InstallWindowExists()) return;
  m_installWindow->ShowWindow(SW_SHOW);
  m_installWindow->CenterWindow();
  m_installWindow->BringWindowToTop();
}

void CMainWindowDialogs::CreateInstallWindow(const CString& text) {
  // A window whose end was not yet noticed goes now.
  m_installWindow.reset();
  auto window = std::make_unique<CCtqWnd>(GetEditorSetupSettings(), text, m_mainWindow);
  RECT none = {};
  // A window that could not be made leaves nothing marked as existing.
  if (!window->Create(m_mainWindow, none)) return;
  window->ShowWindow(SW_SHOW);
  m_installWindow = std::move(window);
}

void CMainWindowDialogs::ShowMessage(const CString& text, const CString& button) {
  ShowMsgBoxSingleBtn(nullptr, text, button, L"");
}
