#include "shell/feedback/feedback_upload.h"

#include <windows.h>

#include <cstdlib>
#include <memory>

#include <json/json.h>

#include "core/base/registry_values.h"
#include "core/digest/md5.h"
#include "core/folders/system_helpers.h"
#include "core/folders/text_files.h"
#include "core/folders/versions.h"
#include "core/net/http_client.h"
#include "core/net/url_form_encode.h"
#include "core/product_names.h"
#include "core/service_hosts/web_hosts.h"

namespace {

constexpr char kProject[] = "ravevivez";
// The service answers with a short JSON object; anything longer is no reply of it.
constexpr DWORD kReplyCap = 64 * 1024;

std::string Utf8(const CString& text) {
  const int length = text.GetLength();
  if (length == 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.GetString(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.GetString(), length, &bytes[0], size, nullptr, nullptr);
  return bytes;
}

// errno 0 (or no number at all) accepts.
bool IsAccepted(const Json::Value& code) {
  if (code.isNumeric()) {
    // Used as an integer: a fraction between -1 and 1 is 0.
    const double value = code.asDouble();
    return value > -1.0 && value < 1.0;
  }
  if (code.isString()) return std::strtoll(code.asString().c_str(), nullptr, 10) == 0;
  return true;
}

}  // namespace

std::string BuildFormBody(const std::vector<FORM_FIELD>& fields) {
  std::string body;
  for (const FORM_FIELD& field : fields) {
    if (!body.empty()) body += '&';
    body += Utf8(field.name) + "=" + UrlFormEncode(Utf8(field.value));
  }
  return body;
}

std::string GetFeedbackVerifySuffix() {
  return tav::ReadRegAsciiOr(HKEY_CURRENT_USER, kSettingKey, kValueFeedbackVerifySuffix, 1, 64,
                             kDefaultFeedbackVerifySuffix);
}

std::vector<FORM_FIELD> BuildFeedbackFields(const CString& message, const CString& contact) {
  OSVERSIONINFOW os = {};
  GetOsVersionInfo(&os);
  CString system;
  system.Format(L"%d.%d.%d", static_cast<int>(os.dwMajorVersion), static_cast<int>(os.dwMinorVersion),
                static_cast<int>(os.dwBuildNumber));
  const std::string verify = Md5HexOfString(std::string(kProject) + Utf8(message) + GetFeedbackVerifySuffix());
  return {
      {L"content", message}, {L"umsg", L"电话/QQ/邮箱"},
      {L"contact", contact}, {L"project", CString(kProject)},
      {L"sys", system},      {L"ver", GetExeVersionString()},
      {L"tag", L"feedback"}, {L"verify", CString(verify.c_str())},
  };
}

bool ReadFeedbackReply(const std::string& reply, CString& error) {
  error.Empty();
  if (reply.empty()) return false;
  try {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string problems;
    if (!reader->parse(reply.data(), reply.data() + reply.size(), &root, &problems)) return false;
    // The service answers with an object; null, a list or a bare value is no answer of it.
    if (!root.isObject()) return false;
    if (IsAccepted(root.get("errno", Json::Value()))) return true;
    const Json::Value message = root.get("errmsg", Json::Value());
    if (message.isString()) {
      const CUtf8ToWide text(message.asString().c_str());
      if (text.Get()) error = text.Get();
    }
    return false;
  } catch (...) {
    error.Empty();
    return false;
  }
}

bool UploadFeedback(const CString& message, const CString& contact, CString& error) {
  error.Empty();
  const std::string body = BuildFormBody(BuildFeedbackFields(message, contact));
  CString url;
  url.Format(L"http://%s/care/upload", GetWebServiceHost(kFeedbackServiceHost).GetString());
  CSimpleHttpPost post;
  post.SetResponseCap(kReplyCap);
  // An error page is no reply of the service, whatever it holds.
  if (!post.Post(url, body.data(), static_cast<DWORD>(body.size())) || post.GetStatus() < 200 ||
      post.GetStatus() > 299) {
    return false;
  }
  const CMemBufFile& response = post.GetResponse();
  const BYTE* bytes = response.GetBuffer();
  const std::string reply = bytes ? std::string(reinterpret_cast<const char*>(bytes), response.GetLength()) : "";
  return ReadFeedbackReply(reply, error);
}

void CFeedbackForm::OnTextChanged(const CString& message, const CString& contact) {
  CString trimmedMessage = message, trimmedContact = contact;
  trimmedMessage.Trim();
  trimmedContact.Trim();
  m_view.SetSubmitEnabled(!trimmedMessage.IsEmpty() && !trimmedContact.IsEmpty());
}

void CFeedbackForm::OnMessageFocus(bool gained, const CString& message) {
  if (gained) {
    m_view.ShowPlaceholder(false);
  } else if (message.IsEmpty()) {
    m_view.ShowPlaceholder(true);
  }
}

bool CFeedbackForm::OnSubmit(const CString& message, const CString& contact) {
  CString trimmedMessage = message, trimmedContact = contact;
  trimmedMessage.Trim();
  trimmedContact.Trim();
  if (trimmedMessage.IsEmpty() || trimmedContact.IsEmpty()) return false;
  CString error;
  if (UploadFeedback(trimmedMessage, trimmedContact, error)) {
    m_view.ShowResult(kFeedbackAcceptedText, kFeedbackBoxButton);
  } else {
    m_view.ShowResult(error.IsEmpty() ? CString(kFeedbackFailedText) : error, kFeedbackBoxButton);
  }
  m_view.Hide();
  return true;
}
