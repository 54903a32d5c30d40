// The main window's closing and quitting, the boss key and the requests of other programs.

// Before any header that brings windows.h: the HTTP client's headers need winsock2.h first.
#include <winsock2.h>

#include "shell/main/main_dlg.h"

#include <shellapi.h>
#include <shlwapi.h>

#include "core/base/registry_values.h"
#include "core/folders/folders.h"
#include "core/folders/system_helpers.h"
#include "core/hosts/browser_process_wnd.h"
#include "core/product_names.h"
#include "core/trust/dll_locator.h"
#include "shell/pages/var_web_page.h"
#include "shell/pages/video_lib_page.h"

namespace {

constexpr wchar_t kBossKeyAtom[] = L"TzoReelcastBossKey";
constexpr int kSoftwareManagerId4158 = 10056;
constexpr int kSoftwareManagerId2074 = 1900008187;
constexpr int kSoftwareManagerId2077 = 1900011235;
// Includes SEE_MASK_NOCLOSEPROCESS: the handle that comes back is closed here.
constexpr ULONG kManagerExecuteMask = 0x1040;
// HOTKEYF_* bits of the stored boss key.
constexpr UINT kHotKeyShift = 1;
constexpr UINT kHotKeyControl = 2;
constexpr UINT kHotKeyAlt = 4;

// RegisterHotKey's modifiers for the stored HOTKEYF_* flags: Shift and Alt exchange their bits,
// Control keeps its own and the extended-key bit is dropped.
UINT BossKeyModifiers(UINT flags) {
  UINT modifiers = flags & kHotKeyControl;
  if (flags & kHotKeyShift) modifiers |= MOD_SHIFT;
  if (flags & kHotKeyAlt) modifiers |= MOD_ALT;
  return modifiers;
}

}  // namespace

void CMainDlg::CloseMainWindow() {
  const DWORD closeDo = tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, kValueCloseDo).value_or(0);
  if (closeDo == 0 && !m_quitForReal) {
    ShowWindow(SW_HIDE);
    KillTimer(kTimerPlayTabLoadingRuns);
    m_dialogs.HideWebAddressBar();
    SelectTab(1);
    if (m_webPage) m_webPage->CloseTab();
    ResetPlayTab();
    return;
  }
  // ClearHistory is read for the quit and has no effect of its own.
  (void)tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, kValueClearHistory);
  Quit();
}

void CMainDlg::OnCloseButton() {
  m_dialogs.HideInstallWindow(true);
  RunPlayerScript(L"ZmrInvWeb_NotifySwitchOutPlayTab()");
  ShowWindow(SW_HIDE);
  CloseMainWindow();
}

void CMainDlg::Quit() {
  Shell_NotifyIconW(NIM_DELETE, &m_trayData);
  m_connections.UnadviseAll();
  CBrowserProcessWnd::Instance()->Stop();
  TerminateProcess(GetCurrentProcess(), 0);
  for (;;) Sleep(INFINITE);  // TerminateProcess on the own process does not return
}

void CMainDlg::RegisterBossKey(int a, int b) {
  if (a != 0) return;
  const ATOM atom = GlobalAddAtomW(kBossKeyAtom);
  m_bossKeyId = static_cast<int>(static_cast<WORD>(atom)) - 0xC000;
  if (b == 0) {
    UnregisterHotKey(m_hWnd, m_bossKeyId);
    return;
  }
  const auto key = tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, kValueBkey);
  if (!key) return;
  RegisterHotKey(m_hWnd, m_bossKeyId, BossKeyModifiers(HIWORD(*key)), LOWORD(*key));
}

LRESULT CMainDlg::OnHotKey(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Id 0 is no registration of ours: the boss key has not been asked for yet.
  if (m_bossKeyId == 0 || static_cast<int>(wParam) != m_bossKeyId) return 0;
  ShowWindow(IsWindowVisible() ? SW_HIDE : SW_SHOWNORMAL);
  return 0;
}

void CMainDlg::OnViewProcessCrash(DWORD processId) {
  for (CVideoLibPage* page : {m_playerPage.get(), m_libraryPage.get()}) {
    // The page restarts only for a notice naming its own page process (or every one).
    if (!page || !page->OnCrashNotice(processId)) continue;
    if (page == m_libraryPage.get()) {
      m_libraryView = nullptr;
      m_libraryLoadingWindow = nullptr;
    } else {
      m_playerView = nullptr;
      m_playerLoadingWindow = nullptr;
    }
  }
}

LRESULT CMainDlg::OnViewProcessCrashMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  OnViewProcessCrash(static_cast<DWORD>(wParam));
  return 0;
}

LRESULT CMainDlg::OnHelperClose(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (lParam != 0) return 0;
  CString sender = GetProcessImagePath(static_cast<DWORD>(wParam));
  CollapseDoubleBackslashes(sender);
  wchar_t own[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || !PathAppendW(own, L"..\\ZmrHelper.exe")) return 0;
  CString helper(own);
  CollapseDoubleBackslashes(helper);
  if (sender.IsEmpty() || sender.CompareNoCase(helper) != 0) return 0;
  // The helper waits at most a few seconds; quitting stops the page processes first.
  ReplyMessage(0);
  Quit();
}

void CMainDlg::RunSoftwareManager(int id) {
  const CString suite = GetSuiteFolder();
  if (suite.IsEmpty()) return;
  const std::wstring folder = suite.GetString();
  const std::wstring directory = folder + L"\\Kibblan";
  if (!PathFileExistsW((directory + L"\\Wendrop.exe").c_str())) return;
  wchar_t parameters[64] = {};
  wsprintfW(parameters, L"/Softid=%d /Show=1 /S=1", id);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = kManagerExecuteMask;
  info.hwnd = m_hWnd;
  info.lpVerb = L"open";
  info.lpFile = L"Wendrop.exe";
  info.lpParameters = parameters;
  info.lpDirectory = directory.c_str();
  info.nShow = SW_HIDE;
  if (ShellExecuteExW(&info)) tav::unique_handle process(info.hProcess);
}

LRESULT CMainDlg::OnSoftwareManagerRequest(UINT message, WPARAM, LPARAM, BOOL&) {
  switch (message) {
    case WM_MAIN_INSTALL_4158:
      RunSoftwareManager(kSoftwareManagerId4158);
      break;
    case WM_MAIN_INSTALL_2074: {
      DWORD one = 1;
      SHSetValueW(HKEY_CURRENT_USER, kCommonKey, kValueAutoUpdate, REG_DWORD, &one, sizeof(one));
      RunSoftwareManager(kSoftwareManagerId2074);
      break;
    }
    case WM_MAIN_INSTALL_2077:
      RunSoftwareManager(kSoftwareManagerId2077);
      break;
    default:
      break;
  }
  return 0;
}
