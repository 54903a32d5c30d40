#pragma once

// The corner notice: a borderless skinned window shown above the taskbar for a given number of
// seconds, with a title bar, a close button, an action button and a content area for a page view.
// Main thread only.
//
// WM_POPUP_SHOW_CLIENT_INFO carries a record pointer: it is read only when it is the record that
// SendClientInfo handed to the window on this thread; any other copy of the message is dropped.

#include <windows.h>

#include <functional>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <skinora/skinora.h>

#include "core/hosts/browser_process_wnd.h"
#include "shell/skin/skinned_window.h"

class CChildProcessHost;

// Element ids of "DPopupWnd.xml".
enum PopupElement : int {
  IDC_POPUP_TITLE_BAR = 1689,
  IDC_POPUP_CLOSE = 1690,
  IDC_POPUP_CONTENT = 1691,
  IDC_POPUP_TITLE = 1692,
  IDC_POPUP_TITLE_PANE = 1693,
  IDC_POPUP_ACTION = 1701,
};

// The timer that closes the popup.
inline constexpr UINT_PTR kTimerPopupClose = 2001;

// The popup's content size: the record's pixels at 96 dpi, scaled by scale only on a screen of
// more than 120 dots per inch (above 125 %).
SIZE PopupContentSize(int width, int height, int logPixelsX, const std::function<int(int)>& scale);
// The popup's top-left corner for a window of size on desktop: above a taskbar at the bottom, left
// of one on the right, else in the corner (a taskbar at the top or left, or none: an empty
// rectangle); then moved left by left and up by up.
POINT PlacePopup(const RECT& desktop, const RECT& taskbar, SIZE size, int left, int up);
// The close timer's period for seconds: in 64 bits, within the system's timer bounds.
UINT PopupTimerPeriod(int seconds);

using CPopupWndTraits = ATL::CWinTraits<0x860A0000, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE>;

class CPopupWnd : public ATL::IDispEventSimpleImpl<1, CPopupWnd, &DIID_ISkinora_events>,
                  public ATL::CWindowImpl<CPopupWnd, ATL::CWindow, CPopupWndTraits> {
 public:
  DECLARE_WND_CLASS(L"TzoReelcastPopup")

  CPopupWnd();
  ~CPopupWnd() override;
  CPopupWnd(const CPopupWnd&) = delete;
  CPopupWnd& operator=(const CPopupWnd&) = delete;

  BEGIN_SINK_MAP(CPopupWnd)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CPopupWnd::OnCommand, &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  BEGIN_MSG_MAP(CPopupWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_POPUP_SHOW_CLIENT_INFO, OnShowClientInfo)
    MESSAGE_HANDLER(WM_POPUP_CLOSE, OnClose)
  END_MSG_MAP()

  // Engine event DISPID 1: the close and action buttons.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

  // The window told when the popup shows and when its action button is clicked.
  void SetOwnerWindow(HWND owner) { m_owner = owner; }
  // The page-process host whose view fills the content area (null: none).
  void SetHost(CChildProcessHost* host) { m_host = host; }
  // Titles, sizes, places and shows the popup for record and starts its close timer; 0.
  LRESULT ShowClientInfo(const ClientInfoRecord& record);

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnShowClientInfo(UINT, WPARAM wParam, LPARAM, BOOL&);
  // Hides the window and closes the page view.
  void HideAndCloseView();

  SkinObjects m_skin;
  CSkinConnections m_connections;
  CComPtr<ISkinoraPanel> m_titleBar;
  CComPtr<ISkinoraButton> m_closeButton;
  CComPtr<ISkinoraPanel> m_content;
  CComPtr<ISkinoraLabel> m_title;
  CComPtr<ISkinoraHostPane> m_titlePane;
  CComPtr<ISkinoraButton> m_actionButton;
  HWND m_owner = nullptr;
  CChildProcessHost* m_host = nullptr;
};

// Sends record to popup as WM_POPUP_SHOW_CLIENT_INFO from this thread; the popup's result.
LRESULT SendClientInfo(HWND popup, const ClientInfoRecord& record);
