#include "setup/helper/wininet_binding.h"

#include <cwchar>
#include <iterator>

#include "core/base/proc_address.h"

namespace {

WinInetBinding g_winInet;

template <typename Fn>
bool Bind(Fn& entry, const char* name) {
  entry = tav::GetProcAddressAs<Fn>(g_winInet.module, name);
  return entry != nullptr;
}

}  // namespace

const WinInetBinding& WinInet() { return g_winInet; }

bool LoadWinInet() {
  if (g_winInet.module != nullptr) return true;
  wchar_t path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  if (_snwprintf(path + length, MAX_PATH - length, L"\\wininet.dll") < 0) return false;
  path[MAX_PATH - 1] = L'\0';
  g_winInet.module = LoadLibraryW(path);
  if (g_winInet.module == nullptr) return false;
  const bool bound = Bind(g_winInet.HttpAddRequestHeadersW, "HttpAddRequestHeadersW") &&
                     Bind(g_winInet.HttpEndRequestW, "HttpEndRequestW") &&
                     Bind(g_winInet.HttpOpenRequestW, "HttpOpenRequestW") &&
                     Bind(g_winInet.HttpQueryInfoW, "HttpQueryInfoW") &&
                     Bind(g_winInet.HttpSendRequestExW, "HttpSendRequestExW") &&
                     Bind(g_winInet.HttpSendRequestW, "HttpSendRequestW") &&
                     Bind(g_winInet.InternetCloseHandle, "InternetCloseHandle") &&
                     Bind(g_winInet.InternetConnectW, "InternetConnectW") &&
                     Bind(g_winInet.InternetOpenW, "InternetOpenW") &&
                     Bind(g_winInet.InternetReadFileExA, "InternetReadFileExA") &&
                     Bind(g_winInet.InternetSetOptionW, "InternetSetOptionW") &&
                     Bind(g_winInet.InternetSetStatusCallbackA, "InternetSetStatusCallbackA") &&
                     Bind(g_winInet.InternetWriteFile, "InternetWriteFile");
  if (!bound) UnloadWinInet();
  return bound;
}

void UnloadWinInet() {
  if (g_winInet.module != nullptr) FreeLibrary(g_winInet.module);
  g_winInet = WinInetBinding();
}
