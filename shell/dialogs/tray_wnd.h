#pragma once

// The tray icon's skinned popup menu: show or hide the main window, feedback, updates, settings
// and quit, with hover looks; it also sends the periodic run statistics line. Main thread only.
//
// The menu acts on its owner, the main window: it posts the owner's private messages and hides
// or shows it. The update dialog runs through the handler the owner gives (none: nothing).

#include <windows.h>

#include <functional>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <skinora/skinora.h>

#include "shell/skin/skinned_window.h"

// Element ids of "TrayWnd.xml".
enum TrayMenuElement : int {
  IDC_TRAY_TOGGLE_MAIN = 1448,
  IDC_TRAY_FEEDBACK = 1453,
  IDC_TRAY_UPDATE = 1454,
  IDC_TRAY_SETTINGS = 1455,
  IDC_TRAY_EXIT = 1456,
  IDC_TRAY_TOGGLE_MAIN_TEXT = 1457,
};

// Timers of the tray menu and their periods.
enum TrayMenuTimer : UINT_PTR {
  kTimerTrayHide = 10002,     // started by the main window when it shows the menu
  kTimerTrayFirstRun = 10003,  // once, three minutes after creation
  kTimerTrayDailyRun = 10004,  // every day after creation
};
inline constexpr UINT kTrayHidePeriodMs = 266;
inline constexpr UINT kTrayFirstRunPeriodMs = 180000;
inline constexpr UINT kTrayDailyRunPeriodMs = 86400000;

using CTrayWndTraits = ATL::CWinTraits<WS_POPUP, WS_EX_TOOLWINDOW>;

class CTrayWnd : public ATL::IDispEventSimpleImpl<1, CTrayWnd, &DIID_ISkinora_events>,
                 public ATL::CWindowImpl<CTrayWnd, ATL::CWindow, CTrayWndTraits> {
 public:
  DECLARE_WND_CLASS(L"TzoReelcastTray")

  CTrayWnd();
  ~CTrayWnd() override;
  CTrayWnd(const CTrayWnd&) = delete;
  CTrayWnd& operator=(const CTrayWnd&) = delete;

  BEGIN_SINK_MAP(CTrayWnd)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CTrayWnd::OnCommand, &kSkinoraMessageEventInfo)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidStateChanged, &CTrayWnd::OnItemStateChange,
                    &kSkinoraStateEventInfo)
  END_SINK_MAP()

  BEGIN_MSG_MAP(CTrayWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_ACTIVATE, OnActivate)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
  END_MSG_MAP()

  // Engine event DISPID 1: the items' clicks.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);
  // Engine event DISPID 2: hover looks of the five items; any other source is ignored.
  LONG __stdcall OnItemStateChange(UINT gained, UINT lost, IDispatch* source);

  // Shows the menu with its bottom-right corner at point (screen coordinates) and starts the
  // timer that hides it once another window is in front.
  void ShowAt(POINT point);
  // How the menu runs the update dialog (empty: item 1454 only hides the menu).
  void SetUpdateDialogHandler(std::function<void()> handler) { m_showUpdateDialog = std::move(handler); }
  // What else hides with the main window when the menu hides it (the video editor's install window).
  void SetHideWithMainHandler(std::function<void()> handler) { m_hideWithMain = std::move(handler); }
  // Whether the menu shows the "hide the main window" look.
  BOOL MainWindowVisibleLook() const { return m_mainWindowVisible; }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnActivate(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&);

  // Brings the menu up in front and fits item 1448's text and look to the main window.
  void OnShow(bool shown);
  // Hides this menu, then hides a visible main window or shows and raises a hidden one.
  void ToggleMainWindow();
  // Index in m_items of source (COM identity), or -1.
  int ItemIndexOf(IDispatch* source) const;
  void ApplyLook(int index, bool hovered);

  SkinObjects m_skin;
  CSkinConnections m_connections;
  // Items 1448, 1453, 1454, 1455, 1456 in this order.
  CComPtr<ISkinoraPanel> m_items[5];
  BOOL m_mainWindowVisible = TRUE;
  std::function<void()> m_hideWithMain;
  std::function<void()> m_showUpdateDialog;
};

// The system's version text for the run line: "%d.%d.%d.%d.%d.%d.%d" of 64 or 32, major, minor,
// build, suite mask, product type and service-pack major; "fail" without a version record.
// runsOn64Bit: whether the system is 64-bit.
CString GetOsVersionString(bool runsOn64Bit);
// Whether the system is 64-bit Windows: a WOW64 process, or a 64-bit build.
bool RunsOn64BitWindows();
// Sends the run statistics line.
void SendRunLine();
