// The main window's pages: tab switching, playing, searching, new windows and the page notices.

// Before any header that brings windows.h: the HTTP client's headers need winsock2.h first.
#include <winsock2.h>

#include "shell/main/main_dlg.h"

#include <richedit.h>
#include <shlwapi.h>

#include <cwctype>
#include <string>

#include "core/app_state/app_state.h"
#include "core/hosts/child_process_host.h"
#include "core/net/stat_reporter.h"
#include "core/net/url_form_encode.h"
#include "shell/pages/var_web_page.h"
#include "shell/pages/video_lib_page.h"
#include "shell/settings/setting.h"
#include "shell/skin/skin_engine.h"

namespace {

constexpr wchar_t kScriptShowPlayLoading[] = L"ZmrInvWeb_ShowPlayLoading()";
constexpr wchar_t kScriptSwitchToPlayTab[] = L"ZmrInvWeb_NotifySwitchToPlayTab()";
constexpr wchar_t kScriptSwitchOutPlayTab[] = L"ZmrInvWeb_NotifySwitchOutPlayTab()";
constexpr wchar_t kNewWindowCaption[] = L"跳转页面";
constexpr wchar_t kPlayTabCaption[] = L"播放器";
constexpr wchar_t kPlayTabLoadingCaption[] = L"正在加载";
constexpr DWORD kPlayTitleFlags = 0x4001;
constexpr DWORD kPlayTabCaptionFlags = 1;
constexpr UINT kPlayTabLoadingMs = 200;
constexpr int kRequestSearchTip = 3;
constexpr int kTabLibrary = 0;
constexpr int kTabPlayer = 1;
constexpr int kTabWeb = 2;
// Edit notification codes in the high word of an engine WM_NOTIFY's wParam.
constexpr WORD kEditSetFocus = 0x100;
constexpr WORD kEditKillFocus = 0x200;
constexpr WORD kEditChange = 0x300;

CString TrimSpace(const wchar_t* text) {
  std::wstring value = text ? text : L"";
  size_t begin = 0;
  size_t end = value.size();
  while (begin < end && std::iswspace(value[begin])) ++begin;
  while (end > begin && std::iswspace(value[end - 1])) --end;
  return CString(value.substr(begin, end - begin).c_str());
}

// The process id of a window, 0 when it has none.
DWORD WindowProcessId(HWND window) {
  DWORD pid = 0;
  if (window && ::IsWindow(window)) GetWindowThreadProcessId(window, &pid);
  return pid;
}

}  // namespace

CString SearchAddress(const wchar_t* text) {
  const std::wstring wide = text ? text : L"";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                        nullptr);
  std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), utf8.data(), bytes, nullptr, nullptr);
  const std::string encoded = UrlFormEncode(utf8);
  const int chars = MultiByteToWideChar(CP_ACP, 0, encoded.c_str(), static_cast<int>(encoded.size()), nullptr, 0);
  std::wstring query(static_cast<size_t>(chars > 0 ? chars : 0), L'\0');
  if (chars > 0)
    MultiByteToWideChar(CP_ACP, 0, encoded.c_str(), static_cast<int>(encoded.size()), query.data(), chars);
  return PageAddress(L"/pcclient/search?title=") + query.c_str();
}

// ---- Pages ---------------------------------------------------------------------------------------

std::unique_ptr<CVideoLibPage> CMainDlg::MakeVideoLibPage() {
  auto page = std::make_unique<CVideoLibPage>(m_skin.m_root, m_hWnd, m_skin.m_resManager, m_skin.m_imageList,
                                              m_skin.m_theme);
  page->BindControls();
  return page;
}

void CMainDlg::CreatePages() {
  m_playerPage = MakeVideoLibPage();
  m_playerPage->SetAddress(PageAddress(L"/pcclient/start"));
  m_libraryPage = MakeVideoLibPage();
}

void CMainDlg::OpenInVideoLibPage(CVideoLibPage* page, const CString& address) {
  if (!page->GetHost()) page->CreateViewHost(address);
  page->Navigate(address);
  page->SetAddress(address);
}

int CMainDlg::SelectedTab() const {
  int index = -1;
  if (m_tabBar) m_tabBar->GetSelectedIndex(&index);
  return index;
}

void CMainDlg::SelectTab(int index) {
  if (m_tabBar) m_tabBar->SelectItem(index);
}

void CMainDlg::RunPlayerScript(const wchar_t* script) {
  if (m_playerPage) m_playerPage->ExecScript(script);
}

void CMainDlg::SetTabCaptionStyle(int index, const wchar_t* styleName) {
  if (!m_tabBar) return;
  CComPtr<ISkinoraElement> item;
  if (FAILED(m_tabBar->GetItem(index, &item)) || !item) return;
  int type = 0;
  item->GetType(&type);
  CComPtr<ISkinoraLabel> caption;
  if (type == kSkinoraTypeLabel) {
    item->QueryInterface(IID_ISkinoraLabel, reinterpret_cast<void**>(&caption));
  } else if (type == kSkinoraTypePanel || type == kSkinoraTypeItem) {
    // The engine's tab items are panels of their own type.
    caption = GetSkinChild<ISkinoraLabel>(item, 0, IID_ISkinoraLabel);
  }
  if (!caption || !m_skin.m_theme) return;
  CComPtr<ISkinoraTextStyle> style;
  if (FAILED(m_skin.m_theme->GetThemeResource(IID_ISkinoraTextStyle, kSkinoraResourceTextStyle, styleName,
                                              reinterpret_cast<void**>(&style))) ||
      !style)
    return;
  caption->SetTextStyle(style);
  caption->Redraw(1);
}

void CMainDlg::SwitchTab(int index) {
  ShowSkinElement(m_pagePanel, index != kTabLibrary);
  ShowSkinElement(m_libraryTabSecond, index == kTabWeb);
  ShowSkinElement(m_playTabThird, index == kTabLibrary);
  if (m_webPage) m_webPage->ShowSeparator(index != kTabWeb);

  const bool toPlayer = index == kTabPlayer;
  if (m_libraryPage) m_libraryPage->SetActive(!toPlayer);
  if (m_playerPage) m_playerPage->SetActive(toPlayer);
  RunPlayerScript(toPlayer ? kScriptSwitchToPlayTab : kScriptSwitchOutPlayTab);

  if (m_playerPage) {
    if (toPlayer) {
      m_playerPage->Show(m_playerPage->GetState());
    } else {
      m_playerPage->Hide();
    }
    ShowSkinElement(m_playTabClose, false);
    if (toPlayer) m_playerPage->CreateViewHost(m_playerPage->GetAddress());
  }
  if (m_libraryPage) {
    if (index == kTabLibrary) {
      m_libraryPage->Show(m_libraryPage->GetState());
    } else {
      m_libraryPage->Hide();
    }
  }
  if (m_webPage) {
    if (index == kTabWeb) {
      m_webPage->Show(m_webPage->GetState());
    } else {
      m_webPage->Hide();
    }
    m_webPage->ShowCloseButton(index == kTabWeb);
  }
  KillTimer(kTimerPlayTabLoadingRuns);
  m_dialogs.HideWebAddressBar();
  SetTabCaptionStyle(index, L"main_tab_selected");
}

void CMainDlg::PlayVideo(const wchar_t* address) {
  if (!m_playerPage || !address || !*address) return;
  if (m_libraryPage) m_libraryPage->SetActive(FALSE);
  m_playerPage->SetActive(TRUE);
  RunPlayerScript(kScriptShowPlayLoading);
  OpenInVideoLibPage(m_playerPage.get(), address);
  SelectTab(kTabPlayer);
}

// ---- Searching -----------------------------------------------------------------------------------

CString CMainDlg::SearchBoxText() const {
  CComBSTR text;
  if (m_searchBox) m_searchBox->GetText(&text);
  return CString(text.m_str ? text.m_str : L"");
}

void CMainDlg::SendToSearchBox(UINT message, WPARAM wParam, LPARAM lParam) {
  SendRichEditMessage(m_searchBox, message, wParam, lParam);
}

void CMainDlg::SearchFromBox() {
  const CString text = TrimSpace(SearchBoxText());
  if (text.IsEmpty()) return;
  SendStatLine(L"s=search");
  m_ignoreNextChange = TRUE;
  if (m_searchBox) m_searchBox->SetText(text);
  CAppState::Instance()->AddSearchHistory(text);
  OpenInLibrary(SearchAddress(text), true);
}

void CMainDlg::SearchFor(const wchar_t* text) {
  const CString trimmed = TrimSpace(text);
  if (trimmed.IsEmpty()) return;
  m_ignoreNextChange = TRUE;
  if (m_searchBox) m_searchBox->SetText(trimmed);
  ShowSkinElement(m_searchHint, false);
  if (m_skin.m_skin && m_searchButton) m_skin.m_skin->SetFocusElement(m_searchButton);
  CAppState::Instance()->AddSearchHistory(trimmed);
  OpenInLibrary(SearchAddress(trimmed), true);
}

void CMainDlg::SetSearchText(const wchar_t* text) {
  m_ignoreNextChange = TRUE;
  if (!m_searchBox) return;
  m_searchBox->SetText(text);
  m_searchBox->Redraw(1);
  if (*text) {
    CHARRANGE end = {-1, -1};
    SendToSearchBox(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
  }
}

void CMainDlg::ClearSearchBox() {
  m_ignoreNextChange = TRUE;
  ShowSkinElement(m_searchHint, false);
  if (m_searchBox) {
    m_searchBox->SetText(L"");
    m_searchBox->Redraw(1);
  }
  m_dialogs.HideSearchTips();
  m_dialogs.HideSearchRecommendations();
  CHARRANGE end = {-1, -1};
  SendToSearchBox(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
}

void CMainDlg::OpenInLibrary(const CString& address, bool fromSearch) {
  if (!m_libraryPage) {
    if (!fromSearch) return;
    m_libraryPage = MakeVideoLibPage();
  }
  if (address.IsEmpty()) return;
  m_libraryPage->SetActive(TRUE);
  if (m_playerPage) m_playerPage->SetActive(FALSE);
  OpenInVideoLibPage(m_libraryPage.get(), address);
  SelectTab(kTabLibrary);
}

void CMainDlg::ShowHistoryPage() {
  if (!m_libraryPage) return;
  m_libraryPage->SetActive(TRUE);
  if (m_playerPage) m_playerPage->SetActive(FALSE);
  OpenInVideoLibPage(m_libraryPage.get(), PageAddress(L"/pcclient/history"));
  SelectTab(kTabLibrary);
}

// ---- New windows and the web tab -----------------------------------------------------------------

void CMainDlg::OpenNewWindow(const wchar_t* address) {
  if (!IsWindowVisible()) {
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  }
  ShowWindow(SW_SHOWNORMAL);
  CString siteKey;
  if (!CAppState::MatchVideoSite(address, siteKey)) OpenInWebTab(address, kNewWindowCaption);
  if (m_tabBar) m_tabBar->Redraw(1);
}

void CMainDlg::OpenInWebTab(const CString& address, const CString& caption) {
  if (!m_webPage)
    m_webPage = std::make_unique<CVarWebPage>(m_skin.m_root, m_hWnd, m_skin.m_resManager, m_skin.m_imageList,
                                              m_skin.m_theme);
  if (!m_webPage->HasTab()) {
    m_webPage->SetTabBar(m_tabBar);
    m_webPage->CreateTab();
  }
  m_webPage->Show(kPageStateLoading);
  m_webPage->Navigate(address, caption);
}

void CMainDlg::OpenRecommendation(int index) {
  RecommendItem item;
  CAppState::Instance()->GetRecommendItem(index, item);
  OpenInWebTab(item.m_url, item.m_title);
}

// ---- Page notices --------------------------------------------------------------------------------

void CMainDlg::OnViewLoadState(DWORD viewId, int state) {
  const int index = SelectedTab();
  const auto update = [&](CMainPage* page, CChildProcessHost* host, bool selected) {
    if (selected) {
      page->Show(page->GetState());
    } else {
      page->Hide();
    }
    if (host && host->GetId() == viewId) {
      page->SetState(state);
      page->OnShowState(state);
    }
  };
  if (m_playerPage) update(m_playerPage.get(), m_playerPage->GetHost(), index == kTabPlayer);
  if (m_libraryPage) update(m_libraryPage.get(), m_libraryPage->GetHost(), index == kTabLibrary);
  if (m_webPage) {
    update(m_webPage.get(), m_webPage->GetHost(), index == kTabWeb);
    m_webPage->OnLoadReported(viewId);
  }
}

void CMainDlg::OnWebViewCreated(HWND window) {
  const DWORD pid = WindowProcessId(window);
  if (!pid) return;
  if (m_libraryPage && pid == HostProcessId(m_libraryPage->GetHost())) {
    m_libraryPage->SetViewWindow(window);
    m_libraryView = window;
    m_libraryLoadingWindow = nullptr;
  } else if (m_playerPage && pid == HostProcessId(m_playerPage->GetHost())) {
    m_playerPage->SetViewWindow(window);
    m_playerView = window;
    m_playerLoadingWindow = nullptr;
  }
}

void CMainDlg::OnWebViewLoading(HWND window) {
  if (!window || window == m_playerLoadingWindow) return;
  const DWORD pid = WindowProcessId(window);
  if (!pid) return;
  const int index = SelectedTab();
  if (m_libraryPage && pid == HostProcessId(m_libraryPage->GetHost())) {
    if (index == kTabLibrary) {
      m_libraryPage->SetState(kPageStateShowing);
      m_libraryPage->OnShowState(kPageStateShowing);
      m_libraryLoadingWindow = window;
    }
    return;
  }
  if (m_playerPage && pid == HostProcessId(m_playerPage->GetHost()) && index == kTabPlayer) {
    m_playerPage->SetState(kPageStateShowing);
    m_playerPage->OnShowState(kPageStateShowing);
    m_playerLoadingWindow = window;
  }
}

// ---- The player tab ------------------------------------------------------------------------------

void CMainDlg::ShowPlayTitle(const wchar_t* text) {
  SelectTab(kTabWeb);
  wchar_t name[MAX_PATH] = {};
  lstrcpynW(name, PathFindFileNameW(text), MAX_PATH);
  PathRemoveExtensionW(name);
  if (m_playTabCaption) {
    m_playTabCaption->SetText(name);
    m_playTabCaption->SetTextFlags(kPlayTitleFlags);
    m_playTabCaption->SetTooltip(name);
    m_playTabCaption->Redraw(1);
  }
  ShowSkinElement(m_playTabClose, true);
}

void CMainDlg::ResetPlayTab() {
  if (m_playTabCaption) {
    m_playTabCaption->SetText(kPlayTabCaption);
    m_playTabCaption->SetTooltip(L"");
    m_playTabCaption->SetTextFlags(kPlayTabCaptionFlags);
    m_playTabCaption->Redraw(1);
  }
  ShowSkinElement(m_playTabClose, false);
}

void CMainDlg::ShowPlayTabLoading() {
  SelectTab(kTabWeb);
  if (m_playTabCaption) {
    m_playTabCaption->SetText(kPlayTabLoadingCaption);
    m_playTabCaption->Redraw(1);
  }
  ShowSkinElement(m_playTabClose, true);
  m_dialogs.ResetWebMode();
  SetTimer(kTimerPlayTabLoading, kPlayTabLoadingMs);
  SetTimer(kTimerPlayTabLoadingRuns, kPlayTabLoadingMs);
}

void CMainDlg::SetAutoPlayNext(WPARAM value) {
  try {
    CSetting& setting = CSetting::Instance();
    setting.m_autoPlayNext = value != 0 ? 1 : 0;
    setting.Save(1);
    m_dialogs.RefreshAutoPlayNext();
  } catch (...) {
    // A failed save leaves the stored value as it was.
  }
}

// ---- Engine events -------------------------------------------------------------------------------

void CMainDlg::ShowSearchRecommendations() {
  RECT window = {};
  RECT box = {};
  GetWindowRect(&window);
  if (m_searchBox) m_searchBox->GetRect(&box);
  m_dialogs.ShowSearchRecommendations({window.left + box.left, window.top + box.bottom});
}

void CMainDlg::QueueRequest(int first, int second, int kind) {
  m_requests.push_back({first, second, kind});
  if (m_requestEvent) SetEvent(m_requestEvent.get());
}

void CMainDlg::OnNotify(WPARAM wParam, LPARAM lParam, IDispatch* source) {
  CComPtr<IUnknown> from(source);
  if (m_searchBox && from.IsEqualObject(m_searchBox)) {
    switch (HIWORD(wParam)) {
      case kEditSetFocus:
        if (SearchBoxText().IsEmpty()) m_dialogs.HideSearchTips();
        break;
      case kEditKillFocus:
        m_dialogs.HideSearchTips();
        m_dialogs.HideSearchRecommendations();
        break;
      case kEditChange: {
        if (m_ignoreNextChange) {
          m_ignoreNextChange = FALSE;
          break;
        }
        const bool empty = SearchBoxText().IsEmpty();
        ShowSkinElement(m_searchHint, empty);
        if (empty) {
          m_dialogs.HideSearchTips();
          ShowSearchRecommendations();
        } else {
          m_dialogs.HideSearchRecommendations();
          QueueRequest(0, 0, kRequestSearchTip);
        }
        break;
      }
      default:
        break;
    }
    return;
  }
  if (m_tabBar && from.IsEqualObject(m_tabBar) && lParam) {
    // The engine lends its record in-process for the event.
    const auto* notice = reinterpret_cast<const SkinoraTabNotify*>(lParam);
    if (notice->hdr.code == kSkinoraTabSelChanged) {
      SwitchTab(notice->newIndex);
    } else if (notice->hdr.code == kSkinoraTabSelChanging) {
      SetTabCaptionStyle(SelectedTab(), L"main_tab_default");
    }
  }
}

LONG __stdcall CMainDlg::OnSearchBoxEvent(UINT gained, UINT, IDispatch* source) {
  CComPtr<IUnknown> from(source);
  if (!m_searchBox || !from.IsEqualObject(m_searchBox) || !(gained & kSkinoraStateFocused)) return 0;
  if (!SearchBoxText().IsEmpty()) {
    m_ignoreNextChange = TRUE;
    m_searchBox->Redraw(1);
  }
  return 0;
}

// ---- Messages ------------------------------------------------------------------------------------

LRESULT CMainDlg::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (!m_searchBox || !m_skin.m_skin) return 0;
  CComPtr<ISkinoraElement> focused;
  if (m_skin.m_skin->GetFocusElement(&focused) != S_OK || !focused.IsEqualObject(m_searchBox)) return 0;
  switch (wParam) {
    case VK_RETURN:
      SearchFromBox();
      if (m_searchButton) m_skin.m_skin->SetFocusElement(m_searchButton);
      break;
    case VK_UP:
    case VK_DOWN:
      m_dialogs.MoveSearchTipsSelection(wParam == VK_UP);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CMainDlg::OnPlayVideo(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (const wchar_t* text = TrustedText(wParam)) PlayVideo(text);
  return 0;
}

LRESULT CMainDlg::OnSearch(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (const wchar_t* text = TrustedText(wParam)) SearchFor(text);
  return 0;
}

LRESULT CMainDlg::OnOpenLink(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (const wchar_t* text = TrustedText(wParam)) OpenInLibrary(CString(text), false);
  return 0;
}

LRESULT CMainDlg::OnNewWindowUrl(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (const wchar_t* text = TrustedText(wParam)) OpenNewWindow(text);
  return 0;
}

LRESULT CMainDlg::OnOpenRecommendation(UINT, WPARAM wParam, LPARAM, BOOL&) {
  OpenRecommendation(static_cast<int>(wParam));
  return 0;
}

LRESULT CMainDlg::OnViewLoadStateMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (lParam == kViewLoadFailed || lParam == kViewLoadComplete)
    OnViewLoadState(static_cast<DWORD>(wParam), static_cast<int>(lParam));
  return 0;
}

LRESULT CMainDlg::OnWebViewCreatedMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  OnWebViewCreated((HWND)(LONG_PTR)(LONG)wParam);
  return 0;
}

LRESULT CMainDlg::OnWebViewLoadingMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  HWND window = (HWND)(LONG_PTR)(LONG)wParam;
  if (window != m_libraryLoadingWindow) OnWebViewLoading(window);
  return 0;
}

LRESULT CMainDlg::OnTabTitle(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const wchar_t* text = TrustedText(wParam);
  if (text && *text && m_webPage) m_webPage->SetTitle(text);
  return 0;
}

LRESULT CMainDlg::OnPlayTabLoading(UINT, WPARAM, LPARAM, BOOL&) {
  ShowPlayTabLoading();
  return 0;
}

LRESULT CMainDlg::OnSetAutoPlayNext(UINT, WPARAM wParam, LPARAM, BOOL&) {
  SetAutoPlayNext(wParam);
  return 0;
}
