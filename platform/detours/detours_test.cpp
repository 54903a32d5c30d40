// The inline hooks on functions written into executable memory (a table of prologues: thunks,
// hot-patch no-ops, relative operands, and what must be refused), on a system function, and the
// transaction's rules.

#include "detours.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <thread>

#include <gtest/gtest.h>

#include "core/base/scoped_handles.h"
#include "tests/support/test_process.h"

namespace {

using Function = int (*)();

// Offsets in a test page: the function under test, code it reaches, data, indirect-jump slots.
constexpr size_t kElsewhere = 0x40;
constexpr size_t kData = 0x80;
constexpr size_t kSlot = 0xC0;
constexpr size_t kPageSize = 0x1000;
constexpr int kDetourAdds = 1000;

// What the detour passes on to.
Function g_real = nullptr;

int AddingDetour() { return g_real() + kDetourAdds; }

// A page of executable memory, filled with int3, freed never: a hook is permanent.
BYTE* NewCodePage() {
  auto* page = static_cast<BYTE*>(VirtualAlloc(nullptr, kPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
  if (page) std::memset(page, 0xCC, kPageSize);
  return page;
}

void Put(BYTE* page, size_t offset, std::initializer_list<BYTE> bytes) {
  std::memcpy(page + offset, bytes.begin(), bytes.size());
}

// A 32-bit displacement at `at`, counted from `next` (the end of its instruction) to `to`.
void PutRel32(BYTE* page, size_t at, size_t next, size_t to) {
  const auto displacement = static_cast<int32_t>(static_cast<intptr_t>(to) - static_cast<intptr_t>(next));
  std::memcpy(page + at, &displacement, sizeof(displacement));
}

void PutInt32(BYTE* page, size_t at, int32_t value) { std::memcpy(page + at, &value, sizeof(value)); }

// The indirect-jump slot at kSlot: holds the address of kElsewhere.
void PutSlot(BYTE* page) {
  const BYTE* destination = page + kElsewhere;
  std::memcpy(page + kSlot, &destination, sizeof(destination));
}

// mov eax, value; ret
void PutReturn(BYTE* page, size_t at, int32_t value) {
  Put(page, at, {0xB8});
  PutInt32(page, at + 1, value);
  Put(page, at + 5, {0xC3});
}

// Starts a transaction, attaches g_real (set to function) to AddingDetour, commits.
LONG HookWithAddingDetour(void* function) {
  g_real = reinterpret_cast<Function>(function);
  LONG result = DetourTransactionBegin();
  if (result != NO_ERROR) return result;
  DetourUpdateThread(GetCurrentThread());
  DetourAttach(reinterpret_cast<PVOID*>(&g_real), reinterpret_cast<PVOID>(&AddingDetour));
  return DetourTransactionCommit();
}

struct PrologueCase {
  const char* name;
  void (*build)(BYTE* page);
  LONG result;
  size_t hookedAt;  // where the jump is written (thunks followed)
  bool callable;
  int value;        // what the function returns unhooked
};

#ifdef _WIN64
const PrologueCase kPrologues[] = {
    {"mov eax, imm32; ret", [](BYTE* p) { PutReturn(p, 0, 42); }, NO_ERROR, 0, true, 42},
    {"push rbx; mov; pop rbx; ret",
     [](BYTE* p) { Put(p, 0, {0x53, 0xB8, 0x07, 0x00, 0x00, 0x00, 0x5B, 0xC3}); }, NO_ERROR, 0, true, 7},
    {"hot-patch no-op without a thunk stays and moves",
     [](BYTE* p) {
       Put(p, 0, {0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00});
       PutReturn(p, 8, 42);
     },
     NO_ERROR, 0, true, 42},
    {"FF 25 thunk is followed",
     [](BYTE* p) {
       Put(p, 0, {0xFF, 0x25});
       PutRel32(p, 2, 6, kSlot);
       PutSlot(p);
       PutReturn(p, kElsewhere, 5);
     },
     NO_ERROR, kElsewhere, true, 5},
    {"hot-patch no-op then FF 25 thunk is followed",
     [](BYTE* p) {
       Put(p, 0, {0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x25});
       PutRel32(p, 10, 14, kSlot);
       PutSlot(p);
       PutReturn(p, kElsewhere, 5);
     },
     NO_ERROR, kElsewhere, true, 5},
    {"EB to E9 chain is followed",
     [](BYTE* p) {
       Put(p, 0, {0xEB, 0x0E});  // to 0x10
       Put(p, 0x10, {0xE9});
       PutRel32(p, 0x11, 0x15, kElsewhere);
       PutReturn(p, kElsewhere, 5);
     },
     NO_ERROR, kElsewhere, true, 5},
    {"RIP-relative load is fixed",
     [](BYTE* p) {
       Put(p, 0, {0x8B, 0x05});  // mov eax, [rip+data]
       PutRel32(p, 2, 6, kData);
       Put(p, 6, {0xC3});
       PutInt32(p, kData, 0x1234);
     },
     NO_ERROR, 0, true, 0x1234},
    {"RIP-relative lea is fixed",
     [](BYTE* p) {
       Put(p, 0, {0x48, 0x8D, 0x05});  // lea rax, [rip+data]
       PutRel32(p, 3, 7, kData);
       Put(p, 7, {0x8B, 0x00, 0xC3});  // mov eax, [rax]; ret
       PutInt32(p, kData, 0x4321);
     },
     NO_ERROR, 0, true, 0x4321},
    {"rel32 call is fixed",
     [](BYTE* p) {
       Put(p, 0, {0xE8});
       PutRel32(p, 1, 5, kElsewhere);
       Put(p, 5, {0x83, 0xC0, 0x01, 0xC3});  // add eax, 1; ret
       PutReturn(p, kElsewhere, 5);
     },
     NO_ERROR, 0, true, 6},
    {"rel32 conditional branch is fixed",
     [](BYTE* p) {
       Put(p, 0, {0x31, 0xC0, 0x0F, 0x84});  // xor eax, eax; jz elsewhere
       PutRel32(p, 4, 8, kElsewhere);
       PutReturn(p, 8, 9);
       PutReturn(p, kElsewhere, 5);
     },
     NO_ERROR, 0, true, 5},
    {"short branch in the moved bytes is refused",
     [](BYTE* p) { Put(p, 0, {0x31, 0xC0, 0x74, 0x05, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3}); }, ERROR_INVALID_BLOCK, 0,
     true, 0},
    {"function shorter than the jump is refused", [](BYTE* p) { Put(p, 0, {0x31, 0xC0, 0xC3}); }, ERROR_INVALID_BLOCK,
     0, true, 0},
    {"branch back into the moved bytes is refused",
     [](BYTE* p) {
       // xor eax, eax; inc eax; cmp eax, 3; jl (to the inc); ret
       Put(p, 0, {0x31, 0xC0, 0xFF, 0xC0, 0x83, 0xF8, 0x03, 0x7C, 0xF9, 0xC3});
     },
     ERROR_INVALID_BLOCK, 0, true, 3},
    {"rel32 branch into the moved bytes is refused",
     [](BYTE* p) {
       Put(p, 0, {0x31, 0xC0, 0x0F, 0x84});  // xor eax, eax; jz (into the jz itself)
       PutRel32(p, 4, 8, 2);
     },
     ERROR_INVALID_BLOCK, 0, false, 0},
    {"undecodable bytes are refused", [](BYTE* p) { Put(p, 0, {0x06, 0x06, 0x06, 0x06, 0x06, 0x06}); },
     ERROR_INVALID_BLOCK, 0, false, 0},
    {"thunk into its own displacement is refused",
     [](BYTE* p) { Put(p, 0, {0xEB, 0xFF, 0xC0, 0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3}); }, ERROR_INVALID_BLOCK, 0, true,
     7},
    {"rel32 thunk into its own displacement is refused",
     [](BYTE* p) { Put(p, 0, {0xE9, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3}); },
     ERROR_INVALID_BLOCK, 0, true, 7},
    {"call followed by more moved bytes is refused",
     [](BYTE* p) { Put(p, 0, {0xFF, 0xD0, 0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3}); }, ERROR_INVALID_BLOCK, 0, false, 0},
};
#else
const PrologueCase kPrologues[] = {
    {"mov eax, imm32; ret", [](BYTE* p) { PutReturn(p, 0, 42); }, NO_ERROR, 0, true, 42},
    {"mov edi, edi; push ebp; mov ebp, esp",
     [](BYTE* p) {
       Put(p, 0, {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0xB8, 0x07, 0x00, 0x00, 0x00, 0x5D, 0xC3});
     },
     NO_ERROR, 0, true, 7},
    {"mov edi, edi then E9 thunk is followed",
     [](BYTE* p) {
       Put(p, 0, {0x8B, 0xFF, 0xE9});
       PutRel32(p, 3, 7, kElsewhere);
       PutReturn(p, kElsewhere, 5);
     },
     NO_ERROR, kElsewhere, true, 5},
    {"FF 25 thunk is followed",
     [](BYTE* p) {
       Put(p, 0, {0xFF, 0x25});
       const auto slot = static_cast<int32_t>(reinterpret_cast<uintptr_t>(p + kSlot));
       PutInt32(p, 2, slot);
       PutSlot(p);
       PutReturn(p, kElsewhere, 5);
     },
     NO_ERROR, kElsewhere, true, 5},
    {"short branch in the moved bytes is refused",
     [](BYTE* p) { Put(p, 0, {0x31, 0xC0, 0x74, 0x05, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3}); }, ERROR_INVALID_BLOCK, 0,
     true, 0},
    {"function shorter than the jump is refused", [](BYTE* p) { Put(p, 0, {0x31, 0xC0, 0xC3}); }, ERROR_INVALID_BLOCK,
     0, true, 0},
    {"thunk into its own displacement is refused",
     [](BYTE* p) { Put(p, 0, {0xEB, 0xFF, 0xC0, 0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3}); }, ERROR_INVALID_BLOCK, 0, true,
     7},
    {"rel32 thunk into its own displacement is refused",
     [](BYTE* p) { Put(p, 0, {0xE9, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3}); },
     ERROR_INVALID_BLOCK, 0, true, 7},
    {"call followed by more moved bytes is refused",
     [](BYTE* p) { Put(p, 0, {0xFF, 0xD0, 0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3}); }, ERROR_INVALID_BLOCK, 0, false, 0},
};
#endif

TEST(DetourAttachTest, ProloguesAreMovedOrRefused) {
  for (const PrologueCase& c : kPrologues) {
    SCOPED_TRACE(c.name);
    BYTE* page = NewCodePage();
    ASSERT_NE(page, nullptr);
    c.build(page);
    BYTE before[kPageSize];
    std::memcpy(before, page, kPageSize);
    const auto function = reinterpret_cast<Function>(page);
    if (c.callable) {
      EXPECT_EQ(function(), c.value);
    }

    EXPECT_EQ(HookWithAddingDetour(page), c.result);
    if (c.result != NO_ERROR) {
      EXPECT_EQ(std::memcmp(before, page, kPageSize), 0) << "a refused target was changed";
      EXPECT_EQ(reinterpret_cast<BYTE*>(g_real), page) << "a refused attach changed the pointer";
      if (c.callable) {
        EXPECT_EQ(function(), c.value);
      }
      continue;
    }
    EXPECT_EQ(page[c.hookedAt], 0xE9) << "no jump where the code really starts";
    // Nothing else of the page changes: thunks stay as they were.
    for (size_t i = 0; i < kPageSize; ++i) {
      if (i >= c.hookedAt && i < c.hookedAt + 5) continue;
      if (page[i] != before[i] && page[i] != 0xCC) {
        ADD_FAILURE() << "byte " << i << " changed outside the replaced instructions";
        break;
      }
    }
    EXPECT_NE(reinterpret_cast<BYTE*>(g_real), page);
    EXPECT_EQ(g_real(), c.value) << "the trampoline does not do what the function did";
    EXPECT_EQ(function(), c.value + kDetourAdds) << "a call does not reach the detour";
  }
}

// A system function, called before and after: the hook lands behind its thunks and passes on.
const wchar_t kSentinel[] = L"detoured text";
int g_sentinelCalls = 0;
using LstrlenW = int(WINAPI*)(LPCWSTR);
LstrlenW g_realLstrlenW = nullptr;

int WINAPI CountingLstrlenW(LPCWSTR text) {
  if (text == kSentinel) ++g_sentinelCalls;
  return g_realLstrlenW(text);
}

TEST(DetourAttachTest, SystemFunctionIsHookedBehindItsThunks) {
  auto* export_ = reinterpret_cast<BYTE*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "lstrlenW"));
  ASSERT_NE(export_, nullptr);
  BYTE exportBytes[16];
  std::memcpy(exportBytes, export_, sizeof(exportBytes));
  const auto function = reinterpret_cast<LstrlenW>(export_);
  EXPECT_EQ(function(kSentinel), 13);
  EXPECT_EQ(g_sentinelCalls, 0);

  g_realLstrlenW = function;
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), NO_ERROR);
  EXPECT_EQ(DetourAttach(reinterpret_cast<PVOID*>(&g_realLstrlenW), reinterpret_cast<PVOID>(&CountingLstrlenW)),
            NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);

  EXPECT_EQ(function(kSentinel), 13);
  EXPECT_EQ(g_sentinelCalls, 1);
  EXPECT_EQ(function(L"abc"), 3);
  EXPECT_EQ(g_sentinelCalls, 1);
#ifdef _WIN64
  // On this system the export is a thunk into another module; the thunk itself stays.
  if (exportBytes[0] == 0xFF || exportBytes[8] == 0xFF) {
    EXPECT_EQ(std::memcmp(exportBytes, export_, sizeof(exportBytes)), 0);
  }
#endif
}

// The transaction's rules: one at a time, on its owner's thread; a failure anywhere makes the
// commit change nothing.
TEST(DetourTransactionTest, MisuseIsRefused) {
  BYTE* page = NewCodePage();
  ASSERT_NE(page, nullptr);
  PutReturn(page, 0, 42);
  PVOID pointer = page;

  EXPECT_EQ(DetourAttach(&pointer, reinterpret_cast<PVOID>(&AddingDetour)), ERROR_INVALID_OPERATION);
  EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_OPERATION);
  EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), ERROR_INVALID_OPERATION);

  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourTransactionBegin(), ERROR_INVALID_OPERATION);
  LONG otherBegin = NO_ERROR, otherAttach = NO_ERROR;
  std::thread other([&] {
    otherBegin = DetourTransactionBegin();
    otherAttach = DetourAttach(&pointer, reinterpret_cast<PVOID>(&AddingDetour));
  });
  other.join();
  EXPECT_EQ(otherBegin, ERROR_INVALID_OPERATION);
  EXPECT_EQ(otherAttach, ERROR_INVALID_OPERATION);
  EXPECT_EQ(DetourTransactionAbort(), NO_ERROR);
  EXPECT_EQ(page[0], 0xB8);

  struct FailureCase {
    const char* name;
    LONG (*fail)();
    LONG result;
  };
  static PVOID s_null = nullptr;
  const FailureCase failures[] = {
      {"null thread", [] { return DetourUpdateThread(nullptr); }, ERROR_INVALID_HANDLE},
      {"null pointer", [] { return DetourAttach(nullptr, reinterpret_cast<PVOID>(&AddingDetour)); },
       ERROR_INVALID_HANDLE},
      {"null target", [] { return DetourAttach(&s_null, reinterpret_cast<PVOID>(&AddingDetour)); },
       ERROR_INVALID_HANDLE},
      {"refused target",
       [] {
         static BYTE* s_short = nullptr;
         if (!s_short) {
           s_short = NewCodePage();
           Put(s_short, 0, {0xC3});
         }
         static PVOID s_pointer;
         s_pointer = s_short;
         return DetourAttach(&s_pointer, reinterpret_cast<PVOID>(&AddingDetour));
       },
       ERROR_INVALID_BLOCK},
  };
  for (const FailureCase& c : failures) {
    SCOPED_TRACE(c.name);
    pointer = page;
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(DetourAttach(&pointer, reinterpret_cast<PVOID>(&AddingDetour)), NO_ERROR);
    EXPECT_EQ(c.fail(), c.result);
    EXPECT_EQ(DetourTransactionCommit(), c.result);
    EXPECT_EQ(pointer, page) << "the pointer changed in a failed transaction";
    EXPECT_EQ(page[0], 0xB8) << "the target changed in a failed transaction";
    EXPECT_EQ(reinterpret_cast<Function>(page)(), 42);
  }
}

// The start of a thread whose context the test replaces before it runs.
DWORD WINAPI NeverRuns(void*) { return 0; }

// Another thread is held until the commit; one stopped inside the replaced bytes goes on in the
// trampoline.
TEST(DetourTransactionTest, HeldThreadLeavesTheReplacedBytes) {
  BYTE* page = NewCodePage();
  ASSERT_NE(page, nullptr);
  // nop; nop; mov eax, 42 | mov [data], eax; jmp $ (the thread parks here)
  Put(page, 0, {0x90, 0x90});
  PutReturn(page, 2, 42);
  Put(page, 7, {0x89, 0x05});
#ifdef _WIN64
  PutRel32(page, 9, 13, kData);
#else
  PutInt32(page, 9, static_cast<int32_t>(reinterpret_cast<uintptr_t>(page + kData)));
#endif
  Put(page, 13, {0xEB, 0xFE});

  tav::unique_handle thread(CreateThread(nullptr, 0, &NeverRuns, nullptr, CREATE_SUSPENDED, nullptr));
  ASSERT_TRUE(thread);
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  ASSERT_TRUE(GetThreadContext(thread.get(), &context));
#ifdef _WIN64
  context.Rip = reinterpret_cast<DWORD64>(page + 2);
#else
  context.Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(page + 2));
#endif
  ASSERT_TRUE(SetThreadContext(thread.get(), &context));

  g_real = reinterpret_cast<Function>(page);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(thread.get()), NO_ERROR);
  EXPECT_EQ(SuspendThread(thread.get()), 2u) << "the transaction did not hold the thread";
  ResumeThread(thread.get());
  EXPECT_EQ(DetourAttach(reinterpret_cast<PVOID*>(&g_real), reinterpret_cast<PVOID>(&AddingDetour)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(SuspendThread(thread.get()), 1u) << "the commit did not let the thread go";
  ResumeThread(thread.get());

  ResumeThread(thread.get());
  volatile int32_t* data = reinterpret_cast<int32_t*>(page + kData);
  EXPECT_TRUE(tavtest::WaitUntil([&] { return *data == 42; }, 30000))
      << "the thread did not go on from the trampoline";
  TerminateThread(thread.get(), 0);
  WaitForSingleObject(thread.get(), INFINITE);
}

}  // namespace
