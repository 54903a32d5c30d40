#pragma once

// The three host names of the maker's account service on which the login cookies are set: each
// a REG_SZ setting under HKCU Software\Tavimeroka\Setting with its default.

#include <atlstr.h>

#include <array>

#include "core/service_hosts/web_hosts.h"

inline constexpr WebServiceHost kLoginDomains[] = {
    {L"LoginDomain1", L"login.reelcast.com"},
    {L"LoginDomain2", L"i.reelcast.com"},
    {L"LoginDomain3", L"passport.reelcast.com"},
};

// The three domains in their order.
inline std::array<CString, 3> GetLoginDomains() {
  return {GetWebServiceHost(kLoginDomains[0]), GetWebServiceHost(kLoginDomains[1]), GetWebServiceHost(kLoginDomains[2])};
}
