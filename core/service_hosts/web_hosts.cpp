#include "core/service_hosts/web_hosts.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwchar>

#include "core/base/registry_values.h"

namespace {

// Longest host text taken from the setting (a DNS name is at most 253 characters, plus a port).
constexpr size_t kMaxHostLength = 260;

}  // namespace

bool IsPlainHost(const wchar_t* host) {
  if (!host || !*host) return false;
  const size_t length = wcslen(host);
  if (length > kMaxHostLength) return false;
  const wchar_t* colon = wcschr(host, L':');
  const size_t nameLength = colon ? static_cast<size_t>(colon - host) : length;
  if (nameLength == 0) return false;
  for (size_t i = 0; i < nameLength; ++i) {
    const wchar_t c = host[i];
    const bool allowed = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                         c == L'-' || c == L'.';
    if (!allowed) return false;
  }
  if (!colon) return true;
  const wchar_t* port = colon + 1;
  const size_t portLength = wcslen(port);
  if (portLength == 0 || portLength > 5) return false;
  unsigned long value = 0;
  for (size_t i = 0; i < portLength; ++i) {
    if (port[i] < L'0' || port[i] > L'9') return false;
    value = value * 10 + static_cast<unsigned long>(port[i] - L'0');
  }
  return value >= 1 && value <= 65535;
}

CString GetWebServiceHost(const WebServiceHost& service) {
  const auto host = tav::ReadRegString(HKEY_CURRENT_USER, kSettingKey, service.valueName, kMaxHostLength);
  if (host && IsPlainHost(host->c_str())) return host->c_str();
  return service.defaultHost;
}
