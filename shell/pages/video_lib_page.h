#pragma once

// The library page and the player page: one page process each, sharing one set of skin elements
// (host pane, loading panel, failure panel with its reload button). Main thread only.

#include <windows.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>

#include <skinora/skinora.h>

#include <map>

#include "shell/pages/crash_restart_backoff.h"
#include "shell/pages/main_page.h"

// Element ids of the shared page elements, and the spare ids used when the first are missing.
enum VideoLibPageElement : int {
  IDC_LIB_HOST_PANE = 1207,
  IDC_LIB_LOADING = 1617,
  IDC_LIB_FAILURE = 1619,
  IDC_LIB_RELOAD = 1621,
  IDC_LIB_HOST_PANE_SPARE = 1702,
  IDC_LIB_LOADING_SPARE = 1703,
  IDC_LIB_FAILURE_SPARE = 1707,
  IDC_LIB_RELOAD_SPARE = 1710,
};

class CVideoLibPage : public ATL::IDispEventSimpleImpl<1, CVideoLibPage, &DIID_ISkinora_events>, public CMainPage {
 public:
  CVideoLibPage(ISkinoraElement* root, HWND mainWindow, ISkinoraResManager* resManager, ISkinoraImageList* imageList,
                ISkinoraTheme* theme);
  ~CVideoLibPage() override;

  BEGIN_SINK_MAP(CVideoLibPage)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CVideoLibPage::OnCommand,
                    &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  // Engine event DISPID 1: the reload button reloads the page's address.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);
  // Fits the view to the host pane.
  virtual void ResizeView();

  void BindControls() override;
  void AdviseEvents() override;
  void UnadviseEvents() override;
  void Show(int state) override;
  void Hide() override;
  void OnShowState(int state) override;

  // Creates the view host once, navigated to address; later calls do nothing until the host is
  // dropped (DropHost).
  void CreateViewHost(const CString& address);
  // Runs script in the page; FALSE (nothing sent) without a host.
  BOOL ExecScript(const CString& script);
  void ClearWebHistory();
  void SetWebAutoPlayNext(BOOL on);
  // Tells the view to load address, when there is a host.
  void Navigate(const CString& address);

  CChildProcessHost* GetHost() const { return m_host; }
  // Ends the host's page process (now, or as soon as its launch is reported), deletes the host and
  // clears the created flag.
  void EndHost();
  // The launcher's crash notice for processId (-1: every page process), posted by a crashing page
  // process or one of its renderers, and by the page itself when its page process ends (0 when
  // its launch made no process). When it names this page's page process: ends that process (a
  // renderer's crash leaves it running with a dead page), drops the host and starts a new one at
  // the page's address, at once or after a wait when crashes or failed starts repeat; TRUE. Anyone
  // may post the notice: a flood of them costs at most the restarts that the waits allow, and each
  // ended process is ended for good.
  BOOL OnCrashNotice(DWORD processId);
  const CString& GetAddress() const { return m_address; }
  void SetAddress(const CString& address) { m_address = address; }
  BOOL IsActive() const { return m_active; }
  void SetActive(BOOL active) { m_active = active; }
  HWND GetViewWindow() const { return m_viewWindow; }
  void SetViewWindow(HWND window) { m_viewWindow = window; }

 private:
  CComPtr<ISkinoraPanel> m_hostPane;
  CComPtr<ISkinoraPanel> m_loadingPanel;
  CComPtr<ISkinoraPanel> m_failurePanel;
  CComPtr<ISkinoraButton> m_reloadButton;
  // The host's process ended while the page still had it: the main window is told as of a crash.
  void OnHostProcessEnded(DWORD processId);
  // Starts the new host after a crash, at once or when the wait is over.
  void RestartAfter(DWORD delayMs);
  // The restart timer's callback (a thread timer): restarts the page whose timer it is, when due.
  static void CALLBACK OnRestartTimer(HWND, UINT, UINT_PTR timer, DWORD);
  void CancelRestart();

  CChildProcessHost* m_host = nullptr;
  BOOL m_hostCreated = FALSE;
  // When the host was made; ticks.
  ULONGLONG m_hostStartedAt = 0;
  CCrashRestartBackoff m_backoff;
  // The pending restart's thread timer (0: none) and when it is due.
  UINT_PTR m_restartTimer = 0;
  ULONGLONG m_restartDue = 0;
  // The pages with a pending restart, by their timer; main thread only.
  static std::map<UINT_PTR, CVideoLibPage*> s_restartTimers;
  CString m_address;
  BOOL m_active = TRUE;
  HWND m_viewWindow = nullptr;
};

// The process id of host's page process, 0 when there is none yet.
DWORD HostProcessId(const CChildProcessHost* host);
