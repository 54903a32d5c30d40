#include "webhost/process/application.h"

CApplication::CApplication(HINSTANCE instance, const wchar_t* commandLine, int show)
    : m_instance(instance),
      m_switches(commandLine ? commandLine : L"", show),
      m_show(show),
      m_processKind(static_cast<int>(m_switches.GetInt(L"ptype"))),
      // A window handle travels as its 32 significant bits.
      m_mainChannelWindow((HWND)(LONG_PTR)(LONG)m_switches.GetInt(L"biw")) {}

CApplication::~CApplication() { m_channel.Close(); }

int CApplication::Run(WTL::CMessageLoop* loop, const CString&, int) {
  int result = 0;
  if (InitInstance()) {
    OnCommandLine(m_switches, 1);
    result = loop != nullptr ? loop->Run() : 0;
  }
  ExitInstance();
  return result;
}

BOOL CApplication::HandleProcessMessage(const CString&, const CParasHelper&, LPARAM) { return FALSE; }

void CApplication::OnCommandLine(const CommandLineSwitches&, int) {}
