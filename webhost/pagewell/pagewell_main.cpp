// Pagewell.dll: every process of the browser engine enters the web host here, through
// RunProcess; the library has no user interface of its own.

#include <windows.h>

#include <atlapp.h>

#include <type_traits>

#include "core/local_storage/local_storage.h"
#include "core/web_host_exports.h"
#include "webhost/process/render_process.h"

CAppModule _Module;

extern "C" int __cdecl RunProcess(HINSTANCE instance, const wchar_t* commandLine, int show) noexcept;
extern "C" int WINAPI GetZmrLocalStorge(const wchar_t* key, wchar_t* buffer, int size) noexcept;

static_assert(std::is_convertible_v<decltype(&RunProcess), RunProcessFn>, "RunProcess keeps the launcher's signature");
static_assert(std::is_convertible_v<decltype(&GetZmrLocalStorge), GetZmrLocalStorgeFn>,
              "GetZmrLocalStorge keeps its callers' signature");

namespace {

// The library's own instance, kept by the entry point; the caller's is not used.
HINSTANCE g_webHostInstance = nullptr;

int RunProcessMain(const wchar_t* commandLine, int show) {
  WTL::CMessageLoop loop;
  _Module.AddMessageLoop(&loop);
  {
    CRenderProcess process(g_webHostInstance, commandLine, show);
    process.Run(&loop, commandLine ? commandLine : L"", show);
    _Module.RemoveMessageLoop();
  }
  return kRunProcessResult;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_webHostInstance = instance;
  return TRUE;
}

int __cdecl RunProcess(HINSTANCE, const wchar_t* commandLine, int show) noexcept {
  int result = kRunProcessResult;
  _Module.Init(nullptr, g_webHostInstance);
  try {
    result = RunProcessMain(commandLine, show);
  } catch (...) {
    // No exception leaves the library; the process's work is over either way.
  }
  _Module.Term();
  return result;
}

int WINAPI GetZmrLocalStorge(const wchar_t* key, wchar_t* buffer, int size) noexcept {
  // Any program may call this; the key is checked as every key is, and the copy stays in buffer.
  if (key == nullptr) return -1;
  try {
    return ReadLocalStorageInto(InitLocalStorage(), key, buffer, size, kLocalStorageReadWaitMs);
  } catch (...) {
    return -1;
  }
}
