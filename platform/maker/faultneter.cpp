// Faultneter.dll: the maker's crash catcher, loaded by the launcher from its own folder. A crash
// (an exception nothing handled, on any thread) calls the launcher's callback once and ends the
// process with the exception's code; no dump is written.

#include "maker/maker_api.h"

#include <windows.h>

#include <atomic>
#include <type_traits>

#include "maker/maker_test_control.h"
#include "standin/standin_journal.h"

extern "C" int WINAPI InitializeFaultnet(FaultnetCrashCallback callback) noexcept;
extern "C" void WINAPI FaultnetOnExiting() noexcept;

static_assert(std::is_convertible_v<decltype(&InitializeFaultnet), FaultnetInitializeFn>);
static_assert(std::is_convertible_v<decltype(&FaultnetOnExiting), FaultnetOnExitingFn>);

namespace {

std::atomic<FaultnetCrashCallback> g_callback{nullptr};
std::atomic<bool> g_crashed{false};

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 0;
  // A second crash, say inside the callback, ends the process at once.
  if (g_crashed.exchange(true)) ::TerminateProcess(::GetCurrentProcess(), code);
  StandinJournal(kFaultneterJournalModule, L"crash code=0x%08lX thread=%lu", static_cast<unsigned long>(code),
                 static_cast<unsigned long>(::GetCurrentThreadId()));
  if (FaultnetCrashCallback callback = g_callback.load()) {
    const int result = callback();
    StandinJournal(kFaultneterJournalModule, L"callback -> %d", result);
  }
  ::TerminateProcess(::GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int WINAPI InitializeFaultnet(FaultnetCrashCallback callback) noexcept {
  g_callback = callback;
  ::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(&OnUnhandledException);
  StandinJournal(kFaultneterJournalModule, L"InitializeFaultnet callback=%d", callback != nullptr ? 1 : 0);
  return 1;
}

void WINAPI FaultnetOnExiting() noexcept { StandinJournal(kFaultneterJournalModule, L"FaultnetOnExiting"); }
