#include "shell/dialogs/msg_box.h"

#include <algorithm>
#include <vector>

#include "core/app_state/app_state.h"
#include "core/base/scoped_handles.h"

namespace {

constexpr wchar_t kTwoButtonLayout[] = L"MessageBox.xml";
constexpr wchar_t kOneButtonLayout[] = L"DMessageBox1Btn.xml";

// A box being shown, by what it asks.
struct OpenBox {
  bool singleButton;
  CString text;
  const CMsgBoxPanel* box;
};

// The boxes this thread shows now, innermost last.
std::vector<OpenBox>& OpenBoxes() {
  thread_local std::vector<OpenBox> boxes;
  return boxes;
}

// Shows box modally unless the same question is shown already: a request made while its box is
// open (from that box's own modal loop) brings the open box forward instead of stacking another.
int RunBox(CMsgBoxPanel& box, bool singleButton, const CString& text, HWND parent) {
  std::vector<OpenBox>& boxes = OpenBoxes();
  const auto open = std::find_if(boxes.begin(), boxes.end(), [&](const OpenBox& shown) {
    return shown.singleButton == singleButton && shown.text == text;
  });
  if (open != boxes.end()) {
    if (::IsWindow(open->box->m_hWnd)) ::SetForegroundWindow(open->box->m_hWnd);
    return kMsgBoxCancel;
  }
  boxes.push_back({singleButton, text, &box});
  const tav::scope_exit forget([&box] {
    std::vector<OpenBox>& shown = OpenBoxes();
    shown.erase(std::remove_if(shown.begin(), shown.end(), [&](const OpenBox& entry) { return entry.box == &box; }),
                shown.end());
  });
  const INT_PTR result = box.DoModal(parent);
  return result == -1 ? -1 : static_cast<int>(result);
}

}  // namespace

CMsgBoxPanel::CMsgBoxPanel(const CString& text, const CString& okLabel, const CString& cancelLabel)
    : m_singleButton(false), m_text(text), m_okLabel(okLabel), m_cancelLabel(cancelLabel) {}

CMsgBoxPanel::CMsgBoxPanel(SingleButton, const CString& text, const CString& buttonLabel, const CString& unused)
    : m_singleButton(true), m_text(text), m_okLabel(buttonLabel), m_cancelLabel(unused) {}

CMsgBoxPanel::~CMsgBoxPanel() {
  m_connections.UnadviseAll();
  m_skin.Release();
}

LRESULT CMsgBoxPanel::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  if (!SetUp()) {
    // Nothing in a bare box could end it: it ends before it is shown.
    End(kMsgBoxCancel);
    return FALSE;
  }
  CenterWindow();
  return TRUE;
}

bool CMsgBoxPanel::SetUp() {
  if (!SetUpSkinnedWindow(m_singleButton ? kOneButtonLayout : kTwoButtonLayout, m_hWnd, kSkinoraAttachDialog, m_skin))
    return false;
  ISkinoraElement* root = m_skin.m_root;
  m_closeButton = FindSkinElement<ISkinoraButton>(root, IDC_MSGBOX_CLOSE, IID_ISkinoraButton);
  m_okButton = FindSkinElement<ISkinoraButton>(root, IDC_MSGBOX_OK, IID_ISkinoraButton);
  if (m_singleButton) {
    if (m_okButton) m_okButton->SetText(m_okLabel);
  } else {
    if (m_okButton && !m_okLabel.IsEmpty()) m_okButton->SetText(m_okLabel);
    m_cancelButton = FindSkinElement<ISkinoraButton>(root, IDC_MSGBOX_CANCEL, IID_ISkinoraButton);
    if (m_cancelButton && !m_cancelLabel.IsEmpty()) m_cancelButton->SetText(m_cancelLabel);
  }
  IDispatch* sink = static_cast<ATL::IDispEventSimpleImpl<1, CMsgBoxPanel, &DIID_ISkinora_events>*>(this);
  for (IUnknown* element : {static_cast<IUnknown*>(m_closeButton), static_cast<IUnknown*>(m_okButton),
                            static_cast<IUnknown*>(m_cancelButton)})
    if (element) m_connections.Advise(element, sink);
  m_textLabel = FindSkinElement<ISkinoraLabel>(root, IDC_MSGBOX_TEXT, IID_ISkinoraLabel);
  if (m_textLabel && !m_text.IsEmpty()) m_textLabel->SetText(m_text);
  // A box nothing can end is no box: it needs its close button at least.
  return m_closeButton != nullptr;
}

LONG __stdcall CMsgBoxPanel::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case IDC_MSGBOX_OK:
      End(kMsgBoxOk);
      break;
    case IDC_MSGBOX_CANCEL:
      if (!m_singleButton) End(kMsgBoxCancel);
      break;
    case IDC_MSGBOX_CLOSE:
      End(kMsgBoxCancel);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CMsgBoxPanel::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  End(kMsgBoxCancel);
  return 0;
}

LRESULT CMsgBoxPanel::OnCancel(WORD, WORD, HWND, BOOL&) {
  End(kMsgBoxCancel);
  return 0;
}

void CMsgBoxPanel::End(int result) {
  // The first end wins: a click racing a close must not end the loop twice.
  if (m_ended) return;
  m_ended = true;
  m_connections.UnadviseAll();
  EndDialog(result);
}

int ShowMsgBox(HWND parent, const CString& text, const CString& okLabel, const CString& cancelLabel) {
  if (!parent) parent = CAppState::Instance()->m_ownerWindow;
  CMsgBoxPanel box(text, okLabel, cancelLabel);
  return RunBox(box, false, text, parent);
}

int ShowMsgBoxSingleBtn(HWND parent, const CString& text, const CString& buttonLabel, const CString& unused) {
  CMsgBoxPanelSingleBtn box(text, buttonLabel, unused);
  return RunBox(box, true, text, parent);
}
