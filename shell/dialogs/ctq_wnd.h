#pragma once

// The video editor's install window: the skinned window over the editor's setup controller,
// showing the download and installation's progress or its failure. Main UI thread only; the setup
// thread reaches it only through reports its session hands out.
//
// When its window is destroyed it posts WM_MAIN_EDITOR_WND_CLOSED with itself in wParam to the
// window it notifies; that window deletes the object it keeps, never the pointer the message holds.

#include <windows.h>

#include <memory>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <skinora/skinora.h>

#include "shell/editor/editor_messages.h"
#include "shell/editor/editor_setup.h"
#include "shell/skin/skinned_window.h"

// Element ids of "CutterbayWnd.xml" beyond the controller's commands.
enum CtqWndElement : int {
  IDC_CTQ_PROGRESS = 1716,
  IDC_CTQ_STATUS = 1719,
  IDC_CTQ_PANEL_PROGRESS = 1736,
  IDC_CTQ_PANEL_FAILED = 1738,
};

using CCtqWndTraits = ATL::CWinTraits<0x860A0000, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE>;

class CCtqWnd : public ATL::IDispEventSimpleImpl<1, CCtqWnd, &DIID_ISkinora_events>,
                public ATL::CWindowImpl<CCtqWnd, ATL::CWindow, CCtqWndTraits>,
                public IEditorSetupView {
 public:
  DECLARE_WND_CLASS(L"TzoReelcastCtqWnd")

  // text is handed to the editor after installation; notify learns of the window's end.
  CCtqWnd(EDITOR_SETUP_SETTINGS settings, const CString& text, HWND notify);
  ~CCtqWnd() override;
  CCtqWnd(const CCtqWnd&) = delete;
  CCtqWnd& operator=(const CCtqWnd&) = delete;

  BEGIN_SINK_MAP(CCtqWnd)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CCtqWnd::OnCommand, &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  BEGIN_MSG_MAP(CCtqWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_EDITOR_SETUP_PROGRESS, OnSetupMessage)
    MESSAGE_HANDLER(WM_EDITOR_WND_CLOSE, OnSetupMessage)
  END_MSG_MAP()

  // Engine event DISPID 1: the close button and the welcome link, forwarded to the controller.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

  // IEditorSetupView
  void ShowProgressPanel(bool progress) override;
  void SetProgress(int value) override;
  void SetStatusText(const CString& text) override;
  bool ConfirmStop() override;
  void Destroy() override;

  // The session the controller shares with the setup thread (tests watch it outlive the window).
  std::weak_ptr<CWorkerSession> Session() const;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetupMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  // Runs call into the controller; a destruction it asks for waits until the outermost call has
  // returned, so that no handler below it runs on a window (and object) that has gone.
  template <class Call>
  void Enter(Call call);

  const EDITOR_SETUP_SETTINGS m_settings;
  const CString m_text;
  const HWND m_notify;
  std::unique_ptr<CEditorSetupController> m_controller;
  SkinObjects m_skin;
  CSkinConnections m_connections;
  CComPtr<ISkinoraElement> m_progressPanel;
  CComPtr<ISkinoraElement> m_failurePanel;
  CComPtr<ISkinoraProgressBar> m_progress;
  CComPtr<ISkinoraLabel> m_status;
  int m_depth = 0;
  bool m_destroyPending = false;
};
