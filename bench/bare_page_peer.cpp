// The page-process benchmark's baseline: a bare program started as a page process is, that sends
// the one message a page process sends when ready (IPC_ProcessHost_OnInitReady over the channel)
// and then waits to be ended.

#include <windows.h>

#include "core/channel/base_win_thread.h"
#include "core/channel/ipc_channel.h"
#include "core/channel/ipc_messages.h"
#include "core/cmdline/command_line_switches.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int show) {
  CommandLineSwitches switches(commandLine, show);
  HWND biw = (HWND)(LONG_PTR)(LONG)switches.GetInt(L"biw");
  CMessageWnd owner;
  CIPCChannel channel;
  if (!owner.Create() || !channel.Start(owner.GetHwnd(), WM_IPC_OWNER_MESSAGE)) return 1;
  auto ready = IPC_ProcessHost_OnInitReady(static_cast<DWORD>(switches.GetInt(L"cp")), channel.GetChannelWindow(), -1, -1).Pack();
  if (!channel.PostRequest(biw, ready.get())) return 2;
  // Delivered messages are the channel's to free; this peer reads none.
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  return 0;
}
