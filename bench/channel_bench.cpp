// Channel transport between two processes against a plain WM_COPYDATA exchange between the same
// two processes, measured in one run: one-way throughput and round-trip latency for messages of
// 100 and 10,000 characters. The same CParasHelper text travels both ways and is read back into a
// message on arrival, so the figures compare the transports, not the codec.
//
//   channel_bench.exe                 runs the measurements (starts itself as the peer)
//   channel_bench.exe --peer <args>   the peer side
//
// Under Wine, from the source folder: build/win64/wine-run build/win64/bench/channel_bench.exe

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "bench/bench_clock.h"
#include "core/base/scoped_handles.h"
#include "core/channel/base_win_thread.h"
#include "core/channel/ipc_channel.h"
#include "core/channel/paras_helper.h"

namespace {

constexpr ULONG_PTR kCopyOneWay = 1;
constexpr ULONG_PTR kCopyPing = 2;
constexpr ULONG_PTR kCopyPong = 3;

std::wstring WindowArgument(HWND window) {
  return std::to_wstring(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window)));
}
HWND WindowFromText(const wchar_t* text) {
  return reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(std::wcstoul(text, nullptr, 10))));
}

// Receives both transports on the main thread: channel messages (owner message) and WM_COPYDATA,
// each read back into a message and handed to m_onMessage with the WM_COPYDATA code (0 for the
// channel) and the WM_COPYDATA sender.
class CEndpoint : public CMessageWnd {
 public:
  BOOL OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_IPC_OWNER_MESSAGE) {
      std::unique_ptr<CParasHelper> received(reinterpret_cast<CParasHelper*>(wParam));
      m_onMessage(*received, 0, nullptr);
      return TRUE;
    }
    if (message == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (data->cbData < sizeof(wchar_t) || data->lpData == nullptr) return TRUE;
      CParasHelper received(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t) - 1);
      m_onMessage(received, data->dwData, reinterpret_cast<HWND>(wParam));
      return TRUE;
    }
    return FALSE;
  }
  std::function<void(const CParasHelper&, ULONG_PTR, HWND)> m_onMessage = [](const CParasHelper&, ULONG_PTR, HWND) {};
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

int RunPeer(HWND benchChannel) {
  CEndpoint endpoint;
  CIPCChannel channel;
  if (!endpoint.Create() || !channel.Start(endpoint.GetHwnd(), WM_IPC_OWNER_MESSAGE)) return 3;
  endpoint.m_onMessage = [&](const CParasHelper& message, ULONG_PTR code, HWND from) {
    if (code == kCopyPing) {
      SendCopy(from, endpoint.GetHwnd(), kCopyPong, message.Serialize());
      return;
    }
    if (code != 0) return;
    const CString name = message.GetName();
    if (name == L"IPC_Bench_Ping") {
      CParasHelper pong(L"IPC_Bench_Pong", 0, message.GetParam(0).GetString(), -1);
      (void)channel.PostRequest(benchChannel, &pong);
    } else if (name == L"IPC_Bench_Flush") {
      CParasHelper done(L"IPC_Bench_Done", 0, -1);
      (void)channel.PostRequest(benchChannel, &done);
    } else if (name == L"IPC_Bench_Quit") {
      ::PostQuitMessage(0);
    }
  };
  CParasHelper ready(L"IPC_Bench_Ready", 0, WindowArgument(channel.GetChannelWindow()).c_str(),
                     WindowArgument(endpoint.GetHwnd()).c_str(), -1);
  if (!channel.PostRequest(benchChannel, &ready)) return 4;
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  return 0;
}

struct Figures {
  double messagesPerSecond;
  double roundTripMicroseconds;
};

int RunBench() {
  CEndpoint endpoint;
  CIPCChannel channel;
  if (!endpoint.Create() || !channel.Start(endpoint.GetHwnd(), WM_IPC_OWNER_MESSAGE)) {
    std::fprintf(stderr, "channel_bench: the channel did not start\n");
    return 1;
  }
  HWND peerChannel = nullptr;
  HWND peerWindow = nullptr;
  int pongs = 0;
  bool done = false;
  endpoint.m_onMessage = [&](const CParasHelper& message, ULONG_PTR code, HWND) {
    const CString name = message.GetName();
    if (code == kCopyPong || name == L"IPC_Bench_Pong") {
      ++pongs;
    } else if (name == L"IPC_Bench_Done") {
      done = true;
    } else if (name == L"IPC_Bench_Ready") {
      peerChannel = WindowFromText(message.GetParam(0));
      peerWindow = WindowFromText(message.GetParam(1));
    }
  };

  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --peer " + WindowArgument(channel.GetChannelWindow());
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "channel_bench: the peer did not start\n");
    return 1;
  }
  tav::unique_handle peerProcess(info.hProcess);
  tav::unique_handle peerThread(info.hThread);
  if (!PumpUntil([&] { return peerChannel != nullptr; }, 60000)) {
    std::fprintf(stderr, "channel_bench: the peer did not answer\n");
    ::TerminateProcess(peerProcess.get(), 1);
    return 1;
  }

  std::printf("Channel transport against WM_COPYDATA, two processes, %s\n", sizeof(void*) == 8 ? "x86_64" : "i686");
  std::printf("%8s  %-12s %14s %16s\n", "chars", "transport", "one-way msg/s", "round trip (us)");
  const struct {
    int characters;
    int oneWay;
    int roundTrips;
  } kRuns[] = {{100, 5000, 1000}, {10000, 1000, 300}};
  bool failed = false;
  for (const auto& run : kRuns) {
    const CString body(L'x', run.characters);
    const CString copyText = CParasHelper(L"IPC_Bench_OneWay", 0, body.GetString(), -1).Serialize();
    const CString pingText = CParasHelper(L"IPC_Bench_Ping", 0, body.GetString(), -1).Serialize();
    Figures channelFigures = {};
    Figures copyFigures = {};

    // Channel, one way: every message posted, then a flush whose answer ends the clock.
    done = false;
    double started = BenchNow();
    for (int i = 0; i < run.oneWay; ++i) {
      CParasHelper message(L"IPC_Bench_OneWay", 0, body.GetString(), -1);
      if (!channel.PostRequest(peerChannel, &message)) failed = true;
    }
    CParasHelper flush(L"IPC_Bench_Flush", 0, -1);
    if (!channel.PostRequest(peerChannel, &flush) || !PumpUntil([&] { return done; }, 300000)) failed = true;
    channelFigures.messagesPerSecond = run.oneWay / (BenchNow() - started);

    // Channel, round trips: the next ping leaves when the previous pong is back.
    pongs = 0;
    started = BenchNow();
    for (int i = 0; i < run.roundTrips && !failed; ++i) {
      CParasHelper ping(L"IPC_Bench_Ping", 0, body.GetString(), -1);
      if (!channel.PostRequest(peerChannel, &ping) || !PumpUntil([&] { return pongs == i + 1; }, 60000)) failed = true;
    }
    channelFigures.roundTripMicroseconds = (BenchNow() - started) * 1e6 / run.roundTrips;

    // WM_COPYDATA, one way: each send returns once the peer has read the message.
    started = BenchNow();
    for (int i = 0; i < run.oneWay; ++i) SendCopy(peerWindow, endpoint.GetHwnd(), kCopyOneWay, copyText);
    copyFigures.messagesPerSecond = run.oneWay / (BenchNow() - started);

    // WM_COPYDATA, round trips: the peer answers with its own WM_COPYDATA from its handler.
    pongs = 0;
    started = BenchNow();
    for (int i = 0; i < run.roundTrips; ++i) SendCopy(peerWindow, endpoint.GetHwnd(), kCopyPing, pingText);
    copyFigures.roundTripMicroseconds = (BenchNow() - started) * 1e6 / run.roundTrips;
    if (pongs != run.roundTrips) failed = true;

    std::printf("%8d  %-12s %14.0f %16.1f\n", run.characters, "channel", channelFigures.messagesPerSecond,
                channelFigures.roundTripMicroseconds);
    std::printf("%8d  %-12s %14.0f %16.1f\n", run.characters, "WM_COPYDATA", copyFigures.messagesPerSecond,
                copyFigures.roundTripMicroseconds);
    std::printf("%8d  %-12s %13.2fx %15.2fx\n", run.characters, "ratio",
                channelFigures.messagesPerSecond / copyFigures.messagesPerSecond,
                channelFigures.roundTripMicroseconds / copyFigures.roundTripMicroseconds);
  }
  std::printf("(ratio: channel / WM_COPYDATA; throughput above 1 and latency below 1 favour the channel)\n");

  CParasHelper quit(L"IPC_Bench_Quit", 0, -1);
  (void)channel.PostRequest(peerChannel, &quit);
  if (::WaitForSingleObject(peerProcess.get(), 30000) != WAIT_OBJECT_0) ::TerminateProcess(peerProcess.get(), 1);
  if (failed) std::fprintf(stderr, "channel_bench: some messages were not delivered\n");
  return failed ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wcscmp(argv[1], L"--peer") == 0) return RunPeer(WindowFromText(argv[2]));
  return RunBench();
}
