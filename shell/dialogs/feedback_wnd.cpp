#include "shell/dialogs/feedback_wnd.h"

#include <richedit.h>

#include "shell/dialogs/msg_box.h"
#include "shell/skin/dpi.h"
#include "shell/skin/skin_engine.h"

namespace {

// Style bits the window adds to itself; the engine gives them no meaning.
constexpr LONG kCreateStyleBits = 0xC000;
constexpr int kMessageLimit = 8192;
constexpr int kContactLimit = 35;
// Inner margins in pixels at 96 dpi.
constexpr int kMessageTopMargin = 5;
constexpr int kContactLeftMargin = 10;
constexpr int kContactTopMargin = 5;
// The boxes' character heights against their defaults.
constexpr double kMessageHeightFactor = 0.93 * 1.078125;
constexpr double kContactHeightFactor = 1.078125;

// Pixels (scaled by the engine) in HIMETRIC of the screen's logical inch.
LONG PixelsToHimetric(int pixels, int dpi) { return MulDiv(ScaleByDpiCached(pixels), 2540, dpi > 0 ? dpi : 96); }

// Multiplies box's default character height by factor, truncated.
void ScaleCharHeight(ISkinoraRichEdit* box, double factor) {
  CHARFORMAT2W format = {};
  format.cbSize = sizeof(format);
  if (!SendRichEditMessage(box, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format)) ||
      !(format.dwMask & CFM_SIZE) || format.yHeight <= 0)
    return;
  format.dwMask = CFM_SIZE;
  format.yHeight = static_cast<LONG>(format.yHeight * factor);
  SendRichEditMessage(box, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
}

}  // namespace

CFeedbackWnd::CFeedbackWnd() : m_form(*this) {}

CFeedbackWnd::~CFeedbackWnd() {
  m_connections.UnadviseAll();
  m_skin.Release();
}

LRESULT CFeedbackWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  SetWindowLongW(GWL_STYLE, GetWindowLongW(GWL_STYLE) | kCreateStyleBits);
  if (!SetUpSkinnedWindow(L"Feedback.xml", m_hWnd, kSkinoraAttachWindow, m_skin)) return 0;
  ISkinoraElement* root = m_skin.m_root;
  m_closeButton = FindSkinElement<ISkinoraButton>(root, kFeedbackCloseButton, IID_ISkinoraButton);
  m_submitButton = FindSkinElement<ISkinoraButton>(root, kFeedbackSubmitButton, IID_ISkinoraButton);
  m_messageBox = FindSkinElement<ISkinoraRichEdit>(root, kFeedbackMessageBox, IID_ISkinoraRichEdit);
  m_contactBox = FindSkinElement<ISkinoraRichEdit>(root, kFeedbackContactBox, IID_ISkinoraRichEdit);
  m_placeholder = FindSkinElement<ISkinoraElement>(root, kFeedbackPlaceholder, IID_ISkinoraElement);
  SetSubmitEnabled(false);
  PrepareBoxes();
  IDispatch* sink = static_cast<ATL::IDispEventSimpleImpl<1, CFeedbackWnd, &DIID_ISkinora_events>*>(this);
  for (IUnknown* element : {static_cast<IUnknown*>(m_closeButton), static_cast<IUnknown*>(m_submitButton),
                            static_cast<IUnknown*>(m_messageBox), static_cast<IUnknown*>(m_contactBox)})
    if (element) m_connections.Advise(element, sink);
  return 0;
}

void CFeedbackWnd::PrepareBoxes() {
  int dpi = 96;
  if (HDC screen = ::GetDC(nullptr)) {
    dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
  }
  if (m_messageBox) {
    m_messageBox->LimitText(kMessageLimit);
    m_messageBox->ModifyEditStyle(ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, ES_AUTOHSCROLL);
    const RECT inset = {0, PixelsToHimetric(kMessageTopMargin, dpi), 0, 0};
    m_messageBox->SetInset(&inset);
    ScaleCharHeight(m_messageBox, kMessageHeightFactor);
    SendRichEditMessage(m_messageBox, EM_SETEVENTMASK, 0, ENM_CHANGE);
  }
  if (m_contactBox) {
    m_contactBox->LimitText(kContactLimit);
    m_contactBox->ModifyEditStyle(ES_AUTOHSCROLL, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN);
    const RECT inset = {PixelsToHimetric(kContactLeftMargin, dpi), PixelsToHimetric(kContactTopMargin, dpi), 0, 0};
    m_contactBox->SetInset(&inset);
    ScaleCharHeight(m_contactBox, kContactHeightFactor);
    SendRichEditMessage(m_contactBox, EM_SETEVENTMASK, 0, ENM_CHANGE);
  }
}

CString CFeedbackWnd::TextOf(ISkinoraRichEdit* box) {
  CComBSTR text;
  if (!box || FAILED(box->GetText(&text)) || !text) return CString();
  return CString(text.m_str);
}

LONG __stdcall CFeedbackWnd::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (message == WM_COMMAND && code == 0) {
    if (id == kFeedbackCloseButton) Hide();
    else if (id == kFeedbackSubmitButton) m_form.OnSubmit(TextOf(m_messageBox), TextOf(m_contactBox));
  } else if (message == WM_NOTIFY) {
    if (id == kFeedbackMessageBox && (code == EN_SETFOCUS || code == EN_KILLFOCUS))
      m_form.OnMessageFocus(code == EN_SETFOCUS, TextOf(m_messageBox));
    else if ((id == kFeedbackMessageBox || id == kFeedbackContactBox) && code == EN_CHANGE)
      m_form.OnTextChanged(TextOf(m_messageBox), TextOf(m_contactBox));
  }
  return 0;
}

void CFeedbackWnd::Reset() {
  if (m_messageBox) m_messageBox->SetText(L"");
  if (m_contactBox) m_contactBox->SetText(L"");
  SetSubmitEnabled(false);
  CenterWindow();
}

void CFeedbackWnd::ShowCentred(HWND owner) {
  CenterWindow(owner);
  Reset();
  // Topmost and at once not: the form comes to the front without staying above everything.
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void CFeedbackWnd::SetSubmitEnabled(bool enabled) {
  if (!m_submitButton) return;
  m_submitButton->ModifyStyle(enabled ? 0 : kSkinoraStyleDisabled, enabled ? kSkinoraStyleDisabled : 0);
  m_submitButton->Redraw(1);
}

void CFeedbackWnd::ShowPlaceholder(bool shown) {
  if (m_placeholder) m_placeholder->ModifyStyle(shown ? kSkinoraStyleVisible : 0, shown ? 0 : kSkinoraStyleVisible);
}

void CFeedbackWnd::ShowResult(const CString& text, const CString& button) {
  ShowMsgBoxSingleBtn(m_hWnd, text, button, L"");
}

void CFeedbackWnd::Hide() { ShowWindow(SW_HIDE); }
