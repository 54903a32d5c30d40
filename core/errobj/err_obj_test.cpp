// The error-object store: one store per process across modules, records per thread, the message
// field's limit and the system's texts.
#include "core/errobj/err_obj.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/scoped_handles.h"
#include "tests/support/test_process.h"

namespace {

// The second module's file name; CSecondModule loads it from the folder that holds the running
// test program, so both binaries must be built side by side.
constexpr wchar_t kSecondModule[] = L"err_obj_test_dll.dll";

using StoreFn = VyqErrStore*(WINAPI*)();
using SetAppErrorFn = int(WINAPI*)(int code, const wchar_t* text);
using RecordFn = VYQ_ERROR_RECORD*(WINAPI*)();

// The second module of this process, loaded from beside the test program.
struct CSecondModule {
  // Members are initialised in declaration order, so m_module is set before the three Proc
  // lookups, and each lookup yields null when the load failed.
  CSecondModule()
      : m_module(LoadLibraryW(tavtest::JoinPath(Folder(), kSecondModule).c_str())),
        m_store(reinterpret_cast<StoreFn>(Proc("ErrObjDllStore"))),
        m_setAppError(reinterpret_cast<SetAppErrorFn>(Proc("ErrObjDllSetAppError"))),
        m_record(reinterpret_cast<RecordFn>(Proc("ErrObjDllRecord"))) {}
  // True only when the DLL loaded and all three exports were found; the test asserts this before
  // calling any of the function pointers.
  bool Loaded() const { return m_module && m_store && m_setAppError && m_record; }
  // The test program's path up to its last backslash, e.g. "C:\b\tests\core_test.exe" gives
  // "C:\b\tests".
  static std::wstring Folder() {
    const std::wstring self = tavtest::SelfPath();
    return self.substr(0, self.rfind(L'\\'));
  }
  FARPROC Proc(const char* name) const { return m_module ? GetProcAddress(m_module.get(), name) : nullptr; }

  // Owns the module handle; the second round of the sharing test relies on each CSecondModule's
  // end unloading the DLL before the next load.
  tav::unique_hmodule m_module;
  StoreFn m_store;
  SetAppErrorFn m_setAppError;
  RecordFn m_record;
};

// Thread entry point that casts its argument back to the callable type F and runs it; the callable
// must outlive the thread.
template <typename F>
DWORD WINAPI CallOnThread(void* work) {
  (*static_cast<F*>(work))();
  return 0;
}

// Runs work on a new thread and waits for it to end; the thread's id.
template <typename F>
DWORD RunOnThread(F work) {
  // id stays 0 when CreateThread fails, and callers treat 0 as "no thread ran".
  DWORD id = 0;
  // work lives in this frame, so passing its address is valid only because the wait below keeps
  // the frame alive until the thread ends.
  tav::unique_handle thread(CreateThread(nullptr, 0, &CallOnThread<F>, &work, 0, &id));
  if (!thread) return 0;
  WaitForSingleObject(thread.get(), INFINITE);
  return id;
}

// The fields of a formatted line.
std::vector<std::wstring> Fields(const wchar_t* line) {
  std::vector<std::wstring> fields;
  std::wstring text = line;
  size_t start = 0;
  // Each bar closes one field and the search resumes after it, so n bars give n+1 fields, empty
  // ones included: "a||b" gives "a", "", "b".
  for (size_t bar = text.find(L'|'); bar != std::wstring::npos; bar = text.find(L'|', start)) {
    fields.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  // The text after the last bar is the final field, or the whole text when there is no bar.
  fields.push_back(text.substr(start));
  return fields;
}

TEST(VyqErrObjTest, ModulesOfOneProcessShareOneStore) {
  // This module joins the store first, and its store pointer is the one the second module must
  // report.
  VyqErrStore* store = ProcessSingleton()->m_store;
  ASSERT_NE(store, nullptr);
  VYQ_ERROR_RECORD* own = GetThreadErrorObject();
  ASSERT_NE(own, nullptr);

  // Blocks that look like a registration but are not one must not be taken for the store.
  HANDLE heap = GetProcessHeap();
  // Forged mirrors a registration block's layout: two tags, a size and a store pointer.
  struct Forged {
    UINT32 tag1, tag2, size;
    void* store;
  };
  // A live, zeroed block; one forgery points 64 bytes into it, so its target is readable memory
  // that holds no store.
  void* liveBlock = HeapAlloc(heap, HEAP_ZERO_MEMORY, 4096);
  int onStack = 0;
  // Four decoys with the tag pair: a wrong size with the real store pointer, a pointer to the
  // stack, a pointer into the live block, and a null pointer. The second module must still find
  // the real store.
  const Forged forgeries[] = {
      {0x20120919, 0x58781234, 16 + 1, store},
      {0x20120919, 0x58781234, static_cast<UINT32>(sizeof(Forged)), &onStack},
      {0x20120919, 0x58781234, static_cast<UINT32>(sizeof(Forged)), static_cast<char*>(liveBlock) + 64},
      {0x20120919, 0x58781234, static_cast<UINT32>(sizeof(Forged)), nullptr},
  };
  std::vector<void*> forged;
  for (const auto& f : forgeries) {
    void* block = HeapAlloc(heap, 0, sizeof(Forged));
    std::memcpy(block, &f, sizeof(f));
    forged.push_back(block);
  }

  // Round two loads the DLL again after round one unloaded it, which shows the unload did not
  // destroy the store this module still holds.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first load" : "loaded again after an unload");
    CSecondModule second;
    ASSERT_TRUE(second.Loaded());
    EXPECT_EQ(second.m_store(), store);
    // One thread has one record, whichever module asks.
    EXPECT_EQ(second.m_record(), own);
    // The DLL writes to this thread's record, so its code, message and source name are read back
    // through own.
    EXPECT_EQ(second.m_setAppError(4711, L"from the second module"), THREADERRORTYPE_APP);
    EXPECT_EQ(own->code, 4711);
    EXPECT_STREQ(own->message, L"from the second module");
    // Only the file name part of the DLL's __FILE__ is kept.
    EXPECT_STREQ(own->sourceUnit, L"err_obj_test_dll.cpp");
  }
  // The unloads only lowered the count: this module's store still works on a new thread.
  VYQ_ERROR_RECORD* other = nullptr;
  // A new thread, run after the unloads, must get its own record from the same store.
  RunOnThread([&] {
    EXPECT_EQ(SetAppError(__FILE__, __LINE__, 7, L"after the unload"), THREADERRORTYPE_APP);
    other = GetThreadErrorObject();
  });
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, own);
  EXPECT_EQ(ProcessSingleton()->m_store, store);

  // The decoys are freed only now, so they stay on the heap through both loads.
  for (void* block : forged) HeapFree(heap, 0, block);
  HeapFree(heap, 0, liveBlock);
}

TEST(VyqErrObjTest, AnEndedThreadsObjectIsReclaimedByTheNextNewThread) {
  // The scanning thread exists before the first one ends, so it cannot inherit its id.
  tav::unique_handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  tav::unique_handle stay(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The scanner waits on go before it asks for its record, so its first request comes after the
  // other thread has ended; it then waits on stay so it is still alive while the test checks.
  auto scan = [&go, &stay] {
    WaitForSingleObject(go.get(), INFINITE);
    GetThreadErrorObject();
    WaitForSingleObject(stay.get(), INFINITE);
  };
  DWORD scannerId = 0;
  tav::unique_handle scanning(CreateThread(nullptr, 0, &CallOnThread<decltype(scan)>, &scan, 0, &scannerId));
  ASSERT_TRUE(scanning);

  // This thread records an error and ends; its object must still be in the store afterwards, until
  // a new thread takes it over.
  const DWORD ended = RunOnThread([] { SetAppError(__FILE__, __LINE__, 1, L"gone soon"); });
  ASSERT_NE(ended, 0u);
  ASSERT_TRUE(VyqHasErrorObjectOf(ended));

  SetEvent(go.get());
  // Releasing the scanner makes it ask for its first record, which the store serves by taking over
  // the ended thread's object.
  ASSERT_TRUE(tavtest::WaitUntil([&] { return VyqHasErrorObjectOf(scannerId); }, 10000));
  EXPECT_FALSE(VyqHasErrorObjectOf(ended));
  // Live threads keep theirs: this one's and the scanner's.
  ASSERT_NE(GetThreadErrorObject(), nullptr);
  EXPECT_TRUE(VyqHasErrorObjectOf(GetCurrentThreadId()));
  // Letting the scanner return and waiting for it keeps the captured events alive until it ends.
  SetEvent(stay.get());
  WaitForSingleObject(scanning.get(), INFINITE);
}

TEST(VyqErrObjTest, LongMessagesAreCutAndFlaggedAndBarsNeverSplitTheLine) {
  struct Case {
    const char* name;
    std::wstring text;
    int truncated;
    std::wstring kept;
  };
  // 255 characters, exactly the limit, still fit with the terminator, so the flag stays 0; "one
  // over" has 256 and keeps the first 255 with the flag at 1.
  const std::wstring exact(kVyqMessageChars, L'x');
  const Case cases[] = {
      {"short", L"short", 0, L"short"},
      {"exactly the limit", exact, 0, exact},
      {"one over", exact + L"y", 1, exact},
      {"far over", std::wstring(5000, L'z'), 1, std::wstring(kVyqMessageChars, L'z')},
      {"bars in the text", L"a|b||c", 0, L"a b  c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A full source path is passed; field 3 must carry only "verifier.cpp".
    EXPECT_EQ(SetAppError("D:\\maker\\src\\verifier.cpp", 321, -5, L"%ls", c.text.c_str()), THREADERRORTYPE_APP);
    const wchar_t* line = nullptr;
    EXPECT_EQ(FormatErrorLine(&line), -5);
    ASSERT_NE(line, nullptr);
    EXPECT_LE(wcslen(line), kVyqLineChars);
    const auto fields = Fields(line);
    // Still nine fields for "a|b||c", because each bar in the message is stored as a space ("a b
    // c").
    ASSERT_EQ(fields.size(), 9u) << line;
    EXPECT_EQ(fields[0], std::to_wstring(c.truncated));
    EXPECT_EQ(fields[3], L"verifier.cpp");
    EXPECT_EQ(fields[4], L"321");
    // Field 5 stays empty for an APP error.
    EXPECT_EQ(fields[5], L"");
    EXPECT_EQ(fields[6], L"APP");
    EXPECT_EQ(fields[7], L"-5");
    // The line keeps what fits of the message after its other fields.
    EXPECT_EQ(fields[8], c.kept.substr(0, fields[8].size()));
    // The record keeps the whole cut message, while the line keeps only the prefix that fitted.
    EXPECT_EQ(GetThreadErrorObject()->message, c.kept);
  }
}

TEST(VyqErrObjTest, SystemErrorsCarryTheSystemsTextAndKeepTheErrorState) {
  wchar_t fileNotFound[256] = {};
  // The system's text for ERROR_FILE_NOT_FOUND, cut at its first line break, is the text every
  // "file not found" case expects after "ctx -".
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND, 0,
                 fileNotFound, 255, nullptr);
  *wcspbrk(fileNotFound, L"\r\n") = L'\0';
  ASSERT_NE(fileNotFound[0], L'\0');

  struct Case {
    const char* name;
    DWORD lastError;
    int crtError;
    const wchar_t* module;
    THREADERRORTYPE kind;
    int code;
    std::wstring message;  // empty: only checked to begin with the caller's text
    bool truncated;
  };
  // 250 characters plus " -" and the system's text run past the 255-character limit.
  const std::wstring longText(250, L'q');
  const Case cases[] = {
      {"a system code", ERROR_FILE_NOT_FOUND, 0, nullptr, THREADERRORTYPE_SYS, 2, L"ctx -" + std::wstring(fileNotFound),
       false},
      {"success", 0, 0, nullptr, THREADERRORTYPE_SYS, 0, L"ctx -操作成功完成", false},
      {"a code no table knows", 0x2000ABCD, 0, nullptr, THREADERRORTYPE_SYS, 0x2000ABCD, L"ctx -无系统错误信息", false},
      {"a module outside the system folder", 0x2000ABCD, 0, L"..\\..\\nowhere_msgs.dll", THREADERRORTYPE_SYS,
       0x2000ABCD, L"ctx -无系统错误信息", false},
      {"the C runtime", 5, ENOENT, L"__crt", THREADERRORTYPE_CRT, ENOENT, L"ctx -" + std::wstring(_wcserror(ENOENT)),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The C runtime case also sets the last error to 5, so its CRT kind and ENOENT code must come
    // from the "__crt" module and errno, not from the last error.
    errno = c.crtError;
    SetLastError(c.lastError);
    EXPECT_EQ(SetSystemError(__FILE__, __LINE__, c.module, L"%ls", L"ctx"), c.kind);
    // Neither SetSystemError nor GetThreadErrorObject may change the last error or errno.
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(errno, c.crtError);
    const VYQ_ERROR_RECORD* record = GetThreadErrorObject();
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(record->code, c.code);
    EXPECT_EQ(record->kind, c.kind);
    EXPECT_EQ(record->message, c.message);
    EXPECT_EQ(record->truncated, 0);
  }

  // The caller's text leaves too little room for the system's: cut and flagged.
  SetLastError(ERROR_FILE_NOT_FOUND);
  SetSystemError(__FILE__, __LINE__, nullptr, L"%ls", longText.c_str());
  const VYQ_ERROR_RECORD* record = GetThreadErrorObject();
  // The record holds the first 255 characters of the caller's text, " -" and the system's text,
  // and is flagged as cut.
  EXPECT_EQ(record->truncated, 1);
  EXPECT_EQ(wcslen(record->message), kVyqMessageChars);
  EXPECT_EQ(std::wstring(record->message), (longText + L" -" + fileNotFound).substr(0, kVyqMessageChars));
}

}  // namespace
