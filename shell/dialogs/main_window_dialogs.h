#pragma once

// The small windows the main window keeps for its life: the tray menu, the drop-down menu, the
// settings dialog, the web-address bar, the feedback form and the two search drop-downs, created
// hidden and owned by the main window; the corner popup, which has no owner and notifies the main
// window; the bubble notice shown once after an installation; and the video editor's install
// window while an installation runs. Main thread only.

#include <windows.h>

#include <functional>
#include <memory>

#include "shell/editor/video_editor.h"

class CBubbleWnd;
class CCtqWnd;
class CFeedbackWnd;
class CTrayWnd;
class CDropMenuDlg;
class CPopupWnd;
class CSearchRecmdDlg;
class CSearchTipsDlg;
class CSettingDlg;
class CWebAddWnd;

class CMainWindowDialogs : public IVideoEditorHost {
 public:
  CMainWindowDialogs();
  ~CMainWindowDialogs();
  CMainWindowDialogs(const CMainWindowDialogs&) = delete;
  CMainWindowDialogs& operator=(const CMainWindowDialogs&) = delete;

  // Creates the windows, hidden; one that cannot be made stays absent. The settings dialog writes
  // the settings' defaults as it is made.
  void Create(HWND mainWindow);
  // Creates the two search drop-downs, hidden, once the search history is loaded; one that cannot
  // be made stays absent.
  void CreateSearchDropDowns();
  // Shows the bubble notice in the corner of the work area (once, after an installation).
  void ShowBubble();
  // Destroys the windows (before the main window goes).
  void Destroy();
  // The tray icon's callback (lParam: the mouse message): a left click or double click shows and
  // raises the main window, a right-button release opens the tray menu at the cursor.
  void OnTrayNotify(LPARAM mouseMessage);
  // Opens the drop-down menu centred 7 pixels under button (screen coordinates), after telling
  // it whether the history can be cleared.
  void ShowDropMenu(const RECT& button, BOOL clearHistoryEnabled);
  // Places the search drop-down at at (screen coordinates), keeping its size, fills it and shows
  // it without activating it when it has recommended searches to show.
  void ShowSearchRecommendations(POINT at);
  void HideSearchRecommendations();
  void HideSearchTips();
  // The arrow keys of the search box: the suggestion list's selection one row up or down.
  void MoveSearchTipsSelection(bool up);
  // What the menus' update item and the drop-down menu's confirmed clearing run.
  void SetUpdateDialogHandler(const std::function<void()>& handler);
  void SetClearHistoryHandler(const std::function<void()>& handler);
  // What a click on the settings dialog's auto-play-next also tells, with the new state.
  void SetAutoPlayNextHandler(const std::function<void(int)>& handler) { m_autoPlayNextHandler = handler; }
  // Shows the settings dialog centred on the main window (basicTab: at its basic page), creating
  // it when it does not exist.
  void ShowSettings(bool basicTab);
  // The settings dialog shows auto-play-next again (a page changed it).
  void RefreshAutoPlayNext();
  void HideWebAddressBar();
  // Back to player mode, as the web-address bar's own reset does.
  void ResetWebMode();
  // Shows the feedback form centred on the main window, emptied, creating it when it does not exist.
  void ShowFeedback();
  // The install window's notice that its window has gone (WM_MAIN_EDITOR_WND_CLOSED): the kept
  // install window is deleted when window is that object and its window has gone; any other value
  // is only compared, never used.
  void OnEditorWindowClosed(WPARAM window);
  // Hides the install window while it exists; close: also asks it to end (WM_EDITOR_WND_CLOSE).
  void HideInstallWindow(bool close);

  // IVideoEditorHost
  bool InstallWindowExists() override;
  void ShowInstallWindow() override;
  void CreateInstallWindow(const CString& text) override;
  void ShowMessage(const CString& text, const CString& button) override;

  CTrayWnd* TrayWnd() const { return m_tray.get(); }
  CDropMenuDlg* DropMenu() const { return m_dropMenu.get(); }
  CPopupWnd* Popup() const { return m_popup.get(); }
  CSettingDlg* Settings() const { return m_settings.get(); }
  CWebAddWnd* WebAddressBar() const { return m_webAddressBar.get(); }
  CFeedbackWnd* Feedback() const { return m_feedback.get(); }
  CCtqWnd* InstallWindow() const { return m_installWindow.get(); }
  CSearchRecmdDlg* SearchRecommendations() const { return m_searchRecmd.get(); }
  CSearchTipsDlg* SearchTips() const { return m_searchTips.get(); }
  CBubbleWnd* Bubble() const { return m_bubble.get(); }

 private:
  // Makes the settings dialog, hidden, unless it exists; false when it cannot be made.
  bool CreateSettings();

  HWND m_mainWindow = nullptr;
  std::function<void(int)> m_autoPlayNextHandler;
  std::unique_ptr<CTrayWnd> m_tray;
  std::unique_ptr<CDropMenuDlg> m_dropMenu;
  std::unique_ptr<CPopupWnd> m_popup;
  std::unique_ptr<CSettingDlg> m_settings;
  std::unique_ptr<CWebAddWnd> m_webAddressBar;
  std::unique_ptr<CFeedbackWnd> m_feedback;
  std::unique_ptr<CCtqWnd> m_installWindow;
  std::unique_ptr<CSearchRecmdDlg> m_searchRecmd;
  std::unique_ptr<CSearchTipsDlg> m_searchTips;
  std::unique_ptr<CBubbleWnd> m_bubble;
};
