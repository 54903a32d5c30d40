// Plays an outside program that the system starts (an unpacker named 7za.exe, a browser): records
// how it was started, and as 7za.exe "unpacks" by creating chrome\icudtl.dat under its -o folder.
//
// Environment: TAV_RECORDER_FILE the file each start appends its line to (UTF-8):
//   start <command line> <probe: open | closed | none>
//   done
// TAV_RECORDER_PROBE_HANDLE a decimal handle value whose inheritance the line reports;
// TAV_RECORDER_HOLD the name of an event the program waits for (up to a minute) before its work.

#include <windows.h>
#include <shellapi.h>

#include <cwctype>
#include <string>

#include "core/base/scoped_handles.h"

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t value[2048] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  return length > 0 && length < std::size(value) ? std::wstring(value) : std::wstring();
}

void Append(const std::wstring& line) {
  const std::wstring path = Variable(L"TAV_RECORDER_FILE");
  if (path.empty()) return;
  const std::wstring text = line + L"\n";
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
  tav::unique_hfile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) ::WriteFile(file.get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring Probe() {
  const std::wstring text = Variable(L"TAV_RECORDER_PROBE_HANDLE");
  if (text.empty()) return L"none";
  HANDLE probe = (HANDLE)(LONG_PTR)(LONG)std::wcstoul(text.c_str(), nullptr, 10);
  DWORD flags = 0;
  return ::GetHandleInformation(probe, &flags) ? L"open" : L"closed";
}

bool NamedSevenZip() {
  wchar_t path[MAX_PATH * 2] = {};
  ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  std::wstring name = path;
  name = name.substr(name.find_last_of(L'\\') + 1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name == L"7za.exe";
}

}  // namespace

int wmain(int, wchar_t**) {
  Append(L"start\t" + std::wstring(::GetCommandLineW()) + L"\t" + Probe());
  const std::wstring hold = Variable(L"TAV_RECORDER_HOLD");
  if (!hold.empty()) {
    tav::unique_handle event(::OpenEventW(SYNCHRONIZE, FALSE, hold.c_str()));
    if (event) ::WaitForSingleObject(event.get(), 60000);
  }
  if (NamedSevenZip()) {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; argv != nullptr && i < count; ++i) {
      const std::wstring argument = argv[i];
      if (argument.compare(0, 2, L"-o") != 0) continue;
      std::wstring folder = argument.substr(2);
      if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
      ::CreateDirectoryW((folder + L"chrome").c_str(), nullptr);
      tav::unique_hfile marker(::CreateFileW((folder + L"chrome\\icudtl.dat").c_str(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (argv != nullptr) ::LocalFree(argv);
  }
  Append(L"done");
  return 0;
}
