// The start of a page process as the main program sees it: from CChildProcessHost::Start (inside
// CBrowserProcessWnd::CreateViewHost) to the host bound by the page's IPC_ProcessHost_OnInitReady.
// The real chain (clipvane.exe, Faultneter, the engine, Pagewell, the engine's start-up, the
// page's window and channel) is measured against a bare program started the same way that sends
// the same message over the same channel and does nothing else. Both run from program folders of
// their own, rounds alternating, in one run; the first start of each is left out (Wine warms up).
//
//   page_process_bench.exe [rounds]                      runs both and prints the figures
//   page_process_bench.exe --measure <count> <file>      (in a program folder) appends samples
//
// Under Wine, from the source folder: build/win64/wine-run build/win64/bench/page_process_bench.exe

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "core/base/scoped_handles.h"
#include "core/hosts/browser_process_wnd.h"
#include "core/hosts/child_process_host.h"

namespace {

constexpr int kDefaultRounds = 8;
constexpr int kStartsPerRound = 3;

std::wstring SelfPath() {
  wchar_t path[MAX_PATH * 2] = {};
  ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return path;
}

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

std::wstring StageProgramFolder() {
  std::wstring root = L"Z:";
  for (const char* p = TAV_BENCH_STAGE_UNIX; *p; ++p) root += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
  return root + L"\\Tavimeroka";
}

// Pumps this thread's messages until done() holds; false after timeoutMs.
template <typename Done>
bool PumpUntil(Done done, DWORD timeoutMs) {
  const double deadline = BenchNow() + timeoutMs / 1000.0;
  while (!done()) {
    if (BenchNow() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

// In a program folder: starts count page processes one after another, each measured from the
// host's start to its binding, and ended before the next.
int Measure(int count, const std::wstring& resultFile) {
  CBrowserProcessWnd* window = CBrowserProcessWnd::Instance();
  RECT rect = {0, 0, 1, 1};
  if (window->Create(HWND_MESSAGE, rect, nullptr, 0, 0) == nullptr) return 1;
  FILE* out = ::_wfopen(resultFile.c_str(), L"a");
  if (out == nullptr) return 3;
  for (int i = 0; i < count; ++i) {
    const double start = BenchNow();
    CChildProcessHost* host = window->CreateViewHost(L"about:blank", nullptr, 2, RECT{0, 0, 100, 100});
    if (host == nullptr || !PumpUntil([host] { return host->IsBound() != FALSE; }, 60000)) return 2;
    const double seconds = BenchNow() - start;
    std::fprintf(out, "%.6f\n", seconds);
    tav::unique_handle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, host->GetProcessId()));
    if (process) {
      ::TerminateProcess(process.get(), 0);
      ::WaitForSingleObject(process.get(), 10000);
    }
  }
  std::fclose(out);
  window->Stop();
  return 0;
}

bool CopyInto(const std::wstring& from, const std::wstring& toFolder, const std::wstring& name) {
  return ::CopyFileW(from.c_str(), (toFolder + L"\\" + name).c_str(), FALSE) != FALSE;
}

bool RunMeasure(const std::wstring& folder, int count, const std::wstring& resultFile) {
  std::wstring commandLine = L"\"" + folder + L"\\page_process_bench.exe\" --measure " + std::to_wstring(count) +
                             L" \"" + resultFile + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &info)) {
    return false;
  }
  tav::unique_handle process(info.hProcess);
  tav::unique_handle thread(info.hThread);
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.get(), &code);
  return code == 0;
}

std::vector<double> ReadSamples(const std::wstring& file) {
  std::vector<double> samples;
  FILE* in = ::_wfopen(file.c_str(), L"r");
  if (in == nullptr) return samples;
  double value = 0;
  while (std::fscanf(in, "%lf", &value) == 1) samples.push_back(value);
  std::fclose(in);
  return samples;
}

void Print(const wchar_t* name, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const double median = samples[samples.size() / 2];
  const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
  std::wprintf(L"  %-48ls %8.1f %8.1f %8.1f   (%zu starts)\n", name, median * 1000, mean * 1000, samples.front() * 1000,
               samples.size());
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wstring(argv[1]) == L"--measure") return Measure(std::stoi(argv[2]), argv[3]);
  const int rounds = argc >= 2 ? std::max(1, std::stoi(argv[1])) : kDefaultRounds;

  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring base = std::wstring(temp) + L"tav-page-bench-" + std::to_wstring(::GetCurrentProcessId());
  const std::wstring real = base + L"\\real";
  const std::wstring bare = base + L"\\bare";
  ::CreateDirectoryW(base.c_str(), nullptr);
  ::CreateDirectoryW(real.c_str(), nullptr);
  ::CreateDirectoryW(bare.c_str(), nullptr);
  ::CreateDirectoryW((real + L"\\chrome").c_str(), nullptr);
  const std::wstring stage = StageProgramFolder();
  const std::wstring self = SelfPath();
  bool ok = CopyInto(self, real, L"page_process_bench.exe") && CopyInto(self, bare, L"page_process_bench.exe");
  for (const wchar_t* name : {L"clipvane.exe", L"Pagewell.dll", L"Faultneter.dll", L"chrome\\libcef.dll", L"chrome\\icudtl.dat"}) {
    ok = CopyInto(stage + L"\\" + name, real, name) && ok;
  }
  ok = CopyInto(FolderOf(self) + L"\\bench_bare_page_peer.exe", bare, L"clipvane.exe") && ok;
  if (!ok) {
    std::fwprintf(stderr, L"could not lay out the program folders (is the stage built?)\n");
    return 1;
  }
  const std::wstring realFile = base + L"\\real.txt";
  const std::wstring bareFile = base + L"\\bare.txt";
  // One warm-up start of each, left out.
  RunMeasure(real, 1, base + L"\\warm.txt");
  RunMeasure(bare, 1, base + L"\\warm.txt");
  for (int round = 0; round < rounds; ++round) {
    if (!RunMeasure(real, kStartsPerRound, realFile) || !RunMeasure(bare, kStartsPerRound, bareFile)) {
      std::fwprintf(stderr, L"a measuring run failed\n");
      return 1;
    }
  }
  const std::vector<double> realSamples = ReadSamples(realFile);
  const std::vector<double> bareSamples = ReadSamples(bareFile);
  if (realSamples.empty() || bareSamples.empty()) return 1;
  std::wprintf(L"Page process start: CChildProcessHost::Start to OnInitReady received (ms)\n");
  std::wprintf(L"  %-48ls %8ls %8ls %8ls\n", L"", L"median", L"mean", L"min");
  Print(L"clipvane + Pagewell + engine (the page process)", realSamples);
  Print(L"bare program sending OnInitReady (baseline)", bareSamples);
  std::wprintf(L"  ratio of medians: %.2f (goal: at most 2)\n", Median(realSamples) / Median(bareSamples));
  for (const std::wstring& file : {realFile, bareFile, base + L"\\warm.txt"}) ::DeleteFileW(file.c_str());
  return 0;
}
