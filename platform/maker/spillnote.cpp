// Spillnote.dll: the maker's crash reporter. Nothing is installed; the call is journalled.

#include "maker/maker_api.h"

#include <windows.h>

#include <type_traits>

#include "maker/maker_test_control.h"
#include "standin/standin_journal.h"

extern "C" int WINAPI Initialize() noexcept;

static_assert(std::is_convertible_v<decltype(&Initialize), SpillnoteInitializeFn>);

int WINAPI Initialize() noexcept {
  StandinJournal(kSpillnoteJournalModule, L"Initialize");
  return 0;
}
