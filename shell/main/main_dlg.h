#pragma once

// The main window of the program. Main thread only.
//
// This is the window's first stage: the class, its creation and sizing, and the requests that
// other starts of the program send it (a second start, an update hand-over). The skin, the pages,
// the tray icon and the dialogs are added on top of this class.

#include <atlapp.h>
#include <atlwin.h>

#include "core/shared_windows.h"

using CMainDlgTraits = ATL::CWinTraits<0x860A0000, 0x40100>;

class CMainDlg : public ATL::CWindowImpl<CMainDlg, ATL::CWindow, CMainDlgTraits>, public WTL::CMessageFilter {
 public:
  DECLARE_WND_CLASS(kMainWindowClass)

  CMainDlg() = default;
  CMainDlg(const CMainDlg&) = delete;
  CMainDlg& operator=(const CMainDlg&) = delete;

  BOOL PreTranslateMessage(MSG* msg) override;

  BEGIN_MSG_MAP(CMainDlg)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_COPYDATA, OnCopyDataMessage)
    MESSAGE_HANDLER(WM_MAIN_WEBVIEW_LOAD_END, OnWebViewLoadEnd)
  END_MSG_MAP()

  // Answers a WM_COPYDATA request by its code.
  LRESULT OnCopyData(const COPYDATASTRUCT* data);
  // Every quitting path ends here: the process ends with exit code 0. Does not return.
  [[noreturn]] void Quit();

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCopyDataMessage(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnWebViewLoadEnd(UINT, WPARAM, LPARAM, BOOL&);

  // Brings the window to the front; it stays topmost when the BringToFront setting says so.
  void Activate();
  // Sizes the window for the monitor it is on.
  void ApplySizeRule();
};
