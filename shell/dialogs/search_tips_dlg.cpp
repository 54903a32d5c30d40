/*
 * Drives the suggestion drop-down, a skinned list box whose row indices are used as search-history
 * indices. OnCreate sets up the skin, connects the list box's events and takes the focus.
 * OnCommand passes only the list box's own notifications to OnNotify, which selects a row,
 * searches for its entry, or puts its text into the owner's search box. The arrow-key methods move
 * m_selectedIndex within at most eight history rows and select the list-box row with that index if
 * there is one.
 */
#include "shell/dialogs/search_tips_dlg.h"

#include <algorithm>

#include "core/app_state/app_state.h"
#include "core/shared_windows.h"
#include "shell/dialogs/menu_items.h"

namespace {

// The arrow keys move over at most this many history rows.
constexpr int kMaxTipRows = 8;

// Reads the history count under the state's lock.
int HistoryCount() {
  CAppState* state = CAppState::Instance();
  state->Lock();
  const int count = state->GetSearchHistoryCount();
  state->Unlock();
  return count;
}

}  // namespace

CSearchTipsDlg::CSearchTipsDlg() = default;

CSearchTipsDlg::~CSearchTipsDlg() {
  m_connections.UnadviseAll();
  m_list.reset();
  m_skin.Release();
}

LRESULT CSearchTipsDlg::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  if (!SetUpSkinnedWindow(L"SearchTipsBox.xml", m_hWnd, kSkinoraAttachWindow, m_skin)) return 1;
  m_listBox = FindSkinElement<ISkinoraListBox>(m_skin.m_root, IDC_SEARCH_TIPS_LIST, IID_ISkinoraListBox);
  m_connections.Advise(m_listBox, static_cast<ATL::IDispEventSimpleImpl<1, CSearchTipsDlg, &DIID_ISkinora_events>*>(this));
  m_area = FindSkinElement<ISkinoraElement>(m_skin.m_root, IDC_SEARCH_TIPS_AREA, IID_ISkinoraElement);
  m_list = std::make_unique<CSearchTipsList>(m_listBox, m_area, m_hWnd);
  SetFocus();
  return 1;
}

LRESULT CSearchTipsDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  m_connections.UnadviseAll();
  CloseDropDown(m_hWnd);
  return 0;
}

LONG __stdcall CSearchTipsDlg::OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source) {
  // wParam carries the row element and lParam the notification header; any other message, or a
  // zero in either, is ignored.
  if (message != WM_NOTIFY || !m_listBox || !source || !lParam || !wParam) return 0;
  // Only the list box's own notifications: the engine's records are valid for this call.
  CComPtr<ISkinoraElement> sourceElement;
  if (FAILED(source->QueryInterface(IID_ISkinoraElement, reinterpret_cast<void**>(&sourceElement))) ||
      !sourceElement.IsEqualObject(m_listBox))
    return 0;
  return OnNotify(reinterpret_cast<ISkinoraElement*>(wParam), *reinterpret_cast<const NMHDR*>(lParam));
}

LONG CSearchTipsDlg::OnNotify(ISkinoraElement* row, const NMHDR& header) {
  int index = -1;
  // A row the list box does not know ends the notification with 0.
  if (FAILED(m_listBox->GetRowIndex(row, &index))) return 0;
  switch (header.code) {
    // The selection is set here and E_ABORT returned so the engine does not set it itself; the
    // next activate notice is marked to be skipped.
    case kSkinoraListSelect:
      m_selectedIndex = index;
      m_listBox->SetSelection(row);
      m_skipActivate = TRUE;
      return E_ABORT;
    case kSkinoraListActivate: {
      // The first activate after a select is ignored; a later one on the row still selected starts
      // the search.
      if (m_skipActivate) {
        m_skipActivate = FALSE;
        return 0;
      }
      CComPtr<ISkinoraElement> selected;
      m_listBox->GetSelection(&selected);
      if (!selected || !selected.IsEqualObject(row)) return 0;
      // The row index is used directly as the history index; the text is kept in m_text so it
      // outlives the sent message.
      CAppState::Instance()->GetSearchHistoryItem(index, m_text);
      ForwardSearch(m_hWnd, m_text);
      return 0;
    }
    case kSkinoraListPutText: {
      CAppState::Instance()->GetSearchHistoryItem(index, m_text);
      // SendMessageW lets the owner read m_text's buffer during the call.
      if (HWND parent = GetWindow(GW_OWNER))
        ::SendMessageW(parent, WM_MAIN_SET_SEARCH_TEXT, reinterpret_cast<WPARAM>(m_text.GetString()), 0);
      return 0;
    }
    default:
      return 0;
  }
}

void CSearchTipsDlg::MoveSelectionUp() {
  // From the top or from no selection (-1) the index wraps to the last row: 12 history entries
  // give 7, 3 give 2, and none leave it unchanged.
  if (m_selectedIndex > 0) {
    --m_selectedIndex;
  } else {
    const int count = HistoryCount();
    if (count > kMaxTipRows) m_selectedIndex = kMaxTipRows - 1;
    else if (count > 0) m_selectedIndex = count - 1;
  }
  SelectRow(m_selectedIndex);
}

void CSearchTipsDlg::MoveSelectionDown() {
  // With 3 entries the index runs 0, 1, 2, 0, and from -1 it goes to 0; with none, rows - 1 is -1
  // and the index resets to 0.
  const int rows = std::min(HistoryCount(), kMaxTipRows);
  m_selectedIndex = m_selectedIndex < rows - 1 ? m_selectedIndex + 1 : 0;
  SelectRow(m_selectedIndex);
}

void CSearchTipsDlg::SelectRow(int index) {
  if (!m_listBox) return;
  // The old selection is cleared first, so an index with no row leaves nothing selected.
  m_listBox->SetSelection(nullptr);
  // The list box may have no such row (nothing fills it yet): then nothing is selected.
  if (CComPtr<ISkinoraElement> row = GetSkinChild<ISkinoraElement>(m_listBox, index, IID_ISkinoraElement))
    m_listBox->SetSelection(row);
  m_listBox->Redraw(1);
}
