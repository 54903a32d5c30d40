// Start-up of the main program against a bare Win32 program, measured in one run: the time from
// the process's creation to its top-level window shown and painted. The main program is the
// staged one (its own folder, bin\ with the UI engine and the maker's DLLs, themes\ with the
// product's skin); the bare program registers a class and shows a window of the size the main
// window had. Starts alternate; the first of each is a warm-up and is not counted. On a machine
// that others load, the bests say more than the medians.
//
//   main_window_bench.exe [starts]     (default 10 counted starts of each)
//
// Under Wine, from the source folder, in a prefix and on a display of its own so that no test's
// instance of the main program is in the way (build/win64/wine-run --stop ends them afterwards):
//   TAV_WINE_PREFIX_NAME=bench build/win64/wine-run build/win64/bench/main_window_bench.exe

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "core/base/scoped_handles.h"
#include "core/shared_windows.h"

namespace {

constexpr wchar_t kBareClass[] = L"TavBenchBareWindow";
constexpr double kGiveUpSeconds = 60.0;
constexpr DWORD kSettleMs = 1000;

// The build's stage folder, as Wine's drive Z: (the Linux root) sees it.
std::wstring StageRoot() {
  std::wstring root = L"Z:";
  for (const char* p = TAV_BENCH_STAGE_ROOT_UNIX; *p; ++p) root += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
  return root;
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  std::wstring folder = path;
  return folder.substr(0, folder.rfind(L'\\'));
}

HWND FindProcessWindow(const wchar_t* className, DWORD pid) {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, className, nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == pid) return window;
  }
  return nullptr;
}

struct Start {
  double seconds = -1;  // negative: the window was never shown
  SIZE size = {};
};

// Starts program and measures until its window of className is visible with nothing left to
// paint; then ends the process as its own quitting path does, the tray icon taken away first
// (Wine's tray host otherwise holds up the next process's start for two seconds). The main
// program goes on with its start after the first paint (tray icon, page process) and answers
// another process only once that is through: it is asked something before the icon is taken
// away, and every process it started ends with it, so that none of it falls on the next start.
Start MeasureStart(const std::wstring& program, const std::wstring& arguments, const wchar_t* className) {
  std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  const std::wstring folder = program.substr(0, program.rfind(L'\\'));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  Start result;
  const double started = BenchNow();
  tav::unique_handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job || !CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                              folder.c_str(), &startup, &info)) {
    std::fwprintf(stderr, L"cannot start %ls (%lu)\n", program.c_str(), GetLastError());
    return result;
  }
  tav::unique_handle process(info.hProcess);
  tav::unique_handle thread(info.hThread);
  AssignProcessToJobObject(job.get(), process.get());
  ResumeThread(thread.get());
  HWND window = nullptr;
  while (BenchNow() - started < kGiveUpSeconds) {
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) break;
    if (!window) window = FindProcessWindow(className, info.dwProcessId);
    if (window && IsWindowVisible(window) && !GetUpdateRect(window, nullptr, FALSE)) {
      result.seconds = BenchNow() - started;
      RECT rect = {};
      GetWindowRect(window, &rect);
      result.size = {rect.right - rect.left, rect.bottom - rect.top};
      break;
    }
    Sleep(1);
  }
  if (window) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
    NOTIFYICONDATAW icon = {};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window;
    Shell_NotifyIconW(NIM_DELETE, &icon);
  }
  TerminateJobObject(job.get(), 0);
  WaitForSingleObject(process.get(), 10000);
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
  const double ended = BenchNow();
  while (QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting, sizeof(accounting),
                                   nullptr) &&
         accounting.ActiveProcesses > 0 && BenchNow() - ended < 10.0)
    Sleep(5);
  Sleep(kSettleMs);  // the tray host and the server finish with the ended processes
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int starts = argc > 1 ? std::max(1, static_cast<int>(std::wcstol(argv[1], nullptr, 10))) : 10;
  const std::wstring mainProgram = StageRoot() + L"\\Tavimeroka\\Tavimeroka.exe";
  const std::wstring bareProgram = OwnFolder() + L"\\bare_window.exe";

  std::vector<double> mainTimes;
  std::vector<double> bareTimes;
  for (int round = 0; round <= starts; ++round) {
    const Start mainStart = MeasureStart(mainProgram, L"", kMainWindowClass);
    if (mainStart.seconds < 0) {
      std::fwprintf(stderr, L"the main program showed no window\n");
      return 1;
    }
    const Start bareStart = MeasureStart(
        bareProgram, std::to_wstring(mainStart.size.cx) + L" " + std::to_wstring(mainStart.size.cy), kBareClass);
    if (bareStart.seconds < 0) {
      std::fwprintf(stderr, L"the bare program showed no window\n");
      return 1;
    }
    if (round == 0) {
      std::wprintf(L"window size %ldx%ld; warm-up: main %.1f ms, bare %.1f ms\n", mainStart.size.cx, mainStart.size.cy,
                   mainStart.seconds * 1000, bareStart.seconds * 1000);
      continue;
    }
    mainTimes.push_back(mainStart.seconds);
    bareTimes.push_back(bareStart.seconds);
  }
  const double mainMedian = Median(mainTimes);
  const double bareMedian = Median(bareTimes);
  std::wprintf(L"process start to window shown and painted, median of %d starts:\n", starts);
  std::wprintf(L"  Tavimeroka.exe, skinned main window  %8.1f ms (best %.1f)\n", mainMedian * 1000,
               *std::min_element(mainTimes.begin(), mainTimes.end()) * 1000);
  std::wprintf(L"  bare Win32 window of the same size   %8.1f ms (best %.1f)\n", bareMedian * 1000,
               *std::min_element(bareTimes.begin(), bareTimes.end()) * 1000);
  std::wprintf(L"  ratio                                %8.2f (of the bests %.2f)\n", mainMedian / bareMedian,
               *std::min_element(mainTimes.begin(), mainTimes.end()) /
                   *std::min_element(bareTimes.begin(), bareTimes.end()));
  return 0;
}
