#include "shell/pages/var_web_page.h"

#include <algorithm>

#include "core/hosts/browser_process_wnd.h"
#include "core/hosts/child_process_host.h"
#include "shell/skin/dpi.h"
#include "shell/skin/skin_engine.h"

namespace {

constexpr wchar_t kNewTabCaption[] = L"新开标签";
constexpr wchar_t kElementStyle[] = L"default";
constexpr DWORD kTabItemStyle = 0x20;
constexpr DWORD kCaptionTextFlags = 0xC001;

// A new element of elementClass as interface Q, made by resManager; null on failure.
template <class Q>
CComPtr<Q> MakeElement(ISkinoraResManager* resManager, REFCLSID elementClass, REFIID iid) {
  CComPtr<Q> made;
  if (resManager) resManager->CreateElement(elementClass, iid, kElementStyle, reinterpret_cast<void**>(&made));
  return made;
}

// The index of item in tabBar, or -1.
int FindTabItem(ISkinoraTabBar* tabBar, IUnknown* item) {
  int count = 0;
  if (!tabBar || !item || FAILED(tabBar->GetItemCount(&count))) return -1;
  for (int index = 0; index < count; ++index) {
    CComPtr<ISkinoraElement> candidate;
    if (SUCCEEDED(tabBar->GetItem(index, &candidate)) && candidate.IsEqualObject(item)) return index;
  }
  return -1;
}

}  // namespace

CVarWebPage::CVarWebPage(ISkinoraElement* root, HWND mainWindow, ISkinoraResManager* resManager,
                         ISkinoraImageList* imageList, ISkinoraTheme* theme)
    : CMainPage(kPageKindVarWeb, root, mainWindow, resManager, imageList, theme) {}

CVarWebPage::~CVarWebPage() {
  m_connections.UnadviseAll();
  ReleaseEndedHosts();
  // The hosts left behind outlive this page: they tell it nothing more.
  if (m_host) m_host->SetClosedListener(nullptr);
  for (CChildProcessHost* host : m_closedHosts) host->SetClosedListener(nullptr);
}

LONG __stdcall CVarWebPage::OnCommand(UINT message, WPARAM wParam, LPARAM, IDispatch*) {
  if (message == WM_COMMAND && HIWORD(wParam) == 0 && LOWORD(wParam) == IDC_WEB_TAB_CLOSE) CloseTab();
  return 0;
}

void CVarWebPage::CreateTab() {
  if (!m_tabBar) return;
  ReleaseEndedHosts();
  SIZE itemSize = {};
  m_tabBar->GetItemSize(&itemSize);
  const RECT r = {0, 0, itemSize.cx, itemSize.cy};
  const auto s = [](int pixels) {
    ScaleByDpi(pixels);
    return pixels;
  };

  m_tabItem = MakeElement<ISkinoraPanel>(m_resManager, CLSID_SkinoraItem, IID_ISkinoraPanel);
  if (!m_tabItem) return;
  m_tabItem->SetRect(&r, 1);
  m_tabItem->ModifyStyle(kTabItemStyle, 0);
  m_tabItem->ModifyStyle(kSkinoraStyleSelected, 0);

  m_caption = MakeElement<ISkinoraLabel>(m_resManager, CLSID_SkinoraLabel, IID_ISkinoraLabel);
  if (m_caption) {
    m_caption->SetText(kNewTabCaption);
    m_caption->SetTextFlags(kCaptionTextFlags);
    m_caption->SetTooltip(kNewTabCaption);
    const RECT captionRect = {r.left + s(10), r.top, r.right - s(26), r.bottom};
    m_caption->SetRect(&captionRect, 1);
    m_tabItem->AppendChild(m_caption);
  }

  m_closeButton = MakeElement<ISkinoraButton>(m_resManager, CLSID_SkinoraButtonElement, IID_ISkinoraButton);
  if (m_closeButton) {
    const RECT closeRect = {r.right - s(10) - s(16), r.top + s(18), r.right - s(10), r.top + s(18) + s(16)};
    m_closeButton->SetRect(&closeRect, 1);
    m_closeButton->SetImage(Image(L"IDI_BTN_CLOSE_TAB"));
    CComPtr<ISkinoraContainer> container;
    if (SUCCEEDED(m_closeButton->QueryInterface(IID_ISkinoraContainer, reinterpret_cast<void**>(&container))) &&
        container)
      container->SetProperty(kSkinoraPropertyCursor, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_HAND)));
    m_tabItem->AppendChild(m_closeButton);
    m_closeButton->SetCommandId(IDC_WEB_TAB_CLOSE);
    m_connections.Advise(m_closeButton,
                         static_cast<ATL::IDispEventSimpleImpl<1, CVarWebPage, &DIID_ISkinora_events>*>(this));
  }

  m_separator = MakeElement<ISkinoraPanel>(m_resManager, CLSID_SkinoraItem, IID_ISkinoraPanel);
  if (m_separator) {
    const RECT separatorRect = {r.right - s(2), r.top + s(15), r.right, r.top + s(18) + s(21)};
    m_separator->SetRect(&separatorRect, 1);
    m_tabItem->AppendChild(m_separator);
    m_separator->SetImage(Image(L"IDI_SYS_SPLIT"));
    ShowSkinElement(m_separator, false);
    m_separator->Redraw(1);
  }

  CComPtr<ISkinoraElement> area = FindSkinElement<ISkinoraElement>(m_root, IDC_WEB_PAGE_AREA, IID_ISkinoraElement);
  CComPtr<ISkinoraElement> panel = CreateItemElement(CLSID_SkinoraItem, area);
  m_pagePanel.Release();
  if (panel) panel->QueryInterface(IID_ISkinoraPanel, reinterpret_cast<void**>(&m_pagePanel));
  ShowSkinElement(m_pagePanel, true);
  m_tabBar->AddItem(m_tabItem);
  if (m_pagePanel) {
    m_tabBar->AddPage(m_pagePanel);
    RECT pageRect = {};
    m_pagePanel->GetRect(&pageRect);
    pageRect.left += 1;
    pageRect.right -= 1;
    pageRect.bottom -= 1;
    // The engine places an element relative to its parent and reports it in client coordinates.
    RECT areaRect = {};
    if (area) area->GetRect(&areaRect);
    OffsetRect(&pageRect, -areaRect.left, -areaRect.top);
    m_pagePanel->SetRect(&pageRect, 1);
    m_pagePanel->SetLayout(kSkinoraAnchorAll);
  }

  m_viewPane = GetSkinChild<ISkinoraPanel>(m_pagePanel, 1, IID_ISkinoraPanel);
  m_loadingPanel = GetSkinChild<ISkinoraPanel>(m_pagePanel, 2, IID_ISkinoraPanel);
  m_failurePanel = GetSkinChild<ISkinoraPanel>(m_pagePanel, 3, IID_ISkinoraPanel);

  CComPtr<ISkinoraPanel> loadingPicture = GetSkinChild<ISkinoraPanel>(m_loadingPanel, 0, IID_ISkinoraPanel);
  if (CComPtr<ISkinoraHostPane> picture = GetSkinChild<ISkinoraHostPane>(loadingPicture, 0, IID_ISkinoraHostPane)) {
    picture->SetImage(Image(L"IDI_LIB_LOADING"));
    picture->Redraw(1);
  }
  CComPtr<ISkinoraPanel> failurePicture = GetSkinChild<ISkinoraPanel>(m_failurePanel, 0, IID_ISkinoraPanel);
  if (CComPtr<ISkinoraHostPane> picture = GetSkinChild<ISkinoraHostPane>(failurePicture, 0, IID_ISkinoraHostPane)) {
    picture->SetImage(Image(L"IDI_LIB_LOADING_FAIL"));
    picture->Redraw(1);
  }
  if (CComPtr<ISkinoraButton> reload = GetSkinChild<ISkinoraButton>(failurePicture, 1, IID_ISkinoraButton)) {
    reload->SetImage(Image(L"IDI_BTN_LIB_RELOAD"));
    reload->Redraw(1);
  }
}

void CVarWebPage::Navigate(const CString& address, const CString& caption) {
  if (!HasTab()) return;
  ReleaseEndedHosts();
  Open(address, caption);
  m_unloadedAddress = address;
  m_unloadedCaption = caption;
}

void CVarWebPage::OnLoadReported(DWORD viewId) {
  if (!m_host || m_host->GetId() != viewId) return;
  m_unloadedAddress.Empty();
  m_unloadedCaption.Empty();
}

void CVarWebPage::OnHostClosedByPage(CChildProcessHost* host) {
  // A page that closes itself right after it asked for a link (or right after the library opened
  // one here) would take the link with it: the link opens in a new page process instead, once.
  if (host != m_host || !HasTab() || m_unloadedAddress.IsEmpty()) return;
  const CString address = m_unloadedAddress;
  const CString caption = m_unloadedCaption;
  m_unloadedAddress.Empty();
  m_unloadedCaption.Empty();
  Open(address, caption);
}

void CVarWebPage::Open(const CString& address, const CString& caption) {
  if (m_caption) {
    m_caption->SetText(caption);
    m_caption->SetTextFlags(kCaptionTextFlags);
    m_caption->SetTooltip(caption);
    m_caption->Redraw(1);
  }
  if (m_tabBar) m_tabBar->SelectItem(2);
  RECT rect = {};
  if (m_viewPane) m_viewPane->GetRect(&rect);
  // A host whose page process has ended (or never started) would queue the address for a window
  // that never comes; one whose page closed its browser window would lose it to the closing page.
  if (m_host && m_host->HasProcessEnded()) {
    delete m_host;
    m_host = nullptr;
  } else if (m_host && m_host->IsClosedByPage()) {
    // Kept until its process has ended, as a closed tab's host is.
    m_closedHosts.push_back(m_host);
    m_host = nullptr;
  }
  if (m_host) {
    m_host->ViewNavigate(address);
  } else {
    m_host = CBrowserProcessWnd::Instance()->CreateViewHost(address, this, kPageKindVarWeb, rect);
    if (CChildProcessHost* host = m_host) host->SetClosedListener([this, host] { OnHostClosedByPage(host); });
  }
  Show(kPageStateLoading);
}

void CVarWebPage::CloseTab() {
  if (m_tabBar) {
    const int index = FindTabItem(m_tabBar, m_tabItem);
    if (index >= 0) {
      m_tabBar->RemovePage(index);
      m_tabBar->RemoveItem(index);
    }
  }
  m_unloadedAddress.Empty();
  m_unloadedCaption.Empty();
  if (m_host) {
    m_host->ViewClose();
    // The host is kept until its process has ended, so that neither it nor its handle is lost.
    m_closedHosts.push_back(m_host);
    m_host = nullptr;
  }
  // The close button's connection goes with the button; this may run inside its own event.
  if (m_closeButton) m_connections.Unadvise(m_closeButton);
  m_tabItem.Release();
  m_pagePanel.Release();
  m_caption.Release();
  m_viewPane.Release();
  m_separator.Release();
  m_closeButton.Release();
  if (m_tabBar) m_tabBar->SelectItem(0);
}

void CVarWebPage::ReleaseEndedHosts() {
  auto ended = [](CChildProcessHost* host) {
    if (!host->HasProcessEnded()) return false;
    delete host;
    return true;
  };
  m_closedHosts.erase(std::remove_if(m_closedHosts.begin(), m_closedHosts.end(), ended), m_closedHosts.end());
}

void CVarWebPage::SetTitle(const CString& text) {
  if (text.IsEmpty() || !m_caption) return;
  m_caption->SetText(text);
  m_caption->SetTextFlags(kCaptionTextFlags);
  m_caption->SetTooltip(text);
  m_caption->Redraw(1);
}

void CVarWebPage::ShowCloseButton(BOOL show) { ShowSkinElement(m_closeButton, show != FALSE); }

void CVarWebPage::Show(int state) {
  m_state = state;
  OnShowState(state);
  ShowSkinElement(m_loadingPanel, state == kPageStateLoading);
  ShowSkinElement(m_failurePanel, state == kPageStateFailed);
  ShowSkinElement(m_viewPane, state == kPageStateShowing);
  if (m_host) m_host->ViewShow(state == kPageStateShowing);
}

void CVarWebPage::Hide() {
  if (m_host) m_host->ViewShow(FALSE);
  ShowSkinElement(m_loadingPanel, false);
  ShowSkinElement(m_failurePanel, false);
  ShowSkinElement(m_viewPane, false);
}

void CVarWebPage::Resize() {
  if (!m_viewPane || !m_host) return;
  RECT rect = {};
  m_viewPane->GetRect(&rect);
  m_host->ViewChangeSize(rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1);
}
