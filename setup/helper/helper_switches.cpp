#include "setup/helper/helper_switches.h"

#include <shellapi.h>

#include <cwchar>

namespace {

constexpr wchar_t kStatRequestFormat[] = L"http://%s/fsv/pc.html?mid=%s&m2=%s&%s&t=%I64d";

int SendStatRequest(const wchar_t* commandLine, IHelperActions& actions) {
  const CString fragment = GetSwitchValue(commandLine, kSwitchDadian);
  if (fragment.IsEmpty()) return kExitDone;
  CString mid, m2;
  if (!actions.GetMidAndM2(mid, m2)) return kExitNoIdentifiers;
  const __int64 now = actions.CurrentTime();
  if (now == -1) return kExitNoTime;
  // The fragment goes in unencoded; a line break in it would reach the request line.
  if (HasControlCharacters(fragment)) return kExitDone;
  actions.SendHttpGet(BuildStatRequestUrl(actions.StatHost(), mid, m2, fragment, now));
  return kExitDone;
}

}  // namespace

int RunHelper(const wchar_t* arguments, const wchar_t* commandLine, IHelperActions& actions) {
  if (arguments == nullptr || *arguments == L'\0') return kExitNoCommandLine;
  if (wcsstr(arguments, kSwitchAutoCheck)) {
    actions.CloseRunningInstances();
    return kExitDone;
  }
  if (wcsstr(arguments, kSwitchRunInLowIntegrity)) {
    actions.LaunchMainProgram();
    return kExitDone;
  }
  if (wcsstr(arguments, kSwitchDadian)) return SendStatRequest(commandLine, actions);
  return kExitDone;
}

CString GetSwitchValue(const wchar_t* commandLine, const wchar_t* switchName) {
  CString value;
  if (commandLine == nullptr || *commandLine == L'\0') return value;
  int count = 0;
  LPWSTR* items = CommandLineToArgvW(commandLine, &count);
  if (items == nullptr) return value;
  const CString prefix = CString(switchName) + L"=";
  for (int i = 0; i < count; ++i) {
    if (wcsncmp(items[i], prefix, prefix.GetLength()) == 0) {
      value = items[i] + prefix.GetLength();
      break;
    }
  }
  LocalFree(items);
  return value;
}

CString BuildStatRequestUrl(const CString& host, const CString& mid, const CString& m2, const CString& fragment,
                            __int64 seconds) {
  CString url;
  url.Format(kStatRequestFormat, host, mid, m2, fragment, seconds);
  return url;
}

bool HasControlCharacters(const CString& text) {
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] < 0x20 || text[i] == 0x7F) return true;
  }
  return false;
}
