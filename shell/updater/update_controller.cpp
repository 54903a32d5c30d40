#include "shell/updater/update_controller.h"

#include <utility>

#include "core/folders/folders.h"
#include "core/folders/versions.h"
#include "core/net/http_client.h"
#include "core/product_names.h"
#include "core/service_hosts/web_hosts.h"
#include "shell/updater/downloaded_program.h"
#include "shell/updater/update_messages.h"

namespace {

constexpr DWORD kVersionFileTimeoutMs = 10000;
constexpr DWORD kInstallerTimeoutMs = 600000;
constexpr wchar_t kInstallerFileName[] = L"tavimeroka_setup_newest.exe";

}  // namespace

UPDATE_SETTINGS GetUpdateSettings() {
  UPDATE_SETTINGS settings;
  settings.versionUrl.Format(L"http://%s/zmrclientversion.xml", GetWebServiceHost(kUpdateServiceHost).GetString());
  settings.versionFilePath = GetAppDataProductDir() + L"\\" + kNewVersionFile;
  settings.downloadFolder = GetDownloadFolder();
  settings.productSiteUrl.Format(L"http://%s/?k=1&type=pc", GetWebServiceHost(kProductSiteHost).GetString());
  settings.runningVersion = GetExeVersionString();
  return settings;
}

void CheckVersionThread(CWorkerSession& session, const UPDATE_SETTINGS& settings) {
  const BOOL downloaded = HttpGetToFile(settings.versionUrl, settings.versionFilePath, kVersionFileTimeoutMs, nullptr);
  session.Post(WM_UPDATE_VERSION_FILE, {0, 0, downloaded ? 1 : 0});
}

void DownloadInstallerThread(CWorkerSession& session, const CString& url, const UPDATE_SETTINGS& settings) {
  session.Post(WM_UPDATE_INSTALLER_STATE, {kInstallerStarted, 0, 0});
  CString path;
  bool started = false;
  // A download finished just as the user cancelled starts nothing.
  if (PrepareDownloadTarget(settings.downloadFolder, kInstallerFileName, path) &&
      HttpGetToFile(url, path, kInstallerTimeoutMs, &session) && !session.Cancelled()) {
    started = StartTrustedDownload(path, [&settings](const wchar_t* file) {
      return RunProgramElevated(file, L"", L"", nullptr, settings.launch) != FALSE;
    });
  }
  // The report first (it reads the cancel flag), the event last: once the event is set the dialog
  // may be gone.
  session.Post(WM_UPDATE_INSTALLER_STATE, {kInstallerFinished, 0, started ? 1 : 0});
  session.FinishWork();
}

CUpdateController::CUpdateController(IUpdateView& view, HWND window, UPDATE_SETTINGS settings)
    : m_view(view), m_settings(std::move(settings)), m_session(std::make_shared<CWorkerSession>()) {
  m_session->Attach(window);
  m_session->SetProgressReport(WM_UPDATE_INSTALLER_STATE, kInstallerProgress);
}

CUpdateController::~CUpdateController() { End(); }

bool CUpdateController::Start() {
  SetState(kUpdateChecking);
  const UPDATE_SETTINGS settings = m_settings;
  if (StartWorkerThread(m_session, [settings](CWorkerSession& session) { CheckVersionThread(session, settings); })) {
    return true;
  }
  SetState(kUpdateFailed);
  return false;
}

bool CUpdateController::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message != WM_UPDATE_VERSION_FILE && message != WM_UPDATE_INSTALLER_STATE) return false;
  const std::unique_ptr<WORKER_REPORT> report = m_session->Take(message, wParam);
  if (!report || m_ended) return true;
  if (message == WM_UPDATE_VERSION_FILE) {
    OnVersionFile(report->success != 0);
  } else {
    OnInstallerState(*report);
  }
  return true;
}

void CUpdateController::OnCommand(int id) {
  if (m_ended) return;
  switch (id) {
    case kUpdateNowButton:
      // A second click while the installer downloads would start a second download into the same file.
      if (m_session->IsWorking()) return;
      if (!m_installerUrl.IsEmpty() && IsValidUrl(m_installerUrl)) {
        StartDownload();
      } else {
        SetState(kUpdateFailed);
      }
      return;
    case kUpdateCloseButton:
      // Also before the download has reported its start.
      if (m_session->IsWorking()) {
        m_session->Cancel();
        m_session->WaitForWorkPumping();
      }
      EndDialog(kUpdateClosed);
      return;
    case kUpdateCancelDownloadButton:
      m_session->Cancel();
      m_session->WaitForWorkPumping();
      EndDialog(kUpdateClosed);
      return;
    case kUpdateDismissButton:
      EndDialog(kUpdateClosed);
      return;
    case kUpdateProductSiteLink:
      OpenUrlInBrowser(m_settings.productSiteUrl);
      EndDialog(kUpdateClosed);
      return;
    default:
      return;
  }
}

void CUpdateController::End() {
  m_ended = true;
  m_session->End();
}

void CUpdateController::SetState(int state) {
  m_state = state;
  m_view.SetState(state);
}

void CUpdateController::OnVersionFile(bool downloaded) {
  if (!downloaded) {
    SetState(kUpdateFailed);
    return;
  }
  VERSION_FILE file;
  const bool read = ReadVersionFile(m_settings.versionFilePath, file) != FALSE;
  const UPDATE_CHECK_RESULT result = EvaluateVersionFile(read, file, m_settings.runningVersion);
  if (!result.installerUrl.IsEmpty()) m_installerUrl = result.installerUrl;
  if (result.state == kUpdateUpToDate) {
    m_view.ShowRunningVersion(result.versionLabel);
  } else if (result.state == kUpdateNewVersion) {
    m_view.ShowNewVersion(result.versionLabel, result.rows);
  }
  SetState(result.state);
}

void CUpdateController::OnInstallerState(const WORKER_REPORT& report) {
  switch (report.kind) {
    case kInstallerStarted:
      m_view.SetProgress(0);
      SetState(kUpdateDownloading);
      return;
    case kInstallerProgress:
      m_view.SetProgress(report.value);
      return;
    case kInstallerFinished:
      if (report.success) {
        EndDialog(kUpdateInstallerStarted);
      } else {
        SetState(kUpdateFailed);
      }
      return;
    default:
      return;
  }
}

void CUpdateController::StartDownload() {
  if (!m_session->BeginWork()) return;
  const CString url = m_installerUrl;
  const UPDATE_SETTINGS settings = m_settings;
  if (!StartWorkerThread(
          m_session, [url, settings](CWorkerSession& session) { DownloadInstallerThread(session, url, settings); })) {
    // No thread: nothing will set the event, so it is set here.
    m_session->FinishWork();
    SetState(kUpdateFailed);
  }
}

void CUpdateController::EndDialog(int result) {
  if (m_ended) return;
  End();
  m_view.EndDialog(result);
}
