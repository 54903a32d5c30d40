#include "shell/main/main_dlg.h"

#include <shlwapi.h>

#include <algorithm>

#include "core/base/registry_values.h"
#include "core/app_state/app_state.h"
#include "core/product_names.h"
#include "core/startup/startup.h"
#include "shell/main/run_main_dialog.h"
#include "shell/skin/dpi.h"

namespace {

// A DWORD setting of the program; a failed read counts as 0.
DWORD ReadSetting(const wchar_t* name, bool* found = nullptr) {
  const auto value = tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, name);
  if (found) *found = value.has_value();
  return value.value_or(0);
}

}  // namespace

BOOL CMainDlg::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CMainDlg::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  if (mainLoop) mainLoop->AddMessageFilter(this);
  ModifyStyle(0, WS_CAPTION);
  SetWindowText(L"Tavimeroka");
  CAppState::Instance()->m_ownerWindow = m_hWnd;
  ApplySizeRule();
  CenterWindow();
  DisableProcessWindowsGhosting();
  SetFocus();
  return 1;
}

void CMainDlg::ApplySizeRule() {
  HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return;
  const int width = info.rcMonitor.right - info.rcMonitor.left;
  const float factor = static_cast<float>(ScaleByDpiCached(10000)) / 10000.0f;
  const int logical = static_cast<int>(static_cast<float>(width) / factor);
  const bool large = logical > 1440;
  const int w = std::min(width, ScaleByDpiCached(large ? 1365 : 1020));
  const int h = std::min(static_cast<int>(info.rcWork.bottom - info.rcWork.top), ScaleByDpiCached(large ? 800 : 680));
  SetWindowPos(nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOMOVE);
}

LRESULT CMainDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  if (mainLoop) mainLoop->RemoveMessageFilter(this);
  PostQuitMessage(1);
  return 0;
}

LRESULT CMainDlg::OnCopyDataMessage(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  return data ? OnCopyData(data) : 0;
}

LRESULT CMainDlg::OnCopyData(const COPYDATASTRUCT* data) {
  switch (data->dwData) {
    case COPYDATA_ACTIVATE:
      Activate();
      return TRUE;
    case COPYDATA_QUIT_FOR_UPDATE: {
      DWORD one = 1;
      SHSetValueW(HKEY_CURRENT_USER, kCommonKey, kValueUpdate, REG_DWORD, &one, sizeof(one));
      Quit();
    }
    case COPYDATA_NO_EFFECT_11:
    case COPYDATA_NO_EFFECT_12:
    case COPYDATA_NO_EFFECT_13:
    case COPYDATA_NO_EFFECT_14:
    case COPYDATA_NO_EFFECT_17:
      return TRUE;
    default:
      return FALSE;
  }
}

void CMainDlg::Activate() {
  ShowWindow(SW_SHOWNORMAL);
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  bool found = false;
  if (ReadSetting(L"BringToFront", &found) && found) {
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

LRESULT CMainDlg::OnWebViewLoadEnd(UINT, WPARAM, LPARAM, BOOL&) {
  if (firstRun) TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}

void CMainDlg::Quit() {
  TerminateProcess(GetCurrentProcess(), 0);
  for (;;) Sleep(INFINITE);  // TerminateProcess on the own process does not return
}
