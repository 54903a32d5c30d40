#pragma once

// The feedback form: the skinned window over the feedback form's behaviour, with the message and
// contact boxes, their placeholder and the submit button. Created once, hidden, and shown on
// request; the close button hides it and WM_CLOSE does nothing. Main UI thread only (the upload
// blocks it until the service answers).

#include <windows.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <skinora/skinora.h>

#include "shell/feedback/feedback_upload.h"
#include "shell/skin/skinned_window.h"

using CFeedbackWndTraits = ATL::CWinTraits<0x86080000, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE>;

class CFeedbackWnd : public ATL::IDispEventSimpleImpl<1, CFeedbackWnd, &DIID_ISkinora_events>,
                     public ATL::CWindowImpl<CFeedbackWnd, ATL::CWindow, CFeedbackWndTraits>,
                     public IFeedbackView {
 public:
  DECLARE_WND_CLASS(L"TzoReelcastFeedback")

  CFeedbackWnd();
  ~CFeedbackWnd() override;
  CFeedbackWnd(const CFeedbackWnd&) = delete;
  CFeedbackWnd& operator=(const CFeedbackWnd&) = delete;

  BEGIN_SINK_MAP(CFeedbackWnd)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CFeedbackWnd::OnCommand,
                    &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  BEGIN_MSG_MAP(CFeedbackWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
  END_MSG_MAP()

  // Engine event DISPID 1: the buttons' clicks and the text boxes' notifications.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

  // Empties both boxes, disables submit and centres the window.
  void Reset();
  // Centred on owner, reset, and brought to the front.
  void ShowCentred(HWND owner);

  // IFeedbackView
  void SetSubmitEnabled(bool enabled) override;
  void ShowPlaceholder(bool shown) override;
  void ShowResult(const CString& text, const CString& button) override;
  void Hide() override;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  // The box's text, as typed.
  static CString TextOf(ISkinoraRichEdit* box);
  // Limits, line mode, margins and change notices of the two boxes.
  void PrepareBoxes();

  CFeedbackForm m_form;
  SkinObjects m_skin;
  CSkinConnections m_connections;
  CComPtr<ISkinoraButton> m_closeButton;
  CComPtr<ISkinoraButton> m_submitButton;
  CComPtr<ISkinoraRichEdit> m_messageBox;
  CComPtr<ISkinoraRichEdit> m_contactBox;
  CComPtr<ISkinoraElement> m_placeholder;
};
