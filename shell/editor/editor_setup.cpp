#include "shell/editor/editor_setup.h"

#include <atomic>
#include <utility>

#include "core/base/scoped_handles.h"
#include "core/folders/versions.h"
#include "core/net/http_client.h"
#include "core/net/stat_reporter.h"
#include "core/product_names.h"
#include "core/service_hosts/web_hosts.h"
#include "shell/editor/editor_messages.h"
#include "shell/editor/video_editor.h"
#include "shell/updater/downloaded_program.h"

namespace {

constexpr DWORD kSetupTimeoutMs = 600000;
constexpr DWORD kHoldStepMs = 100;
constexpr DWORD kInstallStepMs = 500;
// SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_SEPVDM.
constexpr ULONG kSetupStartMask = 0x1040;
constexpr wchar_t kSilentSwitch[] = L"/S";

// The installation counter in quarters: a process-wide number that starts at 90 and grows by 0.25
// for each half second any setup has run, never reset.
std::atomic<int> g_installQuarters{90 * 4};

// Starts the setup silently: elevated from Vista on, else plainly; its process in process.
bool StartSetup(const wchar_t* file, ShellExecuteExFn launch, tav::unique_handle& process) {
  if (ReportsVistaOrLater()) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = kSetupStartMask;
    info.lpVerb = L"runas";
    info.lpFile = file;
    info.lpParameters = kSilentSwitch;
    info.nShow = SW_SHOW;
    const bool started = launch && launch(&info);
    process.reset(info.hProcess);
    return started && process;
  }
  CString commandLine;
  commandLine.Format(L"\"%s\" %s", file, kSilentSwitch);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, commandLine.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return false;
  }
  tav::unique_handle thread(started.hThread);
  process.reset(started.hProcess);
  return true;
}

// The report first (it reads the cancel flag), the event last: once the event is set the window
// may be gone.
void FinishSetup(CWorkerSession& session, bool installed) {
  session.Post(WM_EDITOR_SETUP_PROGRESS, {kSetupFinished, 0, installed ? 1 : 0});
  session.FinishWork();
}

}  // namespace

EDITOR_SETUP_SETTINGS GetEditorSetupSettings() {
  EDITOR_SETUP_SETTINGS settings;
  settings.setupUrl.Format(L"http://%s/spirelo/%s", GetWebServiceHost(kEditorDownloadServiceHost).GetString(),
                           kVideoEditorSetupName);
  settings.downloadFolder = GetDownloadFolder();
  settings.welcomeUrl.Format(L"http://%s/welcome/wel_ctq_2.html?src=zmr",
                             GetWebServiceHost(kEditorWelcomeHost).GetString());
  return settings;
}

void EditorSetupThread(CWorkerSession& session, const EDITOR_SETUP_SETTINGS& settings, const CString& text) {
  session.Post(WM_EDITOR_SETUP_PROGRESS, {kSetupStarted, 0, 0});
  CString path;
  if (PrepareDownloadTarget(settings.downloadFolder, kVideoEditorSetupName, path) &&
      HttpGetToFile(settings.setupUrl, path, kSetupTimeoutMs, &session)) {
    // While the window asks whether to stop, the finished download waits for the answer, unless
    // the window is told to stop meanwhile (it then waits for this thread with the question open).
    while (session.Held() && !session.Cancelled()) Sleep(kHoldStepMs);
    if (session.Cancelled()) {
      // The window that said stop waits for this.
      session.FinishWork();
      return;
    }
    session.Post(WM_EDITOR_SETUP_PROGRESS, {kSetupDownloaded, 0, 1});
    InstallVideoEditor(session, path, settings, text);
    return;
  }
  session.Post(WM_EDITOR_SETUP_PROGRESS, {kSetupDownloaded, 0, 0});
  session.FinishWork();
}

void InstallVideoEditor(CWorkerSession& session, const CString& path, const EDITOR_SETUP_SETTINGS& settings,
                        const CString& text) {
  tav::unique_handle process;
  const bool started =
      StartTrustedDownload(path, [&](const wchar_t* file) { return StartSetup(file, settings.launch, process); });
  if (!started) {
    FinishSetup(session, false);
    return;
  }
  for (;;) {
    const DWORD waited = WaitForSingleObject(process.get(), kInstallStepMs);
    if (waited == WAIT_OBJECT_0) break;
    // A wait that fails for another reason would otherwise repeat for ever.
    if (waited != WAIT_TIMEOUT) {
      FinishSetup(session, false);
      return;
    }
    const int quarters = g_installQuarters.fetch_add(1) + 1;
    // The setup goes on; only the waiting stops.
    if (session.Cancelled()) {
      FinishSetup(session, false);
      return;
    }
    session.Post(WM_EDITOR_SETUP_PROGRESS, {kSetupInstalling, quarters / 4, 0});
  }
  SendStatLine(L"s=ctqinstallok&v=%s", GetExeVersionString().GetString());
  LaunchVideoEditor(text);
  FinishSetup(session, true);
}

CEditorSetupController::CEditorSetupController(IEditorSetupView& view, HWND window, EDITOR_SETUP_SETTINGS settings,
                                               const CString& text)
    : m_view(view), m_settings(std::move(settings)), m_text(text), m_session(std::make_shared<CWorkerSession>()) {
  m_session->Attach(window);
  m_session->SetProgressReport(WM_EDITOR_SETUP_PROGRESS, kSetupDownloadProgress);
}

CEditorSetupController::~CEditorSetupController() { End(); }

bool CEditorSetupController::Start() {
  if (!m_session->BeginWork()) return false;
  const EDITOR_SETUP_SETTINGS settings = m_settings;
  const CString text = m_text;
  if (StartWorkerThread(m_session,
                        [settings, text](CWorkerSession& session) { EditorSetupThread(session, settings, text); })) {
    return true;
  }
  m_session->FinishWork();
  m_view.ShowProgressPanel(false);
  return false;
}

bool CEditorSetupController::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_EDITOR_WND_CLOSE) {
    if (!m_ended) StopAndDestroy();
    return true;
  }
  if (message != WM_EDITOR_SETUP_PROGRESS) return false;
  const std::unique_ptr<WORKER_REPORT> report = m_session->Take(message, wParam);
  if (report && !m_ended) OnReport(*report);
  return true;
}

void CEditorSetupController::OnCommand(int id) {
  if (m_ended) return;
  if (id == kEditorSetupCloseButton) {
    // The hold keeps a download that finishes meanwhile from starting the installation.
    m_session->SetHold(true);
    const bool stop = m_view.ConfirmStop();
    // Cancelled before the hold ends: a download finished meanwhile must see the answer.
    if (stop) m_session->Cancel();
    m_session->SetHold(false);
    if (stop && !m_ended) StopAndDestroy();
  } else if (id == kEditorSetupWelcomeLink) {
    OpenUrlInBrowser(m_settings.welcomeUrl);
  }
}

void CEditorSetupController::OnClose() { OnCommand(kEditorSetupCloseButton); }

void CEditorSetupController::End() {
  m_ended = true;
  m_session->End();
}

void CEditorSetupController::OnReport(const WORKER_REPORT& report) {
  switch (report.kind) {
    case kSetupStarted:
      m_view.ShowProgressPanel(true);
      return;
    case kSetupDownloadProgress:
      // The download fills the first 90 %.
      m_view.SetProgress(static_cast<int>(report.value * 0.9));
      return;
    case kSetupDownloaded:
      if (report.success) {
        m_view.SetStatusText(L"安装中");
        m_view.ShowProgressPanel(true);
      } else {
        m_view.ShowProgressPanel(false);
      }
      return;
    case kSetupInstalling:
      m_view.SetProgress(report.value);
      return;
    case kSetupFinished:
      if (report.success) {
        m_view.SetProgress(100);
        m_view.SetStatusText(L"配置成功");
        Destroy();
      } else {
        m_view.ShowProgressPanel(false);
      }
      return;
    default:
      return;
  }
}

void CEditorSetupController::StopAndDestroy() {
  m_session->Cancel();
  m_session->WaitForWorkPumping();
  Destroy();
}

void CEditorSetupController::Destroy() {
  if (m_ended) return;
  End();
  m_view.Destroy();
}
