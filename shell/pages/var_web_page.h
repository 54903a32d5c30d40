#pragma once

// The web tab: a tab of its own in the main window's tab bar with a page panel made at run time,
// and one page process per opening of the tab. Main thread only.

#include <windows.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>

#include <vector>

#include <skinora/skinora.h>

#include "shell/pages/main_page.h"

// The element the web tab's page panel is made in, and the command of its close button.
inline constexpr int IDC_WEB_PAGE_AREA = 1622;
inline constexpr int IDC_WEB_TAB_CLOSE = 5045;

class CVarWebPage : public ATL::IDispEventSimpleImpl<1, CVarWebPage, &DIID_ISkinora_events>, public CMainPage {
 public:
  CVarWebPage(ISkinoraElement* root, HWND mainWindow, ISkinoraResManager* resManager, ISkinoraImageList* imageList,
              ISkinoraTheme* theme);
  // Unadvises the close button and deletes the hosts of closed tabs whose process has ended.
  ~CVarWebPage() override;

  BEGIN_SINK_MAP(CVarWebPage)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CVarWebPage::OnCommand,
                    &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  // Engine event DISPID 1: the close button closes the tab.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

  void Resize() override;
  void Show(int state) override;
  void Hide() override;
  void OnShowState(int) override {}

  // The main window's tab bar, handed over before the first CreateTab.
  void SetTabBar(ISkinoraTabBar* tabBar) { m_tabBar = tabBar; }
  // Makes the tab, its elements and its page panel.
  void CreateTab();
  // Whether the tab exists (from CreateTab to CloseTab).
  bool HasTab() const { return m_tabItem != nullptr; }
  // Shows caption on the tab and loads address in the tab's view (a new page process when the
  // tab has none, when its page process has ended or could not be started, or when its page
  // closed its browser window). Until the page process reports the load done, the link is kept:
  // should its page close itself first, the link opens in a new page process, once. Hosts of
  // earlier page processes that have ended are deleted.
  void Navigate(const CString& address, const CString& caption);
  // The page process of view viewId reported a load done or failed.
  void OnLoadReported(DWORD viewId);
  // Removes the tab, closes its view and drops its elements; its page process is left to end.
  void CloseTab();
  void SetTitle(const CString& text);
  void ShowCloseButton(BOOL show);
  // Shows or hides the tab's separator (the tab switch's table).
  void ShowSeparator(bool show) { ShowSkinElement(m_separator, show); }

  CChildProcessHost* GetHost() const { return m_host; }
  // Hosts of closed tabs whose page process has not ended yet.
  size_t ClosedHostCount() const { return m_closedHosts.size(); }

 private:
  // Deletes the hosts of closed tabs whose page process has ended.
  void ReleaseEndedHosts();
  // Shows caption and loads address in the tab's view, in a new page process where the tab's
  // host cannot take it.
  void Open(const CString& address, const CString& caption);
  // host's page said it closed its browser window: the link it had not loaded yet, if any, opens in
  // a new page process.
  void OnHostClosedByPage(CChildProcessHost* host);

  CComPtr<ISkinoraPanel> m_pagePanel;
  CComPtr<ISkinoraPanel> m_viewPane;
  CComPtr<ISkinoraPanel> m_loadingPanel;
  CComPtr<ISkinoraPanel> m_failurePanel;
  CComPtr<ISkinoraLabel> m_caption;
  CComPtr<ISkinoraPanel> m_tabItem;
  CComPtr<ISkinoraPanel> m_separator;
  CComPtr<ISkinoraButton> m_closeButton;
  CComPtr<ISkinoraTabBar> m_tabBar;
  CChildProcessHost* m_host = nullptr;
  std::vector<CChildProcessHost*> m_closedHosts;
  // The link last sent to m_host whose load has not been reported yet (empty: none), and its caption.
  CString m_unloadedAddress;
  CString m_unloadedCaption;
};
