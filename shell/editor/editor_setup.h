#pragma once

// The video editor's installation without its window: the setup thread that downloads, verifies
// and runs the editor's setup, and what the install window does with its commands and reports.
// The install window implements IEditorSetupView and forwards its commands, WM_CLOSE and its two
// private messages (editor_messages.h). Main UI thread; the setup thread touches nothing but the
// shared session.

#include <windows.h>

#include <memory>

#include <atlstr.h>

#include "shell/updater/url_launch.h"
#include "shell/updater/worker_session.h"

// The install window's controls, by id.
enum EditorSetupControlId : int {
  kEditorSetupCloseButton = 1715,
  kEditorSetupWelcomeLink = 1717,
};

// Where the setup comes from and what starts it.
struct EDITOR_SETUP_SETTINGS {
  CString setupUrl;        // the maker's download service's "/spirelo/Cutterbay_ravevivez_newest.exe"
  CString downloadFolder;  // the main program's folder + "\download"
  CString welcomeUrl;      // the editor's welcome page, "/welcome/wel_ctq_2.html?src=zmr"
  ShellExecuteExFn launch = &ShellExecuteExW;
};

// The program's settings (service hosts from the registry, its download folder).
EDITOR_SETUP_SETTINGS GetEditorSetupSettings();

// Worker marked by BeginWork: downloads the setup (600 s, progress per percentage); once downloaded
// and no longer held, installs it unless cancelled (InstallVideoEditor). Reports
// WM_EDITOR_SETUP_PROGRESS as it goes, and finishes the work in every case.
void EditorSetupThread(CWorkerSession& session, const EDITOR_SETUP_SETTINGS& settings, const CString& text);
// Worker: starts the setup at path silently and elevated when the maker's verifier accepts it
// (the file held still until the process runs), reports the installation counter every 500 ms
// while it runs, then reports the installation, starts the editor with text and finishes.
// Cancelling stops the waiting (the setup goes on) and finishes as a failure.
void InstallVideoEditor(CWorkerSession& session, const CString& path, const EDITOR_SETUP_SETTINGS& settings,
                        const CString& text);

// What the install window shows. Main UI thread.
class IEditorSetupView {
 public:
  // The progress panel 1736 shown and the failure panel 1738 hidden, or the other way round.
  virtual void ShowProgressPanel(bool progress) = 0;
  // The progress bar 1716, 0 to 100.
  virtual void SetProgress(int value) = 0;
  // The status label 1719.
  virtual void SetStatusText(const CString& text) = 0;
  // The two-button box "确定不再继续安装剪辑模块了吗？" ("是"/"否") owned by the window; true on "是".
  virtual bool ConfirmStop() = 0;
  // Destroys the window, whose destruction tells the main window.
  virtual void Destroy() = 0;

 protected:
  ~IEditorSetupView() = default;
};

class CEditorSetupController {
 public:
  // window receives the setup thread's reports; text is handed to the editor after installation.
  CEditorSetupController(IEditorSetupView& view, HWND window, EDITOR_SETUP_SETTINGS settings, const CString& text);
  // Ends the session: a window that goes away leaves the setup thread nothing to post to.
  ~CEditorSetupController();
  CEditorSetupController(const CEditorSetupController&) = delete;
  CEditorSetupController& operator=(const CEditorSetupController&) = delete;

  // The window was created: starts the setup thread. false when it could not start (failure panel).
  bool Start();
  // WM_EDITOR_SETUP_PROGRESS and WM_EDITOR_WND_CLOSE; true when message was one of them.
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // A command of the window (engine event 273, high word 0).
  void OnCommand(int id);
  // WM_CLOSE (Alt+F4, outside close requests): the close button's path, question included.
  void OnClose();
  // However the window ends: cancels the setup thread's waiting and drops its later reports.
  void End();

  std::weak_ptr<CWorkerSession> Session() const { return m_session; }

 private:
  void OnReport(const WORKER_REPORT& report);
  // Cancels, waits for the setup thread while pumping, destroys the window.
  void StopAndDestroy();
  void Destroy();

  IEditorSetupView& m_view;
  EDITOR_SETUP_SETTINGS m_settings;
  CString m_text;
  std::shared_ptr<CWorkerSession> m_session;
  bool m_ended = false;
};
