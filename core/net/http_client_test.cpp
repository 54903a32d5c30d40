// The HTTP client against the local peer, with the staged network DLL's real libcurl.
#include "core/net/curl_table.h"

#include "core/net/http_client.h"

#include <psapi.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <maker/maker_test_control.h>

#include "tests/support/http_peer_client.h"
#include "tests/support/test_process.h"

namespace {

using tavtest::ReadFileBytes;

using tavtest::JoinPath;

// kDownloadTimeoutMs bounds each download and the wait for the peer's request log; kChildMs bounds
// each child process in the network-DLL test.
constexpr DWORD kDownloadTimeoutMs = 20000;
constexpr DWORD kChildMs = 60000;

// Each char becomes one wchar_t with no decoding, which is enough for the ASCII base URL and paths
// used here.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The names of the files in dir, sorted.
std::vector<std::wstring> FilesIn(const std::wstring& dir) {
  // Directories, "." and ".." among them, are skipped, and the names are sorted so the result can
  // be compared to an expected vector whatever the listing order; a failed search yields an empty
  // vector.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW(JoinPath(dir, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// A body of n bytes that is not one repeated byte.
std::string Pattern(size_t n) {
  std::string body(n, '\0');
  // The bytes cycle through 'a' to 'z', e.g. Pattern(28) is "abc…zab": a dropped or shifted chunk
  // changes the body, and with no zero bytes HttpGetToString keeps all of it.
  for (size_t i = 0; i < n; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

// One peer route as JSON; the tests then add keys such as "chunked", "drop", "delay_ms" or
// "endless", or swap "body" for "body_b64".
Json::Value Route(const std::string& path, int status, const std::string& body) {
  Json::Value route;
  route["path"] = path;
  route["status"] = status;
  route["body"] = body;
  return route;
}

// A redirect route carries no status or body; target may be a relative path, an absolute URL or
// another scheme.
Json::Value Redirect(const std::string& path, const std::string& target) {
  Json::Value route;
  route["path"] = path;
  route["redirect"] = target;
  return route;
}

// Every test talks to a freshly reset peer through the staged network DLL.
class HttpClientTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so every test uses the libcurl that GetCurlTable loaded from the
  // staged DLL.
  static void SetUpTestSuite() {
    const std::wstring dll = JoinPath(JoinPath(tavtest::StageRoot(), L"bin"), kTzonetbaseDllName);
    ASSERT_TRUE(GetCurlTable().LoadUntrustedForTesting(dll.c_str()));
  }
  // A reset leaves only the routes and requests of the current test in the peer.
  void SetUp() override {
    ASSERT_TRUE(CHttpPeer::Available()) << "the runner starts the local peer";
    ASSERT_TRUE(m_peer.Reset());
  }
  // A failed ASSERT here returns from AddRoute only; the test then continues with the route
  // missing.
  void AddRoute(const Json::Value& route) { ASSERT_TRUE(m_peer.Route(route)); }
  std::wstring Url(const std::string& path) const { return Widen(m_peer.BaseUrl() + path); }

  CHttpPeer m_peer;
  tavtest::CTempDir m_dir{L"net"};
};

TEST_F(HttpClientTest, GetToStringTakesTheBodyOfA2xxReplyOnly) {
  const std::string large = Pattern(50000);
  struct Case {
    const char* name;
    Json::Value route;
    BOOL ok;
    DWORD lastError;
    std::string text;
  };
  // 50000 bytes sent chunked arrive in several write callbacks that must be joined in order.
  Json::Value chunked = Route("/t", 200, large);
  chunked["chunked"] = true;
  Json::Value dropped = Route("/t", 200, "");
  dropped["drop"] = true;
  Json::Value zeros = Route("/t", 200, "");
  zeros.removeMember("body");
  zeros["body_b64"] = "AAAA";  // three zero bytes
  Json::Value zeroInside = Route("/t", 200, "");
  zeroInside.removeMember("body");
  zeroInside["body_b64"] = "YWIAY2Q=";  // "ab\0cd"
  // "only zero bytes" succeeds with an empty text because the reply body was not empty, while
  // "empty 200" fails; a failing case must leave out at "unchanged".
  const Case cases[] = {
      {"plain", Route("/t", 200, "hello"), TRUE, CURLE_OK, "hello"},
      {"chunked", chunked, TRUE, CURLE_OK, large},
      {"zero byte ends its chunk", zeroInside, TRUE, CURLE_OK, "ab"},
      {"only zero bytes", zeros, TRUE, CURLE_OK, ""},
      {"empty 200", Route("/t", 200, ""), FALSE, CURLE_OK, "unchanged"},
      {"404 page", Route("/t", 404, "not here"), FALSE, CURLE_HTTP_RETURNED_ERROR, "unchanged"},
      {"500 page", Route("/t", 500, "oops"), FALSE, CURLE_HTTP_RETURNED_ERROR, "unchanged"},
      {"connection dropped", dropped, FALSE, CURLE_GOT_NOTHING, "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset peer, so its route at /t replaces the previous case's route.
    ASSERT_TRUE(m_peer.Reset());
    AddRoute(c.route);
    std::string out = "unchanged";
    EXPECT_EQ(HttpGetToString(Url("/t").c_str(), out), c.ok);
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(out, c.text);
  }
  // The request itself: a GET that asks caches to stay out of the way.
  const auto requests = m_peer.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "GET");
  EXPECT_EQ(requests.back().Header("Pragma"), "no-cache");
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttpAndOnlySoFar) {
  struct Case {
    const char* name;
    std::string target;
    BOOL ok;
    DWORD lastError;  // kAnyFailure: refused, whatever libcurl calls it
  };
  // Refused schemes may fail with different libcurl codes, so those cases check only that the
  // result is not CURLE_OK.
  constexpr DWORD kAnyFailure = MAXDWORD;
  const std::string base = m_peer.BaseUrl();
  // "endless loop" sends /start back to itself, so libcurl stops after kHttpMaxRedirects (5) hops.
  const Case cases[] = {
      {"relative", "/target", TRUE, CURLE_OK},
      {"absolute http", base + "/target", TRUE, CURLE_OK},
      {"local file", "file:///C:/windows/win.ini", FALSE, kAnyFailure},
      {"ftp", "ftp://127.0.0.1/target", FALSE, kAnyFailure},
      {"endless loop", "/start", FALSE, CURLE_TOO_MANY_REDIRECTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_peer.Reset());
    AddRoute(Redirect("/start", c.target));
    // /target is served in every case, so a success can come only through the redirect.
    AddRoute(Route("/target", 200, "arrived"));
    std::string out;
    EXPECT_EQ(HttpGetToString(Url("/start").c_str(), out), c.ok);
    if (c.lastError == kAnyFailure) {
      EXPECT_NE(GetLastError(), static_cast<DWORD>(CURLE_OK));
    } else {
      EXPECT_EQ(GetLastError(), c.lastError);
    }
    EXPECT_EQ(out, c.ok ? "arrived" : "");
    const std::wstring path = JoinPath(m_dir.Path(), L"redirected.bin");
    // The file is removed first, so its existence afterwards reflects this download alone.
    DeleteFileW(path.c_str());
    EXPECT_EQ(HttpGetToFile(Url("/start").c_str(), path.c_str(), kDownloadTimeoutMs, nullptr), c.ok);
    EXPECT_EQ(tavtest::FileExists(path), c.ok != FALSE);
  }
}

// Records every percentage; answers 0 (stop) from the call numbered stopAt on.
class CProgressRecorder : public IDownloadControl {
 public:
  // The default SIZE_MAX is never reached; with stopAt 1 the very first report answers 0.
  explicit CProgressRecorder(size_t stopAt = SIZE_MAX) : m_stopAt(stopAt) {}
  int OnProgress(int percent) override {
    m_percents.push_back(percent);
    // The count includes the current call: with stopAt 3, calls 1 and 2 get 1 and call 3 on get 0.
    return m_percents.size() >= m_stopAt ? 0 : 1;
  }
  std::vector<int> m_percents;

 private:
  size_t m_stopAt;
};

TEST_F(HttpClientTest, GetToStringEndsAReplyLongerThanItsCap) {
  // Exactly kHttpGetTextCap bytes (1048576) is accepted; one more byte is a write error.
  const std::string capped = Pattern(kHttpGetTextCap);
  Json::Value endless = Route("/t", 200, "");
  // An endless route never finishes, so only the cap can end the transfer.
  endless["endless"] = true;
  struct Case {
    const char* name;
    Json::Value route;
    BOOL ok;
    DWORD lastError;
  };
  const Case cases[] = {
      {"exactly the cap", Route("/t", 200, capped), TRUE, CURLE_OK},
      {"one byte more", Route("/t", 200, capped + "!"), FALSE, CURLE_WRITE_ERROR},
      {"a reply that never ends", endless, FALSE, CURLE_WRITE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_peer.Reset());
    AddRoute(c.route);
    PROCESS_MEMORY_COUNTERS before = {};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before)));
    std::string out = "unchanged";
    EXPECT_EQ(HttpGetToString(Url("/t").c_str(), out), c.ok);
    EXPECT_EQ(GetLastError(), c.lastError);
    // Compared whole but not printed: a megabyte of text would drown the report.
    EXPECT_TRUE(out == (c.ok ? capped : std::string("unchanged"))) << out.size() << " bytes";
    // The transfer ended at the cap: the peer could send little more than the cap and what the
    // sockets hold, and this process grew by no more than that.
    std::vector<PeerRequest> requests;
    // Polls until the peer has logged exactly one request with a non-negative replyBytes, the
    // count of bytes it sent.
    ASSERT_TRUE(tavtest::WaitUntil(
        [&] {
          requests = m_peer.Requests();
          return requests.size() == 1 && requests[0].replyBytes >= 0;
        },
        kDownloadTimeoutMs));
    // 64 MiB is 64 times the cap, which leaves room for socket buffers; a body read to the end of
    // an endless reply would go past it.
    constexpr long long kBound = 64 * 1024 * 1024;
    EXPECT_LT(requests[0].replyBytes, kBound);
    PROCESS_MEMORY_COUNTERS after = {};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after)));
    // Compares peak working sets taken before and after the request.
    EXPECT_LT(static_cast<long long>(after.PeakWorkingSetSize) - static_cast<long long>(before.PeakWorkingSetSize),
              kBound);
  }
}

TEST_F(HttpClientTest, GetToFileReplacesAFileOnlyWithAComplete200Download) {
  const std::string body = Pattern(200000);
  Json::Value delayed = Route("/f", 200, body);
  // A 3000 ms delay against the 300 ms time-out of its case gives CURLE_OPERATION_TIMEDOUT.
  delayed["delay_ms"] = 3000;
  Json::Value dropped = Route("/f", 200, "");
  dropped["drop"] = true;
  struct Case {
    const char* name;
    Json::Value route;
    DWORD timeoutMs;
    BOOL ok;
    DWORD lastError;
  };
  const Case cases[] = {
      {"complete", Route("/f", 200, body), kDownloadTimeoutMs, TRUE, CURLE_OK},
      {"404 page", Route("/f", 404, "not here"), kDownloadTimeoutMs, FALSE, CURLE_HTTP_RETURNED_ERROR},
      {"empty 200", Route("/f", 200, ""), kDownloadTimeoutMs, FALSE, CURLE_OK},
      {"slower than the time-out", delayed, 300, FALSE, CURLE_OPERATION_TIMEDOUT},
      {"connection dropped", dropped, kDownloadTimeoutMs, FALSE, CURLE_GOT_NOTHING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_peer.Reset());
    AddRoute(c.route);
    const std::wstring path = JoinPath(m_dir.Path(), L"download.bin");
    // An older file of the same name is replaced, or kept as it was after a failure.
    {
      // Every case starts with a 3-byte "old" file at path, so both replacement and preservation
      // are seen.
      HANDLE old = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(old, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      WriteFile(old, "old", 3, &written, nullptr);
      CloseHandle(old);
    }
    EXPECT_EQ(HttpGetToFile(Url("/f").c_str(), path.c_str(), c.timeoutMs, nullptr), c.ok);
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(ReadFileBytes(path), c.ok ? body : "old");
    // The temporary file beside path must be gone after success and after each kind of failure.
    EXPECT_EQ(FilesIn(m_dir.Path()), std::vector<std::wstring>{L"download.bin"}) << "no partial download is left";
  }
  // Without an older file, a failure makes none.
  ASSERT_TRUE(m_peer.Reset());
  AddRoute(Route("/f", 404, "not here"));
  const std::wstring fresh = JoinPath(m_dir.Path(), L"fresh.bin");
  // A 404 with no earlier file must leave no file at all.
  EXPECT_FALSE(HttpGetToFile(Url("/f").c_str(), fresh.c_str(), kDownloadTimeoutMs, nullptr));
  EXPECT_FALSE(tavtest::FileExists(fresh));
}

TEST_F(HttpClientTest, GetToFileReportsProgressAndStopsWhenAsked) {
  const std::string body = Pattern(300000);
  Json::Value unknownLength = Route("/f", 200, body);
  unknownLength["chunked"] = true;
  struct Case {
    const char* name;
    Json::Value route;
    size_t stopAt;
    BOOL ok;
    int lastPercent;  // -1: every report is 0 (length unknown)
  };
  // "cancelled at once" answers 0 to the first report, so the download ends as CURLE_WRITE_ERROR
  // and leaves no file.
  const Case cases[] = {
      {"known length", Route("/f", 200, body), SIZE_MAX, TRUE, 100},
      {"unknown length", unknownLength, SIZE_MAX, TRUE, -1},
      {"cancelled at once", Route("/f", 200, body), 1, FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_peer.Reset());
    AddRoute(c.route);
    const std::wstring path = JoinPath(m_dir.Path(), L"progress.bin");
    DeleteFileW(path.c_str());
    CProgressRecorder progress(c.stopAt);
    EXPECT_EQ(HttpGetToFile(Url("/f").c_str(), path.c_str(), kDownloadTimeoutMs, &progress), c.ok);
    // Every case expects at least one report, even the one cancelled at once.
    ASSERT_FALSE(progress.m_percents.empty());
    for (size_t i = 0; i < progress.m_percents.size(); ++i) {
      const int percent = progress.m_percents[i];
      // Reports never go down, and the first is at least 0.
      EXPECT_GE(percent, i ? progress.m_percents[i - 1] : 0);
      EXPECT_LE(percent, 100);
      if (c.lastPercent < 0) {
        EXPECT_EQ(percent, 0);
      }
    }
    // Only a known length must reach 100; with an unknown length every report stays 0.
    if (c.lastPercent >= 100) {
      EXPECT_EQ(progress.m_percents.back(), 100);
    }
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(CURLE_WRITE_ERROR));
    }
    EXPECT_EQ(tavtest::FileExists(path), c.ok != FALSE);
  }
}

TEST_F(HttpClientTest, PostSendsExactlyTheBodyAndKeepsOnlyTheLatestReply) {
  AddRoute(Route("/post", 200, "a longer first reply"));
  CSimpleHttpPost post;
  // The form text is already encoded; Post must send these bytes unchanged.
  const std::string form = "name=" + std::string("%C3%A9") + "&text=a+b";
  ASSERT_TRUE(post.Post(Url("/post").c_str(), form.data(), static_cast<DWORD>(form.size())));
  // reply refers to the object's own buffer, so after the second Post it shows that reply.
  const auto& reply = post.GetResponse();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.GetBuffer()), reply.GetLength()), "a longer first reply");
  EXPECT_EQ(post.GetStatus(), 200);

  auto requests = m_peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const PeerRequest& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/post");
  EXPECT_EQ(sent.body, form);
  // The POST carries these headers: keep-alive, no caching, a form content type and the exact body
  // length.
  EXPECT_EQ(sent.Header("Connection"), "Keep-Alive");
  EXPECT_EQ(sent.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(sent.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.Header("Content-Length"), std::to_string(form.size()));

  // Binary data goes out whole, zero bytes included; the shorter reply is all that is kept.
  ASSERT_TRUE(m_peer.Reset());
  AddRoute(Route("/post", 200, "ok"));
  // The length argument keeps the zero bytes, which a C-string constructor would cut off.
  const std::string binary("a\0b\0", 4);
  ASSERT_TRUE(post.Post(Url("/post").c_str(), binary.data(), static_cast<DWORD>(binary.size())));
  // The 2-byte "ok" replaces the 20-byte first reply rather than overwriting only its start.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.GetBuffer()), reply.GetLength()), "ok");
  requests = m_peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, binary);
}

TEST_F(HttpClientTest, PostFailsOnARefusedOrOversizedReply) {
  Json::Value dropped = Route("/post", 200, "");
  dropped["drop"] = true;
  AddRoute(dropped);
  CSimpleHttpPost post;
  // No reply arrived, so the status stays 0.
  EXPECT_FALSE(post.Post(Url("/post").c_str(), "x", 1));
  EXPECT_EQ(post.GetStatus(), 0);

  // An error page is a transfer like any other; its status tells the caller what it is.
  ASSERT_TRUE(m_peer.Reset());
  // A 500 reply is still a finished transfer; only its status marks the error.
  AddRoute(Route("/post", 500, "{}"));
  EXPECT_TRUE(post.Post(Url("/post").c_str(), "x", 1));
  EXPECT_EQ(post.GetStatus(), 500);

  ASSERT_TRUE(m_peer.Reset());
  AddRoute(Route("/post", 200, "more than four"));
  // A cap of 4 fails on the 14-byte reply "more than four".
  post.SetResponseCap(4);
  EXPECT_FALSE(post.Post(Url("/post").c_str(), "x", 1));
  EXPECT_FALSE(post.Post(L"", "x", 1)) << "no address";
}

// ---- Without a usable network DLL (each case in a fresh process) ----------------------------

constexpr wchar_t kNoNetRole[] = L"net_without_dll";
constexpr wchar_t kLoadForTest[] = L"load_for_test";

// Exit codes of the role: 0 when every request failed the way a missing libcurl makes it fail.
TAV_TEST_ROLE(net_without_dll) {
  // With kLoadForTest last, the role first loads the staged DLL itself, which must fail (exit 10
  // otherwise) and leave the module unloaded (exit 11 otherwise).
  if (argc >= 1 && std::wstring(argv[argc - 1]) == kLoadForTest) {
    const std::wstring dll = JoinPath(JoinPath(tavtest::StageRoot(), L"bin"), kTzonetbaseDllName);
    if (GetCurlTable().LoadUntrustedForTesting(dll.c_str())) return 10;
    if (GetModuleHandleW(kTzonetbaseDllName)) return 11;  // a refused DLL is freed again
  }
  // Both calls must fail and the table must report the failure; each later exit code names the
  // check that did not hold.
  if (LoadNetBaseDll()) return 12;
  if (LoadNetBaseDll() || !GetCurlTable().HasFailed()) return 13;
  CHttpPeer peer;
  const std::wstring url = Widen(peer.BaseUrl() + "/never");
  std::string out = "unchanged";
  // ERROR_FILE_NOT_FOUND (2) is the error the header gives for a request made without libcurl.
  if (HttpGetToString(url.c_str(), out) || GetLastError() != ERROR_FILE_NOT_FOUND || out != "unchanged") return 14;
  tavtest::CTempDir dir(L"nonet");
  const std::wstring path = JoinPath(dir.Path(), L"file.bin");
  if (HttpGetToFile(url.c_str(), path.c_str(), 1000, nullptr) || GetLastError() != ERROR_FILE_NOT_FOUND) return 15;
  // A failed download without libcurl must not make the file.
  if (tavtest::FileExists(path)) return 16;
  CSimpleHttpPost post;
  if (post.Post(url.c_str(), "x", 1)) return 17;
  return 0;
}

TEST(NetworkDllTest, RequestsFailWithoutAUsableNetworkDll) {
  ASSERT_TRUE(CHttpPeer::Available());
  CHttpPeer peer;
  ASSERT_TRUE(peer.Reset());
  struct Case {
    const char* name;
    bool stageDll;                                  // the program's bin folder holds the network DLL
    std::map<std::wstring, std::wstring> env;
    bool loadForTest;
  };
  // The first case has no bin folder, the second copies the staged DLL into bin, and the third
  // sets the InitLibs variable and loads the staged DLL explicitly.
  const Case cases[] = {
      {"no network DLL", false, {}, false},
      {"network DLL not trusted", true, {}, false},
      {"InitLibs fails", false, {{kTzonetbaseInitLibsVariable, kMakerStandinFail}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The program runs from <root>\program so that <root>\bin is what the case needs.
    tavtest::CTempDir root(L"netroot");
    const std::wstring programDir = JoinPath(root.Path(), L"program");
    const std::wstring binDir = JoinPath(root.Path(), L"bin");
    ASSERT_TRUE(CreateDirectoryW(programDir.c_str(), nullptr));
    const std::wstring program = JoinPath(programDir, L"net_test.exe");
    // The test executable copies itself into root\program, so the child looks for the DLL in
    // root\bin.
    ASSERT_TRUE(CopyFileW(tavtest::SelfPath().c_str(), program.c_str(), FALSE));
    if (c.stageDll) {
      ASSERT_TRUE(CreateDirectoryW(binDir.c_str(), nullptr));
      const std::wstring staged = JoinPath(JoinPath(tavtest::StageRoot(), L"bin"), kTzonetbaseDllName);
      ASSERT_TRUE(CopyFileW(staged.c_str(), JoinPath(binDir, kTzonetbaseDllName).c_str(), FALSE));
    }
    tavtest::CChildProcess child;
    std::vector<std::wstring> args = {tavtest::kRoleSwitch, kNoNetRole};
    if (c.loadForTest) args.push_back(kLoadForTest);
    // The child runs only the role named after the role switch, with this case's environment.
    ASSERT_TRUE(child.Start(program, args, L"", c.env));
    ASSERT_TRUE(child.Wait(kChildMs));
    EXPECT_EQ(child.ExitCode(), 0u);
  }
  // The peer is reset once before the loop, so an empty log means no case sent a request.
  EXPECT_TRUE(peer.Requests().empty()) << "nothing reached the network";
}

}  // namespace
