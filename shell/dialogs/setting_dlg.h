#pragma once

// The settings dialog: a tab bar over the play page (auto-play-next, pause when minimised) and
// the basic page (start with Windows, what closing the main window does), OK, Cancel and close.
// The pages show the settings store and write the user's clicks into it; OK saves the store,
// Cancel and close reload it. Main thread only.

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <skinora/skinora.h>

#include "shell/skin/skinned_window.h"

// Element ids of "SettingWnd.xml".
enum SettingDialogElement : int {
  IDC_SETTING_TABS = 1248,
  IDC_SETTING_OK = 1259,
  IDC_SETTING_CLOSE = 1268,
  IDC_SETTING_CANCEL = 1537,
  IDC_SETTING_AUTO_PLAY_NEXT = 1379,
  IDC_SETTING_MIN_PAUSE = 1535,
  IDC_SETTING_AUTORUN = 1423,
  IDC_SETTING_CLOSE_TO_TRAY = 1428,
  IDC_SETTING_CLOSE_QUIT = 1429,
};

// What both pages share: their controls found through the dialog's root element, their event
// connections, and the registry helpers that keep a box and its value together.
class CSettingPage {
 public:
  CSettingPage(ISkinoraElement* root, HWND mainWindow) : m_root(root), m_mainWindow(mainWindow) {}
  virtual ~CSettingPage() = default;
  CSettingPage(const CSettingPage&) = delete;
  CSettingPage& operator=(const CSettingPage&) = delete;

  // Finds the page's controls, then shows the stored values.
  virtual void BindControls() = 0;
  // Connects the page's sink to its controls.
  virtual void AdviseEvents() = 0;
  virtual void OnTabSelected(int index) {}
  // Runs when the dialog is hidden.
  virtual void Apply() {}
  // Shows the stored values in the controls.
  virtual void Load() = 0;
  // Shows the auto-play-next value again after a page changed it.
  virtual void RefreshAutoPlayNext() {}

 protected:
  // Reads name (writing fallback when it cannot be read) and ticks box by it; nothing without a box.
  static void LoadCheck(ISkinoraButton* box, const wchar_t* name, int fallback);
  // Writes value under name and ticks box by it; nothing without a box.
  static void WriteCheck(ISkinoraButton* box, const wchar_t* name, int value);
  // Ticks the item of the pair 1428/1429 that name's value (0 or 1) chooses; neither for others.
  void LoadRadioPair(const wchar_t* name);
  static bool IsTicked(ISkinoraButton* box);

  CSkinConnections m_connections;
  CComPtr<ISkinoraElement> m_root;
  HWND m_mainWindow;
};

// Tab 0: auto-play-next (written at each click, the library page told at once) and pause when
// minimised (written at OK).
class CPlayPage : public ATL::IDispEventSimpleImpl<1, CPlayPage, &DIID_ISkinora_events>, public CSettingPage {
 public:
  CPlayPage(ISkinoraElement* root, HWND mainWindow, std::function<void(int)> autoPlayNextChanged)
      : CSettingPage(root, mainWindow), m_autoPlayNextChanged(std::move(autoPlayNextChanged)) {}

  BEGIN_SINK_MAP(CPlayPage)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CPlayPage::OnCommand, &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);
  void BindControls() override;
  void AdviseEvents() override;
  void Load() override;
  void RefreshAutoPlayNext() override;

 private:
  CComPtr<ISkinoraButton> m_autoPlayNext;
  CComPtr<ISkinoraButton> m_minPause;
  std::function<void(int)> m_autoPlayNextChanged;
};

// Tab 1: start with Windows (the box shows the Run entry) and what closing the main window does.
class CBaseSettingPage : public ATL::IDispEventSimpleImpl<1, CBaseSettingPage, &DIID_ISkinora_events>,
                         public CSettingPage {
 public:
  using CSettingPage::CSettingPage;

  BEGIN_SINK_MAP(CBaseSettingPage)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CBaseSettingPage::OnCommand,
                    &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);
  void BindControls() override;
  void AdviseEvents() override;
  void Load() override;

 private:
  CComPtr<ISkinoraButton> m_autorun;
  CComPtr<ISkinoraButton> m_closeToTray;
  CComPtr<ISkinoraButton> m_closeQuit;
};

using CSettingDlgTraits = ATL::CWinTraits<0x86080000, 0x180>;

class CSettingDlg : public ATL::IDispEventSimpleImpl<1, CSettingDlg, &DIID_ISkinora_events>,
                    public ATL::CWindowImpl<CSettingDlg, ATL::CWindow, CSettingDlgTraits> {
 public:
  DECLARE_WND_CLASS(L"TzoReelcastSettingDlg")

  CSettingDlg();
  ~CSettingDlg() override;
  CSettingDlg(const CSettingDlg&) = delete;
  CSettingDlg& operator=(const CSettingDlg&) = delete;

  BEGIN_SINK_MAP(CSettingDlg)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CSettingDlg::OnCommand, &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  BEGIN_MSG_MAP(CSettingDlg)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
  END_MSG_MAP()

  // Engine event DISPID 1: OK, Cancel, close, and the tab bar's notifications.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

  // What a click on auto-play-next also tells (the library page); set before Create.
  void SetAutoPlayNextHandler(std::function<void(int)> handler) { m_autoPlayNextChanged = std::move(handler); }
  // Selects the basic page.
  void SelectBasicTab();
  // The play page shows auto-play-next again.
  void RefreshAutoPlayNext();
  // Centres the dialog on window and shows it.
  void ShowCentred(HWND window);

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  void OnTabNotify(const SkinoraTabNotify& notify);
  // Gives the label of tab item index the named text style.
  void StyleTab(int index, const wchar_t* style, bool redraw);
  void HideAndApply();

  SkinObjects m_skin;
  CSkinConnections m_connections;
  CComPtr<ISkinoraTabBar> m_tabs;
  CComPtr<ISkinoraButton> m_ok;
  CComPtr<ISkinoraButton> m_close;
  CComPtr<ISkinoraButton> m_cancel;
  std::vector<std::unique_ptr<CSettingPage>> m_pages;
  std::function<void(int)> m_autoPlayNextChanged;
};
