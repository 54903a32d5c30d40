#include "shell/pages/main_page.h"

#include "core/service_hosts/web_hosts.h"

CString PageAddress(const wchar_t* path) { return L"http://" + GetWebServiceHost(kPageServiceHost) + path; }

CMainPage::CMainPage(int kind, ISkinoraElement* root, HWND mainWindow, ISkinoraResManager* resManager,
                     ISkinoraImageList* imageList, ISkinoraTheme* theme)
    : m_root(root),
      m_mainWindow(mainWindow),
      m_resManager(resManager),
      m_imageList(imageList),
      m_theme(theme),
      m_kind(kind) {}

CMainPage::~CMainPage() { m_connections.UnadviseAll(); }

HSKINORAIMAGE CMainPage::Image(const wchar_t* name) const {
  return m_imageList ? m_imageList->GetImage(name) : nullptr;
}

void ShowSkinElement(ISkinoraElement* element, bool show) {
  if (!element) return;
  element->ModifyStyle(show ? kSkinoraStyleVisible : 0, show ? 0 : kSkinoraStyleVisible);
}
