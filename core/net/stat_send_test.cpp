// Statistics requests sent end to end to the local peer, standing in for the statistics service.
#include "core/net/curl_table.h"

#include "core/net/stat_reporter.h"
#include "core/net/url_form_encode.h"

#include <cctype>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "core/machineid/machine_id.h"
#include "core/product_names.h"
#include "tests/support/http_peer_client.h"
#include "tests/support/test_process.h"

namespace {

constexpr DWORD kArrivalMs = 20000;
constexpr char kStatPath[] = "/fsv/pc.html";

std::string Narrow(const CString& text) {
  std::string narrow;
  for (int i = 0; i < text.GetLength(); ++i) narrow += static_cast<char>(text[i]);
  return narrow;
}

class StatSendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::wstring dll =
        tavtest::JoinPath(tavtest::JoinPath(tavtest::StageRoot(), L"bin"), kTzonetbaseDllName);
    ASSERT_TRUE(GetCurlTable().LoadUntrustedForTesting(dll.c_str()));
  }
  void SetUp() override {
    ASSERT_TRUE(CHttpPeer::Available());
    ASSERT_TRUE(m_peer.Reset());
    Json::Value route;
    route["path"] = kStatPath;
    route["body"] = "ok";
    ASSERT_TRUE(m_peer.Route(route));
    const std::string host = m_peer.BaseUrl().substr(std::string("http://").size());
    ASSERT_TRUE(tavtest::WriteUserString(kSettingKey, kValueStatHost, std::wstring(host.begin(), host.end())));
  }
  void TearDown() override { tavtest::DeleteUserKey(kSettingKey); }

  // The statistics requests that have arrived once one has.
  std::vector<PeerRequest> WaitForRequests() {
    std::vector<PeerRequest> requests;
    tavtest::WaitUntil(
        [&] {
          requests = m_peer.Requests();
          return !requests.empty();
        },
        kArrivalMs);
    return requests;
  }

  CHttpPeer m_peer;
};

TEST_F(StatSendTest, OneRequestCarriesTheIdentifiersTimeAndLine) {
  CString mid, m2;
  ASSERT_TRUE(GetMidAndM2(mid, m2)) << "the identifiers exist on this machine";
  const __int64 before = static_cast<__int64>(std::time(nullptr));
  SendStatLine(L"s=%s&v=%d", L"search", 7);
  const auto requests = WaitForRequests();
  const __int64 after = static_cast<__int64>(std::time(nullptr));
  ASSERT_FALSE(requests.empty());
  const PeerRequest& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, kStatPath);
  const std::string head = "m2=" + UrlFormEncode(Narrow(m2)) + "&mid=" + UrlFormEncode(Narrow(mid)) + "&t=";
  ASSERT_EQ(request.query.compare(0, head.size(), head), 0) << request.query;
  const std::string rest = request.query.substr(head.size());
  const size_t amp = rest.find('&');
  ASSERT_NE(amp, std::string::npos) << request.query;
  const __int64 sent = std::stoll(rest.substr(0, amp));
  EXPECT_GE(sent, before);
  EXPECT_LE(sent, after);
  EXPECT_EQ(rest.substr(amp + 1), "s=search&v=7");
}

// The query's parameters, each split at its first '=' and form-decoded.
std::vector<std::pair<std::string, std::string>> DecodedParameters(const std::string& query) {
  auto decode = [](const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        decoded += ' ';
      } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += text[i];
      }
    }
    return decoded;
  };
  std::vector<std::pair<std::string, std::string>> parameters;
  size_t start = 0;
  for (;;) {
    const size_t end = query.find('&', start);
    const std::string parameter = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t equals = parameter.find('=');
    parameters.emplace_back(decode(parameter.substr(0, equals)),
                            equals == std::string::npos ? std::string() : decode(parameter.substr(equals + 1)));
    if (end == std::string::npos) return parameters;
    start = end + 1;
  }
}

// Values that would add, split or cut off parameters, or stop libcurl, arrive each as one
// parameter that decodes to what was sent: from a formatted line and from a reporter's pair.
TEST_F(StatSendTest, HostileValuesArriveAsSingleEncodedParameters) {
  const wchar_t kAmpersand[] = L"a&s=forged";
  const wchar_t kFragment[] = L"#mid=cut";
  const wchar_t kLines[] = L"line\r\nX-Header: 1 \x4E2D\x6587";
  SendStatLine(L"s=%s&v=%s&os=%s", kAmpersand, kFragment, kLines);
  CStatReporter reporter;
  reporter.AddPair(L"ref", kAmpersand, false);
  reporter.AddText(L"s=pair");
  reporter.Send();

  std::vector<PeerRequest> requests;
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] {
        requests = m_peer.Requests();
        return requests.size() == 2;
      },
      kArrivalMs));
  const std::string ampersand = "a&s=forged";
  const std::string fragment = "#mid=cut";
  const std::string lines = "line\r\nX-Header: 1 \xE4\xB8\xAD\xE6\x96\x87";
  for (const PeerRequest& request : requests) {
    SCOPED_TRACE(request.query);
    const auto parameters = DecodedParameters(request.query);
    std::vector<std::string> keys;
    for (const auto& parameter : parameters) keys.push_back(parameter.first);
    if (keys.size() == 6) {
      EXPECT_EQ(keys, (std::vector<std::string>{"m2", "mid", "t", "s", "v", "os"}));
      EXPECT_EQ(parameters[3].second, ampersand);
      EXPECT_EQ(parameters[4].second, fragment);
      EXPECT_EQ(parameters[5].second, lines);
    } else {
      ASSERT_EQ(keys, (std::vector<std::string>{"m2", "mid", "ref", "t", "s"}));
      EXPECT_EQ(parameters[2].second, ampersand);
      EXPECT_EQ(parameters[4].second, "pair");
    }
  }
}

constexpr int kFlood = 300;
// The sender's queue at most, and the one line it is sending.
constexpr int kMostLinesKept = 64 + 1;

// Whether query is the statistics line "s=<name>...", after the identifiers and the time.
bool IsLine(const std::string& query, const std::string& name) { return query.find("&s=" + name) != std::string::npos; }

// Lines asked for while the statistics service answers slowly: sent from this program run again
// in a role, which exits with the number of threads it gained meanwhile. Then the service answers
// at once, everything else forgotten, and the role stays until a marker line has arrived: the
// queue had room for it only once the sender had taken what the flood left there, and sends it
// after those.
TAV_TEST_ROLE(stat_flood) {
  const std::wstring dll =
      tavtest::JoinPath(tavtest::JoinPath(tavtest::StageRoot(), L"bin"), kTzonetbaseDllName);
  if (!GetCurlTable().LoadUntrustedForTesting(dll.c_str())) return 1000;
  const DWORD before = tavtest::CountProcessThreads(GetCurrentProcessId());
  for (int i = 0; i < kFlood; ++i) SendStatLine(L"s=flood&i=%d", i);
  const DWORD after = tavtest::CountProcessThreads(GetCurrentProcessId());
  CHttpPeer peer;
  Json::Value fast;
  fast["path"] = kStatPath;
  fast["body"] = "ok";
  if (!peer.Reset() || !peer.Route(fast)) return 1001;
  const bool drained = tavtest::WaitUntil(
      [&] {
        SendStatQuery(L"s=marker");
        for (const PeerRequest& request : peer.Requests()) {
          if (IsLine(request.query, "marker")) return true;
        }
        return false;
      },
      kArrivalMs);
  if (!drained) return 1002;
  return after > before ? static_cast<int>(after - before) : 0;
}

// However many lines are asked for, one thread sends them, one at a time, and those that find
// the queue full are dropped for good.
TEST_F(StatSendTest, AFloodOfLinesHasOneSendingThreadAndABoundedQueue) {
  ASSERT_TRUE(m_peer.Reset());
  Json::Value slow;
  slow["path"] = kStatPath;
  slow["body"] = "ok";
  slow["delay_ms"] = 5000;
  ASSERT_TRUE(m_peer.Route(slow));
  tavtest::CChildProcess flood;
  ASSERT_TRUE(flood.StartRole(L"stat_flood", {}));
  ASSERT_TRUE(flood.Wait(2 * kArrivalMs));
  // The sender, and at most one thread of the network library's own.
  EXPECT_LE(flood.ExitCode(), 2u);
  // What arrived once the service was fast: the flood's lines that were still waiting, in the
  // order asked for, and none after the marker.
  int flooded = 0;
  int lastLine = -1;
  bool marked = false;
  for (const PeerRequest& request : m_peer.Requests()) {
    SCOPED_TRACE(request.query);
    if (IsLine(request.query, "marker")) {
      marked = true;
    } else if (IsLine(request.query, "flood")) {
      EXPECT_FALSE(marked) << "a dropped line was sent later";
      const int line = std::stoi(request.query.substr(request.query.rfind("&i=") + 3));
      EXPECT_GT(line, lastLine);
      lastLine = line;
      ++flooded;
    }
  }
  EXPECT_TRUE(marked);
  EXPECT_GE(flooded, 1);
  EXPECT_LE(flooded, kMostLinesKept);
}

TEST_F(StatSendTest, ABlankLineSendsNothing) {
  for (const wchar_t* blank : {L"", L"   ", L"\t \r\n"}) SendStatQuery(blank);
  // A real line sent after the blanks marks when they would have arrived.
  SendStatQuery(L"s=marker");
  const auto requests = WaitForRequests();
  ASSERT_FALSE(requests.empty());
  for (const PeerRequest& request : requests) {
    const std::string tail = "&s=marker";
    EXPECT_TRUE(request.query.size() > tail.size() &&
                request.query.compare(request.query.size() - tail.size(), tail.size(), tail) == 0)
        << request.query;
  }
}

}  // namespace
