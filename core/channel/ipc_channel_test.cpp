#include "core/channel/ipc_channel.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <atlconv.h>

#include <gtest/gtest.h>

#include "core/channel/base_win_thread.h"
#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"
#include "tests/support/forged_timers.h"
#include "tests/support/test_process.h"

namespace {

constexpr DWORD kWaitMs = 60000;

// A window or process value as a command-line argument, and back.
std::wstring HandleArgument(HWND window) {
  return std::to_wstring(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window)));
}
HWND WindowFromArgument(const wchar_t* text) {
  return reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(std::wcstoul(text, nullptr, 10))));
}

// The owner window of a channel (m_channel): keeps every message the channel delivers and records
// the transport's registered messages that reach it directly. Its thread.
class CInbox : public CMessageWnd {
 public:
  struct Transport {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };

  BOOL OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_IPC_OWNER_MESSAGE) {
      DWORD sender = 0;
      std::unique_ptr<CParasHelper> received = m_channel != nullptr ? m_channel->TakeDelivered(wParam, &sender) : nullptr;
      // Posted by someone else: there is nothing to take.
      if (!received) return TRUE;
      m_lastTaken = wParam;
      m_senders.push_back(sender);
      if (m_onMessage) m_onMessage(*received);
      m_messages.push_back(std::move(received));
      return TRUE;
    }
    if (message == WM_LUDVANE_IPC_MESSAGE_START || message == WM_LUDVANE_IPC_MESSAGE_CLOSE) {
      m_transport.push_back({message, wParam, lParam});
      return TRUE;
    }
    return FALSE;
  }
  bool WaitForMessages(size_t count) {
    return tavtest::WaitUntil([&] { return m_messages.size() >= count; }, kWaitMs);
  }
  bool WaitForTransport(size_t count) {
    return tavtest::WaitUntil([&] { return m_transport.size() >= count; }, kWaitMs);
  }

  CIPCChannel* m_channel = nullptr;
  std::vector<std::unique_ptr<CParasHelper>> m_messages;
  // The proven sender's process of each message taken.
  std::vector<DWORD> m_senders;
  std::vector<Transport> m_transport;
  std::function<void(const CParasHelper&)> m_onMessage;
  WPARAM m_lastTaken = 0;
};

// A channel whose first mapping names come from a script; records every name it makes.
class CScriptedNameChannel : public CIPCChannel {
 public:
  explicit CScriptedNameChannel(std::deque<std::pair<DWORD, DWORD>> script = {}) : m_script(std::move(script)) {}
  ~CScriptedNameChannel() override { Close(); }

  std::vector<CString> MadeNames() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_made;
  }

 protected:
  BOOL MakeIpcMappingName(DWORD* low, DWORD* high) override {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_script.empty()) {
      if (!CIPCChannel::MakeIpcMappingName(low, high)) return FALSE;
    } else {
      *low = m_script.front().first;
      *high = m_script.front().second;
      m_script.pop_front();
    }
    m_made.push_back(FormatIpcMappingName(*low, *high));
    return TRUE;
  }

 private:
  std::mutex m_lock;
  std::deque<std::pair<DWORD, DWORD>> m_script;
  std::vector<CString> m_made;
};

// A started channel with its owner window; messages to itself make a sync point.
struct CStartedChannel {
  CStartedChannel() {
    inbox.m_channel = &channel;
    EXPECT_TRUE(inbox.Create());
    EXPECT_TRUE(channel.Start(inbox.GetHwnd(), WM_IPC_OWNER_MESSAGE));
  }
  CInbox inbox;
  CScriptedNameChannel channel;
};

bool MappingExists(const CString& name) {
  tav::unique_handle probe(::OpenFileMappingW(FILE_MAP_READ, FALSE, name));
  return static_cast<bool>(probe);
}

// Mapping names of this test program: the process id and a tag.
std::pair<DWORD, DWORD> OwnName(DWORD tag) { return {::GetCurrentProcessId(), 0x7E000000u + tag}; }
// A name as this system's senders make them, from the performance counter, never the same twice:
// the channel serves such STARTs in the order they arrive, as a test's marker behind them expects.
std::pair<DWORD, DWORD> CounterName() {
  static LONGLONG last = 0;
  LARGE_INTEGER now = {};
  ::QueryPerformanceCounter(&now);
  last = now.QuadPart > last ? now.QuadPart : last + 1;
  return {static_cast<DWORD>(last), static_cast<DWORD>(static_cast<ULONGLONG>(last) >> 32)};
}

// Text of ASCII, CJK, a surrogate pair and digits and letters the format itself uses.
CString MakeBody(int length, int seed) {
  static const wchar_t kUnits[] = {L'a', L'Z', L'0', L'F', L' ', L'%', L'\\', 0x4E2D, 0x6587, 0xD83D, 0xDE00, 0x00FF};
  CString body;
  wchar_t* buffer = body.GetBufferSetLength(length);
  for (int i = 0; i < length; ++i) buffer[i] = kUnits[(i + seed) % (sizeof(kUnits) / sizeof(kUnits[0]))];
  body.ReleaseBuffer(length);
  return body;
}

// A channel that counts how many of its threads ended normally: a terminated thread skips its
// thread_local destructors.
class CProbedChannel : public CIPCChannel {
 public:
  BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override {
    // The first use on the channel thread makes the thread's watch.
    t_exitWatch.channel = this;
    return CIPCChannel::ProcessWindowMessage(hWnd, message, wParam, lParam, result, mapId);
  }
  std::atomic<int> m_threadsEndedNormally{0};

 private:
  struct ExitWatch {
    CProbedChannel* channel = nullptr;
    ~ExitWatch() {
      if (channel != nullptr) ++channel->m_threadsEndedNormally;
    }
  };
  static thread_local ExitWatch t_exitWatch;
};
thread_local CProbedChannel::ExitWatch CProbedChannel::t_exitWatch;

// The peer's side of "IPC_Test_RaceClose": threads post numbered messages to target while the
// channel is closed under them. Returns what the test checks: the posts that were accepted, the
// stray messages the posting threads found in their own queues, and the handle counts before the
// race and after Close.
struct RaceResult {
  long accepted = 0;
  long stray = 0;
  DWORD handlesBefore = 0;
  DWORD handlesAfter = 0;
};
RaceResult RaceClose(CIPCChannel& channel, HWND target, int threadCount) {
  RaceResult result;
  result.handlesBefore = tavtest::CountOpenHandles();
  std::atomic<long> accepted{0};
  std::atomic<long> stray{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      for (long n = 0;; ++n) {
        CParasHelper message(L"IPC_Test_Raced", 0, std::to_wstring(t).c_str(), std::to_wstring(n).c_str(), -1);
        if (!channel.PostRequest(target, &message)) break;
        ++accepted;
      }
      // A post to a null window would have landed here.
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ++stray;
    });
  }
  tavtest::WaitUntil([&] { return accepted.load() >= 50 * threadCount; }, kWaitMs);
  channel.Close();
  for (std::thread& thread : threads) thread.join();
  result.accepted = accepted.load();
  result.stray = stray.load();
  result.handlesAfter = tavtest::CountOpenHandles();
  return result;
}

// Holds the thread of a channel window, at a message posted to it, in a loop that dispatches what
// the thread's queue brings but never gives the channel its turns, so that STARTs are taken in and
// none is served: STARTs arriving faster than the turns can serve them, at the extreme. The hold
// ends once the event it waits for is set and the queue is empty. One hold at a time.
class CChannelTurnsHold {
 public:
  // True once the thread is held. The hold ends at until (or after kWaitMs), sets over as the
  // thread goes back to its own loop, and closes both.
  static bool Begin(HWND window, tav::unique_handle until, tav::unique_handle over) {
    tav::unique_handle holding(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!until || !over || !holding) return false;
    s_until = std::move(until);
    s_over = std::move(over);
    s_holding = holding.get();
    s_previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CChannelTurnsHold::HoldingProc)));
    return s_previous != nullptr && ::PostMessageW(window, kHoldMessage, 0, 0) &&
           ::WaitForSingleObject(holding.get(), kWaitMs) == WAIT_OBJECT_0;
  }

 private:
  static constexpr UINT kHoldMessage = WM_APP + 0x3B;
  static LRESULT CALLBACK HoldingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kHoldMessage) return ::CallWindowProcW(s_previous, window, message, wParam, lParam);
    // What the hold dispatches goes to the channel's own procedure.
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s_previous));
    // The peer's handle count is back to what it was once the hold is over.
    const tav::unique_handle until = std::move(s_until);
    const tav::unique_handle over = std::move(s_over);
    ::SetEvent(s_holding);
    const ULONGLONG deadline = ::GetTickCount64() + kWaitMs;
    for (;;) {
      // Read before the queue is emptied: whatever was posted before the event was set is taken in.
      const bool last = ::WaitForSingleObject(until.get(), 0) == WAIT_OBJECT_0 || ::GetTickCount64() >= deadline;
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Screened as the thread's own loop screens them.
        if (IsWindowLifetimeMessage(msg.message) || !ATL::CAtlThreadWatch::ScreenTimerMessage(msg)) continue;
        ::DispatchMessageW(&msg);
      }
      if (last) {
        ::SetEvent(over.get());
        return 0;
      }
      HANDLE untilHandle = until.get();
      ::MsgWaitForMultipleObjects(1, &untilHandle, FALSE, 100, QS_ALLINPUT);
    }
  }
  static inline WNDPROC s_previous = nullptr;
  static inline tav::unique_handle s_until, s_over;
  static inline HANDLE s_holding = nullptr;
};

// Peer of the two-process tests: announces its channel and owner windows to the test's channel
// (argv[0]), accepts messages only from the test's process (argv[1]), holds the mappings of
// messages sent at most argv[2] ms (0: the channel's default), sends every message back unchanged
// and ends with 0 on "IPC_Test_Quit". Commands, each answered by a message of its name:
//   IPC_Test_Taken          the wParam under which its owner took this very message
//   IPC_Test_Handles        its open handles
//   IPC_Test_SendTo         sends (window, count, characters) messages to window: how many were
//                           sent, and its open handles after sending
//   IPC_Test_HoldFor        from now on holds unanswered mappings at most (ms) ms
//   IPC_Test_HoldTurns      holds its channel thread (CChannelTurnsHold) until the event named
//                           (name) is set, then sets "(name)_over": answered once the thread is held
//   IPC_Test_CloseOnEvent   when the event named (name) is set, closes its channel from a thread of
//                           its own and starts it again, then sends "IPC_Test_Reopened": whether
//                           the channel thread ended normally (1) and the new channel window
//   IPC_Test_RaceClose      RaceClose with the test's channel as target, then reopens: accepted,
//                           stray, handles before and after, threads ended normally, new window
TAV_TEST_ROLE(channel_echo) {
  if (argc < 3) return 2;
  HWND testChannel = WindowFromArgument(argv[0]);
  const DWORD testProcess = std::wcstoul(argv[1], nullptr, 10);
  const DWORD heldMaxAgeMs = std::wcstoul(argv[2], nullptr, 10);
  CInbox inbox;
  CProbedChannel channel;
  // Closes the channel on an event of the test's (IPC_Test_CloseOnEvent).
  std::thread closer;
  tav::scope_exit joinCloser([&closer] {
    if (closer.joinable()) closer.join();
  });
  inbox.m_channel = &channel;
  if (heldMaxAgeMs != 0) channel.SetHeldMappingLimits(heldMaxAgeMs, kIpcMaxHeldMappings);
  if (!inbox.Create() || !channel.Start(inbox.GetHwnd(), WM_IPC_OWNER_MESSAGE)) return 3;
  channel.SetAcceptedPeer(testProcess);
  auto text = [](auto value) { return std::to_wstring(value); };
  inbox.m_onMessage = [&](const CParasHelper& message) {
    const CString name = message.GetName();
    if (name == L"IPC_Test_Quit") {
      ::PostQuitMessage(0);
      return;
    }
    std::vector<CString> answer;
    if (name == L"IPC_Test_Taken") {
      answer = {text(inbox.m_lastTaken).c_str()};
    } else if (name == L"IPC_Test_Handles") {
      answer = {text(tavtest::CountOpenHandles()).c_str()};
    } else if (name == L"IPC_Test_SendTo") {
      const long count = std::wcstol(message.GetParam(1), nullptr, 10);
      const CString body(L'b', std::wcstol(message.GetParam(2), nullptr, 10));
      long sent = 0;
      for (long i = 0; i < count; ++i) {
        CParasHelper sending(L"IPC_Test_Echo", 0, body.GetString(), -1);
        if (channel.PostRequest(WindowFromArgument(message.GetParam(0)), &sending)) ++sent;
      }
      answer = {text(sent).c_str(), text(tavtest::CountOpenHandles()).c_str()};
    } else if (name == L"IPC_Test_HoldFor") {
      channel.SetHeldMappingLimits(std::wcstoul(message.GetParam(0), nullptr, 10), kIpcMaxHeldMappings);
      answer = {message.GetParam(0)};
    } else if (name == L"IPC_Test_HoldTurns") {
      const CString until = message.GetParam(0);
      const bool held = CChannelTurnsHold::Begin(
          channel.GetChannelWindow(), tav::unique_handle(::OpenEventW(SYNCHRONIZE, FALSE, until)),
          tav::unique_handle(::OpenEventW(EVENT_MODIFY_STATE, FALSE, until + L"_over")));
      answer = {CString(held ? L"held" : L"not held")};
    } else if (name == L"IPC_Test_CloseOnEvent" && !closer.joinable()) {
      tav::unique_handle event(::OpenEventW(SYNCHRONIZE, FALSE, message.GetParam(0)));
      closer = std::thread([&, event = std::move(event)] {
        if (::WaitForSingleObject(event.get(), kWaitMs) != WAIT_OBJECT_0) return;
        channel.Close();
        const std::wstring ended = text(channel.m_threadsEndedNormally.load());
        if (!channel.Start(inbox.GetHwnd(), WM_IPC_OWNER_MESSAGE)) return;
        CParasHelper reopened(L"IPC_Test_Reopened", 0, ended.c_str(),
                              HandleArgument(channel.GetChannelWindow()).c_str(), -1);
        (void)channel.PostRequest(testChannel, &reopened);
      });
      answer = {CString(L"waiting")};
    } else if (name == L"IPC_Test_RaceClose") {
      const RaceResult race = RaceClose(channel, testChannel, 4);
      const bool reopened = channel.Start(inbox.GetHwnd(), WM_IPC_OWNER_MESSAGE);
      answer = {text(race.accepted).c_str(),
                text(race.stray).c_str(),
                text(race.handlesBefore).c_str(),
                text(race.handlesAfter).c_str(),
                text(channel.m_threadsEndedNormally.load()).c_str(),
                HandleArgument(channel.GetChannelWindow()).c_str()};
      if (!reopened) ::PostQuitMessage(6);
    }
    const CParasHelper reply(name, 0, answer);
    if (!channel.PostRequest(testChannel, answer.empty() ? &message : &reply)) ::PostQuitMessage(4);
  };
  CParasHelper ready(L"IPC_Test_PeerReady", 0, HandleArgument(channel.GetChannelWindow()).c_str(),
                     HandleArgument(inbox.GetHwnd()).c_str(), -1);
  if (!channel.PostRequest(testChannel, &ready)) return 5;
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  return static_cast<int>(msg.wParam);
}

// A test channel talking to a peer process; the peer must end with 0 when told to quit.
class CIPCChannelPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_inbox.m_channel = &m_channel;
    ASSERT_TRUE(m_inbox.Create());
    ASSERT_TRUE(m_channel.Start(m_inbox.GetHwnd(), WM_IPC_OWNER_MESSAGE));
    ASSERT_TRUE(m_peer.StartRole(
        L"channel_echo", {HandleArgument(m_channel.GetChannelWindow()), std::to_wstring(::GetCurrentProcessId()),
                          std::to_wstring(m_peerHeldMaxAgeMs)}));
    m_channel.SetAcceptedPeer(m_peer.Pid());
    ASSERT_TRUE(m_inbox.WaitForMessages(1));
    ASSERT_EQ(m_inbox.m_messages[0]->GetName(), L"IPC_Test_PeerReady");
    m_peerChannel = WindowFromArgument(m_inbox.m_messages[0]->GetParam(0));
    m_peerInbox = WindowFromArgument(m_inbox.m_messages[0]->GetParam(1));
    m_inbox.m_messages.clear();
  }

  // Posts count echo messages numbered from 0 with bodies of length characters.
  void SendNumbered(int count, int length) {
    for (int i = 0; i < count; ++i) {
      CParasHelper message(L"IPC_Test_Echo", 0, std::to_wstring(i).c_str(), MakeBody(length, i).GetString(), -1);
      ASSERT_TRUE(m_channel.PostRequest(m_peerChannel, &message));
    }
  }
  // After SendNumbered: every echo came back exactly once and in order, and nothing else did.
  void ExpectNumberedOnce(int count) {
    CParasHelper marker(L"IPC_Test_Marker", 0, -1);
    ASSERT_TRUE(m_channel.PostRequest(m_peerChannel, &marker));
    ASSERT_TRUE(tavtest::WaitUntil(
        [&] { return !m_inbox.m_messages.empty() && m_inbox.m_messages.back()->GetName() == L"IPC_Test_Marker"; },
        kWaitMs));
    ASSERT_EQ(m_inbox.m_messages.size(), static_cast<size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(std::wstring(m_inbox.m_messages[i]->GetParam(0)), std::to_wstring(i))
          << "lost, repeated or out of order";
    }
    m_inbox.m_messages.clear();
  }

  void TearDown() override {
    CParasHelper quit(L"IPC_Test_Quit", 0, -1);
    EXPECT_TRUE(m_channel.PostRequest(m_peerChannel, &quit));
    EXPECT_TRUE(m_peer.Wait(kWaitMs));
    EXPECT_EQ(m_peer.ExitCode(), 0u) << "the peer failed or crashed";
  }

  CInbox m_inbox;
  CIPCChannel m_channel;
  tavtest::CChildProcess m_peer;
  // Sends a command to the peer and returns its answer.
  std::unique_ptr<CParasHelper> Ask(const wchar_t* command, std::vector<CString> params = {}) {
    m_inbox.m_messages.clear();
    CParasHelper message(command, 0, std::move(params));
    if (!m_channel.PostRequest(m_peerChannel, &message)) return nullptr;
    if (!tavtest::WaitUntil(
            [&] { return !m_inbox.m_messages.empty() && m_inbox.m_messages.back()->GetName() == command; }, kWaitMs)) {
      return nullptr;
    }
    std::unique_ptr<CParasHelper> answer = std::move(m_inbox.m_messages.back());
    m_inbox.m_messages.pop_back();
    return answer;
  }
  DWORD PeerHandles() {
    std::unique_ptr<CParasHelper> answer = Ask(L"IPC_Test_Handles");
    return answer ? std::wcstoul(answer->GetParam(0), nullptr, 10) : 0;
  }
  // The peer's handle count comes back to at most before (its last mappings wait for their CLOSE).
  bool PeerHandlesBackTo(DWORD before) {
    return tavtest::WaitUntil([&] { return PeerHandles() <= before; }, kWaitMs);
  }

  DWORD m_peerHeldMaxAgeMs = 0;
  HWND m_peerChannel = nullptr;
  HWND m_peerInbox = nullptr;
};

struct TrafficCase {
  const char* name;
  int count;
  int length;
};

const TrafficCase kTrafficCases[] = {
    {"1,000 messages of 100 characters", 1000, 100},
    {"one message of 100,000 characters", 1, 100000},
    {"messages of 10,000 characters", 5, 10000},
    {"empty parameters", 3, 0},
};

TEST_F(CIPCChannelPeerTest, MessagesArriveWholeAndInOrder) {
  for (const TrafficCase& c : kTrafficCases) {
    SCOPED_TRACE(c.name);
    m_inbox.m_messages.clear();
    m_inbox.m_senders.clear();
    for (int i = 0; i < c.count; ++i) {
      CParasHelper message(L"IPC_Test_Echo", 0, std::to_wstring(i).c_str(), MakeBody(c.length, i).GetString(), L"", -1);
      ASSERT_TRUE(m_channel.PostRequest(m_peerChannel, &message));
    }
    ASSERT_TRUE(m_inbox.WaitForMessages(c.count));
    ASSERT_EQ(m_inbox.m_messages.size(), static_cast<size_t>(c.count));
    // Each message names the process that sent it.
    EXPECT_EQ(std::count(m_inbox.m_senders.begin(), m_inbox.m_senders.end(), m_peer.Pid()),
              static_cast<std::ptrdiff_t>(m_inbox.m_senders.size()));
    for (int i = 0; i < c.count; ++i) {
      const CParasHelper& echo = *m_inbox.m_messages[i];
      ASSERT_EQ(echo.GetName(), L"IPC_Test_Echo");
      ASSERT_EQ(echo.GetParamCount(), 3);
      ASSERT_EQ(echo.GetParam(0), std::to_wstring(i).c_str()) << "out of order";
      ASSERT_TRUE(echo.GetParam(1) == MakeBody(c.length, i)) << "message " << i << " arrived changed";
    }
    EXPECT_TRUE(m_channel.WaitSentTaken(kWaitMs)) << "messages the peer took were not reported taken";
  }
}

// --- forged owner messages ----------------------------------------------------------------------

// Posts argv[2] owner messages to the window argv[0]: in turn values from nowhere (0, 1, the
// 32-bit extremes, the real pointer argv[1] that the owner took already and its neighbours) and
// random values. Ends with 0 once all are posted.
TAV_TEST_ROLE(owner_forger) {
  if (argc < 3) return 2;
  HWND target = WindowFromArgument(argv[0]);
  const ULONG_PTR taken = static_cast<ULONG_PTR>(std::wcstoull(argv[1], nullptr, 10));
  const long count = std::wcstol(argv[2], nullptr, 10);
  const ULONG_PTR kFixed[] = {0, 1, taken, taken + 16, taken - 16, 0xFFFFFFFFu, ~ULONG_PTR{0}, 0x10000};
  uint64_t random = ::GetCurrentProcessId() * 0x9E3779B97F4A7C15ull;
  for (long i = 0; i < count; ++i) {
    random = random * 6364136223846793005ull + 1442695040888963407ull;
    const ULONG_PTR value = (i % 2) ? kFixed[(i / 2) % std::size(kFixed)] : static_cast<ULONG_PTR>(random >> 8);
    if (!::PostMessageW(target, WM_IPC_OWNER_MESSAGE, value, 0) && !::IsWindow(target)) return 3;
  }
  return 0;
}

TEST_F(CIPCChannelPeerTest, ForgedOwnerMessagesAreDroppedWhileRealOnesArriveOnce) {
  CParasHelper ask(L"IPC_Test_Taken", 0, -1);
  ASSERT_TRUE(m_channel.PostRequest(m_peerChannel, &ask));
  ASSERT_TRUE(m_inbox.WaitForMessages(1));
  const std::wstring taken = m_inbox.m_messages[0]->GetParam(0).GetString();
  m_inbox.m_messages.clear();

  tavtest::CChildProcess forger;
  ASSERT_TRUE(forger.StartRole(L"owner_forger", {HandleArgument(m_peerInbox), taken, L"20000"}));
  SendNumbered(1000, 100);
  ASSERT_TRUE(forger.Wait(kWaitMs));
  EXPECT_EQ(forger.ExitCode(), 0u);
  ExpectNumberedOnce(1000);
}

// --- a third process attacks ---------------------------------------------------------------------

constexpr DWORD kFloodNameBase = 0x7C000000u;

// The flood's sections: count named sections of one file, each of the largest message's size,
// that the receiver could only refuse by reading the whole payload; made receives their handles.
bool MakeFloodSections(const std::wstring& folder, HWND sender, long count, std::vector<tav::unique_handle>* made) {
  const DWORD fileBytes = sizeof(IpcMessageHeader) + kIpcMaxPayloadBytes;
  const std::wstring path = tavtest::JoinPath(folder, L"flood.bin");
  tav::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
  if (!file) return false;
  std::vector<BYTE> bytes(fileBytes, 'A');
  const IpcMessageHeader header = {static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(sender)), 4, kIpcMaxPayloadBytes};
  std::memcpy(bytes.data(), &header, sizeof(header));
  DWORD written = 0;
  if (!::WriteFile(file.get(), bytes.data(), fileBytes, &written, nullptr) || written != fileBytes) return false;
  for (long i = 0; i < count; ++i) {
    made->emplace_back(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0,
                                            FormatIpcMappingName(::GetCurrentProcessId(), kFloodNameBase + i)));
    if (!made->back()) return false;
  }
  return true;
}

// Attacks the channel window argv[1] of another process in the way argv[0] names, argv[3] times
// (each kind's unit). argv[2] is a second window (0 for none): attacked as well, or for "sender"
// the window to pass for. With argv[4], the events "<argv[4]>_underway" and "<argv[4]>_posted"
// are set after the first hundred units (for "counter", as many as a receiver keeps waiting) and
// after the last, and the attacker keeps what it made until "<argv[4]>_release" is set. Ends with
// 0, early once its target is gone.
//   lifetime  posts WM_QUIT (to the window and its thread), WM_CLOSE, WM_DESTROY, WM_NCDESTROY and
//             SC_CLOSE, and sends WM_CLOSE, WM_DESTROY and WM_NCDESTROY
//   junk      posts STARTs naming mappings that do not exist
//   sender    writes a well-formed message naming the second window as its sender and a guessed
//             handle value (4, 8, ... 4096 in turn) as the sender's mapping, and posts its START
//   close     posts to both windows CLOSEs naming guessed handle values (4, 8, ... 4096 in turn)
//             and, as the name's number, 0 or a recent performance-counter reading
//   flood     first makes one section per unit, each of the largest message's size, over one file
//             of a header naming the second window as its sender (and a guessed handle) and a
//             payload without NUL; then posts their STARTs, ten per millisecond at most
//   counter   posts STARTs named by the performance counter's reading, as real senders name their
//             mappings, that name no mapping at all: ten per millisecond at most, each named half
//             the age a name still reads as recent ahead of the counter
TAV_TEST_ROLE(channel_attacker) {
  if (argc < 4) return 2;
  const std::wstring kind = argv[0];
  const HWND target = WindowFromArgument(argv[1]);
  const HWND second = WindowFromArgument(argv[2]);
  const long count = std::wcstol(argv[3], nullptr, 10);
  const std::wstring events = argc >= 5 ? argv[4] : L"";
  auto openEvent = [&](const wchar_t* suffix, DWORD access) {
    return tav::unique_handle(events.empty() ? nullptr : ::OpenEventW(access, FALSE, (events + suffix).c_str()));
  };
  tav::unique_handle underway = openEvent(L"_underway", EVENT_MODIFY_STATE);
  tav::unique_handle posted = openEvent(L"_posted", EVENT_MODIFY_STATE);
  tav::unique_handle release = openEvent(L"_release", SYNCHRONIZE);
  uint64_t random = ::GetCurrentProcessId() * 0x9E3779B97F4A7C15ull;
  auto next = [&random] {
    random = random * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<DWORD>(random >> 32);
  };
  const CString forgedText = CParasHelper(L"IPC_Test_Echo", 0, L"forged", -1).Serialize();
  tavtest::CTempDir floodFolder(L"flood");
  std::vector<tav::unique_handle> made;
  if (kind == L"flood" && !MakeFloodSections(floodFolder.Path(), second, count, &made)) return 5;
  LARGE_INTEGER frequency, began;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&began);
  // Ten per millisecond: a rate a sender that makes its sections as it goes reaches easily. The
  // attacker sleeps when ahead rather than spin, so that it measures the channel, not a busy
  // processor.
  auto keepPace = [&](long sent) {
    const LONGLONG due = began.QuadPart + sent * frequency.QuadPart / 10000;
    for (LARGE_INTEGER now; ::QueryPerformanceCounter(&now), now.QuadPart < due;) ::Sleep(1);
  };
  // Real messages are to meet as many counter-named STARTs as a receiver keeps waiting.
  const long underwayAt = kind == L"counter" ? static_cast<long>(kIpcMaxPendingStarts) : 100;
  for (long i = 0; i < count; ++i) {
    if (i == underwayAt && underway) ::SetEvent(underway.get());
    if (!::IsWindow(target)) return 0;
    if (kind == L"flood") {
      ::PostMessageW(target, WM_LUDVANE_IPC_MESSAGE_START, ::GetCurrentProcessId(),
                     static_cast<LPARAM>(static_cast<LONG>(kFloodNameBase + i)));
      keepPace(i + 1);
    } else if (kind == L"counter") {
      // The reading itself may be the very name a real sender makes in the same tick, whose message
      // would then arrive twice; a name ahead of the counter is made by no sender while it waits.
      LARGE_INTEGER counter;
      ::QueryPerformanceCounter(&counter);
      const auto name =
          static_cast<ULONGLONG>(counter.QuadPart + frequency.QuadPart / 1000 * (kIpcHeldMappingMaxAgeMs / 2));
      ::PostMessageW(target, WM_LUDVANE_IPC_MESSAGE_START, static_cast<DWORD>(name),
                     static_cast<LPARAM>(static_cast<LONG>(name >> 32)));
      keepPace(i + 1);
    } else if (kind == L"lifetime") {
      for (HWND window : {target, second}) {
        if (window == nullptr) continue;
        for (UINT message : {WM_QUIT, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}) ::PostMessageW(window, message, 0, 0);
        ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        ::PostThreadMessageW(::GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
        DWORD_PTR result = 0;
        for (UINT message : {WM_CLOSE, WM_DESTROY, WM_NCDESTROY}) {
          ::SendMessageTimeoutW(window, message, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
        }
      }
    } else if (kind == L"junk") {
      ::PostMessageW(target, WM_LUDVANE_IPC_MESSAGE_START, next(), static_cast<LPARAM>(static_cast<LONG>(next())));
    } else if (kind == L"close") {
      LARGE_INTEGER counter;
      ::QueryPerformanceCounter(&counter);
      const DWORD guesses[] = {0, static_cast<DWORD>(counter.QuadPart),
                               static_cast<DWORD>(counter.QuadPart) - next() % 20000};
      for (HWND window : {target, second}) {
        if (window == nullptr) continue;
        ::PostMessageW(window, WM_LUDVANE_IPC_MESSAGE_CLOSE, 4 * (i % 1024 + 1),
                       static_cast<LPARAM>(static_cast<LONG>(guesses[i % 3])));
      }
    } else if (kind == L"sender") {
      const DWORD low = ::GetCurrentProcessId();
      const DWORD high = 0x7D000000u + static_cast<DWORD>(i);
      tav::unique_handle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                                      FormatIpcMappingName(low, high)));
      tav::unique_mapview view(mapping ? ::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0) : nullptr);
      if (!view) return 4;
      const DWORD payloadBytes = static_cast<DWORD>((forgedText.GetLength() + 1) * sizeof(wchar_t));
      const IpcMessageHeader header = {static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(second)),
                                       static_cast<DWORD>(4 * (i % 1024 + 1)), payloadBytes};
      auto* bytes = static_cast<BYTE*>(const_cast<void*>(view.get()));
      std::memcpy(bytes, &header, sizeof(header));
      std::memcpy(bytes + sizeof(header), forgedText.GetString(), payloadBytes);
      ::PostMessageW(target, WM_LUDVANE_IPC_MESSAGE_START, low, static_cast<LPARAM>(static_cast<LONG>(high)));
      made.push_back(std::move(mapping));
    } else {
      return 3;
    }
  }
  if (underway) ::SetEvent(underway.get());
  if (posted) ::SetEvent(posted.get());
  if (release) ::WaitForSingleObject(release.get(), kWaitMs);
  return 0;
}

// The three events of one attack, named after this process and a counter.
struct CAttackEvents {
  CAttackEvents()
      : prefix(L"tav_channel_attack_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++s_count)) {
    underway.reset(::CreateEventW(nullptr, TRUE, FALSE, (prefix + L"_underway").c_str()));
    posted.reset(::CreateEventW(nullptr, TRUE, FALSE, (prefix + L"_posted").c_str()));
    release.reset(::CreateEventW(nullptr, TRUE, FALSE, (prefix + L"_release").c_str()));
  }
  std::wstring prefix;
  tav::unique_handle underway, posted, release;
  static inline int s_count = 0;
};

struct AttackCase {
  const char* name;
  const wchar_t* kind;  // the attacker's argv[0]
  bool testChannel;     // the attacker's argv[2]: the test's channel window, or none
  int units;            // the attacker's argv[3]
  int messages;         // real messages echoed meanwhile
  int length;           // their characters
  bool turnsHeld;       // the peer's channel thread takes the attack and the messages in before it
                        // serves any (IPC_Test_HoldTurns)
};

const AttackCase kAttackCases[] = {
    {"posted and sent lifetime messages", L"lifetime", true, 200, 500, 100, false},
    {"a forged sender passing for the accepted peer", L"sender", true, 1024, 500, 100, false},
    {"forged CLOSEs with guessed handles and numbers", L"close", true, 20000, 2000, 100, false},
    {"STARTs naming large sections of a file, faster than they can be refused", L"flood", true, 3000, 500, 100, false},
    // Taken in faster than they are served, as on a busy machine: were forged names to take places
    // among the waiting STARTs, they would fill them before the real messages came.
    {"STARTs named like counter values that name no mapping", L"counter", false,
     static_cast<int>(kIpcMaxPendingStarts) + 2000, 500, 100, true},
};

TEST_F(CIPCChannelPeerTest, AThirdProcessNeitherStopsNorMisleadsTheChannel) {
  // The first traffic makes what lives as long as the peer.
  SendNumbered(100, 100);
  ExpectNumberedOnce(100);
  const DWORD handlesBefore = PeerHandles();
  for (const AttackCase& c : kAttackCases) {
    SCOPED_TRACE(c.name);
    CAttackEvents events;
    const std::wstring turnsName = events.prefix + L"_turns";
    tav::unique_handle turnsBack(::CreateEventW(nullptr, TRUE, FALSE, turnsName.c_str()));
    tav::unique_handle turnsOver(::CreateEventW(nullptr, TRUE, FALSE, (turnsName + L"_over").c_str()));
    // A row that fails early does not leave the peer held.
    tav::scope_exit giveTurnsBack([&turnsBack] { ::SetEvent(turnsBack.get()); });
    if (c.turnsHeld) {
      std::unique_ptr<CParasHelper> held = Ask(L"IPC_Test_HoldTurns", {CString(turnsName.c_str())});
      ASSERT_TRUE(held && held->GetParam(0) == L"held");
    }
    tavtest::CChildProcess attacker;
    ASSERT_TRUE(attacker.StartRole(
        L"channel_attacker",
        {c.kind, HandleArgument(m_peerChannel), HandleArgument(c.testChannel ? m_channel.GetChannelWindow() : nullptr),
         std::to_wstring(c.units), events.prefix}));
    // The real messages go while the attack lasts.
    ASSERT_EQ(::WaitForSingleObject(events.underway.get(), kWaitMs), WAIT_OBJECT_0);
    SendNumbered(c.messages, c.length);
    // Every attack is in the peer's queue before the closing marker.
    ASSERT_EQ(::WaitForSingleObject(events.posted.get(), kWaitMs), WAIT_OBJECT_0);
    ::SetEvent(turnsBack.get());
    // The closing marker goes once the hold is over, so that a fault shows as lost messages rather
    // than as a lost marker.
    if (c.turnsHeld) {
      ASSERT_EQ(::WaitForSingleObject(turnsOver.get(), kWaitMs), WAIT_OBJECT_0);
    }
    ExpectNumberedOnce(c.messages);
    ::SetEvent(events.release.get());
    ASSERT_TRUE(attacker.Wait(kWaitMs));
    EXPECT_EQ(attacker.ExitCode(), 0u);
    EXPECT_TRUE(PeerHandlesBackTo(handlesBefore));
  }
}

TEST_F(CIPCChannelPeerTest, AFloodOfForgedStartsBarelyDelaysRealMessages) {
  // Round trips of a real message to the peer and back, in milliseconds.
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  auto roundTripMs = [&] {
    m_inbox.m_messages.clear();
    std::unique_ptr<CParasHelper> navigate = IPC_View_Navigate(7, L"http://a.test/", FALSE).Pack();
    LARGE_INTEGER sent, back;
    ::QueryPerformanceCounter(&sent);
    EXPECT_TRUE(m_channel.PostRequest(m_peerChannel, navigate.get()));
    EXPECT_TRUE(m_inbox.WaitForMessages(1));
    ::QueryPerformanceCounter(&back);
    return (back.QuadPart - sent.QuadPart) * 1000.0 / frequency.QuadPart;
  };
  // The worst of about as many round trips as the flood will see, so that the two compare fairly.
  double usual = 0;
  const ULONGLONG secondLater = ::GetTickCount64() + 1000;
  for (int i = 0; i < 20 || ::GetTickCount64() < secondLater; ++i) usual = std::max(usual, roundTripMs());

  CAttackEvents events;
  tavtest::CChildProcess attacker;
  ASSERT_TRUE(
      attacker.StartRole(L"channel_attacker", {L"flood", HandleArgument(m_peerChannel),
                                               HandleArgument(m_channel.GetChannelWindow()), L"10000", events.prefix}));
  ASSERT_EQ(::WaitForSingleObject(events.underway.get(), kWaitMs), WAIT_OBJECT_0);
  double worst = 0;
  int during = 0;
  for (bool last = false; !last;) {
    last = ::WaitForSingleObject(events.posted.get(), 0) == WAIT_OBJECT_0;
    worst = std::max(worst, roundTripMs());
    ++during;
  }
  ::SetEvent(events.release.get());
  ASSERT_TRUE(attacker.Wait(kWaitMs));
  EXPECT_EQ(attacker.ExitCode(), 0u);
  RecordProperty("usual_round_trip_ms", std::to_string(usual));
  RecordProperty("worst_round_trip_under_flood_ms", std::to_string(worst));
  EXPECT_LT(worst - usual, 100.0) << "usual " << usual << " ms, worst of " << during << ": " << worst << " ms";
}

TEST_F(CIPCChannelPeerTest, CloseEndsTheThreadNormallyDuringAJunkFlood) {
  CAttackEvents events;
  const std::wstring closeName = events.prefix + L"_close";
  tav::unique_handle closeNow(::CreateEventW(nullptr, TRUE, FALSE, closeName.c_str()));
  ASSERT_TRUE(closeNow);
  ASSERT_TRUE(Ask(L"IPC_Test_CloseOnEvent", {CString(closeName.c_str())}));
  tavtest::CChildProcess attacker;
  ASSERT_TRUE(attacker.StartRole(L"channel_attacker",
                                 {L"junk", HandleArgument(m_peerChannel), L"0", L"200000", events.prefix}));
  ASSERT_EQ(::WaitForSingleObject(events.underway.get(), kWaitMs), WAIT_OBJECT_0);
  // Close comes while junk STARTs still wait in the peer channel's queue and more keep coming.
  ::SetEvent(closeNow.get());
  ASSERT_TRUE(tavtest::WaitUntil(
      [&] { return !m_inbox.m_messages.empty() && m_inbox.m_messages.back()->GetName() == L"IPC_Test_Reopened"; },
      kWaitMs));
  EXPECT_EQ(std::wstring(m_inbox.m_messages.back()->GetParam(0)), L"1") << "the channel thread was terminated";
  m_peerChannel = WindowFromArgument(m_inbox.m_messages.back()->GetParam(1));
  m_inbox.m_messages.clear();
  ::SetEvent(events.release.get());
  ASSERT_TRUE(attacker.Wait(kWaitMs));
  EXPECT_EQ(attacker.ExitCode(), 0u);
  SendNumbered(100, 100);
  ExpectNumberedOnce(100);
}

TEST_F(CIPCChannelPeerTest, PostRequestRacingCloseFailsOnceTheWindowIsGone) {
  std::unique_ptr<CParasHelper> answer = Ask(L"IPC_Test_RaceClose");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->GetParamCount(), 6);
  const long accepted = std::wcstol(answer->GetParam(0), nullptr, 10);
  EXPECT_GE(accepted, 200);
  EXPECT_EQ(std::wstring(answer->GetParam(1)), L"0") << "a post went to the posting thread's own queue";
  EXPECT_LE(std::wcstoul(answer->GetParam(3), nullptr, 10), std::wcstoul(answer->GetParam(2), nullptr, 10))
      << "Close left handles behind";
  EXPECT_EQ(std::wstring(answer->GetParam(4)), L"1") << "the channel thread was terminated";
  m_peerChannel = WindowFromArgument(answer->GetParam(5));
  // Whatever got through before Close arrived once; nothing refused arrived at all.
  std::set<std::pair<std::wstring, std::wstring>> raced;
  for (const auto& message : m_inbox.m_messages) {
    ASSERT_EQ(std::wstring(message->GetName()), L"IPC_Test_Raced");
    EXPECT_TRUE(raced.insert({message->GetParam(0).GetString(), message->GetParam(1).GetString()}).second)
        << "arrived twice";
  }
  EXPECT_LE(static_cast<long>(raced.size()), accepted);
  m_inbox.m_messages.clear();
  SendNumbered(100, 100);
  ExpectNumberedOnce(100);
}

// The peer holds a mapping whose CLOSE does not come for an hour, until told otherwise.
class CIPCChannelRefusedPeerTest : public CIPCChannelPeerTest {
 protected:
  CIPCChannelRefusedPeerTest() { m_peerHeldMaxAgeMs = 3600000; }
};

TEST_F(CIPCChannelRefusedPeerTest, RefusedMessagesDoNotKeepTheirMappings) {
  // A receiver of this process that accepts no process at all.
  CStartedChannel refuser;
  refuser.channel.SetPeerFilter([](DWORD) { return false; });
  SendNumbered(10, 100);
  ExpectNumberedOnce(10);
  const DWORD handlesBefore = PeerHandles();
  std::unique_ptr<CParasHelper> answer =
      Ask(L"IPC_Test_SendTo",
          {CString(HandleArgument(refuser.channel.GetChannelWindow()).c_str()), CString(L"1000"), CString(L"4096")});
  ASSERT_TRUE(answer);
  EXPECT_EQ(std::wstring(answer->GetParam(0)), L"1000");
  EXPECT_GE(std::wcstoul(answer->GetParam(1), nullptr, 10), handlesBefore + 900) << "the mappings were never held";
  ASSERT_TRUE(Ask(L"IPC_Test_HoldFor", {CString(L"200")}));
  EXPECT_TRUE(PeerHandlesBackTo(handlesBefore));
  EXPECT_TRUE(refuser.inbox.m_messages.empty());
}

// --- forged input -------------------------------------------------------------------------------

constexpr DWORD kPage = 4096;

// How a forged header counts its payload.
enum class Count {
  kLiteral,     // the case's value
  kExactFit,    // text and NUL fill the view to its last byte
  kTextAndNul,  // what a sender writes
  kTextOnly,    // the text without its NUL
  kOdd,         // the text, its NUL and one byte more
};

struct ForgedMappingCase {
  const char* name;
  Count count;
  DWORD literal;
  bool truncatedText;  // the codec text is cut in half
  bool reservedPages;  // only the first page of a 3-page mapping is committed
  bool accepted;
};

const ForgedMappingCase kForgedMappingCases[] = {
    {"count filling the view exactly", Count::kExactFit, 0, false, false, true},
    {"count far past the view", Count::kLiteral, 0x7FFFFFFF, false, false, false},
    {"count with every bit set", Count::kLiteral, 0xFFFFFFFF, false, false, false},
    {"count one character past the view", Count::kLiteral, kPage - sizeof(IpcMessageHeader) + 2, false, false, false},
    {"odd count", Count::kOdd, 0, false, false, false},
    {"no NUL inside the count", Count::kTextOnly, 0, false, false, false},
    {"zero count", Count::kLiteral, 0, false, false, false},
    {"a truncated codec text", Count::kTextAndNul, 0, true, false, false},
    {"count into pages that were never committed", Count::kLiteral, 3 * kPage - 64, false, true, false},
};

// Writes a message mapping as a hostile sender of this process would, naming its own handle; the
// handle keeps it alive. Past the text (and its NUL, where one is written) the view holds no NUL.
tav::unique_handle ForgeMapping(const ForgedMappingCase& c, std::pair<DWORD, DWORD> name, HWND sender) {
  const DWORD mappingBytes = c.reservedPages ? 3 * kPage : kPage;
  tav::unique_handle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr,
                                                  PAGE_READWRITE | (c.reservedPages ? SEC_RESERVE : 0), 0, mappingBytes,
                                                  FormatIpcMappingName(name.first, name.second)));
  if (!mapping) return {};
  tav::unique_mapview view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return {};
  auto* bytes = static_cast<BYTE*>(const_cast<void*>(view.get()));
  if (c.reservedPages && !::VirtualAlloc(bytes, kPage, MEM_COMMIT, PAGE_READWRITE)) return {};
  const DWORD room = (kPage - sizeof(IpcMessageHeader)) / sizeof(wchar_t);

  // The text names its case, so that a forgery let through says which one it was.
  const CString caseName(c.name);
  CString text = CParasHelper(L"IPC_Test_Echo", 0, L"forged", caseName.GetString(), L"", -1).Serialize();
  if (c.count == Count::kExactFit) {
    const CString padding(L'p', static_cast<int>(room - 1 - text.GetLength()));
    text = CParasHelper(L"IPC_Test_Echo", 0, L"forged", caseName.GetString(), padding.GetString(), -1).Serialize();
  }
  if (c.truncatedText) text = text.Left(text.GetLength() / 2);

  auto* payload = reinterpret_cast<wchar_t*>(bytes + sizeof(IpcMessageHeader));
  for (DWORD i = 0; i < room; ++i) payload[i] = L'A';
  std::memcpy(payload, text.GetString(), text.GetLength() * sizeof(wchar_t));
  if (c.count != Count::kTextOnly) payload[text.GetLength()] = 0;

  const DWORD textBytes = static_cast<DWORD>(text.GetLength()) * sizeof(wchar_t);
  IpcMessageHeader header = {};
  header.senderWindow = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(sender));
  header.senderMapping = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(mapping.get()));
  switch (c.count) {
    case Count::kLiteral:
      header.payloadBytes = c.literal;
      break;
    case Count::kExactFit:
      header.payloadBytes = room * sizeof(wchar_t);
      break;
    case Count::kTextAndNul:
      header.payloadBytes = textBytes + 2;
      break;
    case Count::kTextOnly:
      header.payloadBytes = textBytes;
      break;
    case Count::kOdd:
      header.payloadBytes = textBytes + 3;
      break;
  }
  std::memcpy(bytes, &header, sizeof(header));
  return mapping;
}

struct ForgedMessageCase {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Private and registered messages posted from outside, with values from nowhere.
std::vector<ForgedMessageCase> ForgedMessageCases() {
  return {
      {"private numbers with pointers from nowhere", WM_USER + 0x100, 200, 0x10000},
      {"private numbers with records from nowhere", WM_USER + 0x101, 0x10000, 0},
      {"more private numbers", WM_USER + 0x102, 0x20000, 0},
      {"CLOSE naming a handle the channel never made", WM_LUDVANE_IPC_MESSAGE_CLOSE, 0x4, 0},
      {"START naming no mapping", WM_LUDVANE_IPC_MESSAGE_START, 1, 0x7EFFFFFF},
      {"WM_CLOSE from outside", WM_CLOSE, 0, 0},
  };
}

TEST_F(CIPCChannelPeerTest, ForgedInputIsRefusedAndThePeerCarriesOn) {
  std::vector<tav::unique_handle> forged;
  for (const ForgedMappingCase& c : kForgedMappingCases) {
    SCOPED_TRACE(c.name);
    std::pair<DWORD, DWORD> name = CounterName();
    forged.push_back(ForgeMapping(c, name, m_inbox.GetHwnd()));
    ASSERT_TRUE(forged.back());
    ASSERT_TRUE(::PostMessageW(m_peerChannel, WM_LUDVANE_IPC_MESSAGE_START, name.first,
                               static_cast<LPARAM>(static_cast<LONG>(name.second))));
  }
  for (const ForgedMessageCase& c : ForgedMessageCases()) {
    ASSERT_TRUE(::PostMessageW(m_peerChannel, c.message, c.wParam, c.lParam)) << c.name;
  }
  // Posted after every forgery: once its echo is back, each forgery has been dealt with.
  CParasHelper marker(L"IPC_Test_Echo", 0, L"marker", -1);
  ASSERT_TRUE(m_channel.PostRequest(m_peerChannel, &marker));
  ASSERT_TRUE(m_inbox.WaitForMessages(2));

  std::vector<std::string> expected, got;
  for (const ForgedMappingCase& c : kForgedMappingCases) {
    if (c.accepted) expected.push_back(c.name);
  }
  expected.push_back("marker");
  for (const auto& message : m_inbox.m_messages) {
    CString which = message->GetParam(0) == L"marker" ? message->GetParam(0) : message->GetParam(1);
    got.push_back(std::string(CW2A(which.GetString())));
  }
  EXPECT_EQ(got, expected);
}

// --- one process ----------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  bool start;
  bool close;
  int nameLength;  // of the message's name; 0 for no message at all
};

const RefusalCase kRefusalCases[] = {
    {"never started", false, false, 8},
    {"after Close", true, true, 8},
    {"a name past the codec's limits", true, false, 256},
    {"no message", true, false, 0},
};

TEST(CIPCChannelTest, PostRequestRefusesWhatCannotBeSent) {
  for (const RefusalCase& c : kRefusalCases) {
    SCOPED_TRACE(c.name);
    CInbox inbox;
    CIPCChannel channel;
    inbox.m_channel = &channel;
    ASSERT_TRUE(inbox.Create());
    if (c.start) {
      ASSERT_TRUE(channel.Start(inbox.GetHwnd(), WM_IPC_OWNER_MESSAGE));
    }
    HWND target = channel.GetChannelWindow();
    if (c.close) channel.Close();
    const CString name(L'N', c.nameLength);
    CParasHelper message(name.GetString(), 0, L"text", -1);
    EXPECT_FALSE(channel.PostRequest(target, c.nameLength > 0 ? &message : nullptr));
    EXPECT_EQ(static_cast<bool>(channel.IsReady()), c.start && !c.close);
  }
}

struct PeerFilterCase {
  const char* name;
  DWORD acceptedPeer;  // 1: this process; 0: any process
  bool delivered;      // the message reaches the owner and the sender window is told to close
};

const PeerFilterCase kPeerFilterCases[] = {
    {"any process", 0, true},
    {"this process accepted", 1, true},
    {"only another process accepted", 0xFFFFFFF0, false},
};

TEST(CIPCChannelTest, AcceptsOnlyTheExpectedPeer) {
  DWORD tag = 0x200;
  for (const PeerFilterCase& c : kPeerFilterCases) {
    SCOPED_TRACE(c.name);
    CStartedChannel receiver;
    const DWORD accepted = c.acceptedPeer == 1 ? ::GetCurrentProcessId() : c.acceptedPeer;
    std::atomic<bool> asked{false};
    receiver.channel.SetPeerFilter([&](DWORD processId) {
      asked = true;
      return accepted == 0 || processId == accepted;
    });
    CInbox sender;  // the window the forged header names
    ASSERT_TRUE(sender.Create());
    std::pair<DWORD, DWORD> name = OwnName(++tag);
    ForgedMappingCase good = {"well formed", Count::kTextAndNul, 0, false, false, true};
    tav::unique_handle mapping = ForgeMapping(good, name, sender.GetHwnd());
    ASSERT_TRUE(mapping);
    ASSERT_TRUE(::PostMessageW(receiver.channel.GetChannelWindow(), WM_LUDVANE_IPC_MESSAGE_START, name.first,
                               static_cast<LPARAM>(static_cast<LONG>(name.second))));
    // A refused START ends at the filter; an accepted one reaches the owner and the sender.
    ASSERT_TRUE(tavtest::WaitUntil([&] { return asked.load(); }, kWaitMs));
    if (c.delivered) {
      ASSERT_TRUE(receiver.inbox.WaitForMessages(1));
      ASSERT_TRUE(sender.WaitForTransport(1));
    }

    EXPECT_EQ(receiver.inbox.m_messages.size(), c.delivered ? 1u : 0u);
    if (c.delivered) {
      ASSERT_EQ(sender.m_transport.size(), 1u);
      EXPECT_EQ(sender.m_transport[0].message, WM_LUDVANE_IPC_MESSAGE_CLOSE);
      EXPECT_EQ(sender.m_transport[0].wParam, reinterpret_cast<ULONG_PTR>(mapping.get()));
      EXPECT_EQ(static_cast<DWORD>(sender.m_transport[0].lParam), name.first) << "the CLOSE names the name's number";
    } else {
      EXPECT_TRUE(sender.m_transport.empty()) << "a CLOSE went to a window of a process not accepted";
    }
  }
}

// Which handle a forged header names as the sender's mapping.
enum class Named { kWriter, kReader, kOtherWriter, kEvent, kClosed };

struct SenderProofCase {
  const char* name;
  Named named;
  bool delivered;
};

const SenderProofCase kSenderProofCases[] = {
    {"the writer's handle of this mapping", Named::kWriter, true},
    {"a reader's handle of this mapping", Named::kReader, false},
    {"the writer's handle of another mapping", Named::kOtherWriter, false},
    {"an event", Named::kEvent, false},
    {"a handle value that is not open", Named::kClosed, false},
};

TEST(CIPCChannelTest, ProvesTheSenderByTheWritersHandle) {
  for (const SenderProofCase& c : kSenderProofCases) {
    SCOPED_TRACE(c.name);
    CStartedChannel receiver;
    receiver.channel.SetAcceptedPeer(::GetCurrentProcessId());
    std::pair<DWORD, DWORD> name = CounterName();
    const CString text = CParasHelper(L"IPC_Test_Echo", 0, L"proof", -1).Serialize();
    tav::unique_handle writer(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kPage,
                                                   FormatIpcMappingName(name.first, name.second)));
    tav::unique_handle reader(::OpenFileMappingW(FILE_MAP_READ, FALSE, FormatIpcMappingName(name.first, name.second)));
    tav::unique_handle other(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kPage, nullptr));
    tav::unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE closed = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), event.get(), ::GetCurrentProcess(), &closed, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    ::CloseHandle(closed);
    ASSERT_TRUE(writer && reader && other && event);
    const HANDLE named[] = {writer.get(), reader.get(), other.get(), event.get(), closed};
    {
      tav::unique_mapview view(::MapViewOfFile(writer.get(), FILE_MAP_WRITE, 0, 0, 0));
      ASSERT_TRUE(view);
      auto* bytes = static_cast<BYTE*>(const_cast<void*>(view.get()));
      const IpcMessageHeader header = {
          static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(receiver.inbox.GetHwnd())),
          static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(named[static_cast<int>(c.named)])),
          static_cast<DWORD>((text.GetLength() + 1) * sizeof(wchar_t))};
      std::memcpy(bytes, &header, sizeof(header));
      std::memcpy(bytes + sizeof(header), text.GetString(), header.payloadBytes);
    }
    ASSERT_TRUE(::PostMessageW(receiver.channel.GetChannelWindow(), WM_LUDVANE_IPC_MESSAGE_START, name.first,
                               static_cast<LPARAM>(static_cast<LONG>(name.second))));
    // Sent after the forgery from this thread, so handled after it.
    CParasHelper marker(L"IPC_Test_Marker", 0, -1);
    ASSERT_TRUE(receiver.channel.PostRequest(receiver.channel.GetChannelWindow(), &marker));
    ASSERT_TRUE(tavtest::WaitUntil(
        [&] {
          return !receiver.inbox.m_messages.empty() &&
                 receiver.inbox.m_messages.back()->GetName() == L"IPC_Test_Marker";
        },
        kWaitMs));
    EXPECT_EQ(receiver.inbox.m_messages.size(), c.delivered ? 2u : 1u);
  }
}

struct SameObjectCase {
  const char* name;
  bool named;  // the mappings have names
  bool same;   // the second handle is the first's object
  bool expected;
};

const SameObjectCase kSameObjectCases[] = {
    {"one named mapping", true, true, true},
    {"two named mappings", true, false, false},
    {"one unnamed mapping", false, true, true},
    {"two unnamed mappings", false, false, false},
};

TEST(IsSameKernelObjectTest, TellsOneObjectFromTwo) {
  DWORD tag = 0x2C0;
  for (const SameObjectCase& c : kSameObjectCases) {
    SCOPED_TRACE(c.name);
    auto create = [&] {
      std::pair<DWORD, DWORD> name = OwnName(++tag);
      return tav::unique_handle(
          ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kPage,
                               c.named ? FormatIpcMappingName(name.first, name.second).GetString() : nullptr));
    };
    tav::unique_handle first = create();
    tav::unique_handle second;
    if (c.same) {
      ::DuplicateHandle(::GetCurrentProcess(), first.get(), ::GetCurrentProcess(), second.put(), FILE_MAP_READ, FALSE,
                        0);
    } else {
      second = create();
    }
    ASSERT_TRUE(first && second);
    EXPECT_EQ(static_cast<bool>(IsSameKernelObject(first.get(), second.get())), c.expected);
    // By name, unnamed objects are never the same: the comparison then refuses.
    EXPECT_EQ(static_cast<bool>(IsSameNamedObject(first.get(), second.get())), c.expected && c.named);
    EXPECT_TRUE(IsWritableMapping(first.get()));
    EXPECT_EQ(static_cast<bool>(IsWritableMapping(second.get())), !c.same) << "a reader's handle passed for a writer's";
  }
}

// The object queries IsSameNamedObject makes: each handle and what was asked of it.
std::vector<std::pair<HANDLE, int>> g_objectQueries;

NTSTATUS NTAPI RecordingQueryObject(HANDLE handle, OBJECT_INFORMATION_CLASS what, PVOID buffer, ULONG bytes,
                                    PULONG returned) {
  g_objectQueries.emplace_back(handle, static_cast<int>(what));
  return tav::NtQueryObjectExport()(handle, what, buffer, bytes, returned);
}

// What the peer's handle names beside the receiver's named mapping.
enum class Peer { kPipeWriter, kPipeReader, kEvent, kFile, kSameMapping, kOtherMapping };

struct NamedObjectCase {
  const char* name;
  Peer peer;
  bool same;
};

const NamedObjectCase kNamedObjectCases[] = {
    {"a pipe's writing end", Peer::kPipeWriter, false},
    {"a pipe's reading end", Peer::kPipeReader, false},
    {"a named event", Peer::kEvent, false},
    {"a file", Peer::kFile, false},
    {"the same mapping", Peer::kSameMapping, true},
    {"another named mapping", Peer::kOtherMapping, false},
};

TEST(IsSameNamedObjectTest, AsksTheNameOfSectionsOnly) {
  DWORD tag = 0x2E0;
  auto named = [&] {
    const std::pair<DWORD, DWORD> name = OwnName(++tag);
    return FormatIpcMappingName(name.first, name.second);
  };
  tav::unique_handle mapping(
      ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kPage, named().GetString()));
  tav::unique_handle pipeReader, pipeWriter;
  ASSERT_TRUE(::CreatePipe(pipeReader.put(), pipeWriter.put(), nullptr, 0));
  tavtest::CTempDir folder(L"named");
  tav::unique_hfile file(::CreateFileW(tavtest::JoinPath(folder.Path(), L"f.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  for (const NamedObjectCase& c : kNamedObjectCases) {
    SCOPED_TRACE(c.name);
    tav::unique_handle owned;
    HANDLE peer = nullptr;
    switch (c.peer) {
      case Peer::kPipeWriter:
        peer = pipeWriter.get();
        break;
      case Peer::kPipeReader:
        peer = pipeReader.get();
        break;
      case Peer::kEvent:
        owned.reset(::CreateEventW(nullptr, TRUE, FALSE, named().GetString()));
        break;
      case Peer::kFile:
        peer = file.get();
        break;
      case Peer::kSameMapping:
        ::DuplicateHandle(::GetCurrentProcess(), mapping.get(), ::GetCurrentProcess(), owned.put(), 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        break;
      case Peer::kOtherMapping:
        owned.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kPage, named().GetString()));
        break;
    }
    if (owned) peer = owned.get();
    ASSERT_TRUE(mapping && peer != nullptr && peer != INVALID_HANDLE_VALUE);
    g_objectQueries.clear();
    EXPECT_EQ(static_cast<bool>(IsSameNamedObject(peer, mapping.get(), &RecordingQueryObject)), c.same);
    const bool peerNameAsked = std::any_of(g_objectQueries.begin(), g_objectQueries.end(), [&](const auto& query) {
      return query.first == peer && query.second == 1;  // ObjectNameInformation
    });
    EXPECT_EQ(peerNameAsked, c.peer == Peer::kSameMapping || c.peer == Peer::kOtherMapping)
        << "the name of an object that is no section was asked for";
  }
}

struct CloseMatchCase {
  const char* name;
  bool rightHandle;
  int numberOffset;  // from the name's low number
  bool released;
};

const CloseMatchCase kCloseMatchCases[] = {
    {"the handle with a neighbouring number", true, 1, false},
    {"the handle with the number before", true, -1, false},
    {"the number with another handle", false, 0, false},
    {"the handle and the number", true, 0, true},
};

TEST(CIPCChannelTest, CloseMustNameTheMappingsNumberToo) {
  CStartedChannel sender;
  CInbox stranger;  // takes START and never answers
  ASSERT_TRUE(stranger.Create());
  CParasHelper message(L"IPC_Test_Echo", 0, L"held", -1);
  ASSERT_TRUE(sender.channel.PostRequest(stranger.GetHwnd(), &message));
  ASSERT_TRUE(stranger.WaitForTransport(1));
  const DWORD low = static_cast<DWORD>(stranger.m_transport[0].wParam);
  const CString name = FormatIpcMappingName(low, static_cast<DWORD>(stranger.m_transport[0].lParam));
  DWORD handleValue = 0;
  {
    tav::unique_handle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, name));
    tav::unique_mapview view(mapping ? ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr);
    ASSERT_TRUE(view);
    handleValue = static_cast<const IpcMessageHeader*>(view.get())->senderMapping;
  }
  for (const CloseMatchCase& c : kCloseMatchCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(::PostMessageW(sender.channel.GetChannelWindow(), WM_LUDVANE_IPC_MESSAGE_CLOSE,
                               c.rightHandle ? handleValue : handleValue + 4,
                               static_cast<LPARAM>(static_cast<LONG>(low + c.numberOffset))));
    // The channel handles the CLOSE before this message to itself.
    sender.inbox.m_messages.clear();
    CParasHelper marker(L"IPC_Test_Marker", 0, -1);
    ASSERT_TRUE(sender.channel.PostRequest(sender.channel.GetChannelWindow(), &marker));
    ASSERT_TRUE(sender.inbox.WaitForMessages(1));
    EXPECT_EQ(!MappingExists(name), c.released);
  }
}

struct HeldLimitCase {
  const char* name;
  DWORD maxAgeMs;
  size_t maxCount;
  bool receiverGone;  // the receiver's window goes once it has the STARTs
  size_t keptAtLast;  // of the newest mappings, once the age has passed
};

const HeldLimitCase kHeldLimitCases[] = {
    {"at most 16", 600000, 16, false, 16},
    {"at most 100 ms", 100, kIpcMaxHeldMappings, false, 0},
    {"not past the receiver's window", 600000, kIpcMaxHeldMappings, true, 0},
};

TEST(CIPCChannelTest, HoldsUnansweredMappingsOnlySoLongAndSoMany) {
  for (const HeldLimitCase& c : kHeldLimitCases) {
    SCOPED_TRACE(c.name);
    CInbox inbox;
    CIPCChannel channel;
    inbox.m_channel = &channel;
    ASSERT_TRUE(inbox.Create());
    channel.SetHeldMappingLimits(c.maxAgeMs, c.maxCount);
    ASSERT_TRUE(channel.Start(inbox.GetHwnd(), WM_IPC_OWNER_MESSAGE));
    CInbox stranger;  // takes START and never answers
    ASSERT_TRUE(stranger.Create());
    CParasHelper message(L"IPC_Test_Echo", 0, L"held", -1);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(channel.PostRequest(stranger.GetHwnd(), &message));
    ASSERT_TRUE(stranger.WaitForTransport(100));
    std::vector<CString> announced;
    for (const CInbox::Transport& start : stranger.m_transport) {
      announced.push_back(FormatIpcMappingName(static_cast<DWORD>(start.wParam), static_cast<DWORD>(start.lParam)));
    }
    if (c.receiverGone) stranger.Destroy();
    auto held = [&] {
      return static_cast<size_t>(
          std::count_if(announced.begin(), announced.end(), [](const CString& name) { return MappingExists(name); }));
    };
    EXPECT_TRUE(tavtest::WaitUntil([&] { return held() == c.keptAtLast; }, kWaitMs));
    for (size_t i = announced.size() - c.keptAtLast; i < announced.size(); ++i) {
      EXPECT_TRUE(MappingExists(announced[i])) << "the newest go last";
    }
    EXPECT_FALSE(channel.WaitSentTaken(0)) << "messages given up on were reported taken";
  }
}

TEST(CIPCChannelTest, CloseNamingAForeignHandleClosesNothing) {
  CStartedChannel self;
  tav::unique_handle event(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
  ASSERT_TRUE(::PostMessageW(self.channel.GetChannelWindow(), WM_LUDVANE_IPC_MESSAGE_CLOSE,
                             static_cast<WPARAM>(reinterpret_cast<ULONG_PTR>(event.get())), 0));
  CParasHelper marker(L"IPC_Test_Marker", 0, -1);
  ASSERT_TRUE(self.channel.PostRequest(self.channel.GetChannelWindow(), &marker));
  ASSERT_TRUE(self.inbox.WaitForMessages(1));
  DWORD flags = 0;
  EXPECT_TRUE(::GetHandleInformation(event.get(), &flags)) << "the channel closed a handle it did not create";
}

TEST(CIPCChannelTest, ATimerMessageNamingAProcedureCallsNothing) {
  CStartedChannel self;
  const HWND window = self.channel.GetChannelWindow();
  tavtest::ForgedTimerCalls() = 0;
  ASSERT_TRUE(tavtest::PostForgedTimers(window, ::GetWindowThreadProcessId(window, nullptr)));
  // Messages are taken in order: once the marker is through, the forgeries were too.
  CParasHelper marker(L"IPC_Test_Marker", 0, -1);
  ASSERT_TRUE(self.channel.PostRequest(window, &marker));
  ASSERT_TRUE(self.inbox.WaitForMessages(1));
  EXPECT_EQ(tavtest::ForgedTimerCalls().load(), 0);
}

struct CollisionCase {
  const char* name;
  int taken;     // how many of the first names exist already
  bool created;  // a mapping results, under name number `taken`
};

const CollisionCase kCollisionCases[] = {
    {"no name taken", 0, true},
    {"first name taken", 1, true},
    {"two names taken", 2, true},
    {"every name taken", 3, false},
};

TEST(CIPCChannelTest, TakenMappingNameIsRetried) {
  DWORD tag = 0x300;
  for (const CollisionCase& c : kCollisionCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<DWORD, DWORD>> names;
    std::vector<tav::unique_handle> taken;
    for (int i = 0; i < kIpcMappingNameTries; ++i) {
      names.push_back(OwnName(++tag));
      if (i < c.taken) {
        taken.emplace_back(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kPage,
                                                FormatIpcMappingName(names[i].first, names[i].second)));
      }
    }
    size_t next = 0;
    DWORD low = 0, high = 0;
    tav::unique_handle mapping = CreateIpcMapping(
        64,
        [&](DWORD* l, DWORD* h) {
          *l = names[next].first;
          *h = names[next].second;
          ++next;
          return TRUE;
        },
        &low, &high);
    EXPECT_EQ(static_cast<bool>(mapping), c.created);
    if (c.created) {
      EXPECT_EQ(std::make_pair(low, high), names[c.taken]);
    }
  }

  // Through a channel: the message still arrives, and the mapping that held the name is untouched.
  std::pair<DWORD, DWORD> takenName = OwnName(++tag);
  tav::unique_handle existing(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kPage,
                                                   FormatIpcMappingName(takenName.first, takenName.second)));
  ASSERT_TRUE(existing);
  tav::unique_mapview existingView(::MapViewOfFile(existing.get(), FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_TRUE(existingView);
  std::memset(const_cast<void*>(existingView.get()), 0x5A, kPage);

  CInbox inbox;
  CScriptedNameChannel channel({takenName});
  inbox.m_channel = &channel;
  ASSERT_TRUE(inbox.Create());
  ASSERT_TRUE(channel.Start(inbox.GetHwnd(), WM_IPC_OWNER_MESSAGE));
  CParasHelper message(L"IPC_Test_Echo", 0, L"after a collision", -1);
  ASSERT_TRUE(channel.PostRequest(channel.GetChannelWindow(), &message));
  ASSERT_TRUE(inbox.WaitForMessages(1));
  EXPECT_TRUE(inbox.m_messages[0]->GetParam(0) == L"after a collision");
  std::vector<CString> made = channel.MadeNames();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_TRUE(made[0] == FormatIpcMappingName(takenName.first, takenName.second));
  const auto* marker = static_cast<const BYTE*>(existingView.get());
  EXPECT_TRUE(std::all_of(marker, marker + kPage, [](BYTE b) { return b == 0x5A; })) << "the taken mapping was written";
}

// A channel whose thread, at a WM_APP in its queue, waits until Release: what lets a test queue
// messages behind one another before the channel takes any of them.
class CHeldChannel : public CIPCChannel {
 public:
  CHeldChannel() : m_release(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~CHeldChannel() override {
    Release();
    Close();
  }
  BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override {
    if (message == WM_APP) {
      ::WaitForSingleObject(m_release.get(), kWaitMs);
      return TRUE;
    }
    return CIPCChannel::ProcessWindowMessage(hWnd, message, wParam, lParam, result, mapId);
  }
  void Release() { ::SetEvent(m_release.get()); }

 private:
  tav::unique_handle m_release;
};

TEST(CIPCChannelTest, MessagesNamedByTheCounterPassABacklogOfOthers) {
  CInbox inbox;
  CHeldChannel receiver;
  inbox.m_channel = &receiver;
  ASSERT_TRUE(inbox.Create());
  ASSERT_TRUE(receiver.Start(inbox.GetHwnd(), WM_IPC_OWNER_MESSAGE));
  // A sender whose names are no counter readings, as a stranger's STARTs may be, and a usual one.
  constexpr int kBacklog = 300;
  std::deque<std::pair<DWORD, DWORD>> script;
  for (DWORD i = 0; i < kBacklog; ++i) script.push_back(OwnName(0x1000 + i));
  CInbox otherInbox;
  CScriptedNameChannel other(std::move(script));
  otherInbox.m_channel = &other;
  ASSERT_TRUE(otherInbox.Create());
  ASSERT_TRUE(other.Start(otherInbox.GetHwnd(), WM_IPC_OWNER_MESSAGE));
  CStartedChannel usual;

  ASSERT_TRUE(::PostMessageW(receiver.GetChannelWindow(), WM_APP, 0, 0));
  for (int i = 0; i < kBacklog; ++i) {
    CParasHelper message(L"IPC_Test_Echo", 0, std::to_wstring(i).c_str(), -1);
    ASSERT_TRUE(other.PostRequest(receiver.GetChannelWindow(), &message));
  }
  CParasHelper last(L"IPC_Test_Echo", 0, L"usual", -1);
  ASSERT_TRUE(usual.channel.PostRequest(receiver.GetChannelWindow(), &last));
  receiver.Release();

  ASSERT_TRUE(inbox.WaitForMessages(kBacklog + 1));
  EXPECT_EQ(std::wstring(inbox.m_messages[0]->GetParam(0)), L"usual") << "it waited behind the backlog";
  // The backlog still arrives whole, once and in order.
  std::vector<std::wstring> backlog;
  for (const auto& message : inbox.m_messages) {
    if (message->GetParam(0) != L"usual") backlog.push_back(message->GetParam(0).GetString());
  }
  ASSERT_EQ(backlog.size(), static_cast<size_t>(kBacklog));
  for (int i = 0; i < kBacklog; ++i) ASSERT_EQ(backlog[i], std::to_wstring(i));
}

TEST(CIPCChannelTest, SenderReleasesEveryMapping) {
  CStartedChannel sender;
  CStartedChannel receiver;
  CInbox stranger;  // takes START and never answers
  ASSERT_TRUE(stranger.Create());
  HWND gone = nullptr;
  {
    CMessageWnd window;
    ASSERT_TRUE(window.Create());
    gone = window.GetHwnd();
  }
  CParasHelper message(L"IPC_Test_Echo", 0, L"text", -1);
  EXPECT_FALSE(sender.channel.PostRequest(gone, &message)) << "a window that is gone cannot be told";
  ASSERT_TRUE(sender.channel.PostRequest(stranger.GetHwnd(), &message));
  ASSERT_TRUE(stranger.WaitForTransport(1));
  ASSERT_TRUE(sender.channel.PostRequest(receiver.channel.GetChannelWindow(), &message));
  ASSERT_TRUE(receiver.inbox.WaitForMessages(1));

  std::vector<CString> made = sender.channel.MadeNames();
  ASSERT_EQ(made.size(), 3u);
  EXPECT_FALSE(MappingExists(made[0])) << "kept after its announcement failed";
  EXPECT_TRUE(MappingExists(made[1])) << "released before its receiver took it";
  EXPECT_TRUE(tavtest::WaitUntil([&] { return !MappingExists(made[2]); }, kWaitMs)) << "kept after its CLOSE";
  sender.channel.Close();
  EXPECT_FALSE(MappingExists(made[1])) << "kept after Close";
}

// --- envelopes ------------------------------------------------------------------------------------

CString ShowText() { return CParasHelper(L"IPC_View_Show", 0, L"3", L"0", -1).Serialize(); }

struct EnvelopeCase {
  const char* name;
  std::function<CParasHelper()> message;
  const wchar_t* dispatchedName;
  const wchar_t* requestKey;
  const wchar_t* responseKey;
};

const EnvelopeCase kEnvelopeCases[] = {
    {"a request", [] { return CParasHelper(L"IPC_SendRequest", 0, ShowText().GetString(), L"k1", -1); },
     L"IPC_View_Show", L"k1", L""},
    {"a response", [] { return CParasHelper(L"IPC_SendResponse", 0, L"k2", ShowText().GetString(), -1); },
     L"IPC_View_Show", L"", L"k2"},
    {"a response inside a request",
     [] {
       CString response = CParasHelper(L"IPC_SendResponse", 0, L"k3", ShowText().GetString(), -1).Serialize();
       return CParasHelper(L"IPC_SendRequest", 0, response.GetString(), L"k4", -1);
     },
     L"IPC_View_Show", L"k4", L"k3"},
    {"any other name", [] { return CParasHelper(L"IPC_View_Show", 0, L"3", L"0", -1); }, L"IPC_View_Show", L"", L""},
    {"a malformed inner text", [] { return CParasHelper(L"IPC_SendRequest", 0, L"00001F0D", L"k5", -1); }, L"", L"k5",
     L""},
    {"an envelope without parameters", [] { return CParasHelper(L"IPC_SendResponse", 0, -1); }, L"", L"", L""},
};

TEST(UnwrapEnvelopesTest, DispatchesTheInnerMessage) {
  for (const EnvelopeCase& c : kEnvelopeCases) {
    SCOPED_TRACE(c.name);
    CString requestKey = L"stale", responseKey = L"stale";
    std::unique_ptr<CParasHelper> result =
        UnwrapEnvelopes(std::make_unique<CParasHelper>(c.message()), &requestKey, &responseKey);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->GetName() == c.dispatchedName) << CW2A(result->GetName().GetString());
    EXPECT_TRUE(requestKey == c.requestKey);
    EXPECT_TRUE(responseKey == c.responseKey);
    if (result->GetName() == L"IPC_View_Show") {
      EXPECT_TRUE(result->GetParam(0) == L"3" && result->GetParam(1) == L"0");
    }
  }
}

}  // namespace
