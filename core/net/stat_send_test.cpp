// Statistics requests sent end to end to the local peer, standing in for the statistics service.
#include "core/net/curl_table.h"

#include "core/net/stat_reporter.h"

#include <ctime>
#include <string>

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
  const std::string head = "m2=" + Narrow(m2) + "&mid=" + Narrow(mid) + "&t=";
  ASSERT_EQ(request.query.compare(0, head.size(), head), 0) << request.query;
  const std::string rest = request.query.substr(head.size());
  const size_t amp = rest.find('&');
  ASSERT_NE(amp, std::string::npos) << request.query;
  const __int64 sent = std::stoll(rest.substr(0, amp));
  EXPECT_GE(sent, before);
  EXPECT_LE(sent, after);
  EXPECT_EQ(rest.substr(amp + 1), "s=search&v=7");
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
