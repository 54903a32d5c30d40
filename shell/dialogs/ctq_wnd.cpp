#include "shell/dialogs/ctq_wnd.h"

#include <utility>

#include "core/shared_windows.h"
#include "shell/dialogs/msg_box.h"

namespace {

// Style bits the window adds to itself; the engine gives them no meaning.
constexpr LONG kCreateStyleBits = 0xC000;

void ShowElement(ISkinoraElement* element, bool shown) {
  if (element) element->ModifyStyle(shown ? kSkinoraStyleVisible : 0, shown ? 0 : kSkinoraStyleVisible);
}

}  // namespace

CCtqWnd::CCtqWnd(EDITOR_SETUP_SETTINGS settings, const CString& text, HWND notify)
    : m_settings(std::move(settings)), m_text(text), m_notify(notify) {}

CCtqWnd::~CCtqWnd() {
  if (IsWindow()) DestroyWindow();
  if (m_controller) m_controller->End();
  m_connections.UnadviseAll();
  m_skin.Release();
}

std::weak_ptr<CWorkerSession> CCtqWnd::Session() const {
  return m_controller ? m_controller->Session() : std::weak_ptr<CWorkerSession>();
}

LRESULT CCtqWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  SetWindowLongW(GWL_STYLE, GetWindowLongW(GWL_STYLE) | kCreateStyleBits);
  m_controller = std::make_unique<CEditorSetupController>(*this, m_hWnd, m_settings, m_text);
  // The window is made by CreateWindowEx, so the skin attaches as to such a window. Without its
  // skin it would show nothing, start nothing and have no close button: its creation fails.
  if (!SetUpSkinnedWindow(L"CutterbayWnd.xml", m_hWnd, kSkinoraAttachWindow, m_skin)) return -1;
  ISkinoraElement* root = m_skin.m_root;
  m_progressPanel = FindSkinElement<ISkinoraElement>(root, IDC_CTQ_PANEL_PROGRESS, IID_ISkinoraElement);
  m_failurePanel = FindSkinElement<ISkinoraElement>(root, IDC_CTQ_PANEL_FAILED, IID_ISkinoraElement);
  m_progress = FindSkinElement<ISkinoraProgressBar>(root, IDC_CTQ_PROGRESS, IID_ISkinoraProgressBar);
  m_status = FindSkinElement<ISkinoraLabel>(root, IDC_CTQ_STATUS, IID_ISkinoraLabel);
  IDispatch* sink = static_cast<ATL::IDispEventSimpleImpl<1, CCtqWnd, &DIID_ISkinora_events>*>(this);
  for (int id : {kEditorSetupCloseButton, kEditorSetupWelcomeLink}) {
    CComPtr<ISkinoraElement> element = FindSkinElement<ISkinoraElement>(root, id, IID_ISkinoraElement);
    if (element) m_connections.Advise(element, sink);
  }
  CenterWindow();
  m_controller->Start();
  return 0;
}

LRESULT CCtqWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  // However the window ends, the setup thread is cancelled and its later reports dropped.
  if (m_controller) m_controller->End();
  m_connections.UnadviseAll();
  if (m_notify) ::PostMessageW(m_notify, WM_MAIN_EDITOR_WND_CLOSED, reinterpret_cast<WPARAM>(this), 0);
  return 0;
}

template <class Call>
void CCtqWnd::Enter(Call call) {
  if (!m_controller) return;
  ++m_depth;
  call(*m_controller);
  // The window's end is told to the main window, which deletes this object: only once nothing
  // below is still inside it (a close question or a pumping wait may have let the end in).
  if (--m_depth == 0 && m_destroyPending && IsWindow()) DestroyWindow();
}

LRESULT CCtqWnd::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  // Alt+F4 and outside close requests take the close button's path, question included.
  Enter([](CEditorSetupController& controller) { controller.OnClose(); });
  return 0;
}

LRESULT CCtqWnd::OnSetupMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (!m_controller) {
    if (message == WM_EDITOR_WND_CLOSE) DestroyWindow();
    return 0;
  }
  Enter([&](CEditorSetupController& controller) { controller.OnMessage(message, wParam, lParam); });
  return 0;
}

LONG __stdcall CCtqWnd::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  const int id = LOWORD(wParam);
  Enter([id](CEditorSetupController& controller) { controller.OnCommand(id); });
  return 0;
}

void CCtqWnd::ShowProgressPanel(bool progress) {
  ShowElement(m_progressPanel, progress);
  ShowElement(m_failurePanel, !progress);
}

void CCtqWnd::SetProgress(int value) {
  if (m_progress) m_progress->SetPos(value);
}

void CCtqWnd::SetStatusText(const CString& text) {
  if (m_status) m_status->SetText(text);
}

bool CCtqWnd::ConfirmStop() { return ShowMsgBox(m_hWnd, L"确定不再继续安装剪辑模块了吗？", L"是", L"否") == kMsgBoxOk; }

void CCtqWnd::Destroy() {
  if (m_depth > 0) {
    m_destroyPending = true;
  } else if (IsWindow()) {
    DestroyWindow();
  }
}
