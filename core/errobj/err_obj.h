#pragma once

// VyqErrObj: every thread's last failure, kept in one store that all modules of a process built
// with this code share. The first module to initialise creates the store; later ones find it on
// the process heap by its registration block. Any thread; each reaches its own record lock-free.

#include <windows.h>

// What kind of failure a record holds.
enum THREADERRORTYPE : int {
  THREADERRORTYPE_NON = 0,
  THREADERRORTYPE_SYS = 1,  // a system error code
  THREADERRORTYPE_CRT = 2,  // a C runtime errno
  THREADERRORTYPE_APP = 3,  // the caller's own code
  THREADERRORTYPE_EXP = 4,
  THREADERRORTYPE_MEM = 5,  // no record could be had
};

// Longest message a record keeps, in characters (the field has room for its terminator).
inline constexpr size_t kVyqMessageChars = 255;
// Longest formatted line, in characters.
inline constexpr size_t kVyqLineChars = 382;

// One thread's last failure.
struct VYQ_ERROR_RECORD {
  int truncated;                          // 1 when the message was cut to fit
  int code;                               // system error, errno or the caller's code
  THREADERRORTYPE kind;
  wchar_t module[32];                     // message module of a system error
  wchar_t sourceUnit[32];                 // file name part of the recording source path
  int line;
  wchar_t message[kVyqMessageChars + 1];
  SYSTEMTIME time;                        // UTC
  wchar_t formatted[kVyqLineChars + 1];   // FormatErrorLine's output
};

struct VyqErrStore;

// The module's hold on the process's store; m_store is null when there is none.
struct VyqErrObj {
  VyqErrStore* m_store;
};

// Joins the process's store, creating it when no module has yet; the module's holder.
VyqErrObj* ProcessSingleton();
// Leaves the store; the last module to leave destroys it. Runs as the module's exit handler.
void ReleaseProcessSingleton();
// The calling thread's record, or null without a store or memory; keeps the last-error value
// and errno as they were.
VYQ_ERROR_RECORD* GetThreadErrorObject();
// Records the caller's own failure (format has the MS meaning); the kind recorded, MEM without one.
THREADERRORTYPE SetAppError(const char* sourcePath, int line, int code, const wchar_t* format, ...);
// Records the last system error (module: its message DLL, or null), or errno when module is
// "__crt", with the caller's text before the system's; the kind recorded, MEM without a record.
THREADERRORTYPE SetSystemError(const char* sourcePath, int line, const wchar_t* module, const wchar_t* format, ...);
// Sets text to the thread's record as one "|"-separated line; answers the record's code.
int FormatErrorLine(const wchar_t** text);
// Whether the store still holds an error object owned by threadId (diagnostics).
bool VyqHasErrorObjectOf(DWORD threadId);
