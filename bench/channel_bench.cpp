// Channel transport between two processes against the bare exchange of the same protocol (the
// floor) and against WM_COPYDATA, measured in one run: one-way throughput and round-trip latency
// for messages of 100 and 10,000 characters. Every transport carries the same CParasHelper text,
// serialised on sending and read back into a message on arrival, so the figures compare the
// transports, not the codec.
//
// The bare exchange has one thread on each side: the sender creates the named mapping, writes it
// and posts START to the receiver's window; the receiver opens, maps, copies, unmaps, closes and
// posts CLOSE; the sender closes its handle. The channel adds its own thread on each side, the
// hand-over to the owner window and the checks on what arrives.
//
//   channel_bench.exe                  the table (starts itself as the peer)
//   channel_step_bench.exe             the same program on the library built with the channel's
//                                      step time stamps: the median time of every step of a round
//                                      trip, for the channel and for the floor
//   <either> --peer <args>             the peer side
//
// Under Wine, from the source folder: build/win64/wine-run build/win64/bench/channel_bench.exe

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "core/base/scoped_handles.h"
#include "core/channel/base_win_thread.h"
#include "core/channel/ipc_channel.h"
#include "core/channel/ipc_step_trace.h"
#include "core/channel/paras_helper.h"

namespace {

enum class Transport { kChannel, kBare, kCopy };
const char* const kTransportNames[] = {"channel", "bare START/CLOSE", "WM_COPYDATA"};

constexpr ULONG_PTR kCopyOneWay = 1;
constexpr ULONG_PTR kCopyPing = 2;
constexpr ULONG_PTR kCopyPong = 3;

// The benchmark's own marks beside the channel's steps.
constexpr uint32_t kMarkRoundTripBegin = kIpcStepUserFirst;  // + 4 * size index + transport
constexpr uint32_t kMarkRoundTripEnd = kIpcStepUserFirst + 50;
constexpr uint32_t kMarkOwnerReceived = kIpcStepUserFirst + 51;

#ifdef TAV_IPC_STEP_TRACE
void Mark(uint32_t id) { RecordIpcStep(id); }
#else
void Mark(uint32_t) {}
#endif

std::wstring WindowArgument(HWND window) {
  return std::to_wstring(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window)));
}
HWND WindowFromText(const wchar_t* text) {
  return reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(std::wcstoul(text, nullptr, 10))));
}

// Receives all three transports on the main thread and hands every message, read back into a
// CParasHelper, to m_onMessage with its transport and (WM_COPYDATA only) code and sender. Also the
// bare exchange's sending side: its mappings wait here for their CLOSE.
class CEndpoint : public CMessageWnd {
 public:
  using Handler = std::function<void(const CParasHelper&, Transport, ULONG_PTR, HWND)>;

  explicit CEndpoint(CIPCChannel& channel) : m_channel(channel) {}

  BOOL OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_IPC_OWNER_MESSAGE) {
      Mark(kMarkOwnerReceived);
      std::unique_ptr<CParasHelper> received = m_channel.TakeDelivered(wParam);
      if (received) m_onMessage(*received, Transport::kChannel, 0, nullptr);
      return TRUE;
    }
    if (message == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (data->cbData < sizeof(wchar_t) || data->lpData == nullptr) return TRUE;
      CParasHelper received(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t) - 1);
      m_onMessage(received, Transport::kCopy, data->dwData, reinterpret_cast<HWND>(wParam));
      return TRUE;
    }
    if (message == WM_LUDVANE_IPC_MESSAGE_START) {
      ReceiveBare(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
      return TRUE;
    }
    if (message == WM_LUDVANE_IPC_MESSAGE_CLOSE) {
      m_bareHeld.erase(static_cast<DWORD>(wParam));
      return TRUE;
    }
    return FALSE;
  }

  // The bare exchange's send: a new named mapping holding the header and the text, then START.
  bool SendBare(HWND target, const CParasHelper& message) {
    TAV_IPC_STEP(kSendBegin);
    const CString text = message.Serialize();
    TAV_IPC_STEP(kSerialized);
    const DWORD payloadBytes = static_cast<DWORD>((text.GetLength() + 1) * sizeof(wchar_t));
    const DWORD low = ++m_bareCounter;
    const DWORD high = 0x40000000u | ::GetCurrentProcessId();
    tav::unique_handle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                    payloadBytes + sizeof(IpcMessageHeader),
                                                    FormatIpcMappingName(low, high)));
    if (!mapping) return false;
    TAV_IPC_STEP(kMappingCreated);
    const DWORD mappingValue = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(mapping.get()));
    {
      tav::unique_mapview view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
      if (!view) return false;
      auto* bytes = static_cast<BYTE*>(const_cast<void*>(view.get()));
      const IpcMessageHeader header = {static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(GetHwnd())), mappingValue,
                                       payloadBytes};
      std::memcpy(bytes, &header, sizeof(header));
      std::memcpy(bytes + sizeof(header), text.GetString(), payloadBytes);
    }
    TAV_IPC_STEP(kMappingWritten);
    m_bareHeld[mappingValue] = std::move(mapping);
    if (!::PostMessageW(target, WM_LUDVANE_IPC_MESSAGE_START, low, static_cast<LPARAM>(static_cast<LONG>(high)))) {
      m_bareHeld.erase(mappingValue);
      return false;
    }
    TAV_IPC_STEP(kStartPosted);
    return true;
  }

  CIPCChannel& m_channel;
  Handler m_onMessage = [](const CParasHelper&, Transport, ULONG_PTR, HWND) {};

 private:
  void ReceiveBare(DWORD low, DWORD high) {
    TAV_IPC_STEP(kStartReceived);
    tav::unique_handle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, FormatIpcMappingName(low, high)));
    if (!mapping) return;
    tav::unique_mapview view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) return;
    TAV_IPC_STEP(kMappingOpened);
    IpcMessageHeader header;
    std::memcpy(&header, view.get(), sizeof(header));
    const auto* text = reinterpret_cast<const wchar_t*>(static_cast<const BYTE*>(view.get()) + sizeof(header));
    CParasHelper received(text, header.payloadBytes / sizeof(wchar_t) - 1);
    TAV_IPC_STEP(kMessageRead);
    view.reset();
    mapping.reset();
    HWND sender = reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(header.senderWindow)));
    ::PostMessageW(sender, WM_LUDVANE_IPC_MESSAGE_CLOSE, header.senderMapping, 0);
    TAV_IPC_STEP(kCloseSent);
    m_onMessage(received, Transport::kBare, 0, sender);
  }

  std::map<DWORD, tav::unique_handle> m_bareHeld;
  DWORD m_bareCounter = 0;
};

void SendCopy(HWND target, HWND from, ULONG_PTR code, const CString& text) {
  COPYDATASTRUCT data = {};
  data.dwData = code;
  data.cbData = static_cast<DWORD>((text.GetLength() + 1) * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(text.GetString());
  ::SendMessageW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&data));
}

// Pumps this thread's messages until done() holds; false after timeoutMs.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  ULONGLONG limit = ::GetTickCount64() + timeoutMs;
  while (!done()) {
    ULONGLONG now = ::GetTickCount64();
    if (now >= limit) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(limit - now), QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  return true;
}

// --- the peer ------------------------------------------------------------------------------------

// Answers each message over the transport it came by: Ping with Pong (the same text back), Flush
// with Done; Quit ends the peer.
int RunPeer(HWND benchChannel, const wchar_t* traceFile) {
  CIPCChannel channel;
  CEndpoint endpoint(channel);
  if (!endpoint.Create() || !channel.Start(endpoint.GetHwnd(), WM_IPC_OWNER_MESSAGE)) return 3;
  endpoint.m_onMessage = [&](const CParasHelper& message, Transport transport, ULONG_PTR code, HWND from) {
    if (transport == Transport::kCopy) {
      if (code == kCopyPing) SendCopy(from, endpoint.GetHwnd(), kCopyPong, message.Serialize());
      return;
    }
    const CString name = message.GetName();
    const wchar_t* answer = nullptr;
    if (name == L"IPC_Bench_Ping") {
      answer = L"IPC_Bench_Pong";
    } else if (name == L"IPC_Bench_Flush") {
      answer = L"IPC_Bench_Done";
    } else if (name == L"IPC_Bench_Quit") {
      ::PostQuitMessage(0);
      return;
    }
    if (answer == nullptr) return;
    CParasHelper reply(answer, 0, message.GetParam(0).GetString(), -1);
    if (transport == Transport::kChannel) {
      (void)channel.PostRequest(benchChannel, &reply);
    } else {
      endpoint.SendBare(from, reply);
    }
  };
  CParasHelper ready(L"IPC_Bench_Ready", 0, WindowArgument(channel.GetChannelWindow()).c_str(),
                     WindowArgument(endpoint.GetHwnd()).c_str(), -1);
  if (!channel.PostRequest(benchChannel, &ready)) return 4;
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  channel.Close();
#ifdef TAV_IPC_STEP_TRACE
  tav::unique_hfile file(::CreateFileW(traceFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  const size_t count = std::min(g_ipcStepCount.load(), kIpcStepCapacity);
  DWORD written = 0;
  if (file) ::WriteFile(file.get(), g_ipcSteps, static_cast<DWORD>(count * sizeof(IpcStepEvent)), &written, nullptr);
#else
  (void)traceFile;
#endif
  return 0;
}

// --- the measurements ----------------------------------------------------------------------------

struct Figures {
  double messagesPerSecond = 0;
  double roundTripMicroseconds = 0;
};

// The transports take turns, batch by batch and round trip by round trip, so that a busy machine
// weighs on all of them alike; each figure is the median over its batches or round trips.
struct Run {
  int characters;
  int batches;        // one-way: this many batches per transport...
  int batchMessages;  // ...of this many messages, each closed by a flush
  int roundTrips;
};
const Run kRuns[] = {{100, 20, 250, 1000}, {10000, 20, 50, 300}};

class CBench {
 public:
  CBench() : m_endpoint(m_channel) {}

  bool Start(const std::wstring& traceFile) {
    if (!m_endpoint.Create() || !m_channel.Start(m_endpoint.GetHwnd(), WM_IPC_OWNER_MESSAGE)) return false;
    m_endpoint.m_onMessage = [this](const CParasHelper& message, Transport transport, ULONG_PTR code, HWND) {
      const CString name = message.GetName();
      if (code == kCopyPong || name == L"IPC_Bench_Pong") {
        Mark(kMarkRoundTripEnd);
        ++m_pongs;
      } else if (name == L"IPC_Bench_Done") {
        m_done = true;
      } else if (name == L"IPC_Bench_Ready" && transport == Transport::kChannel) {
        m_peerChannel = WindowFromText(message.GetParam(0));
        m_peerWindow = WindowFromText(message.GetParam(1));
      }
    };
    std::wstring commandLine =
        L"\"" + SelfPath() + L"\" --peer " + WindowArgument(m_channel.GetChannelWindow()) + L" \"" + traceFile + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return false;
    }
    m_peerProcess.reset(info.hProcess);
    ::CloseHandle(info.hThread);
    return PumpUntil([&] { return m_peerChannel != nullptr; }, 60000);
  }

  // Ends the peer; false when it had to be terminated.
  bool Stop() {
    CParasHelper quit(L"IPC_Bench_Quit", 0, -1);
    (void)m_channel.PostRequest(m_peerChannel, &quit);
    if (::WaitForSingleObject(m_peerProcess.get(), 30000) == WAIT_OBJECT_0) return true;
    ::TerminateProcess(m_peerProcess.get(), 1);
    return false;
  }

  // Messages per second: every message sent, then a flush whose answer stops the clock
  // (WM_COPYDATA: each send returns once the peer has read the message).
  double OneWay(Transport transport, const CString& body, int count) {
    m_done = false;
    const double started = BenchNow();
    for (int i = 0; i < count; ++i) {
      CParasHelper message(L"IPC_Bench_OneWay", 0, body.GetString(), -1);
      if (!Send(transport, message, kCopyOneWay)) m_failed = true;
    }
    if (transport != Transport::kCopy) {
      CParasHelper flush(L"IPC_Bench_Flush", 0, -1);
      if (!Send(transport, flush, 0) || !PumpUntil([&] { return m_done; }, 300000)) m_failed = true;
    }
    return count / (BenchNow() - started);
  }

  // Microseconds from a ping's send until its pong is handled.
  double RoundTrip(Transport transport, const CString& body, uint32_t mark) {
    // The previous trip's clean-up (CLOSEs, unmapping) ends first, so that each trip is timed alone.
    Settle();
    m_pongs = 0;
    const double started = BenchNow();
    Mark(mark);
    CParasHelper ping(L"IPC_Bench_Ping", 0, body.GetString(), -1);
    if (!Send(transport, ping, kCopyPing) || !PumpUntil([&] { return m_pongs == 1; }, 60000)) m_failed = true;
    return (BenchNow() - started) * 1e6;
  }

  bool Failed() const { return m_failed; }

  // Pumps this thread's messages for a few milliseconds while both processes finish what is left.
  static void Settle() {
    const double until = BenchNow() + 0.003;
    while (BenchNow() < until) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    }
  }

 private:
  static std::wstring SelfPath() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return self;
  }

  bool Send(Transport transport, const CParasHelper& message, ULONG_PTR copyCode) {
    switch (transport) {
      case Transport::kChannel:
        return m_channel.PostRequest(m_peerChannel, &message) != FALSE;
      case Transport::kBare:
        return m_endpoint.SendBare(m_peerWindow, message);
      case Transport::kCopy:
        SendCopy(m_peerWindow, m_endpoint.GetHwnd(), copyCode, message.Serialize());
        return true;
    }
    return false;
  }

  CIPCChannel m_channel;
  CEndpoint m_endpoint;
  tav::unique_handle m_peerProcess;
  HWND m_peerChannel = nullptr;
  HWND m_peerWindow = nullptr;
  int m_pongs = 0;
  bool m_done = false;
  bool m_failed = false;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

#ifdef TAV_IPC_STEP_TRACE

// --- the step breakdown --------------------------------------------------------------------------

struct SideEvent {
  IpcStepEvent event;
  bool peer;
};

struct PathPoint {
  bool peer;
  uint32_t step;
};

const char* StepName(uint32_t step) {
  switch (step) {
    case static_cast<uint32_t>(IpcStep::kSendBegin):
      return "send begins";
    case static_cast<uint32_t>(IpcStep::kSerialized):
      return "serialised";
    case static_cast<uint32_t>(IpcStep::kMappingCreated):
      return "mapping created";
    case static_cast<uint32_t>(IpcStep::kMappingWritten):
      return "mapping written";
    case static_cast<uint32_t>(IpcStep::kStartPosted):
      return "START posted";
    case static_cast<uint32_t>(IpcStep::kStartReceived):
      return "START taken by receiving thread";
    case static_cast<uint32_t>(IpcStep::kMappingOpened):
      return "mapping opened";
    case static_cast<uint32_t>(IpcStep::kSenderProven):
      return "sender proven";
    case static_cast<uint32_t>(IpcStep::kMessageRead):
      return "message read";
    case static_cast<uint32_t>(IpcStep::kCloseSent):
      return "CLOSE posted";
    case static_cast<uint32_t>(IpcStep::kOwnerPosted):
      return "posted to owner";
    case static_cast<uint32_t>(IpcStep::kDeliveredTaken):
      return "owner took message";
    case static_cast<uint32_t>(IpcStep::kCloseReceived):
      return "CLOSE taken";
    case static_cast<uint32_t>(IpcStep::kMappingReleased):
      return "mapping released";
    case kMarkRoundTripEnd:
      return "pong handled";
    case kMarkOwnerReceived:
      return "owner window woke";
    default:
      return "round trip begins";
  }
}

// The critical path of a round trip through the channel or the bare exchange: the bench's send,
// the peer's receipt and answer, the bench's receipt. Points that do not occur are skipped.
std::vector<PathPoint> RoundTripPath(Transport transport) {
  const IpcStep kChannelSend[] = {IpcStep::kSendBegin, IpcStep::kSerialized, IpcStep::kMappingCreated,
                                  IpcStep::kMappingWritten, IpcStep::kStartPosted};
  const IpcStep kChannelReceive[] = {IpcStep::kStartReceived, IpcStep::kMappingOpened, IpcStep::kSenderProven,
                                     IpcStep::kMessageRead,   IpcStep::kCloseSent,     IpcStep::kOwnerPosted};
  const IpcStep kBareSend[] = {IpcStep::kSendBegin, IpcStep::kSerialized, IpcStep::kMappingCreated,
                               IpcStep::kMappingWritten, IpcStep::kStartPosted};
  const IpcStep kBareReceive[] = {IpcStep::kStartReceived, IpcStep::kMappingOpened, IpcStep::kMessageRead,
                                  IpcStep::kCloseSent};
  std::vector<PathPoint> path;
  auto add = [&](bool peer, auto& steps) {
    for (IpcStep step : steps) path.push_back({peer, static_cast<uint32_t>(step)});
  };
  for (bool peer : {false, true}) {
    if (transport == Transport::kChannel) {
      add(peer, kChannelSend);
      add(!peer, kChannelReceive);
      path.push_back({!peer, kMarkOwnerReceived});
      path.push_back({!peer, static_cast<uint32_t>(IpcStep::kDeliveredTaken)});
    } else {
      add(peer, kBareSend);
      add(!peer, kBareReceive);
    }
  }
  path.push_back({false, kMarkRoundTripEnd});
  return path;
}

std::vector<IpcStepEvent> ReadPeerSteps(const std::wstring& path) {
  std::vector<IpcStepEvent> events;
  tav::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return events;
  LARGE_INTEGER size = {};
  ::GetFileSizeEx(file.get(), &size);
  events.resize(static_cast<size_t>(size.QuadPart) / sizeof(IpcStepEvent));
  DWORD read = 0;
  ::ReadFile(file.get(), events.data(), static_cast<DWORD>(events.size() * sizeof(IpcStepEvent)), &read, nullptr);
  events.resize(read / sizeof(IpcStepEvent));
  return events;
}

bool IsRoundTripBegin(uint32_t step) { return step >= kMarkRoundTripBegin && step < kMarkRoundTripEnd; }

// For every round trip that begins with beginMark: the time from each path point to the next
// (medians: a stall of the machine lands in one trip, not in every step's figure).
void PrintBreakdown(const std::vector<SideEvent>& timeline, uint32_t beginMark, Transport transport, int characters) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  auto micro = [&](int64_t ticks) {
    return static_cast<double>(ticks) * 1e6 / static_cast<double>(frequency.QuadPart);
  };
  const std::vector<PathPoint> path = RoundTripPath(transport);
  std::vector<std::vector<double>> steps(path.size());
  std::vector<double> totals;
  for (size_t begin = 0; begin < timeline.size(); ++begin) {
    if (timeline[begin].peer || timeline[begin].event.step != beginMark) continue;
    size_t end = begin + 1;
    while (end < timeline.size() && !(IsRoundTripBegin(timeline[end].event.step) && !timeline[end].peer)) ++end;
    int64_t previous = timeline[begin].event.counter;
    size_t from = begin + 1;
    for (size_t p = 0; p < path.size(); ++p) {
      for (size_t i = from; i < end; ++i) {
        const SideEvent& e = timeline[i];
        if (e.peer != path[p].peer || e.event.step != path[p].step) continue;
        steps[p].push_back(micro(e.event.counter - previous));
        previous = e.event.counter;
        from = i + 1;
        break;
      }
    }
    totals.push_back(micro(previous - timeline[begin].event.counter));
  }
  if (totals.empty()) return;
  std::printf("\n%s, %d characters: median of %zu round trips, us since the previous point\n",
              kTransportNames[static_cast<int>(transport)], characters, totals.size());
  double sum = 0;
  for (size_t p = 0; p < path.size(); ++p) {
    if (steps[p].empty()) continue;
    const double median = Median(steps[p]);
    sum += median;
    std::printf("  %-6s %-32s %9.1f\n", path[p].peer ? "peer" : "bench", StepName(path[p].step), median);
  }
  std::printf("  %-6s %-32s %9.1f\n", "", "sum of the step medians", sum);
  std::printf("  %-6s %-32s %9.1f\n", "", "median round trip", Median(totals));
}

#endif

int RunBench() {
  wchar_t tempFolder[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, tempFolder);
  const std::wstring traceFile =
      std::wstring(tempFolder) + L"channel_bench_steps_" + std::to_wstring(::GetCurrentProcessId()) + L".bin";
  CBench bench;
  if (!bench.Start(traceFile)) {
    std::fprintf(stderr, "channel_bench: the peer did not start or answer\n");
    bench.Stop();
    return 1;
  }
  const Transport kTransports[] = {Transport::kBare, Transport::kChannel, Transport::kCopy};
  Figures figures[2][3];
  for (size_t r = 0; r < std::size(kRuns); ++r) {
    const Run& run = kRuns[r];
    const CString body(L'x', run.characters);
    std::vector<double> oneWay[3], roundTrip[3];
    for (int batch = 0; batch < run.batches; ++batch) {
      for (int k = 0; k < 3; ++k) {
        const Transport transport = kTransports[(batch + k) % 3];
        oneWay[static_cast<int>(transport)].push_back(bench.OneWay(transport, body, run.batchMessages));
      }
    }
    for (int trip = 0; trip < run.roundTrips; ++trip) {
      for (int k = 0; k < 3; ++k) {
        const Transport transport = kTransports[(trip + k) % 3];
        const int t = static_cast<int>(transport);
        roundTrip[t].push_back(
            bench.RoundTrip(transport, body, kMarkRoundTripBegin + 4 * static_cast<uint32_t>(r) + t));
      }
    }
    for (int t = 0; t < 3; ++t) figures[r][t] = {Median(oneWay[t]), Median(roundTrip[t])};
  }
  const bool stopped = bench.Stop();

  std::printf("Channel transport against its bare exchange (the floor) and WM_COPYDATA, two processes, %s\n",
              sizeof(void*) == 8 ? "x86_64" : "i686");
  std::printf("%8s  %-18s %14s %16s\n", "chars", "transport", "one-way msg/s", "round trip (us)");
  for (size_t r = 0; r < std::size(kRuns); ++r) {
    const Figures& bare = figures[r][static_cast<int>(Transport::kBare)];
    const Figures& channel = figures[r][static_cast<int>(Transport::kChannel)];
    const Figures& copy = figures[r][static_cast<int>(Transport::kCopy)];
    const int chars = kRuns[r].characters;
    std::printf("%8d  %-18s %14.0f %16.1f\n", chars, "bare START/CLOSE", bare.messagesPerSecond,
                bare.roundTripMicroseconds);
    std::printf("%8d  %-18s %14.0f %16.1f\n", chars, "channel", channel.messagesPerSecond,
                channel.roundTripMicroseconds);
    std::printf("%8d  %-18s %13.2fx %15.2fx\n", chars, "channel / bare",
                channel.messagesPerSecond / bare.messagesPerSecond,
                channel.roundTripMicroseconds / bare.roundTripMicroseconds);
    std::printf("%8d  %-18s %14.0f %16.1f\n", chars, "WM_COPYDATA", copy.messagesPerSecond, copy.roundTripMicroseconds);
  }
  std::printf("(goal: channel / bare at least 0.70x in throughput and at most 1.50x in round trip)\n");

#ifdef TAV_IPC_STEP_TRACE
  std::vector<SideEvent> timeline;
  const size_t own = std::min(g_ipcStepCount.load(), kIpcStepCapacity);
  for (size_t i = 0; i < own; ++i) timeline.push_back({g_ipcSteps[i], false});
  for (const IpcStepEvent& e : ReadPeerSteps(traceFile)) timeline.push_back({e, true});
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const SideEvent& a, const SideEvent& b) { return a.event.counter < b.event.counter; });
  for (size_t r = 0; r < std::size(kRuns); ++r) {
    for (Transport transport : {Transport::kBare, Transport::kChannel}) {
      PrintBreakdown(timeline, kMarkRoundTripBegin + 4 * static_cast<uint32_t>(r) + static_cast<int>(transport),
                     transport, kRuns[r].characters);
    }
  }
  if (g_ipcStepCount.load() > kIpcStepCapacity) std::printf("(the step buffer overflowed; later steps are missing)\n");
#endif
  ::DeleteFileW(traceFile.c_str());

  const bool failed = bench.Failed() || !stopped;
  if (failed) std::fprintf(stderr, "channel_bench: some messages were not delivered\n");
  return failed ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wcscmp(argv[1], L"--peer") == 0) return RunPeer(WindowFromText(argv[2]), argv[3]);
  return RunBench();
}
