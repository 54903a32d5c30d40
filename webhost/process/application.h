#pragma once

// The application frame of every web-host process: the parsed command line, the process's
// channel, and the run sequence (InitInstance, message loop, ExitInstance) a process object fills
// in. Threading: the process's main thread (the one that called RunProcess).

#include <windows.h>

#include <atlapp.h>
#include <atlstr.h>

#include "core/channel/ipc_channel.h"
#include "core/channel/paras_helper.h"
#include "core/cmdline/command_line_switches.h"

class CApplication : public WTL::CMessageFilter {
 public:
  // Stores the three values and parses the command line; the channel is not started.
  CApplication(HINSTANCE instance, const wchar_t* commandLine, int show);

  // The frame filters nothing.
  BOOL PreTranslateMessage(MSG* msg) override { return FALSE; }
  // Closes the channel first.
  virtual ~CApplication();
  CApplication(const CApplication&) = delete;
  CApplication& operator=(const CApplication&) = delete;

  // Non-zero when the process is ready to run its message loop.
  virtual BOOL InitInstance() = 0;
  // Undoes InitInstance.
  virtual void ExitInstance() = 0;
  // InitInstance, then OnCommandLine and the message loop until WM_QUIT, then ExitInstance; the
  // loop's exit code, or 0 when InitInstance failed.
  virtual int Run(WTL::CMessageLoop* loop, const CString& commandLine, int show);
  // A channel message addressed to the process as a whole; TRUE when handled. The frame handles
  // none.
  virtual BOOL HandleProcessMessage(const CString& name, const CParasHelper& message, LPARAM unused);
  // Told the parsed switches after a successful InitInstance; nothing here.
  virtual void OnCommandLine(const CommandLineSwitches& switches, int flag);

  // The web host library's own instance (not the launcher's).
  HINSTANCE GetInstance() const { return m_instance; }
  const CommandLineSwitches& GetSwitches() const { return m_switches; }
  int GetShowCommand() const { return m_show; }
  // The "ptype" switch.
  int GetProcessKind() const { return m_processKind; }
  // The main program's channel window ("biw"); null when the switch is absent.
  HWND GetMainChannelWindow() const { return m_mainChannelWindow; }
  CIPCChannel& GetChannel() { return m_channel; }

 private:
  HINSTANCE m_instance;
  CommandLineSwitches m_switches;
  int m_show;
  int m_processKind;
  CIPCChannel m_channel;
  HWND m_mainChannelWindow;
};
