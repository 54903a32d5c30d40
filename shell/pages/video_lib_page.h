#pragma once

// The library page and the player page: one page process each, sharing one set of skin elements
// (host pane, loading panel, failure panel with its reload button). Main thread only.

#include <windows.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>

#include <skinora/skinora.h>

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
  // Ends the host's page process (opened by id when its handle was not reported yet), deletes the
  // host and clears the created flag.
  void EndHost();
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
  CChildProcessHost* m_host = nullptr;
  BOOL m_hostCreated = FALSE;
  CString m_address;
  BOOL m_active = TRUE;
  HWND m_viewWindow = nullptr;
};

// The process id of host's page process, 0 when there is none yet.
DWORD HostProcessId(const CChildProcessHost* host);
// Ends host's page process with exitCode: through its handle, or opened by its id when the launch
// has not been reported yet. FALSE when neither was possible.
BOOL TerminateHostProcess(const CChildProcessHost* host, UINT exitCode);
