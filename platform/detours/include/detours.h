#pragma once

// Inline hooks on functions of this process, in transactions.
//
// A transaction is begun, told which other threads to hold still, given the detours to attach,
// and committed: all its detours take effect together, or none does. A detour is attached by
// writing a jump over the first instructions of the target; those instructions are moved, whole
// and with their relative operands fixed, into a trampoline that continues in the target, and
// the caller's pointer receives the trampoline. Leading jump thunks (an import-style indirect
// jump, a near or short jump, after an optional hot-patch no-op) are followed first, so the hook
// lands on the code that really runs. What cannot be moved safely (short branches, branches back
// into the moved bytes, a call with more moved bytes after it, a function shorter than the jump,
// bytes that do not decode) is refused, and so is a target whose jump would overwrite a thunk
// that leads to it.
//
// Threading: one transaction at a time in the process, owned by the thread that began it; the
// functions fail on other threads while it is open. A hook is permanent: there is no detach.
// Results are Win32 error codes (NO_ERROR on success).

#include <windows.h>

// Opens a transaction on the calling thread; ERROR_INVALID_OPERATION while one is open.
LONG WINAPI DetourTransactionBegin();

// Holds the thread still until the transaction ends, so that it cannot run the bytes being
// replaced; a thread inside them continues in the trampoline. The calling thread needs no
// suspension. ERROR_INVALID_HANDLE for a null or unusable handle.
LONG WINAPI DetourUpdateThread(HANDLE hThread);

// Adds a detour of the function *ppPointer to pDetour. The trampoline is prepared now; the target
// changes at commit, when *ppPointer becomes the trampoline. ERROR_INVALID_BLOCK when the target's
// first instructions cannot be moved, ERROR_NOT_ENOUGH_MEMORY when no trampoline can be placed
// near it, ERROR_INVALID_HANDLE for null arguments. A failure is also remembered by the
// transaction, whose commit then changes nothing.
LONG WINAPI DetourAttach(PVOID* ppPointer, PVOID pDetour);

// Writes every attached detour and resumes the held threads; returns the transaction's first
// failure instead, after undoing it all.
LONG WINAPI DetourTransactionCommit();

// Ends the transaction without changing any target, and resumes the held threads.
LONG WINAPI DetourTransactionAbort();
