// Local storage under contention against its floor, measured in one run: four processes each make
// the same number of write+read round trips through the storage (every access prepares the paths,
// takes the lock, writes or reads one value of 64 characters and releases the lock), and then the
// same four processes make as many plain exclusive create/write/close cycles of one shared file,
// each retried every 1 ms while another process has the file open. The figure is round trips per
// second against cycles per second. The three kinds take turns for several rounds, so that a
// change in the machine's load falls on all of them; the medians are compared. A second floor writes each worker's
// own new file and renames it over the shared one, as the storage replaces its value files (under Wine, creating over
// an existing file with CREATE_ALWAYS costs about a millisecond; a fresh file and a rename cost far less).
//
//   local_storage_bench.exe [count]       the table (starts itself as the workers); count per
//                                         worker and round, 300 when not given
//   local_storage_bench.exe --worker ...  one worker
//
// Under Wine, from the source folder: build/win64/wine-run build/win64/bench/local_storage_bench.exe

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "core/base/scoped_handles.h"
#include "core/local_storage/local_storage.h"

namespace {

constexpr int kWorkers = 4;
constexpr int kValueLength = 64;
constexpr int kRounds = 5;

std::wstring SelfPath() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// count storage round trips with this worker's own key; 0 when every read gave back the write.
int StorageWorker(const std::wstring& folder, int worker, int count) {
  CString key;
  key.Format(L"bench_%d", worker);
  for (int i = 0; i < count; ++i) {
    CString value;
    value.Format(L"%d:%d:", worker, i);
    while (value.GetLength() < kValueLength) value.AppendChar(L'v');
    if (!WriteLocalStorageLocked(InitLocalStorage(folder.c_str()), key, value, 60000)) return 2;
    if (ReadLocalStorageLocked(InitLocalStorage(folder.c_str()), key, 60000) != value) return 3;
  }
  return 0;
}

// Tries step every 1 ms while another process is in its way; false after 60 s.
template <typename Step>
bool Retried(Step step) {
  const DWORD start = ::GetTickCount();
  while (!step()) {
    if (::GetTickCount() - start > 60000) return false;
    ::Sleep(1);
  }
  return true;
}

// count exclusive create/write/close cycles of one file shared by all workers; with replace each
// cycle instead creates this worker's own new file and renames it over the shared one (Wine opens
// the target of a rename exclusively, so two renames over one file also take turns).
int PlainWorker(const std::wstring& folder, int worker, int count, bool replace) {
  const std::wstring path = folder + L"\\plain.bin";
  const std::wstring newPath = folder + L"\\plain_" + std::to_wstring(worker) + L".new";
  const std::vector<unsigned char> data(kValueLength * sizeof(wchar_t), 0x5A);
  for (int i = 0; i < count; ++i) {
    tav::unique_hfile file;
    if (!Retried([&] {
          file.reset(::CreateFileW(replace ? newPath.c_str() : path.c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
          return static_cast<bool>(file);
        })) {
      return 2;
    }
    DWORD written = 0;
    if (!::WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
        written != data.size()) {
      return 3;
    }
    if (!::CloseHandle(file.release())) return 4;
    if (replace && !Retried([&] { return ::MoveFileExW(newPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING); })) {
      return 4;
    }
  }
  return 0;
}

// Starts the four workers of one kind, lets them go at once and returns the seconds until the
// last one ended; negative when one failed.
double RunWorkers(const wchar_t* kind, const std::wstring& folder, int count, int round) {
  const std::wstring startName =
      L"tav_storage_bench_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + kind + L"_" + std::to_wstring(round);
  const std::wstring readyName = startName + L"_ready";
  tav::unique_handle start(::CreateEventW(nullptr, TRUE, FALSE, startName.c_str()));
  tav::unique_handle ready(::CreateSemaphoreW(nullptr, 0, kWorkers, readyName.c_str()));
  std::vector<tav::unique_handle> processes;
  for (int w = 0; w < kWorkers; ++w) {
    std::wstring commandLine = L"\"" + SelfPath() + L"\" --worker " + kind + L" \"" + folder + L"\" " +
                               std::to_wstring(w) + L" " + std::to_wstring(count) + L" " + startName;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return -1;
    }
    ::CloseHandle(info.hThread);
    processes.emplace_back(info.hProcess);
  }
  for (int w = 0; w < kWorkers; ++w) {
    if (::WaitForSingleObject(ready.get(), 60000) != WAIT_OBJECT_0) return -1;
  }
  const double begin = BenchNow();
  ::SetEvent(start.get());
  std::vector<HANDLE> handles;
  for (const auto& process : processes) handles.push_back(process.get());
  ::WaitForMultipleObjects(kWorkers, handles.data(), TRUE, INFINITE);
  const double seconds = BenchNow() - begin;
  for (HANDLE process : handles) {
    DWORD code = 1;
    if (!::GetExitCodeProcess(process, &code) || code != 0) {
      std::printf("a %ls worker of round %d ended with %lu\n", kind, round, code);
      return -1;
    }
  }
  return seconds;
}

int RunWorker(wchar_t** argv) {
  const std::wstring kind = argv[2];
  const std::wstring folder = argv[3];
  const int worker = _wtoi(argv[4]);
  const int count = _wtoi(argv[5]);
  tav::unique_handle start(::OpenEventW(SYNCHRONIZE, FALSE, argv[6]));
  tav::unique_handle ready(
      ::OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, (std::wstring(argv[6]) + L"_ready").c_str()));
  if (!start || !ready || !::ReleaseSemaphore(ready.get(), 1, nullptr) ||
      ::WaitForSingleObject(start.get(), 60000) != WAIT_OBJECT_0)
    return 5;
  if (kind == L"storage") return StorageWorker(folder, worker, count);
  return PlainWorker(folder, worker, count, kind == L"replace");
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 7 && std::wcscmp(argv[1], L"--worker") == 0) return RunWorker(argv);
  const int count = argc >= 2 ? _wtoi(argv[1]) : 300;
  if (count <= 0) return 2;

  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"tav_storage_bench_" + std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(folder.c_str(), nullptr);

  // Rates per second of each kind, round by round.
  const double total = static_cast<double>(kWorkers) * count;
  std::vector<double> storage, plain, replace;
  bool failed = false;
  for (int round = 0; round < kRounds && !failed; ++round) {
    const double seconds[] = {RunWorkers(L"storage", folder, count, round), RunWorkers(L"plain", folder, count, round),
                              RunWorkers(L"replace", folder, count, round)};
    for (double s : seconds) failed = failed || s <= 0;
    storage.push_back(total / seconds[0]);
    plain.push_back(total / seconds[1]);
    replace.push_back(total / seconds[2]);
  }

  for (int w = 0; w < kWorkers; ++w) {
    ::DeleteFileW((folder + L"\\stg\\bench_" + std::to_wstring(w)).c_str());
    ::DeleteFileW((folder + L"\\plain_" + std::to_wstring(w) + L".new").c_str());
  }
  ::RemoveDirectoryW((folder + L"\\stg").c_str());
  ::DeleteFileW((folder + L"\\zmr_local_stg_lock").c_str());
  ::DeleteFileW((folder + L"\\zmr_local_stg_new").c_str());
  ::DeleteFileW((folder + L"\\plain.bin").c_str());
  ::RemoveDirectoryW(folder.c_str());

  if (failed) {
    std::printf("a worker failed\n");
    return 1;
  }
  std::printf("%d processes x %d each, %d rounds; medians\n", kWorkers, count, kRounds);
  std::printf("local storage write+read round trips: %9.0f /s\n", Median(storage));
  std::printf("plain exclusive create/write/close:   %9.0f /s\n", Median(plain));
  std::printf("plain create/write/close + rename:    %9.0f /s\n", Median(replace));
  std::printf("ratio to create/write/close: %.2fx  (goal at least 0.5x)\n", Median(storage) / Median(plain));
  std::printf("ratio to create/write/close + rename: %.2fx\n", Median(storage) / Median(replace));
  std::printf("rounds' ratios to create/write/close:");
  for (size_t i = 0; i < storage.size(); ++i) std::printf(" %.2f", storage[i] / plain[i]);
  std::printf("\n");
  return 0;
}
