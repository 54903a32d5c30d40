#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Json {
class Value;
}

// One request as the peer received it.
struct PeerRequest {
  std::string method;
  std::string path;                                          // without the query
  std::string query;                                         // the text after '?', as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;                                          // the exact bytes
  long long replyBytes = -1;                                 // body bytes the peer sent; -1 until its reply ended

  // The value of the first header called `name` (in any case); empty when there is none.
  std::string Header(const std::string& name) const;
};

// bytes in standard base64 with padding, for a route's "body_b64".
std::string EncodeBase64(const std::string& bytes);

// Client of the local HTTP peer (tests/support/http_peer.py) that the Wine runner starts beside each
// test program and names in HTTP_PEER_PORT. It talks through WinINet, so that the libcurl under
// test is never its own witness. Any thread.
class CHttpPeer {
 public:
  // Whether the runner started a peer for this process.
  static bool Available();

  // Reads HTTP_PEER_PORT; every call fails when it is not set.
  CHttpPeer();

  // "http://127.0.0.1:PORT", the start of every URL the peer serves; empty without a peer.
  std::string BaseUrl() const;

  // Forgets all routes and recorded requests.
  [[nodiscard]] bool Reset();

  // Adds a route, a JSON object as http_peer.py describes it; false when the peer refused it.
  [[nodiscard]] bool Route(const Json::Value& route);

  // The requests recorded since the last Reset, oldest first; empty when the peer cannot be asked.
  std::vector<PeerRequest> Requests();

 private:
  // Sends one control request; true when the peer answered 200, with its body in `reply`.
  bool Call(const wchar_t* verb, const wchar_t* path, const std::string& body, std::string* reply);

  unsigned short m_port = 0;
};
