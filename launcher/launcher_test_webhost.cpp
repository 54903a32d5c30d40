// A web host for the launcher's tests: journals how RunProcess was called ("testwebhost" lines).

#include <windows.h>

#include "core/web_host_exports.h"
#include "standin/standin_journal.h"

extern "C" int __cdecl RunProcess(HINSTANCE instance, const wchar_t* commandLine, int show) noexcept {
  StandinJournal(L"testwebhost", L"RunProcess show=%d instance=%d commandline=%s", show,
                 instance == ::GetModuleHandleW(nullptr) ? 1 : 0, commandLine ? commandLine : L"(null)");
  return kRunProcessResult;
}
