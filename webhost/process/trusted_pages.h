#pragma once

// Which pages may reach the main program through the page bridge: the main program's own pages
// on the page server, the pages of the known video portals (by host name, never by a text found
// anywhere in the address), and the local pages of the program folder's apppages\ folder. Any
// other site shown in a view gets no bridge functions, and what it sends is dropped.

#include <atlstr.h>

// url is a trusted page when it is http(s) on pageServer ("name" or "name:port"; empty trusts no
// server), http(s) on a known video portal's host at the scheme's own port, or a local file under
// <programFolder>apppages\ (programFolder ends with a backslash). Addresses with user
// information, relative segments or another scheme are not trusted.
bool IsTrustedPageUrl(const CString& url, const CString& pageServer, const CString& programFolder);

// IsTrustedPageUrl with this user's page-server setting and this program's folder.
bool IsTrustedPage(const CString& url);
