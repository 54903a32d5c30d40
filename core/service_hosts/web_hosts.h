#pragma once

// The hosts of the maker's web services: each a REG_SZ setting under HKCU Software\Tavimeroka\Setting
// with its default here, so that a test bed or a staging service can stand in for the real one.

#include <atlstr.h>

#include "core/product_names.h"

// One web service: the setting that names its host, and the host used without the setting.
struct WebServiceHost {
  const wchar_t* valueName;
  const wchar_t* defaultHost;
};

// The statistics service (statistics requests).
inline constexpr WebServiceHost kStatServiceHost = {kValueStatHost, L"stat.tavimeroka.com"};

// The host of service: its setting when that holds a plain "name" or "name:port", else the default.
CString GetWebServiceHost(const WebServiceHost& service);

// True for a plain host name or address with an optional port: nothing that could add a user,
// a path, a query or a second request to the URL it is put in.
bool IsPlainHost(const wchar_t* host);

// The security suite's setup downloads (offered by the damaged-file prompt).
inline constexpr WebServiceHost kSuiteDownloadServiceHost = {kValueSuiteDownloadHost, L"dl.gardolin.com"};

// The update service (the version file and the installer it names).
inline constexpr WebServiceHost kUpdateServiceHost = {kValueUpdateHost, L"update.tavimeroka.com"};
// The product web site.
inline constexpr WebServiceHost kProductSiteHost = {kValueProductSiteHost, L"www.tavimeroka.com"};
// The feedback service.
inline constexpr WebServiceHost kFeedbackServiceHost = {kValueFeedbackHost, L"care.tavimeroka.com"};
// The maker's download service (the video editor's setup).
inline constexpr WebServiceHost kEditorDownloadServiceHost = {kValueEditorDownloadHost, L"dl.reelcast.com"};
// The video editor's welcome page.
inline constexpr WebServiceHost kEditorWelcomeHost = {kValueEditorWelcomeHost, L"cutterbay.reelcast.com"};
// The server of the library, player, search and history pages.
inline constexpr WebServiceHost kPageServiceHost = {kValuePageHost, L"pages.tavimeroka.com"};
