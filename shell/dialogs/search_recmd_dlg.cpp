/*
 * Builds the search drop-down's two sections from the application state and routes clicks on their
 * rows back to the owner. Fill empties each CSearchRecmdList, reads counts and entries from the
 * state, sizes each rows container at two entries per line, and has each list make one
 * CSearchRecmdListItem per entry, each with a fresh serial from m_nextSerial. Each row sinks its
 * own engine events and posts its serial to the drop-down, and OnRowClicked looks that serial up
 * in both lists and forwards a copy of the text. OnCreate must have made the lists before Fill
 * does anything.
 */
#include "shell/dialogs/search_recmd_dlg.h"

#include <algorithm>

#include "core/app_state/app_state.h"
#include "shell/dialogs/menu_items.h"
#include "shell/dialogs/msg_box.h"
#include "shell/skin/skin_engine.h"

namespace {

// Name of the image-list entry used as the icon of every recent-search row.
constexpr wchar_t kRecentSearchImage[] = L"IDI_ICON_RECENT_SEARCH";
// Question and button captions of the clear-history confirmation.
constexpr wchar_t kClearHistoryQuestion[] = L"确定删除搜索记录";
constexpr wchar_t kYes[] = L"是";
constexpr wchar_t kNo[] = L"否";
// Entries shown per section, two to a line of this height (unscaled pixels).
constexpr int kMaxRecent = 4;
constexpr int kMaxRecommended = 8;
constexpr int kLineHeight = 24;
// Gap between the section panel and the recommended entries.
constexpr int kRecommendedGap = 3;
// The engine's drawing flags for a row and for its label.
constexpr DWORD kRowDrawFlags = 0xFF00;
constexpr DWORD kLabelDrawFlags = 0xC000;

// Lines needed at two entries per line, rounded up: 3 entries give (3 + 1) / 2 = 2 lines, 4 give
// 2, 0 give 0.
int LinesFor(int entries) { return (entries + 1) / 2; }

// Only elements that expose ISkinoraContainer get the flags; a null element or one without that
// interface is left as it is.
void SetDrawFlags(ISkinoraElement* element, DWORD flags) {
  CComPtr<ISkinoraContainer> container;
  if (element && SUCCEEDED(element->QueryInterface(IID_ISkinoraContainer, reinterpret_cast<void**>(&container))))
    container->SetDrawFlags(flags);
}

// An all-zero rectangle for a null element, so Fill can size from it without checking first.
RECT RectOf(ISkinoraElement* element) {
  RECT rect = {};
  if (element) element->GetRect(&rect);
  return rect;
}

}  // namespace

// ---- Rows -----------------------------------------------------------------------------------

CSearchRecmdListItem::CSearchRecmdListItem(const CString& text, int number, HSKINORAIMAGE image, UINT serial,
                                           HWND owner)
    : m_text(text), m_number(number), m_image(image), m_serial(serial), m_owner(owner) {}

// Cuts the row's event connections before the item's memory is freed.
CSearchRecmdListItem::~CSearchRecmdListItem() { m_connections.UnadviseAll(); }

// The row is appended before its events are connected, so a failed append only has to release the
// new element before returning false.
bool CSearchRecmdListItem::Create(ISkinoraElement* rowTemplate, ISkinoraElement* container) {
  if (!rowTemplate || !container) return false;
  m_row = CreateItemElement(CLSID_SkinoraItem, rowTemplate);
  if (!m_row) return false;
  // Shows the copied row; as Fill uses it, the first argument holds styles to add and the second
  // styles to remove.
  m_row->ModifyStyle(kSkinoraStyleVisible, 0);
  SetDrawFlags(m_row, kRowDrawFlags);
  SetElementCursor(m_row, IDC_HAND);
  if (FAILED(container->AppendChild(m_row))) {
    m_row.Release();
    return false;
  }
  m_connections.Advise(m_row, static_cast<ATL::IDispEventSimpleImpl<1, CSearchRecmdListItem, &DIID_ISkinora_events>*>(this));
  // A template without the label still yields a kept row, just with no text or icon.
  if (CComPtr<ISkinoraLabel> label = FindSkinElement<ISkinoraLabel>(m_row, IDC_SEARCH_ROW_LABEL, IID_ISkinoraLabel)) {
    if (m_image) label->SetIcon(m_image);
    CString text;
    // Number 3 and text "abc" give the label "3. abc"; number 0 leaves the text bare.
    if (m_number != 0) text.Format(L"%d. %s", m_number, m_text.GetString());
    else text = m_text;
    label->SetText(text);
    SetDrawFlags(label, kLabelDrawFlags);
    label->Redraw(1);
  }
  // Lets the container lay out its children again so the new row gets its position.
  CComPtr<ISkinoraContainer> rows;
  if (SUCCEEDED(container->QueryInterface(IID_ISkinoraContainer, reinterpret_cast<void**>(&rows))))
    rows->ArrangeChildren();
  return true;
}

LONG __stdcall CSearchRecmdListItem::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  // Only a plain click notice (high word 0) with the row template's id counts; posting the serial
  // rather than a pointer means a row freed by a refill before the post is handled is simply not
  // found.
  if (message == WM_COMMAND && HIWORD(wParam) == 0 && LOWORD(wParam) == IDC_SEARCH_ROW_TEMPLATE && IsWindow(m_owner))
    PostMessageW(m_owner, WM_MAIN_SEARCH, m_serial, 0);
  return 0;
}

// ---- Lists ----------------------------------------------------------------------------------

CSearchRecmdList::CSearchRecmdList(ISkinoraElement* container, ISkinoraElement* rowTemplate, HWND owner)
    : m_container(container), m_template(rowTemplate), m_owner(owner) {}

CSearchRecmdList::~CSearchRecmdList() { Clear(); }

// Each row's events are disconnected before the rows are freed and the container's child elements
// removed.
void CSearchRecmdList::Clear() {
  for (auto& item : m_items) item->Disconnect();
  m_items.clear();
  CComPtr<ISkinoraContainer> rows;
  if (m_container && SUCCEEDED(m_container->QueryInterface(IID_ISkinoraContainer, reinterpret_cast<void**>(&rows))))
    rows->RemoveAllChildren();
}

void CSearchRecmdList::AddNumbered(const CString& text, int number, UINT serial) {
  Add(text, number, nullptr, serial);
}

void CSearchRecmdList::AddWithIcon(const CString& text, HSKINORAIMAGE image, UINT serial) {
  Add(text, 0, image, serial);
}

void CSearchRecmdList::Add(const CString& text, int number, HSKINORAIMAGE image, UINT serial) {
  auto item = std::make_unique<CSearchRecmdListItem>(text, number, image, serial, m_owner);
  // A row the engine could not make is dropped, so m_items holds only rows that are in the
  // container; the caller's serial is consumed anyway.
  if (item->Create(m_template, m_container)) m_items.push_back(std::move(item));
}

// Linear search; the returned pointer points into the item and is valid only until the next Clear.
const CString* CSearchRecmdList::FindText(UINT serial) const {
  for (const auto& item : m_items)
    if (item->Serial() == serial) return &item->Text();
  return nullptr;
}

// ---- Shared by both drop-downs --------------------------------------------------------------

void ForwardSearch(HWND window, const CString& text) {
  // The owner is read before the window is hidden; SendMessageW makes the parent handle the search
  // before this returns, so text only has to live through the call.
  HWND parent = window ? GetWindow(window, GW_OWNER) : nullptr;
  HideWindow(window);
  if (parent) SendMessageW(parent, WM_MAIN_SEARCH, reinterpret_cast<WPARAM>(text.GetString()), 0);
}

void CloseDropDown(HWND window) {
  HideWindow(window);
  PostToOwner(window, WM_MAIN_EXIT);
}

// ---- The drop-down --------------------------------------------------------------------------

CSearchRecmdDlg::CSearchRecmdDlg() = default;

// The lists go first, so their rows disconnect and leave the containers while the skin objects
// still exist; the skin is released last.
CSearchRecmdDlg::~CSearchRecmdDlg() {
  m_recommendedList.reset();
  m_recentList.reset();
  m_connections.UnadviseAll();
  m_skin.Release();
}

LRESULT CSearchRecmdDlg::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // When the skin cannot be set up the lists stay null, and Fill then returns FALSE.
  if (!SetUpSkinnedWindow(L"SearchRecmdWnd.xml", m_hWnd, kSkinoraAttachWindow, m_skin)) return 1;
  if (m_skin.m_imageList) m_recentImage = m_skin.m_imageList->GetImage(kRecentSearchImage);
  auto* sink = static_cast<ATL::IDispEventSimpleImpl<1, CSearchRecmdDlg, &DIID_ISkinora_events>*>(this);
  m_clearButton = FindSkinElement<ISkinoraElement>(m_skin.m_root, IDC_SEARCH_CLEAR_HISTORY, IID_ISkinoraElement);
  m_recommendedRows = FindSkinElement<ISkinoraElement>(m_skin.m_root, IDC_SEARCH_RECOMMENDED_ROWS, IID_ISkinoraElement);
  m_recentRows = FindSkinElement<ISkinoraElement>(m_skin.m_root, IDC_SEARCH_RECENT_ROWS, IID_ISkinoraElement);
  for (ISkinoraElement* element : {m_clearButton.p, m_recommendedRows.p, m_recentRows.p}) m_connections.Advise(element, sink);
  m_rowTemplate = FindSkinElement<ISkinoraElement>(m_skin.m_root, IDC_SEARCH_ROW_TEMPLATE, IID_ISkinoraElement);
  // Both lists share one row template and name this window as the owner that receives their
  // serials.
  m_recommendedList = std::make_unique<CSearchRecmdList>(m_recommendedRows, m_rowTemplate, m_hWnd);
  m_recentList = std::make_unique<CSearchRecmdList>(m_recentRows, m_rowTemplate, m_hWnd);
  return 1;
}

LRESULT CSearchRecmdDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  m_recommendedList.reset();
  m_recentList.reset();
  m_connections.UnadviseAll();
  CloseDropDown(m_hWnd);
  return 0;
}

// Handled with no action: losing focus does not hide the drop-down.
LRESULT CSearchRecmdDlg::OnKillFocus(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// Serials are unique across both lists because both draw from m_nextSerial, so the order of the
// two lookups does not change the result.
LRESULT CSearchRecmdDlg::OnRowClicked(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const UINT serial = static_cast<UINT>(wParam);
  const CString* found = m_recentList ? m_recentList->FindText(serial) : nullptr;
  if (!found && m_recommendedList) found = m_recommendedList->FindText(serial);
  if (!found) return 0;
  // A copy: the parent may refill the drop-down, freeing the row, while it handles the search.
  const CString text = *found;
  ForwardSearch(m_hWnd, text);
  return 0;
}

LONG __stdcall CSearchRecmdDlg::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  if (message == WM_COMMAND && HIWORD(wParam) == 0 && LOWORD(wParam) == IDC_SEARCH_CLEAR_HISTORY) OnClearHistory();
  return 0;
}

void CSearchRecmdDlg::OnClearHistory() {
  HideWindow(m_hWnd);
  // The drop-down is hidden before the modal question; only a result of 1 clears the history.
  if (ShowMsgBox(nullptr, kClearHistoryQuestion, kYes, kNo) == 1) CAppState::Instance()->ClearSearchHistory();
}

BOOL CSearchRecmdDlg::Fill() {
  if (!m_recentList || !m_recommendedList) return FALSE;
  CAppState* state = CAppState::Instance();

  m_recentList->Clear();
  // The state's lock is held only around each single read, never across the whole fill.
  state->Lock();
  const int historyCount = state->GetSearchHistoryCount();
  state->Unlock();
  // At most four recent entries: with 7 in the history, recent is 4 and the container is made (4 +
  // 1) / 2 * 24 = 48 pixels tall.
  const int recent = std::min(historyCount, kMaxRecent);
  RECT recentRect = RectOf(m_recentRows);
  recentRect.bottom = recentRect.top + LinesFor(recent) * kLineHeight;
  if (m_recentRows) m_recentRows->SetRect(&recentRect, 1);
  for (int i = 0; i < recent; ++i) {
    CString text;
    state->Lock();
    // Newest first: with 7 entries, i = 0 to 3 reads indices 6, 5, 4 and 3.
    state->GetSearchHistoryItem(historyCount - 1 - i, text);
    state->Unlock();
    m_recentList->AddWithIcon(text, m_recentImage, m_nextSerial++);
  }

  CComPtr<ISkinoraPanel> panel = FindSkinElement<ISkinoraPanel>(m_skin.m_root, IDC_SEARCH_SECTION_PANEL, IID_ISkinoraPanel);
  CComPtr<ISkinoraElement> heading =
      FindSkinElement<ISkinoraElement>(m_skin.m_root, IDC_SEARCH_RECENT_HEADING, IID_ISkinoraElement);
  RECT panelRect = RectOf(panel);
  const LONG panelHeight = panelRect.bottom - panelRect.top;
  // The heading is visible only when there is a recent entry; without one the panel moves to the
  // top.
  if (heading) heading->ModifyStyle(recent > 0 ? kSkinoraStyleVisible : 0, recent > 0 ? 0 : kSkinoraStyleVisible);
  // The panel keeps its height and sits right under the recent rows: rows starting at 10 with 2
  // lines end at 58, so the panel spans 58 to 58 plus its height.
  panelRect.top = recent > 0 ? recentRect.bottom : 0;
  panelRect.bottom = panelRect.top + panelHeight;
  if (panel) panel->SetRect(&panelRect, 1);

  m_recommendedList->Clear();
  state->Lock();
  const int recommendedCount = state->GetRecommendSearchCount();
  state->Unlock();
  // With no recommendations the recent section is already laid out, but the window keeps its size
  // and FALSE is returned.
  if (recommendedCount < 1) return FALSE;
  const int recommended = std::min(recommendedCount, kMaxRecommended);
  RECT recommendedRect = RectOf(m_recommendedRows);
  const LONG oldBottom = recommendedRect.bottom;
  // Panel bottom 90 and 5 recommendations give top 93 and bottom 93 + 3 * 24 = 165; an old bottom
  // of 141 makes growth 24, and a smaller new bottom makes it negative.
  recommendedRect.top = panelRect.bottom + kRecommendedGap;
  recommendedRect.bottom = recommendedRect.top + LinesFor(recommended) * kLineHeight;
  if (m_recommendedRows) m_recommendedRows->SetRect(&recommendedRect, 1);
  const LONG growth = recommendedRect.bottom - oldBottom;
  for (int i = 0; i < recommended; ++i) {
    CString text;
    state->Lock();
    state->GetRecommendSearch(i, text);
    state->Unlock();
    // Numbered from 1 in the state's order.
    m_recommendedList->AddNumbered(text, i + 1, m_nextSerial++);
  }

  RECT window = {};
  GetWindowRect(&window);
  // Position and width stay; only the height changes, by the recommended container's growth.
  MoveWindow(window.left, window.top, window.right - window.left, window.bottom - window.top + growth, TRUE);
  return TRUE;
}
