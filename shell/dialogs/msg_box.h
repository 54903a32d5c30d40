#pragma once

// The program's skinned modal message boxes: a confirmation with two buttons and a notice with
// one. Main thread only; each box runs its own modal loop on dialog template 202.

#include <windows.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <skinora/skinora.h>

#include "shell/dialogs/dialog_resource.h"
#include "shell/skin/skinned_window.h"

// Element ids of the message-box layouts.
enum MsgBoxElement : int {
  IDC_MSGBOX_TEXT = 1386,
  IDC_MSGBOX_OK = 1388,
  IDC_MSGBOX_CANCEL = 1389,
  IDC_MSGBOX_CLOSE = 1548,
};

// Results of the boxes: consent, and every other way the box ended.
inline constexpr int kMsgBoxOk = 1;
inline constexpr int kMsgBoxCancel = 2;

// The two-button box ("MessageBox.xml"). A box whose skin cannot be set up ends at once with
// kMsgBoxCancel, so that no unclosable modal box blocks the thread.
class CMsgBoxPanel : public ATL::IDispEventSimpleImpl<1, CMsgBoxPanel, &DIID_ISkinora_events>,
                     public ATL::CDialogImpl<CMsgBoxPanel> {
 public:
  enum { IDD = IDD_SKIN_DIALOG };

  CMsgBoxPanel(const CString& text, const CString& okLabel, const CString& cancelLabel);
  ~CMsgBoxPanel() override;
  CMsgBoxPanel(const CMsgBoxPanel&) = delete;
  CMsgBoxPanel& operator=(const CMsgBoxPanel&) = delete;

  BEGIN_SINK_MAP(CMsgBoxPanel)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CMsgBoxPanel::OnCommand, &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  BEGIN_MSG_MAP(CMsgBoxPanel)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

  // Engine event DISPID 1: clicks of OK, Cancel and the close button end the box.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

 protected:
  // The one-button box: its layout, and an empty button label empties the button.
  struct SingleButton {};
  CMsgBoxPanel(SingleButton, const CString& text, const CString& buttonLabel, const CString& unused);

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  // Builds the skin and binds the elements; false when any of it failed.
  bool SetUp();
  // Unadvises every connection, then ends the modal loop with result.
  void End(int result);

  const bool m_singleButton;
  const CString m_text;
  const CString m_okLabel;
  const CString m_cancelLabel;
  bool m_ended = false;
  SkinObjects m_skin;
  CSkinConnections m_connections;
  CComPtr<ISkinoraLabel> m_textLabel;
  CComPtr<ISkinoraButton> m_okButton;
  CComPtr<ISkinoraButton> m_cancelButton;
  CComPtr<ISkinoraButton> m_closeButton;
};

// The one-button box ("DMessageBox1Btn.xml"): 1 for its button, 2 for the close button.
class CMsgBoxPanelSingleBtn : public CMsgBoxPanel {
 public:
  CMsgBoxPanelSingleBtn(const CString& text, const CString& buttonLabel, const CString& unused)
      : CMsgBoxPanel(SingleButton{}, text, buttonLabel, unused) {}
};

// Asks text with the two-button box: 1 for OK; 2 for Cancel, the close button or any other end;
// -1 when the box could not be made. A null parent is replaced by the application's owner window.
// Empty labels keep the layout's texts, an empty text the layout's message. While a box asks the
// same text, no second one opens: that box comes forward and the call answers 2 at once.
int ShowMsgBox(HWND parent, const CString& text, const CString& okLabel, const CString& cancelLabel);
// Tells text with the one-button box: 1 for the button, 2 for the close button or any other end,
// -1 when the box could not be made. The parent is used as given (null: an unowned box). While a
// box tells the same text, no second one opens, as with ShowMsgBox.
int ShowMsgBoxSingleBtn(HWND parent, const CString& text, const CString& buttonLabel, const CString& unused);
