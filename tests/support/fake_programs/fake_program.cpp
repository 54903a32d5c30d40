// The fake outside programs of the updater and video-editor tests, one source built once per role
// (fake_program_roles.h).
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "core/base/scoped_handles.h"
#include "core/product_names.h"
#include "tests/support/fake_programs/fake_program_roles.h"

namespace {

// Upper bound on the editor setup's wait for its hold event, so a run whose event is never set
// still ends.
constexpr DWORD kLongestLingerMs = 120000;

std::wstring Environment(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  // A value of 1024 characters or more counts as unset rather than truncated.
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

// Appends line + "\n" in UTF-8 in one write, so lines of several processes never interleave.
void AppendLine(const std::wstring& path, const std::wstring& line) {
  // An empty path, as from an unset record variable, turns the record into a no-op.
  if (path.empty()) return;
  const std::wstring text = line + L"\n";
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
  // OPEN_ALWAYS creates the file on first use; FILE_APPEND_DATA without other write access makes
  // each write land at the file's current end.
  tav::unique_hfile file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Writes the role, this executable's path and the current folder, then every argument after
// argv[0], all tab-separated.
[[maybe_unused]] void RecordRun(const wchar_t* role, int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::wstring line = std::wstring(role) + L"\t" + self + L"\t" + folder;
  for (int i = 1; i < argc; ++i) line += std::wstring(L"\t") + argv[i];
  AppendLine(Environment(kFakeRecordVariable), line);
}

// Given "/S": lingers while the hold event is named and not set, then records the editor.
[[maybe_unused]] void InstallEditor(int argc, wchar_t** argv) {
  bool silent = false;
  // "/S" may stand anywhere after the program name and matches in any case; without it the setup
  // writes nothing to the registry.
  for (int i = 1; i < argc; ++i) silent = silent || lstrcmpiW(argv[i], L"/S") == 0;
  if (!silent) return;
  const std::wstring hold = Environment(kFakeSetupHoldVariable);
  if (!hold.empty()) {
    tav::unique_handle event(OpenEventW(SYNCHRONIZE, FALSE, hold.c_str()));
    // Waits until the event is set or the linger limit passes; a name that cannot be opened means
    // no wait at all.
    if (event) WaitForSingleObject(event.get(), kLongestLingerMs);
  }
  const std::wstring editor = Environment(kFakeSetupEditorVariable);
  if (editor.empty()) return;
  tav::unique_hkey key;
  // Creates the video-editor key under the current user if it is absent, then stores the editor
  // path as REG_SZ; the size counts the terminating null.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kVideoEditorKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) ==
      ERROR_SUCCESS) {
    RegSetValueExW(key.get(), kValueVideoEditorAppPath, 0, REG_SZ, reinterpret_cast<const BYTE*>(editor.c_str()),
                   static_cast<DWORD>((editor.size() + 1) * sizeof(wchar_t)));
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // Without an argument vector nothing is recorded and the exit code is 1.
  if (!argv) return 1;
#if TAV_FAKE_ROLE == TAV_FAKE_ROLE_URL_RECORDER
  // Only one branch is built, fixed by TAV_FAKE_ROLE. The URL recorder writes argv[2] to the file
  // named by argv[1]; with fewer than two arguments, or an empty file name, it writes nothing.
  if (argc >= 3 && argv[1][0]) AppendLine(argv[1], argv[2]);
#elif TAV_FAKE_ROLE == TAV_FAKE_ROLE_INSTALLER
  RecordRun(kFakeInstallerRecord, argc, argv);
#elif TAV_FAKE_ROLE == TAV_FAKE_ROLE_EDITOR
  RecordRun(kFakeEditorRecord, argc, argv);
#elif TAV_FAKE_ROLE == TAV_FAKE_ROLE_EDITOR_SETUP
  RecordRun(kFakeEditorSetupRecord, argc, argv);
  InstallEditor(argc, argv);
#else
#error "TAV_FAKE_ROLE names no role"
#endif
  // CommandLineToArgvW returns the vector as one block, which LocalFree releases.
  LocalFree(argv);
  return 0;
}
