#include "tests/support/url_recorder.h"

#include <windows.h>

#include "tests/support/fake_programs/fake_program_roles.h"
#include "tests/support/test_process.h"

namespace tavtest {
namespace {

// One record file per test program, shared by its copies (an install-root run records there too).
std::wstring RecordFile() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring self = SelfPath();
  self = self.substr(self.rfind(L'\\') + 1);
  return JoinPath(temp, L"tav-urls-" + self + L".txt");
}

bool RegisterHandler(const wchar_t* scheme, const std::wstring& command) {
  // HKEY_CLASSES_ROOT itself: Wine's shell reads the machine's classes only.
  const std::wstring key = std::wstring(scheme) + L"\\shell\\open\\command";
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const LONG set = RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                  static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
  return set == ERROR_SUCCESS;
}

}  // namespace

void CUrlRecorderEnvironment::SetUp() {
  const std::wstring recorder = JoinPath(TestsDir(), kUrlRecorderProgram);
  ASSERT_TRUE(FileExists(recorder)) << "the URL recorder is built with the tests";
  const std::wstring command = QuoteArgument(recorder) + L" " + QuoteArgument(RecordFile()) + L" \"%1\"";
  ASSERT_TRUE(RegisterHandler(L"http", command));
  ASSERT_TRUE(RegisterHandler(L"https", command));
  Clear();
}

std::vector<std::wstring> CUrlRecorderEnvironment::Urls() { return ReadLines(RecordFile()); }

void CUrlRecorderEnvironment::Clear() { DeleteFileW(RecordFile().c_str()); }

}  // namespace tavtest
