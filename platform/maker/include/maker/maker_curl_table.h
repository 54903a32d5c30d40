#pragma once

// The network DLL's libcurl table: which slot holds which libcurl entry point, in libcurl's own
// types. Include this header before anything that includes windows.h: libcurl needs winsock2.h,
// which must come before windows.h's older winsock.h.

// winsock2.h first: windows.h alone pulls in the older winsock.h, which libcurl's header fights.
#include <winsock2.h>
#include <windows.h>

#include <curl/curl.h>

#include <cstddef>

#include <maker/maker_api.h>

// ---- The network DLL's libcurl table --------------------------------------------------------

// Slots of the libcurl table; the contract names nine of them.
inline constexpr size_t kTzoCurlSlotCount = 64;

// The network DLL's libcurl table: InitLibs fills the named slots with libcurl's entry points.
struct TZO_CURL_TABLE {
  TzoSlot slots[kTzoCurlSlotCount];
};

inline constexpr size_t kTzoCurlEasyCleanupSlot = 2;
inline constexpr size_t kTzoCurlEasyGetinfoSlot = 5;
inline constexpr size_t kTzoCurlEasyInitSlot = 6;
inline constexpr size_t kTzoCurlEasyPerformSlot = 8;
inline constexpr size_t kTzoCurlEasySetoptSlot = 13;
inline constexpr size_t kTzoCurlGlobalCleanupSlot = 24;
inline constexpr size_t kTzoCurlGlobalInitSlot = 25;
inline constexpr size_t kTzoCurlSlistAppendSlot = 45;
inline constexpr size_t kTzoCurlSlistFreeAllSlot = 46;

// libcurl's published signatures (cdecl).
using TzoCurlEasyCleanupFn = void(__cdecl*)(CURL* handle);
using TzoCurlEasyGetinfoFn = CURLcode(__cdecl*)(CURL* handle, CURLINFO info, ...);
using TzoCurlEasyInitFn = CURL*(__cdecl*)();
using TzoCurlEasyPerformFn = CURLcode(__cdecl*)(CURL* handle);
using TzoCurlEasySetoptFn = CURLcode(__cdecl*)(CURL* handle, CURLoption option, ...);
using TzoCurlGlobalCleanupFn = void(__cdecl*)();
using TzoCurlGlobalInitFn = CURLcode(__cdecl*)(long flags);
using TzoCurlSlistAppendFn = curl_slist*(__cdecl*)(curl_slist* list, const char* text);
using TzoCurlSlistFreeAllFn = void(__cdecl*)(curl_slist* list);

// One entry of the libcurl table: its slot and its function type, named together.
template <size_t Slot, typename Fn>
struct TzoCurlEntry {
  static constexpr size_t kSlot = Slot;
  using Function = Fn;
};
using TzoCurlEasyCleanup = TzoCurlEntry<kTzoCurlEasyCleanupSlot, TzoCurlEasyCleanupFn>;
using TzoCurlEasyGetinfo = TzoCurlEntry<kTzoCurlEasyGetinfoSlot, TzoCurlEasyGetinfoFn>;
using TzoCurlEasyInit = TzoCurlEntry<kTzoCurlEasyInitSlot, TzoCurlEasyInitFn>;
using TzoCurlEasyPerform = TzoCurlEntry<kTzoCurlEasyPerformSlot, TzoCurlEasyPerformFn>;
using TzoCurlEasySetopt = TzoCurlEntry<kTzoCurlEasySetoptSlot, TzoCurlEasySetoptFn>;
using TzoCurlGlobalCleanup = TzoCurlEntry<kTzoCurlGlobalCleanupSlot, TzoCurlGlobalCleanupFn>;
using TzoCurlGlobalInit = TzoCurlEntry<kTzoCurlGlobalInitSlot, TzoCurlGlobalInitFn>;
using TzoCurlSlistAppend = TzoCurlEntry<kTzoCurlSlistAppendSlot, TzoCurlSlistAppendFn>;
using TzoCurlSlistFreeAll = TzoCurlEntry<kTzoCurlSlistFreeAllSlot, TzoCurlSlistFreeAllFn>;

// The entry's function from table; null when its slot is empty.
template <typename Entry>
typename Entry::Function TzoCurlFunction(const TZO_CURL_TABLE& table) {
  return reinterpret_cast<typename Entry::Function>(table.slots[Entry::kSlot]);
}

// Stores function in the entry's slot of table.
template <typename Entry>
void TzoSetCurlFunction(TZO_CURL_TABLE& table, typename Entry::Function function) {
  table.slots[Entry::kSlot] = reinterpret_cast<TzoSlot>(function);
}

// Network DLL's InitLibs: fills the libcurl table; a negative result is failure.
using TzoNetInitLibsFn = int(WINAPI*)(TZO_CURL_TABLE* table);

