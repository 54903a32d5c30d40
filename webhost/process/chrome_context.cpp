#include "webhost/process/chrome_context.h"

#include <json/json.h>

#include "webhost/common/text_convert.h"

CChromeContext::CChromeContext(const CString& json) {
  try {
    const std::string text = WideToAnsi(json);
    Json::Value root;
    if (!ParseJsonText(text.c_str(), root) || !root.isObject()) return;
    const Json::Value& browserId = root["browserid"];
    if (browserId.isInt()) m_browserId = browserId.asInt();
    const Json::Value& cookieId = root["cookieid"];
    if (cookieId.isString()) m_cookieContext = AnsiToWide(cookieId.asString());
    const Json::Value& mode = root["browsermode"];
    if (mode.isInt()) m_browserMode = mode.asInt();
  } catch (...) {
    // A context JSonCpp cannot read keeps the defaults read so far.
  }
}

CString CChromeContext::ToJson() const {
  try {
    Json::Value root(Json::objectValue);
    root["browserid"] = m_browserId;
    root["cookieid"] = WideToAnsi(m_cookieContext);
    root["browsermode"] = m_browserMode;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return AnsiToWide(Json::writeString(builder, root) + "\n");
  } catch (...) {
    return CString();
  }
}
