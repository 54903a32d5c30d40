// Mediorb.dll: the maker's media file associations. Nothing is registered; the call is journalled.

#include "maker/maker_api.h"

#include <windows.h>

#include <type_traits>

#include "maker/maker_test_control.h"
#include "standin/standin_journal.h"

extern "C" int WINAPI AssocMediaFiles() noexcept;

static_assert(std::is_convertible_v<decltype(&AssocMediaFiles), MediorbAssocMediaFilesFn>);

int WINAPI AssocMediaFiles() noexcept {
  StandinJournal(kMediorbJournalModule, L"AssocMediaFiles");
  return 0;
}
