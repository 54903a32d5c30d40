#include "detours.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/base/scoped_handles.h"
#include "detour_code.h"
#include "trampoline_memory.h"

namespace {

// A slot starts with the relay (used when the detour lies beyond a jump's reach of the target);
// the trampoline follows.
constexpr size_t kRelayBytes = 16;
static_assert(kRelayBytes >= detours::kAbsoluteJumpSize, "the relay holds one absolute jump");
static_assert(kRelayBytes + detours::kMaxMovedBytes + detours::kAbsoluteJumpSize <= detours::kSlotSize,
              "a slot holds the relay and the longest trampoline");

struct PendingDetour {
  PVOID* pointer;
  PVOID original;   // *pointer before the transaction
  BYTE* target;     // where the jump is written (thunks followed)
  BYTE* trampoline;
  size_t length;    // bytes of the target replaced
  BYTE patch[detours::kMaxMovedBytes];
  BYTE saved[detours::kMaxMovedBytes];
};

// The open transaction. m_owner is read and written under g_lock; the rest belongs to the owner.
struct Transaction {
  DWORD m_owner = 0;
  LONG m_error = NO_ERROR;
  std::vector<PendingDetour> m_detours;
  std::vector<tav::unique_handle> m_threads;  // suspended until the transaction ends
};

SRWLOCK g_lock = SRWLOCK_INIT;
Transaction g_transaction;

bool OwnsTransaction() {
  AcquireSRWLockShared(&g_lock);
  const bool owns = g_transaction.m_owner != 0 && g_transaction.m_owner == GetCurrentThreadId();
  ReleaseSRWLockShared(&g_lock);
  return owns;
}

// Keeps the transaction's first failure, which its commit reports.
LONG Fail(LONG error) {
  if (g_transaction.m_error == NO_ERROR) g_transaction.m_error = error;
  return error;
}

void WriteCode(BYTE* target, const BYTE* bytes, size_t length, LONG* error) {
  DWORD protection = 0;
  if (!VirtualProtect(target, length, PAGE_EXECUTE_READWRITE, &protection)) {
    *error = static_cast<LONG>(GetLastError());
    return;
  }
  std::memcpy(target, bytes, length);
  VirtualProtect(target, length, protection, &protection);
  FlushInstructionCache(GetCurrentProcess(), target, length);
}

// A held thread that stopped inside replaced bytes goes on at the same place in the trampoline,
// whose instructions have the same lengths.
void MoveOutOfReplacedBytes(HANDLE thread) {
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  if (!GetThreadContext(thread, &context)) return;
#ifdef _WIN64
  DWORD64& ip = context.Rip;
#else
  DWORD& ip = context.Eip;
#endif
  for (const PendingDetour& detour : g_transaction.m_detours) {
    const auto start = reinterpret_cast<ULONG_PTR>(detour.target);
    if (ip >= start && ip < start + detour.length) {
      ip = reinterpret_cast<ULONG_PTR>(detour.trampoline) + (ip - start);
      SetThreadContext(thread, &context);
      return;
    }
  }
}

void EndTransaction() {
  for (const tav::unique_handle& thread : g_transaction.m_threads) ResumeThread(thread.get());
  g_transaction.m_threads.clear();
  g_transaction.m_detours.clear();
  g_transaction.m_error = NO_ERROR;
  AcquireSRWLockExclusive(&g_lock);
  g_transaction.m_owner = 0;
  ReleaseSRWLockExclusive(&g_lock);
}

LONG Attach(PVOID* ppPointer, PVOID pDetour) {
  if (ppPointer == nullptr || *ppPointer == nullptr || pDetour == nullptr) return Fail(ERROR_INVALID_HANDLE);
  PendingDetour detour = {};
  detour.pointer = ppPointer;
  detour.original = *ppPointer;
  detours::ThunkBytes thunks;
  detour.target = const_cast<BYTE*>(detours::SkipJumpThunks(static_cast<const BYTE*>(*ppPointer), &thunks));
  for (const PendingDetour& other : g_transaction.m_detours) {
    if (other.target == detour.target) return Fail(ERROR_INVALID_OPERATION);
  }

  BYTE* slot = detours::AllocateSlotNear(detour.target);
  if (slot == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  detour.trampoline = slot + kRelayBytes;
  detours::MovedCode moved;
  if (const LONG error = detours::MoveInstructions(detour.target, detour.trampoline, &moved); error != NO_ERROR) {
    return Fail(error);
  }
  // A thunk that leads into its own bytes (or another hop's) would be changed by the jump, and
  // every call through it would go astray.
  if (thunks.Overlaps(detour.target, moved.length)) return Fail(ERROR_INVALID_BLOCK);
  detour.length = moved.length;
  std::memcpy(detour.trampoline, moved.bytes, moved.length);
  BYTE* back = detour.trampoline + moved.length;
  detours::WriteAbsoluteJump(back, back, detour.target + moved.length);

  // The jump over the target reaches the detour directly, or through the relay.
  std::memset(detour.patch, 0xCC, sizeof(detour.patch));
  if (!detours::WriteNearJump(detour.patch, detour.target, pDetour)) {
    detours::WriteAbsoluteJump(slot, slot, pDetour);
    if (!detours::WriteNearJump(detour.patch, detour.target, slot)) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  std::memcpy(detour.saved, detour.target, detour.length);
  FlushInstructionCache(GetCurrentProcess(), slot, detours::kSlotSize);
  g_transaction.m_detours.push_back(detour);
  return NO_ERROR;
}

LONG Commit() {
  if (g_transaction.m_error != NO_ERROR) {
    const LONG error = g_transaction.m_error;
    EndTransaction();
    return error;
  }
  // The pointers first: a detour called the moment its jump is written already goes on through
  // its trampoline, not back into itself.
  for (const PendingDetour& detour : g_transaction.m_detours) *detour.pointer = detour.trampoline;
  LONG error = NO_ERROR;
  size_t written = 0;
  for (; written < g_transaction.m_detours.size(); ++written) {
    PendingDetour& detour = g_transaction.m_detours[written];
    WriteCode(detour.target, detour.patch, detour.length, &error);
    if (error != NO_ERROR) break;
  }
  if (error != NO_ERROR) {
    LONG ignored = NO_ERROR;
    for (size_t i = 0; i < written; ++i) {
      PendingDetour& detour = g_transaction.m_detours[i];
      WriteCode(detour.target, detour.saved, detour.length, &ignored);
    }
    for (const PendingDetour& detour : g_transaction.m_detours) *detour.pointer = detour.original;
  } else {
    for (const tav::unique_handle& thread : g_transaction.m_threads) MoveOutOfReplacedBytes(thread.get());
  }
  EndTransaction();
  return error;
}

}  // namespace

LONG WINAPI DetourTransactionBegin() {
  AcquireSRWLockExclusive(&g_lock);
  const bool open = g_transaction.m_owner != 0;
  if (!open) g_transaction.m_owner = GetCurrentThreadId();
  ReleaseSRWLockExclusive(&g_lock);
  return open ? ERROR_INVALID_OPERATION : NO_ERROR;
}

LONG WINAPI DetourUpdateThread(HANDLE hThread) {
  if (!OwnsTransaction()) return ERROR_INVALID_OPERATION;
  if (hThread == nullptr) return Fail(ERROR_INVALID_HANDLE);
  const DWORD id = GetThreadId(hThread);
  if (id == 0) return Fail(ERROR_INVALID_HANDLE);
  if (id == GetCurrentThreadId()) return NO_ERROR;
  tav::unique_handle thread;
  if (!DuplicateHandle(GetCurrentProcess(), hThread, GetCurrentProcess(), thread.put(),
                       THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, 0)) {
    return Fail(static_cast<LONG>(GetLastError()));
  }
  if (SuspendThread(thread.get()) == static_cast<DWORD>(-1)) return Fail(static_cast<LONG>(GetLastError()));
  try {
    g_transaction.m_threads.push_back(std::move(thread));
  } catch (const std::bad_alloc&) {
    ResumeThread(thread.get());
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return NO_ERROR;
}

LONG WINAPI DetourAttach(PVOID* ppPointer, PVOID pDetour) {
  if (!OwnsTransaction()) return ERROR_INVALID_OPERATION;
  try {
    return Attach(ppPointer, pDetour);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

LONG WINAPI DetourTransactionCommit() {
  if (!OwnsTransaction()) return ERROR_INVALID_OPERATION;
  return Commit();
}

LONG WINAPI DetourTransactionAbort() {
  if (!OwnsTransaction()) return ERROR_INVALID_OPERATION;
  EndTransaction();
  return NO_ERROR;
}
