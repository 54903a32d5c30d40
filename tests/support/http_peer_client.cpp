#include "tests/support/http_peer_client.h"

#include <windows.h>
#include <wininet.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include <json/json.h>

namespace {

// Applied to connect, send and receive alike, so a stalled peer fails a call after 30 seconds in
// any one stage.
constexpr DWORD kTimeoutMs = 30000;
// The control surface answers in JSON; a reply larger than this is a broken peer.
constexpr size_t kMaxReply = 64 * 1024 * 1024;

// Deleter for unique_hinternet, so the session, connection and request handles are closed on every
// early return of Call.
struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { InternetCloseHandle(handle); }
};
using unique_hinternet = std::unique_ptr<void, InternetHandleCloser>;

unsigned short PortFromEnvironment() {
  const char* text = std::getenv("HTTP_PEER_PORT");
  // At most five characters; empty or missing text gives 0, which means no peer.
  if (!text || !*text || std::strlen(text) > 5) return 0;
  unsigned long port = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    port = port * 10 + static_cast<unsigned long>(*p - '0');
  }
  // Values above 65535, such as "70000", give 0, and so does "0" itself.
  return port <= 65535 ? static_cast<unsigned short>(port) : 0;
}

// Standard base64 with padding, as Python's b64encode writes it; false on anything else.
bool DecodeBase64(const std::string& text, std::string* out) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Only whole four-character groups are accepted, so "QQ" without padding fails.
  if (text.size() % 4 != 0) return false;
  out->clear();
  out->reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding is looked for only in the last group; an '=' elsewhere is not a digit and fails the
    // decode.
    const size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    // A single pad must be the fourth character: "QQ=A" fails here.
    if (padding == 1 && text[i + 2] == '=') return false;
    unsigned long group = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Pad positions count as zero bits: "QQ==" builds group 0x410000, which yields the single
      // byte 'A'.
      const int v = k >= 4 - padding ? 0 : value(text[i + k]);
      if (v < 0) return false;
      group = (group << 6) | static_cast<unsigned long>(v);
    }
    out->push_back(static_cast<char>((group >> 16) & 0xFF));
    // Two pads keep one byte, one pad keeps two, none keeps all three.
    if (padding < 2) out->push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) out->push_back(static_cast<char>(group & 0xFF));
  }
  return true;
}

// Every field except reply_bytes is required with its type; a missing or non-integral reply_bytes
// leaves the default of -1.
bool ParseRequest(const Json::Value& item, PeerRequest* request) {
  if (!item.isObject() || !item["method"].isString() || !item["path"].isString() || !item["query"].isString() ||
      !item["headers"].isArray() || !item["body_b64"].isString()) {
    return false;
  }
  request->method = item["method"].asString();
  request->path = item["path"].asString();
  request->query = item["query"].asString();
  if (item["reply_bytes"].isIntegral()) request->replyBytes = item["reply_bytes"].asInt64();
  for (const Json::Value& header : item["headers"]) {
    // Each header must be a two-string array of name and value; one bad header rejects the whole
    // request.
    if (!header.isArray() || header.size() != 2 || !header[0].isString() || !header[1].isString()) {
      return false;
    }
    request->headers.emplace_back(header[0].asString(), header[1].asString());
  }
  return DecodeBase64(item["body_b64"].asString(), &request->body);
}

}  // namespace

std::string EncodeBase64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    // Widening through unsigned char keeps bytes of 0x80 and above from sign-extending into the
    // group.
    unsigned long group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    // Short last group: one byte left writes two digits and "==", two bytes left write three
    // digits and "=", so "A" encodes to "QQ==".
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

std::string PeerRequest::Header(const std::string& name) const {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& header : headers) {
    // A length mismatch skips the header before any character comparison; equal-length names are
    // compared ASCII-case-insensitively.
    if (header.first.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < name.size(); ++i) same = lower(header.first[i]) == lower(name[i]);
    if (same) return header.second;
  }
  return std::string();
}

// Only the environment is checked; nothing is sent to the peer.
bool CHttpPeer::Available() { return PortFromEnvironment() != 0; }

CHttpPeer::CHttpPeer() : m_port(PortFromEnvironment()) {}

std::string CHttpPeer::BaseUrl() const {
  if (m_port == 0) return std::string();
  return "http://127.0.0.1:" + std::to_string(m_port);
}

bool CHttpPeer::Reset() {
  std::string reply;
  return Call(L"POST", L"/__peer/reset", std::string(), &reply);
}

bool CHttpPeer::Route(const Json::Value& route) {
  Json::StreamWriterBuilder builder;
  // Empty indentation makes the writer emit compact JSON on one line.
  builder["indentation"] = "";
  std::string reply;
  return Call(L"POST", L"/__peer/route", Json::writeString(builder, route), &reply);
}

std::vector<PeerRequest> CHttpPeer::Requests() {
  std::string reply;
  if (!Call(L"GET", L"/__peer/requests", std::string(), &reply)) return {};

  Json::Value list;
  std::string errors;
  std::istringstream stream(reply);
  Json::CharReaderBuilder builder;
  try {
    // A parse error, a reply that isn't an array, or a thrown JSON exception all give an empty
    // list, as an unreachable peer does.
    if (!Json::parseFromStream(builder, stream, &list, &errors) || !list.isArray()) return {};
  } catch (const Json::Exception&) {
    return {};
  }

  std::vector<PeerRequest> requests;
  for (const Json::Value& item : list) {
    PeerRequest request;
    // All or nothing: one malformed entry discards the whole list rather than returning part of
    // it.
    if (!ParseRequest(item, &request)) return {};
    requests.push_back(std::move(request));
  }
  return requests;
}

bool CHttpPeer::Call(const wchar_t* verb, const wchar_t* path, const std::string& body, std::string* reply) {
  // Cleared first, so a failed call never leaves an earlier reply behind.
  reply->clear();
  if (m_port == 0) return false;

  // A direct session: no proxy may stand between a test and its local peer.
  unique_hinternet session(InternetOpenW(L"TestPeerClient", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (!session) return false;
  DWORD timeout = kTimeoutMs;
  for (DWORD option :
       {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    InternetSetOptionW(session.get(), option, &timeout, sizeof(timeout));
  }
  unique_hinternet connection(
      InternetConnectW(session.get(), L"127.0.0.1", m_port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return false;
  // The request always goes to the peer: no cached answer, no cookies, no UI, and redirects are
  // not followed.
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTO_REDIRECT;
  unique_hinternet request(HttpOpenRequestW(connection.get(), verb, path, nullptr, nullptr, nullptr, flags, 0));
  if (!request) return false;

  static const wchar_t kHeaders[] = L"Content-Type: application/json\r\n";
  // An empty body is passed as no data rather than as a pointer to zero bytes.
  void* data = body.empty() ? nullptr : const_cast<char*>(body.data());
  // A header length of -1 tells WinINet the header string is null-terminated.
  if (!HttpSendRequestW(request.get(), kHeaders, static_cast<DWORD>(-1), data, static_cast<DWORD>(body.size()))) {
    return false;
  }
  DWORD status = 0;
  DWORD size = sizeof(status);
  // HTTP_QUERY_FLAG_NUMBER returns the status as a DWORD rather than as text.
  if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
    return false;
  }
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!InternetReadFile(request.get(), buffer, sizeof(buffer), &read)) return false;
    // A successful read of zero bytes marks the end of the reply.
    if (read == 0) break;
    // Checked before appending, so the reply never grows past kMaxReply.
    if (reply->size() + read > kMaxReply) return false;
    reply->append(buffer, read);
  }
  // The body is read in full even on a non-200 status, so reply holds it either way; only 200
  // counts as success.
  return status == HTTP_STATUS_OK;
}
