#include "setup/helper/wininet_binding.h"

#include "core/base/proc_address.h"
#include "setup/helper/system_library.h"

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
  g_winInet.module = LoadSystemLibrary(L"wininet.dll").release();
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
