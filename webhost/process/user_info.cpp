#include "webhost/process/user_info.h"

#include <json/json.h>

#include "webhost/common/text_convert.h"

namespace {

void TakeString(const Json::Value& user, const char* key, CString& field) {
  const Json::Value* member = user.find(key, key + std::strlen(key));
  if (member != nullptr && member->isString()) field = Utf8ToWide(member->asString());
}

}  // namespace

void ParseUserInfo(const CString& userJson, UserInfo& info) {
  try {
    const std::string utf8 = WideToUtf8(userJson.GetString());
    Json::Value root;
    if (!ParseJsonText(utf8.c_str(), root) || !root.isObject()) return;
    const Json::Value* user = root.find("user", "user" + 4);
    if (user == nullptr || !user->isObject()) return;
    TakeString(*user, "qid", info.qid);
    TakeString(*user, "username", info.userName);
    TakeString(*user, "nickname", info.nickName);
    const Json::Value* type = user->find("usertype", "usertype" + 8);
    if (type != nullptr && type->isInt()) info.userType = type->asInt();
    TakeString(*user, "qt", info.qt);
    TakeString(*user, "q", info.q);
    TakeString(*user, "t", info.t);
    TakeString(*user, "userheadimage", info.headImage);
    TakeString(*user, "totalscore", info.totalScore);
    TakeString(*user, "updatescoretips", info.scoreTips);
  } catch (...) {
    // JsonCpp throws on a type it cannot give; the fields read so far stay.
  }
}

CString FormatLoginCookieLine(const wchar_t* name, const CString& value, const CString& domain) {
  CString line;
  line.Format(L"%s=%s;path=/;domain=%s; expires=Sat, 01-Jan-2031 00:00:00 GMT", name, value.GetString(),
              domain.GetString());
  return line;
}
