// clipvane.exe: runs one process of the browser engine. Installs the crash catcher, loads the
// engine from chrome\ beside itself with its drag-and-drop cancelled, and hands its command line
// to the web host's RunProcess. Returns 0 whatever happens.

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "core/product_names.h"
#include "core/web_host_exports.h"
#include "launcher/crash_notify.h"
#include "launcher/drag_drop_patch.h"
#include "maker/maker_api.h"

namespace {

FaultnetOnExitingFn g_faultnetOnExiting = nullptr;

// The program's full path, or false when it does not fit the buffer whole (a cut path names
// another file and may lack its terminator).
bool ProgramPath(wchar_t (&path)[MAX_PATH]) {
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return length > 0 && length < MAX_PATH;
}

void InitCrashCatcher() {
  wchar_t path[MAX_PATH] = {};
  if (!ProgramPath(path)) return;
  // ".." takes the program's file name off: the catcher lies beside the program.
  const std::wstring beside = std::wstring(L"..\\") + kFaultneterDllName;
  if (!::PathAppendW(path, beside.c_str())) return;
  // The catcher stays loaded for the life of the process.
  HMODULE catcher = ::LoadLibraryW(path);
  if (catcher == nullptr) return;
  const auto initialize = tav::GetProcAddressAs<FaultnetInitializeFn>(catcher, kFaultnetInitializeExport);
  g_faultnetOnExiting = tav::GetProcAddressAs<FaultnetOnExitingFn>(catcher, kFaultnetOnExitingExport);
  if (initialize != nullptr) initialize(&OnCrashNotifyMainWindow);
}

void RunWebHost(HINSTANCE instance, LPWSTR commandLine) {
  wchar_t folder[MAX_PATH] = {};
  if (!ProgramPath(folder)) return;
  ::PathRemoveFileSpecW(folder);
  wchar_t engine[MAX_PATH] = {};
  if (!::PathCombineW(engine, folder, kCefLibraryPath)) return;
  // The engine and the web host stay loaded until the process ends.
  if (::LoadLibraryW(engine) == nullptr) return;
  InstallDragDropHook();
  wchar_t webHost[MAX_PATH] = {};
  if (!::PathCombineW(webHost, folder, kWebHostFileName)) return;
  HMODULE library = ::LoadLibraryW(webHost);
  const auto runProcess = tav::GetProcAddressAs<RunProcessFn>(library, kRunProcessExport);
  if (runProcess != nullptr) runProcess(instance, commandLine, kRunProcessShow);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  InitCrashCatcher();
  RunWebHost(instance, commandLine);
  if (g_faultnetOnExiting != nullptr) g_faultnetOnExiting();
  return 0;
}
