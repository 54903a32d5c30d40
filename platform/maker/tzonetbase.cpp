// Tzonetbase.dll: the maker's network DLL, handing out the libcurl it is linked with.

#include "maker/maker_curl_table.h"

#include <windows.h>

#include <type_traits>

#include "maker/maker_test_control.h"
#include "standin/standin_journal.h"
#include "standin/standin_setting.h"

// The C linkage and WINAPI calling convention give the export the exact signature that the
// static_assert below compares with TzoNetInitLibsFn.
extern "C" int WINAPI InitLibs(TZO_CURL_TABLE* table) noexcept;

// The build fails if InitLibs and TzoNetInitLibsFn drift apart, so a mismatch cannot reach run
// time.
static_assert(std::is_convertible_v<decltype(&InitLibs), TzoNetInitLibsFn>);

int WINAPI InitLibs(TZO_CURL_TABLE* table) noexcept {
  // A null table, or kTzonetbaseInitLibsVariable set to kMakerStandinFail, returns -1 and leaves
  // the table untouched.
  if (!table || StandinSettingIs(kTzonetbaseInitLibsVariable, kMakerStandinFail)) {
    StandinJournal(kTzonetbaseJournalModule, L"InitLibs -> -1");
    return -1;
  }
  // Each entry's type is checked against libcurl's own declaration here.
  TzoSetCurlFunction<TzoCurlEasyCleanup>(*table, &curl_easy_cleanup);
  TzoSetCurlFunction<TzoCurlEasyGetinfo>(*table, &curl_easy_getinfo);
  TzoSetCurlFunction<TzoCurlEasyInit>(*table, &curl_easy_init);
  TzoSetCurlFunction<TzoCurlEasyPerform>(*table, &curl_easy_perform);
  TzoSetCurlFunction<TzoCurlEasySetopt>(*table, &curl_easy_setopt);
  TzoSetCurlFunction<TzoCurlGlobalCleanup>(*table, &curl_global_cleanup);
  TzoSetCurlFunction<TzoCurlGlobalInit>(*table, &curl_global_init);
  TzoSetCurlFunction<TzoCurlSlistAppend>(*table, &curl_slist_append);
  TzoSetCurlFunction<TzoCurlSlistFreeAll>(*table, &curl_slist_free_all);
  // All nine entries are filled before success is journaled and 0 is returned.
  StandinJournal(kTzonetbaseJournalModule, L"InitLibs -> 0");
  return 0;
}
