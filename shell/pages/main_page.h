#pragma once

// The main window's object for one web page in its page area: the page's view host, its view
// state and the skin elements that show that state. Main thread only.

#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>

#include <skinora/skinora.h>

#include "shell/skin/skinned_window.h"

class CChildProcessHost;

// View states of a page.
enum MainPageState : int {
  kPageStateInitial = 100,
  kPageStateLoading = 101,
  kPageStateFailed = 102,
  kPageStateShowing = 103,
};

// Page kinds, as the browser-process window tells them apart.
inline constexpr int kPageKindVarWeb = 1;
inline constexpr int kPageKindVideoLib = 2;

// "http://" + the page server + path.
CString PageAddress(const wchar_t* path);

// The base of the pages: the engine objects of the main window's skin and the view state.
class CMainPage {
 public:
  CMainPage(int kind, ISkinoraElement* root, HWND mainWindow, ISkinoraResManager* resManager,
            ISkinoraImageList* imageList, ISkinoraTheme* theme);
  virtual ~CMainPage();
  CMainPage(const CMainPage&) = delete;
  CMainPage& operator=(const CMainPage&) = delete;

  // Finds the page's elements on the root element.
  virtual void BindControls() {}
  // Advises the page's sink on its elements.
  virtual void AdviseEvents() {}
  // Unadvises every connection of the page.
  virtual void UnadviseEvents() {}
  // Follows the main window's new size.
  virtual void Resize() {}
  // Takes state as the view state and shows it.
  virtual void Show(int state) {}
  // Hides the page's elements and its view.
  virtual void Hide() {}
  // Shows state on the page's elements.
  virtual void OnShowState(int state) = 0;

  int GetKind() const { return m_kind; }
  int GetState() const { return m_state; }
  void SetState(int state) { m_state = state; }

 protected:
  // The image of the main window's image list called name, or null.
  HSKINORAIMAGE Image(const wchar_t* name) const;

  CSkinConnections m_connections;
  CComPtr<ISkinoraElement> m_root;
  HWND m_mainWindow;
  CComPtr<ISkinoraResManager> m_resManager;
  CComPtr<ISkinoraImageList> m_imageList;
  CComPtr<ISkinoraTheme> m_theme;
  int m_state = kPageStateInitial;
  const int m_kind;
};

// Shows or hides element (null: nothing).
void ShowSkinElement(ISkinoraElement* element, bool show);
