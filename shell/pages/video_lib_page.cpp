#include "shell/pages/video_lib_page.h"

#include <atlorigin.h>

#include <cwchar>
#include <iterator>

#include "core/base/scoped_handles.h"
#include "core/channel/ipc_messages.h"
#include "core/hosts/browser_process_wnd.h"
#include "core/hosts/child_process_host.h"
#include "core/shared_windows.h"

namespace {

constexpr wchar_t kScriptClearHistory[] = L"ZmrInvWeb_ClearHistory()";
constexpr wchar_t kScriptAutoPlayNextOn[] = L"ZmrInvWeb_SetAutoPlayNext(true)";
constexpr wchar_t kScriptAutoPlayNextOff[] = L"ZmrInvWeb_SetAutoPlayNext(false)";

// The element under first, else under spare, as interface Q.
template <class Q>
CComPtr<Q> FindWithSpare(ISkinoraElement* root, int first, int spare, REFIID iid) {
  CComPtr<Q> found = FindSkinElement<Q>(root, first, iid);
  if (!found) found = FindSkinElement<Q>(root, spare, iid);
  return found;
}

}  // namespace

DWORD HostProcessId(const CChildProcessHost* host) {
  if (!host) return 0;
  const DWORD id = host->GetProcessId();
  return id == static_cast<DWORD>(-1) ? 0 : id;
}

std::map<UINT_PTR, CVideoLibPage*> CVideoLibPage::s_restartTimers;

CVideoLibPage::CVideoLibPage(ISkinoraElement* root, HWND mainWindow, ISkinoraResManager* resManager,
                             ISkinoraImageList* imageList, ISkinoraTheme* theme)
    : CMainPage(kPageKindVideoLib, root, mainWindow, resManager, imageList, theme),
      m_address(PageAddress(L"/pcclient/list")) {}

CVideoLibPage::~CVideoLibPage() {
  UnadviseEvents();
  CancelRestart();
  if (m_host) m_host->SetExitListener(nullptr);
}

void CVideoLibPage::BindControls() {
  ISkinoraElement* root = m_root;
  m_hostPane = FindWithSpare<ISkinoraPanel>(root, IDC_LIB_HOST_PANE, IDC_LIB_HOST_PANE_SPARE, IID_ISkinoraPanel);
  m_loadingPanel = FindWithSpare<ISkinoraPanel>(root, IDC_LIB_LOADING, IDC_LIB_LOADING_SPARE, IID_ISkinoraPanel);
  m_failurePanel = FindWithSpare<ISkinoraPanel>(root, IDC_LIB_FAILURE, IDC_LIB_FAILURE_SPARE, IID_ISkinoraPanel);
  m_reloadButton = FindWithSpare<ISkinoraButton>(root, IDC_LIB_RELOAD, IDC_LIB_RELOAD_SPARE, IID_ISkinoraButton);
}

void CVideoLibPage::AdviseEvents() {
  // Both pages advise the one shared reload button, so a click reloads both.
  if (m_reloadButton)
    m_connections.Advise(m_reloadButton,
                         static_cast<ATL::IDispEventSimpleImpl<1, CVideoLibPage, &DIID_ISkinora_events>*>(this));
}

void CVideoLibPage::UnadviseEvents() { m_connections.UnadviseAll(); }

LONG __stdcall CVideoLibPage::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  const int id = LOWORD(wParam);
  if ((id == IDC_LIB_RELOAD || id == IDC_LIB_RELOAD_SPARE) && m_host) m_host->ViewNavigate(m_address);
  return 0;
}

void CVideoLibPage::ResizeView() {
  if (!m_hostPane || !m_host) return;
  RECT rect = {};
  m_hostPane->GetRect(&rect);
  m_host->ViewChangeSize(rect.left, rect.top, rect.right, rect.bottom);
}

void CVideoLibPage::CreateViewHost(const CString& address) {
  if (m_hostCreated) return;
  RECT rect = {};
  if (m_hostPane) m_hostPane->GetRect(&rect);
  if (m_host) {
    m_host->ViewNavigate(address);
  } else {
    m_host = CBrowserProcessWnd::Instance()->CreateViewHost(address, this, kPageKindVideoLib, rect);
    m_hostStartedAt = GetTickCount64();
    if (m_host) m_host->SetExitListener([this](DWORD processId) { OnHostProcessEnded(processId); });
  }
  m_address = address;
  Show(kPageStateLoading);
  m_hostCreated = TRUE;
}

void CVideoLibPage::EndHost() {
  if (!m_host) return;
  m_host->SetExitListener(nullptr);
  m_host->EndProcess(0xFFFFFFFF);
  delete m_host;
  m_host = nullptr;
  m_hostCreated = FALSE;
  m_viewWindow = nullptr;
}

BOOL CVideoLibPage::OnCrashNotice(DWORD processId) {
  if (!m_host) return FALSE;
  const DWORD hostProcess = HostProcessId(m_host);
  if (processId != static_cast<DWORD>(-1) && processId != hostProcess) return FALSE;
  // 0 names only a launch that made no process, not a host whose launch is still under way.
  if (processId == 0 && !m_host->HasProcessEnded()) return FALSE;
  const ULONGLONG now = GetTickCount64();
  const DWORD delay = m_backoff.OnCrash(now, m_hostStartedAt);
  if (delay != 0) {
    wchar_t line[160] = {};
    if (m_host->HasLaunchFailed()) {
      _snwprintf(line, std::size(line) - 1,
                 L"Tavimeroka: the page process could not be started %d times in a row; next try in %lu s\n",
                 m_backoff.QuickCrashes(), static_cast<unsigned long>(delay / 1000));
    } else {
      _snwprintf(line, std::size(line) - 1,
                 L"Tavimeroka: page process %lu crashed %d times in a row at start; next one in %lu s\n",
                 static_cast<unsigned long>(hostProcess), m_backoff.QuickCrashes(),
                 static_cast<unsigned long>(delay / 1000));
    }
    OutputDebugStringW(line);
  }
  EndHost();
  RestartAfter(delay);
  return TRUE;
}

void CVideoLibPage::OnHostProcessEnded(DWORD processId) {
  // Whatever ended it (a crash, its page closing its window, another program), or when no process
  // could be started (processId 0), the page is empty now. Handled once: the restart drops this
  // host, so a launcher's notice for the same process finds it no more. A process ended on purpose
  // never gets here: EndHost drops this listener first, and the program's shutdown takes every
  // host out of the manager that reports ends.
  PostMessageW(m_mainWindow, WM_VIEW_PROCESS_CRASH, processId, 0);
}

void CVideoLibPage::RestartAfter(DWORD delayMs) {
  CancelRestart();
  if (delayMs == 0) {
    CreateViewHost(m_address);
    return;
  }
  m_restartDue = GetTickCount64() + delayMs;
  m_restartTimer = SetTimer(nullptr, 0, delayMs, &CVideoLibPage::OnRestartTimer);
  // The thread's message loops call a timer procedure only when it is on record for its timer.
  if (m_restartTimer != 0 && !ATL::CAtlThreadWatch::AllowTimerProc(nullptr, m_restartTimer, &CVideoLibPage::OnRestartTimer)) {
    KillTimer(nullptr, m_restartTimer);
    m_restartTimer = 0;
  }
  if (m_restartTimer == 0) {
    CreateViewHost(m_address);
    return;
  }
  s_restartTimers[m_restartTimer] = this;
}

void CALLBACK CVideoLibPage::OnRestartTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  auto found = s_restartTimers.find(timer);
  if (found == s_restartTimers.end()) return;
  CVideoLibPage* page = found->second;
  // Only the schedule's own expiry restarts the page; the timer fires again until then.
  if (GetTickCount64() < page->m_restartDue) return;
  page->CancelRestart();
  try {
    page->CreateViewHost(page->m_address);
  } catch (...) {
    // No exception leaves a timer callback; the page waits for its next navigation.
  }
}

void CVideoLibPage::CancelRestart() {
  if (m_restartTimer == 0) return;
  KillTimer(nullptr, m_restartTimer);
  ATL::CAtlThreadWatch::ForgetTimerProc(nullptr, m_restartTimer);
  s_restartTimers.erase(m_restartTimer);
  m_restartTimer = 0;
}

void CVideoLibPage::Navigate(const CString& address) {
  if (m_host) m_host->ViewNavigate(address);
}

BOOL CVideoLibPage::ExecScript(const CString& script) {
  if (!m_host) return 0;
  m_host->SendOrQueue(IPC_View_ExecScript(m_host->GetId(), script, 1).Pack());
  return 1;
}

void CVideoLibPage::ClearWebHistory() {
  if (m_host) ExecScript(kScriptClearHistory);
}

void CVideoLibPage::SetWebAutoPlayNext(BOOL on) {
  if (m_host) ExecScript(on ? kScriptAutoPlayNextOn : kScriptAutoPlayNextOff);
}

void CVideoLibPage::Show(int state) {
  m_state = state;
  OnShowState(state);
}

void CVideoLibPage::OnShowState(int state) {
  if (!m_active) return;
  ShowSkinElement(m_loadingPanel, state == kPageStateLoading);
  ShowSkinElement(m_hostPane, state == kPageStateShowing);
  ShowSkinElement(m_failurePanel, state == kPageStateFailed);
  if (m_host) m_host->ViewShow(state == kPageStateShowing);
}

void CVideoLibPage::Hide() {
  ShowSkinElement(m_loadingPanel, false);
  ShowSkinElement(m_hostPane, false);
  ShowSkinElement(m_failurePanel, false);
  if (m_host) m_host->ViewShow(FALSE);
}
