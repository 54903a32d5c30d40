// Plays a page process for the page-process host's tests: reads the page-process switches,
// reports ready to the biw window over the real channel, and journals what it receives.

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/base/scoped_handles.h"
#include "core/channel/base_win_thread.h"
#include "core/channel/ipc_channel.h"
#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"
#include "core/cmdline/command_line_switches.h"
#include "tests/support/page_process_peer/peer_control.h"

namespace {

constexpr UINT_PTR kWatchTimer = 1;
constexpr UINT kWatchPeriodMs = 50;
constexpr DWORD kReopenTimeoutMs = 60000;
constexpr DWORD kGoTimeoutMs = 60000;

std::wstring Variable(const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD length = ::GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  return length > 0 && length < std::size(value) ? std::wstring(value) : std::wstring();
}

class CJournal {
 public:
  CJournal(std::wstring path, std::wstring cp) : m_path(std::move(path)), m_cp(std::move(cp)) {}

  void Write(const std::wstring& kind, const std::wstring& rest = L"") const {
    if (m_path.empty()) return;
    std::wstring line = m_cp + L"\t" + kind + (rest.empty() ? L"" : L"\t" + rest) + L"\n";
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr, nullptr);
    // One appending write per line, so that several peers can share one journal.
    tav::unique_hfile file(::CreateFileW(m_path.c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) ::WriteFile(file.get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  }

 private:
  std::wstring m_path;
  std::wstring m_cp;
};

class CPeer : public CMessageWnd {
 public:
  CPeer(const CJournal& journal, std::wstring mode, DWORD cp, HWND biw)
      : m_journal(journal), m_mode(std::move(mode)), m_cp(cp), m_biw(biw) {}

  bool OpenChannel() {
    if (!m_channel.Start(GetHwnd(), WM_IPC_OWNER_MESSAGE)) return false;
    HWND window = m_channel.GetChannelWindow();
    m_journal.Write(peer::kLineReady, std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)window)));
    auto ready = IPC_ProcessHost_OnInitReady(m_cp, window, -1, -1).Pack();
    return m_channel.PostRequest(m_biw, ready.get()) != FALSE;
  }

  BOOL OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM) override {
    if (message == WM_TIMER && wParam == kWatchTimer) {
      // A page process ends when the main program's channel window is gone.
      if (!::IsWindow(m_biw)) ::PostQuitMessage(0);
      return TRUE;
    }
    if (message != WM_IPC_OWNER_MESSAGE) return FALSE;
    std::unique_ptr<CParasHelper> received = m_channel.TakeDelivered(wParam);
    if (!received) return TRUE;
    std::wstring line = received->GetName().GetString();
    for (int i = 0; i < received->GetParamCount(); ++i) line += L"\t" + std::wstring(received->GetParam(i).GetString());
    m_journal.Write(peer::kLineReceived, line);
    if (received->GetName() == IPC_View_Close::GetName()) OnCloseRequest();
    return TRUE;
  }

  bool Hangs() const { return m_mode == peer::kModeHang; }

 private:
  void OnCloseRequest() {
    if (m_mode == peer::kModeReopen) {
      tav::unique_handle reopen(::CreateEventW(nullptr, FALSE, FALSE, peer::ReopenEventName(::GetCurrentProcessId()).c_str()));
      m_channel.Close();
      m_journal.Write(peer::kLineClosed);
      if (::WaitForSingleObject(reopen.get(), kReopenTimeoutMs) == WAIT_OBJECT_0) OpenChannel();
      return;
    }
    if (!Hangs()) ::PostQuitMessage(0);
  }

  const CJournal& m_journal;
  std::wstring m_mode;
  DWORD m_cp;
  HWND m_biw;
  CIPCChannel m_channel;
};

LONG WINAPI EndOnFault(EXCEPTION_POINTERS* pointers) {
  // No debugger and no dialog: the process simply ends with the fault's code.
  ::TerminateProcess(::GetCurrentProcess(), pointers->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

std::wstring ProbeInheritedHandle() {
  const std::wstring text = Variable(peer::kProbeHandleVariable);
  if (text.empty()) return L"none";
  HANDLE probe = (HANDLE)(LONG_PTR)(LONG)std::wcstoul(text.c_str(), nullptr, 10);
  DWORD flags = 0;
  return ::GetHandleInformation(probe, &flags) ? L"open" : L"closed";
}

}  // namespace

int wmain(int, wchar_t**) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(&EndOnFault);

  CommandLineSwitches switches(::GetCommandLineW(), SW_SHOWNORMAL);
  const DWORD cp = std::wcstoul(switches.GetSwitch(L"cp").c_str(), nullptr, 10);
  HWND biw = (HWND)(LONG_PTR)(LONG)std::wcstol(switches.GetSwitch(L"biw").c_str(), nullptr, 10);
  const std::wstring mode = Variable(peer::kModeVariable);
  CJournal journal(Variable(peer::kJournalVariable), switches.GetSwitch(L"cp"));

  wchar_t folder[MAX_PATH * 2] = {};
  ::GetCurrentDirectoryW(static_cast<DWORD>(std::size(folder)), folder);
  journal.Write(peer::kLineStart, std::wstring(::GetCommandLineW()) + L"\t" + folder + L"\t" + ProbeInheritedHandle());

  if (mode == peer::kModeExit) return 0;
  if (mode == peer::kModeCrash) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
  }

  const std::wstring goEvent = Variable(peer::kGoEventVariable);
  if (!goEvent.empty()) {
    tav::unique_handle go(::OpenEventW(SYNCHRONIZE, FALSE, goEvent.c_str()));
    if (go) ::WaitForSingleObject(go.get(), kGoTimeoutMs);
  }

  CPeer peer(journal, mode, cp, biw);
  if (!peer.Create() || !peer.OpenChannel()) return 1;
  if (!peer.Hangs()) ::SetTimer(peer.GetHwnd(), kWatchTimer, kWatchPeriodMs, nullptr);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  return 0;
}
