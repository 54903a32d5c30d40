#include "webhost/process/trusted_pages.h"

#include <windows.h>

#include <cwctype>
#include <optional>
#include <string>

#include "core/app_state/video_sites.h"
#include "core/product_names.h"
#include "core/service_hosts/web_hosts.h"
#include "webhost/common/webhost_paths.h"

namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& ch : text) ch = static_cast<wchar_t>(std::towlower(ch));
  return text;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

struct WebAddress {
  std::wstring scheme;
  std::wstring host;  // lower case
  std::wstring port;  // digits, empty for the scheme's own
  std::wstring path;  // from the first slash, without query or fragment
};

// An http or https address split into its parts; nothing for anything else or user information.
std::optional<WebAddress> ParseWebAddress(const std::wstring& url) {
  const size_t colon = url.find(L"://");
  if (colon == std::wstring::npos) return std::nullopt;
  WebAddress address;
  address.scheme = Lower(url.substr(0, colon));
  if (address.scheme != L"http" && address.scheme != L"https") return std::nullopt;
  const size_t start = colon + 3;
  size_t end = url.find_first_of(L"/\\?#", start);
  if (end == std::wstring::npos) end = url.size();
  std::wstring authority = url.substr(start, end - start);
  if (authority.find(L'@') != std::wstring::npos) return std::nullopt;
  const size_t portAt = authority.rfind(L':');
  if (portAt != std::wstring::npos) {
    address.port = authority.substr(portAt + 1);
    authority.resize(portAt);
    if (address.port.find_first_not_of(L"0123456789") != std::wstring::npos) return std::nullopt;
    const std::wstring ownPort = address.scheme == L"http" ? L"80" : L"443";
    if (address.port == ownPort) address.port.clear();
  }
  address.host = Lower(authority);
  if (address.host.empty() || address.host.find_first_of(L" %\\") != std::wstring::npos) return std::nullopt;
  if (address.host.back() == L'.') address.host.pop_back();
  const size_t pathEnd = url.find_first_of(L"?#", end);
  address.path = url.substr(end, (pathEnd == std::wstring::npos ? url.size() : pathEnd) - end);
  return address;
}

bool HostIs(const std::wstring& host, const std::wstring& name) {
  if (host == name) return true;
  return host.size() > name.size() && host.compare(host.size() - name.size(), name.size(), name) == 0 &&
         host[host.size() - name.size() - 1] == L'.';
}

bool OnPageServer(const WebAddress& address, const std::wstring& pageServer) {
  if (pageServer.empty()) return false;
  const std::optional<WebAddress> server = ParseWebAddress(L"http://" + pageServer + L"/");
  return server && server->host == address.host && server->port == address.port;
}

bool OnVideoPortal(const WebAddress& address) {
  // A portal serves its pages on its scheme's own port; another port of that host is anyone's.
  if (!address.port.empty()) return false;
  for (const VideoSite& site : kVideoSites) {
    const std::wstring domain = site.domain;
    const size_t slash = domain.find(L'/');
    const std::wstring host = Lower(domain.substr(0, slash));
    if (!HostIs(address.host, host)) continue;
    if (slash == std::wstring::npos || address.path.compare(0, domain.size() - slash, domain.substr(slash)) == 0) {
      return true;
    }
  }
  return false;
}

std::wstring PercentDecoded(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'%' && i + 2 < text.size() && std::iswxdigit(text[i + 1]) && std::iswxdigit(text[i + 2])) {
      out += static_cast<wchar_t>(std::wcstoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Whether path has a "." or ".." segment, written out or percent-encoded in any mix ("%2e.",
// ".%2E"): the server resolves one out of the folder the address names. A backslash separates as "/".
bool HasRelativeSegment(const std::wstring& path) {
  for (size_t at = 0; at <= path.size();) {
    size_t next = path.find_first_of(L"/\\", at);
    if (next == std::wstring::npos) next = path.size();
    const std::wstring segment = PercentDecoded(path.substr(at, next - at));
    if (segment == L"." || segment == L"..") return true;
    at = next + 1;
  }
  return false;
}

// A local page in the program's apppages\ folder: a drive path, or the file: address of one.
bool IsLocalAppPage(const std::wstring& url, const std::wstring& programFolder) {
  std::wstring path;
  if (StartsWithNoCase(url, L"file:///")) {
    path = PercentDecoded(url.substr(8));
    const size_t query = path.find_first_of(L"?#");
    if (query != std::wstring::npos) path.resize(query);
  } else if (url.size() > 2 && url[1] == L':') {
    path = url;
  } else {
    return false;
  }
  for (wchar_t& ch : path) {
    if (ch == L'/') ch = L'\\';
  }
  if (path.size() < 3 || !std::iswalpha(path[0]) || path[1] != L':' || path[2] != L'\\') return false;
  // No second colon (streams), no empty, "." or ".." segment that could leave the folder.
  if (path.find(L':', 2) != std::wstring::npos) return false;
  for (size_t at = 3; at <= path.size();) {
    size_t next = path.find(L'\\', at);
    if (next == std::wstring::npos) next = path.size();
    const std::wstring segment = path.substr(at, next - at);
    if (segment.empty() || segment == L"." || segment == L"..") return false;
    if (segment.find_first_of(L"*?\"<>|") != std::wstring::npos) return false;
    at = next + 1;
  }
  const std::wstring folder = programFolder + L"apppages\\";
  return programFolder.size() >= 3 && path.size() > folder.size() && StartsWithNoCase(path, folder);
}

}  // namespace

bool IsTrustedPageUrl(const CString& url, const CString& pageServer, const CString& programFolder) {
  const std::wstring text(url.GetString(), url.GetLength());
  if (text.find_first_of(L"\r\n\t") != std::wstring::npos) return false;
  if (const std::optional<WebAddress> address = ParseWebAddress(text)) {
    if (HasRelativeSegment(address->path)) return false;
    return OnPageServer(*address, std::wstring(pageServer.GetString())) || OnVideoPortal(*address);
  }
  return IsLocalAppPage(text, std::wstring(programFolder.GetString()));
}

bool IsTrustedPage(const CString& url) {
  // The same page server the main window shows its pages from.
  return IsTrustedPageUrl(url, GetWebServiceHost(kPageServiceHost), GetExeRelativePath(L""));
}
