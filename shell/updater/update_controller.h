#pragma once

// The update dialog's behaviour without its window: the version check, the installer download and
// what each command and report does to the dialog. The skinned dialog implements IUpdateView,
// forwards its commands and its two private messages (update_messages.h), and calls End however
// it ends. Main UI thread only; the two worker threads touch nothing but the shared session.

#include <windows.h>

#include <memory>
#include <vector>

#include <atlstr.h>

#include "shell/updater/url_launch.h"
#include "shell/updater/version_file.h"
#include "shell/updater/worker_session.h"

// The dialog's controls, by id.
enum UpdateControlId : int {
  kUpdateCloseButton = 1574,
  kUpdateNowButton = 1581,
  kUpdateDismissButton = 1589,
  kUpdateProductSiteLink = 1613,
  kUpdateCancelDownloadButton = 1729,
};

// Results of the dialog.
inline constexpr int kUpdateInstallerStarted = 1;
inline constexpr int kUpdateClosed = 2;

// What the update dialog shows. Main UI thread.
class IUpdateView {
 public:
  // Shows the panel of state (UpdateState) alone and centres the dialog.
  virtual void SetState(int state) = 0;
  // Label 1741: the running version, when it is up to date.
  virtual void ShowRunningVersion(const CString& label) = 0;
  // Label 1575 and the release-note rows of list 1582 (each row of 210 pixels, word-wrapped).
  virtual void ShowNewVersion(const CString& label, const std::vector<CString>& rows) = 0;
  // The progress bar 1728.
  virtual void SetProgress(int percent) = 0;
  // Ends the modal dialog with result.
  virtual void EndDialog(int result) = 0;

 protected:
  ~IUpdateView() = default;
};

// Where the dialog's requests go and what they start.
struct UPDATE_SETTINGS {
  CString versionUrl;       // the update service's "/zmrclientversion.xml"
  CString versionFilePath;  // NewVersionFile.xml in the per-user product folder
  CString downloadFolder;   // the main program's folder + "\download"
  CString productSiteUrl;   // the product web site's "/?k=1&type=pc"
  CString runningVersion;   // the main program's version, "a.b.c.d"
  ShellExecuteExFn launch = &ShellExecuteExW;
};

// The program's settings (service hosts from the registry, its folders and version).
UPDATE_SETTINGS GetUpdateSettings();

// Worker: downloads the version file (10 s, no progress) and reports WM_UPDATE_VERSION_FILE with
// success 1 when it arrived.
void CheckVersionThread(CWorkerSession& session, const UPDATE_SETTINGS& settings);
// Worker marked by BeginWork: reports the start, downloads the installer from url (600 s, progress
// reported per percentage), and starts it elevated when the maker's verifier accepts it; then
// reports whether it started, and finishes. Nothing is started once the session was cancelled.
void DownloadInstallerThread(CWorkerSession& session, const CString& url, const UPDATE_SETTINGS& settings);

class CUpdateController {
 public:
  // window receives the workers' reports.
  CUpdateController(IUpdateView& view, HWND window, UPDATE_SETTINGS settings);
  // Ends the session: a dialog that goes away leaves no worker anything to post to.
  ~CUpdateController();
  CUpdateController(const CUpdateController&) = delete;
  CUpdateController& operator=(const CUpdateController&) = delete;

  // The dialog opened: state 0 and the version check. false when the check could not start (state 1).
  bool Start();
  // The dialog's private messages; true when message was one of them (handled or dropped).
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // A command of the dialog (engine event 273, high word 0).
  void OnCommand(int id);
  // However the dialog ends: cancels its workers and drops their later reports.
  void End();

  int State() const { return m_state; }
  const CString& InstallerUrl() const { return m_installerUrl; }
  // The state shared with the workers (tests watch it outlive the dialog).
  std::weak_ptr<CWorkerSession> Session() const { return m_session; }

 private:
  void SetState(int state);
  void OnVersionFile(bool downloaded);
  void OnInstallerState(const WORKER_REPORT& report);
  void StartDownload();
  void EndDialog(int result);

  IUpdateView& m_view;
  UPDATE_SETTINGS m_settings;
  std::shared_ptr<CWorkerSession> m_session;
  CString m_installerUrl;
  int m_state = kUpdateChecking;
  bool m_ended = false;
};
