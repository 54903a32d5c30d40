// Shared main of every test program: a watchdog that names a hung test and ends the process, and
// the role switch with which a test program plays the peer of a cross-process test.
#include "tests/support/test_process.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

namespace tavtest {
namespace {

std::map<std::wstring, RoleFunction>& Roles() {
  static std::map<std::wstring, RoleFunction> roles;
  return roles;
}

// Ends the process when one test runs longer than its bound: under Wine a hang would otherwise
// cost the whole CI budget. The bound is generous; speed is measured in bench/, not here.
class CWatchdog : public ::testing::EmptyTestEventListener {
 public:
  explicit CWatchdog(DWORD limitMs) : m_limitMs(limitMs) {
    m_armed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_thread = CreateThread(nullptr, 0, &CWatchdog::ThreadProc, this, 0, nullptr);
  }

  void OnTestStart(const ::testing::TestInfo& info) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_current = std::string(info.test_suite_name()) + "." + info.name();
    }
    SetEvent(m_armed);
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_current.clear();
    }
    SetEvent(m_armed);
  }

 private:
  static DWORD WINAPI ThreadProc(void* self) {
    static_cast<CWatchdog*>(self)->Watch();
    return 0;
  }

  void Watch() {
    for (;;) {
      if (WaitForSingleObject(m_armed, m_limitMs) == WAIT_OBJECT_0) continue;
      std::string name;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        name = m_current;
      }
      if (name.empty()) continue;
      std::fprintf(stderr, "\nWATCHDOG: %s ran longer than %lu ms; ending the test program\n",
                   name.c_str(), static_cast<unsigned long>(m_limitMs));
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }

  DWORD m_limitMs;
  HANDLE m_armed = nullptr;
  HANDLE m_thread = nullptr;
  std::mutex m_lock;
  std::string m_current;
};

}  // namespace

bool RegisterRole(const wchar_t* name, RoleFunction function) {
  Roles()[name] = function;
  return true;
}

}  // namespace tavtest

int wmain(int argc, wchar_t** argv) {
  // A role run: "<test>.exe --role <name> args..." plays one side of a cross-process test.
  if (argc >= 3 && std::wcscmp(argv[1], tavtest::kRoleSwitch) == 0) {
    auto& roles = tavtest::Roles();
    auto it = roles.find(argv[2]);
    if (it == roles.end()) {
      std::fwprintf(stderr, L"unknown role %ls\n", argv[2]);
      return 2;
    }
    return it->second(argc - 3, argv + 3);
  }

  ::testing::InitGoogleTest(&argc, argv);
  DWORD limitMs = 240000;
  if (const char* value = std::getenv("TAV_TEST_WATCHDOG_MS")) limitMs = std::strtoul(value, nullptr, 10);
  ::testing::UnitTest::GetInstance()->listeners().Append(new tavtest::CWatchdog(limitMs));
  return RUN_ALL_TESTS();
}
