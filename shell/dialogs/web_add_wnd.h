#pragma once

// The web-address bar: one toggle button that switches the player page between player mode and
// web mode, telling its owner (the main window) by a posted message. Main thread only.

#include <windows.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <skinora/skinora.h>

#include "shell/skin/skinned_window.h"

// Element ids of "WebUrl.xml".
enum WebAddressBarElement : int {
  IDC_WEB_URL_AREA = 1611,
  IDC_WEB_MODE_TOGGLE = 1615,
};

using CWebAddWndTraits =
    ATL::CWinTraits<WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE>;

class CWebAddWnd : public ATL::IDispEventSimpleImpl<1, CWebAddWnd, &DIID_ISkinora_events>,
                   public ATL::CWindowImpl<CWebAddWnd, ATL::CWindow, CWebAddWndTraits> {
 public:
  DECLARE_WND_CLASS(L"TzoReelcastWebUrl")

  CWebAddWnd();
  ~CWebAddWnd() override;
  CWebAddWnd(const CWebAddWnd&) = delete;
  CWebAddWnd& operator=(const CWebAddWnd&) = delete;

  BEGIN_SINK_MAP(CWebAddWnd)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CWebAddWnd::OnCommand, &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  BEGIN_MSG_MAP(CWebAddWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
  END_MSG_MAP()

  // Engine event DISPID 1: the toggle button.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

  // Flips the mode, shows the button's text for it and posts WM_MAIN_SET_WEB_MODE to the owner.
  void ToggleWebMode();
  // Back to player mode at once, in the application state too, without a message.
  void ResetWebMode();
  BOOL WebMode() const { return m_webMode; }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  void ShowModeText();

  SkinObjects m_skin;
  CSkinConnections m_connections;
  CComPtr<ISkinoraLabel> m_urlArea;
  CComPtr<ISkinoraLabel> m_toggle;
  BOOL m_webMode = FALSE;
};
