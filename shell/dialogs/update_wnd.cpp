/*
 * Runs the update check as a modal skinned dialog. OnInitDialog creates the CUpdateController,
 * builds and binds the skin and only then starts the controller. From then on the controller
 * drives the view through the IUpdateView methods: panel per state, version labels, release-note
 * rows, progress and the end of the dialog. Engine clicks, WM_CLOSE and IDCANCEL reach the
 * controller as commands, and worker reports arrive as window messages for its OnMessage.
 * g_openDialog records the live dialog, so RunUpdateDialog brings an open one forward instead of
 * opening a second.
 */
#include "shell/dialogs/update_wnd.h"

#include <iterator>
#include <utility>

#include "shell/skin/dpi.h"
#include "shell/skin/skin_engine.h"

namespace {

// Style bits the dialog adds to itself; the engine gives them no meaning.
constexpr LONG kCreateStyleBits = 0xC000;
// These sizes are unscaled pixels; OnInitDialog passes both through ScaleByDpiCached before
// resizing.
constexpr int kDialogWidth = 350;
constexpr int kDialogHeight = 330;
// A release-note row's label: 210 pixels wide, unscaled.
constexpr int kNoteWidth = 210;
// The panels of states 0 to 4.
constexpr int kStatePanels[] = {IDC_UPDATE_PANEL_CHECKING, IDC_UPDATE_PANEL_FAILED, IDC_UPDATE_PANEL_UP_TO_DATE,
                                IDC_UPDATE_PANEL_NEW_VERSION, IDC_UPDATE_PANEL_DOWNLOADING};

// The open dialog of this thread: a second request brings it forward instead of starting a second
// check and download into the same file.
thread_local HWND g_openDialog = nullptr;

}  // namespace

CUpdateWnd::CUpdateWnd(UPDATE_SETTINGS settings) : m_settings(std::move(settings)) {}

CUpdateWnd::~CUpdateWnd() {
  // End is also called from OnDestroy; this covers a controller that outlives the window.
  if (m_controller) m_controller->End();
  m_connections.UnadviseAll();
  m_skin.Release();
}

std::weak_ptr<CWorkerSession> CUpdateWnd::Session() const {
  // This returns an empty weak_ptr before OnInitDialog has created the controller.
  return m_controller ? m_controller->Session() : std::weak_ptr<CWorkerSession>();
}

LRESULT CUpdateWnd::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  SetWindowLongW(GWL_STYLE, GetWindowLongW(GWL_STYLE) | kCreateStyleBits);
  m_controller = std::make_unique<CUpdateController>(*this, m_hWnd, m_settings);
  // g_openDialog is recorded before SetUp, and OnDestroy clears it even when setup fails and the
  // dialog ends at once.
  g_openDialog = m_hWnd;
  if (!SetUp()) {
    // A bare dialog has nothing that could end it: it ends before it is shown.
    m_controller->End();
    ATL::CDialogImpl<CUpdateWnd>::EndDialog(kUpdateClosed);
    return FALSE;
  }
  const int width = ScaleByDpiCached(kDialogWidth);
  const int height = ScaleByDpiCached(kDialogHeight);
  SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  // The controller starts only after every element is bound and the window is sized, so its first
  // SetState finds the panels.
  m_controller->Start();
  return TRUE;
}

bool CUpdateWnd::SetUp() {
  if (!SetUpSkinnedWindow(L"UpdateWnd.xml", m_hWnd, kSkinoraAttachDialog, m_skin)) return false;
  ISkinoraElement* root = m_skin.m_root;
  // Panel i is shown for state i. A panel the skin lacks stays null, and SetState skips it.
  for (size_t i = 0; i < std::size(kStatePanels); ++i)
    m_panels[i] = FindSkinElement<ISkinoraElement>(root, kStatePanels[i], IID_ISkinoraElement);
  m_newVersion = FindSkinElement<ISkinoraLabel>(root, IDC_UPDATE_NEW_VERSION, IID_ISkinoraLabel);
  m_runningVersion = FindSkinElement<ISkinoraLabel>(root, IDC_UPDATE_RUNNING_VERSION, IID_ISkinoraLabel);
  m_notes = FindSkinElement<ISkinoraElement>(root, IDC_UPDATE_NOTES, IID_ISkinoraElement);
  m_noteTemplate = FindSkinElement<ISkinoraElement>(root, IDC_UPDATE_NOTE_TEMPLATE, IID_ISkinoraElement);
  m_progress = FindSkinElement<ISkinoraProgressBar>(root, IDC_UPDATE_PROGRESS, IID_ISkinoraProgressBar);
  IDispatch* sink = static_cast<ATL::IDispEventSimpleImpl<1, CUpdateWnd, &DIID_ISkinora_events>*>(this);
  // Only these five elements are advised, so clicks on any other element never reach OnCommand.
  for (int id : {kUpdateCloseButton, kUpdateNowButton, kUpdateDismissButton, kUpdateProductSiteLink,
                 kUpdateCancelDownloadButton}) {
    CComPtr<ISkinoraElement> element = FindSkinElement<ISkinoraElement>(root, id, IID_ISkinoraElement);
    if (element) m_connections.Advise(element, sink);
  }
  return true;
}

LRESULT CUpdateWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  // However the dialog ends, its workers are cancelled and their later reports dropped.
  if (m_controller) m_controller->End();
  m_connections.UnadviseAll();
  // The global is cleared only if it still names this dialog.
  if (g_openDialog == m_hWnd) g_openDialog = nullptr;
  return 0;
}

LRESULT CUpdateWnd::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  // The title-bar close and IDCANCEL are both handed to the controller as a close-button click, so
  // the controller decides how the dialog ends.
  if (m_controller) m_controller->OnCommand(kUpdateCloseButton);
  return 0;
}

LRESULT CUpdateWnd::OnCancel(WORD, WORD, HWND, BOOL&) {
  if (m_controller) m_controller->OnCommand(kUpdateCloseButton);
  return 0;
}

LRESULT CUpdateWnd::OnWorkerReport(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (m_controller) m_controller->OnMessage(message, wParam, lParam);
  return 0;
}

LONG __stdcall CUpdateWnd::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  if (message != WM_COMMAND || HIWORD(wParam) != 0 || !m_controller) return 0;
  m_controller->OnCommand(LOWORD(wParam));
  return 0;
}

void CUpdateWnd::SetState(int state) {
  for (size_t i = 0; i < std::size(m_panels); ++i) {
    if (!m_panels[i]) continue;
    const bool shown = static_cast<int>(i) == state;
    // Exactly the panel whose index equals state becomes visible; a state outside 0 to 4 hides all
    // five.
    m_panels[i]->ModifyStyle(shown ? kSkinoraStyleVisible : 0, shown ? 0 : kSkinoraStyleVisible);
  }
  CenterWindow();
}

void CUpdateWnd::ShowRunningVersion(const CString& label) {
  if (m_runningVersion) m_runningVersion->SetText(label);
}

// Each call appends rows and never removes earlier ones. Each row is cloned from the template; its
// label is fixed to 210 pixels wide and word-wrapped, and the rect read back gives the row its
// height.
void CUpdateWnd::ShowNewVersion(const CString& label, const std::vector<CString>& rows) {
  if (m_newVersion) m_newVersion->SetText(label);
  if (!m_notes || !m_noteTemplate) return;
  for (const CString& text : rows) {
    CComPtr<ISkinoraElement> row = CreateItemElement(CLSID_SkinoraItem, m_noteTemplate);
    CComPtr<ISkinoraLabel> note = FindSkinElement<ISkinoraLabel>(row, IDC_UPDATE_NOTE_LABEL, IID_ISkinoraLabel);
    if (!note) continue;
    RECT rect = {};
    note->GetRect(&rect);
    rect.right = rect.left + kNoteWidth;
    note->SetRect(&rect, 0);
    note->SetTextFlags(kSkinoraTextLeft | kSkinoraTextWordWrap);
    note->SetText(text);
    // The row takes the height the wrapped text needs.
    note->GetRect(&rect);
    row->SetRect(&rect, 0);
    row->ModifyStyle(kSkinoraStyleVisible, 0);
    m_notes->AppendChild(row);
  }
  CComPtr<ISkinoraContainer> list;
  // If the notes element has no container interface, the rows stay where SetRect put them.
  if (SUCCEEDED(m_notes->QueryInterface(IID_ISkinoraContainer, reinterpret_cast<void**>(&list)))) list->ArrangeChildren();
  m_notes->Redraw(1);
}

void CUpdateWnd::SetProgress(int percent) {
  if (m_progress) m_progress->SetPos(percent);
}

void CUpdateWnd::EndDialog(int result) {
  // After this no engine click reaches the controller, even before the modal loop returns.
  m_connections.UnadviseAll();
  ATL::CDialogImpl<CUpdateWnd>::EndDialog(result);
}

int RunUpdateDialog(HWND owner, const UPDATE_SETTINGS& settings) {
  if (g_openDialog && ::IsWindow(g_openDialog)) {
    ::SetForegroundWindow(g_openDialog);
    return kUpdateClosed;
  }
  CUpdateWnd dialog(settings);
  const INT_PTR result = dialog.DoModal(owner);
  // An open dialog gives kUpdateClosed without running a second one; a DoModal failure of -1 is
  // passed through.
  return result == -1 ? -1 : static_cast<int>(result);
}

int ShowUpdateDialog() { return RunUpdateDialog(::GetActiveWindow(), GetUpdateSettings()); }
