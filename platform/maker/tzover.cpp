// Tzover.dll: the security suite's version DLL.

#include "maker/maker_api.h"

#include <windows.h>

#include <type_traits>

#include "maker/maker_test_control.h"
#include "standin/standin_journal.h"
#include "standin/standin_setting.h"

extern "C" int WINAPI IsBetaVersion() noexcept;

// The build fails if this export's type stops matching TzoverIsBetaVersionFn.
static_assert(std::is_convertible_v<decltype(&IsBetaVersion), TzoverIsBetaVersionFn>);

int WINAPI IsBetaVersion() noexcept {
  // Whatever number kTzoverBetaVariable holds is narrowed to int and returned. When the setting is
  // absent, the result is 0.
  const int beta = static_cast<int>(StandinSettingNumber(kTzoverBetaVariable).value_or(0));
  StandinJournal(kTzoverJournalModule, L"IsBetaVersion -> %d", beta);
  return beta;
}
