#pragma once

// The logged-in user as the login message describes it, and the login cookies made from it.

#include <atlstr.h>

struct UserInfo {
  CString qid;
  CString userName;
  CString nickName;
  int userType = 0;
  CString qt;
  CString q;
  CString t;
  CString headImage;
  CString totalScore;
  CString scoreTips;
};

// Takes the fields of the JSON object "user" in userJson into info: each string field when the
// member is a string (userType when it is an integer); a missing member or one of another type
// leaves its field as it was, and a text that does not parse, or has no "user", changes nothing.
void ParseUserInfo(const CString& userJson, UserInfo& info);

// "<name>=<value>;path=/;domain=<domain>; expires=Sat, 01-Jan-2031 00:00:00 GMT".
CString FormatLoginCookieLine(const wchar_t* name, const CString& value, const CString& domain);
