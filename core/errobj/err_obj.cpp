#include "core/errobj/err_obj.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "core/base/scoped_handles.h"

namespace {

constexpr wchar_t kMutexGuid[] = L"1830B7BD-F7A3-4c4d-989B-C004DE465EDE";
constexpr UINT32 kRegistrationTag1 = 0x20120919;
constexpr UINT32 kRegistrationTag2 = 0x58781234;
constexpr wchar_t kCrtModule[] = L"__crt";
constexpr wchar_t kNoSystemText[] = L"无系统错误信息";
constexpr wchar_t kSuccessText[] = L"操作成功完成";
constexpr wchar_t kNoObjectLine[] = L"0|2008-10-08|15:04:02|VyqErrObj|1||MEM|1|获取错误对象的TLS地址失败";
constexpr wchar_t kOtherOpenFailure[] = L"****** 其它错误 ******\n";

struct VyqErrorObject {
  DWORD ownerThreadId;
  VYQ_ERROR_RECORD record;
  VyqErrorObject* next;
  VyqErrorObject* previous;
};

// Lets another module find the store by walking the heap: two tags, its own size, the store.
struct VyqRegistration {
  UINT32 tag1;
  UINT32 tag2;
  UINT32 size;
  VyqErrStore* store;
};

}  // namespace

struct VyqErrStore {
  HANDLE mutex;
  DWORD tlsIndex;
  VyqErrorObject head;  // sentinel of the circular list
  VyqErrorObject* cursor;
  LONG references;
};

namespace {

VyqErrObj g_holder = {nullptr};

// Keeps the thread's last-error value and errno across the store's own work.
class CErrorStateKeeper {
 public:
  CErrorStateKeeper() : m_lastError(GetLastError()), m_errno(errno) {}
  ~CErrorStateKeeper() {
    errno = m_errno;
    SetLastError(m_lastError);
  }
  CErrorStateKeeper(const CErrorStateKeeper&) = delete;
  CErrorStateKeeper& operator=(const CErrorStateKeeper&) = delete;

 private:
  DWORD m_lastError;
  int m_errno;
};

// Whether a heap entry is an ordinary allocated block of at least minimum bytes.
bool IsPlainBusyBlock(const PROCESS_HEAP_ENTRY& entry, size_t minimum) {
  constexpr WORD kNotPlain =
      PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE | PROCESS_HEAP_ENTRY_MOVEABLE | PROCESS_HEAP_ENTRY_DDESHARE;
  return (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) && !(entry.wFlags & kNotPlain) && entry.cbData >= minimum &&
         entry.lpData;
}

// Whether block is the start of a live allocated block of at least minimum bytes. Caller holds
// the heap lock.
bool IsLiveBlock(HANDLE heap, const void* block, size_t minimum) {
  PROCESS_HEAP_ENTRY entry = {};
  while (HeapWalk(heap, &entry)) {
    if (entry.lpData == block) return IsPlainBusyBlock(entry, minimum);
  }
  return false;
}

// The registration block on the process heap, or null. A block counts only with both tags, its
// own size and a store that is itself a live block of the store's size: a stray block that
// happens to begin with the tags must not hand this module a wild pointer.
VyqRegistration* FindRegistration() {
  HANDLE heap = GetProcessHeap();
  if (!HeapLock(heap)) return nullptr;
  VyqRegistration* candidates[8] = {};
  size_t count = 0;
  PROCESS_HEAP_ENTRY entry = {};
  while (count < std::size(candidates) && HeapWalk(heap, &entry)) {
    if (!IsPlainBusyBlock(entry, sizeof(VyqRegistration))) continue;
    auto* candidate = static_cast<VyqRegistration*>(entry.lpData);
    if (candidate->tag1 == kRegistrationTag1 && candidate->tag2 == kRegistrationTag2 &&
        candidate->size == sizeof(VyqRegistration) && candidate->store) {
      candidates[count++] = candidate;
    }
  }
  VyqRegistration* found = nullptr;
  for (size_t i = 0; i < count && !found; ++i) {
    if (IsLiveBlock(heap, candidates[i]->store, sizeof(VyqErrStore))) found = candidates[i];
  }
  HeapUnlock(heap);
  return found;
}

void DestroyStore(VyqErrStore* store) {
  HANDLE heap = GetProcessHeap();
  VyqErrorObject* object = store->head.next;
  while (object && object != &store->head) {
    VyqErrorObject* next = object->next;
    HeapFree(heap, 0, object);
    object = next;
  }
  if (store->tlsIndex != TLS_OUT_OF_INDEXES) TlsFree(store->tlsIndex);
  HeapFree(heap, 0, store);
}

// Sets up a new store and its registration block; null when anything fails, with all undone.
VyqErrStore* CreateStore(HANDLE mutex) {
  HANDLE heap = GetProcessHeap();
  auto* store = static_cast<VyqErrStore*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(VyqErrStore)));
  if (!store) return nullptr;
  store->mutex = mutex;
  store->head.next = &store->head;
  store->head.previous = &store->head;
  store->tlsIndex = TlsAlloc();
  if (store->tlsIndex == TLS_OUT_OF_INDEXES) {
    DestroyStore(store);
    return nullptr;
  }
  auto* registration = static_cast<VyqRegistration*>(HeapAlloc(heap, 0, sizeof(VyqRegistration)));
  if (!registration) {
    DestroyStore(store);
    return nullptr;
  }
  *registration = {kRegistrationTag1, kRegistrationTag2, static_cast<UINT32>(sizeof(VyqRegistration)), store};
  return store;
}

void Unlink(VyqErrorObject* object) {
  object->previous->next = object->next;
  object->next->previous = object->previous;
}

// The part of a source path after its last separator, at most 31 characters.
void CopySourceUnit(VYQ_ERROR_RECORD* record, const char* sourcePath) {
  if (!sourcePath) return;
  const char* unit = sourcePath;
  for (const char* p = sourcePath; *p; ++p) {
    // The build writes "/" into source paths, the maker's own builds "\".
    if (*p == '\\' || *p == '/') unit = p + 1;
  }
  MultiByteToWideChar(CP_ACP, 0, unit, -1, record->sourceUnit, static_cast<int>(std::size(record->sourceUnit)));
  record->sourceUnit[std::size(record->sourceUnit) - 1] = L'\0';
}

void StartRecord(VYQ_ERROR_RECORD* record, const char* sourcePath, int line) {
  std::memset(record, 0, sizeof(*record));
  CopySourceUnit(record, sourcePath);
  record->line = line;
}

// Formats the caller's text into the message field; sets the truncation flag when cut.
void FormatMessageText(VYQ_ERROR_RECORD* record, const wchar_t* format, va_list arguments) {
  if (!format) return;
  const int written = _vsnwprintf(record->message, kVyqMessageChars, format, arguments);
  record->message[kVyqMessageChars] = L'\0';
  if (written < 0) record->truncated = 1;
}

// Appends text to the message as far as the field allows; sets the truncation flag when cut.
void AppendMessage(VYQ_ERROR_RECORD* record, const wchar_t* text) {
  const size_t used = wcslen(record->message);
  const size_t room = kVyqMessageChars - used;
  const size_t length = wcslen(text);
  const size_t taken = length < room ? length : room;
  wmemcpy(record->message + used, text, taken);
  record->message[used + taken] = L'\0';
  if (taken < length) record->truncated = 1;
}

// The message module that holds the texts of code when the caller named none.
const wchar_t* DefaultMessageModule(DWORD code) {
  if (code >= 12000 && code <= 12175) return L"wininet.dll";
  if (((code >> 16) & 0x1FFF) == 0x000E) return L"mqutil.dll";
  if (code >= 2100 && code <= 2999) return L"netmsg.dll";
  return nullptr;
}

// Loads a message module as data from the system folder only: a message DLL is never looked for
// beside the program or in the current folder, where a planted copy could wait.
tav::unique_hmodule LoadMessageModule(const wchar_t* name) {
  const wchar_t* fileName = name;
  for (const wchar_t* p = name; *p; ++p) {
    if (*p == L'\\' || *p == L'/' || *p == L':') fileName = p + 1;
  }
  if (!*fileName) return tav::unique_hmodule();
  wchar_t path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(path, static_cast<UINT>(std::size(path)));
  if (length == 0 || length + 1 + wcslen(fileName) >= std::size(path)) return tav::unique_hmodule();
  wcscat(path, L"\\");
  wcscat(path, fileName);
  return tav::unique_hmodule(
      LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// The system's text for code (first line only) into text.
void SystemText(DWORD code, const wchar_t* moduleName, wchar_t* text, size_t textChars) {
  if (code == 0) {
    lstrcpynW(text, kSuccessText, static_cast<int>(textChars));
    return;
  }
  tav::unique_hmodule module;
  if (moduleName) module = LoadMessageModule(moduleName);
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(flags, module.get(), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || !buffer) {
    lstrcpynW(text, kNoSystemText, static_cast<int>(textChars));
  } else {
    wchar_t* lineEnd = wcspbrk(buffer, L"\r\n");
    if (lineEnd) *lineEnd = L'\0';
    lstrcpynW(text, buffer, static_cast<int>(textChars));
  }
  if (buffer) LocalFree(buffer);
}

const wchar_t* KindName(THREADERRORTYPE kind) {
  static const wchar_t* const kNames[] = {L"NON", L"SYS", L"CRT", L"APP", L"EXP", L"MEM"};
  const int index = static_cast<int>(kind);
  return index >= 0 && index < static_cast<int>(std::size(kNames)) ? kNames[index] : L"";
}

// Joins the store when the module is initialised and leaves it at the module's exit.
struct CInitProcessSingleton {
  CInitProcessSingleton() {
    ProcessSingleton();
    atexit(&ReleaseProcessSingleton);
  }
};
CInitProcessSingleton g_initProcessSingleton;

}  // namespace

VyqErrObj* ProcessSingleton() {
  if (g_holder.m_store) return &g_holder;
  wchar_t name[64] = {};
  _snwprintf(name, std::size(name) - 1, L"%ls %u", kMutexGuid, static_cast<unsigned>(GetCurrentProcessId()));
  tav::unique_handle created(CreateMutexW(nullptr, TRUE, name));
  if (!created) return &g_holder;
  // Without ownership (the mutex existed) this module waits for the creator to finish.
  if (GetLastError() == ERROR_ALREADY_EXISTS) WaitForSingleObject(created.get(), INFINITE);

  VyqErrStore* store = nullptr;
  if (VyqRegistration* registration = FindRegistration()) {
    store = registration->store;
    // The store keeps its creator's handle; ownership belongs to this thread, not to a handle, so
    // it is released through the store's handle before this one closes.
    ++store->references;
    g_holder.m_store = store;
    ReleaseMutex(store->mutex);
    return &g_holder;
  }
  store = CreateStore(created.get());
  if (!store) {
    ReleaseMutex(created.get());
    return &g_holder;
  }
  // The store holds the handle from here on; the last module to leave closes it.
  HANDLE mutex = created.release();
  ++store->references;
  g_holder.m_store = store;
  ReleaseMutex(mutex);
  return &g_holder;
}

void ReleaseProcessSingleton() {
  VyqErrStore* store = g_holder.m_store;
  if (!store) return;
  g_holder.m_store = nullptr;
  tav::unique_handle lastHandle;
  {
    tav::mutex_lock lock(store->mutex);
    if (--store->references > 0) return;
    VyqRegistration* registration = FindRegistration();
    if (!registration || registration->store != store) return;
    HeapFree(GetProcessHeap(), 0, registration);
    // Closed once the lock is released, after the store itself is gone.
    lastHandle.reset(store->mutex);
    DestroyStore(store);
  }
}

VYQ_ERROR_RECORD* GetThreadErrorObject() {
  CErrorStateKeeper keeper;
  VyqErrStore* store = g_holder.m_store;
  if (!store) return nullptr;
  if (auto* own = static_cast<VyqErrorObject*>(TlsGetValue(store->tlsIndex))) return &own->record;

  const DWORD self = GetCurrentThreadId();
  VyqErrorObject* own = nullptr;
  tav::mutex_lock lock(store->mutex);
  store->cursor = store->head.next;
  while (store->cursor != &store->head) {
    VyqErrorObject* object = store->cursor;
    store->cursor = object->next;
    if (object->ownerThreadId == self) {
      own = object;
      continue;
    }
    tav::unique_handle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, object->ownerThreadId));
    if (thread) continue;
    if (GetLastError() == ERROR_INVALID_PARAMETER) {
      Unlink(object);
      HeapFree(GetProcessHeap(), 0, object);
    } else {
      OutputDebugStringW(kOtherOpenFailure);
    }
  }
  if (!own) {
    own = static_cast<VyqErrorObject*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(VyqErrorObject)));
    if (own) {
      own->ownerThreadId = self;
      own->next = store->head.next;
      own->previous = &store->head;
      store->head.next->previous = own;
      store->head.next = own;
    }
  }
  if (own) TlsSetValue(store->tlsIndex, own);
  return own ? &own->record : nullptr;
}

bool VyqHasErrorObjectOf(DWORD threadId) {
  VyqErrStore* store = g_holder.m_store;
  if (!store) return false;
  bool found = false;
  tav::mutex_lock lock(store->mutex);
  for (VyqErrorObject* object = store->head.next; object != &store->head; object = object->next) {
    if (object->ownerThreadId == threadId) found = true;
  }
  return found;
}

THREADERRORTYPE SetAppError(const char* sourcePath, int line, int code, const wchar_t* format, ...) {
  VYQ_ERROR_RECORD* record = GetThreadErrorObject();
  if (!record) return THREADERRORTYPE_MEM;
  StartRecord(record, sourcePath, line);
  record->kind = THREADERRORTYPE_APP;
  record->code = code;
  va_list arguments;
  va_start(arguments, format);
  FormatMessageText(record, format, arguments);
  va_end(arguments);
  GetSystemTime(&record->time);
  return record->kind;
}

THREADERRORTYPE SetSystemError(const char* sourcePath, int line, const wchar_t* module, const wchar_t* format, ...) {
  const DWORD lastError = GetLastError();
  const int crtError = errno;
  VYQ_ERROR_RECORD* record = GetThreadErrorObject();
  if (!record) return THREADERRORTYPE_MEM;
  StartRecord(record, sourcePath, line);

  wchar_t systemText[kVyqMessageChars + 1] = {};
  if (module && wcscmp(module, kCrtModule) == 0) {
    record->kind = THREADERRORTYPE_CRT;
    record->code = crtError;
    const wchar_t* text = _wcserror(crtError);
    lstrcpynW(systemText, text ? text : kNoSystemText, static_cast<int>(std::size(systemText)));
  } else {
    record->kind = THREADERRORTYPE_SYS;
    record->code = static_cast<int>(lastError);
    if (module) lstrcpynW(record->module, module, static_cast<int>(std::size(record->module)));
    const wchar_t* messageModule = module ? module : DefaultMessageModule(lastError);
    SystemText(lastError, messageModule, systemText, std::size(systemText));
  }

  va_list arguments;
  va_start(arguments, format);
  FormatMessageText(record, format, arguments);
  va_end(arguments);
  AppendMessage(record, L" -");
  AppendMessage(record, systemText);
  GetSystemTime(&record->time);
  SetLastError(lastError);
  errno = crtError;
  return record->kind;
}

int FormatErrorLine(const wchar_t** text) {
  VYQ_ERROR_RECORD* record = GetThreadErrorObject();
  if (!record) {
    if (text) *text = kNoObjectLine;
    return 1;
  }
  for (wchar_t* p = record->message; *p; ++p) {
    if (*p == L'|') *p = L' ';
  }
  const SYSTEMTIME& t = record->time;
  _snwprintf(record->formatted, kVyqLineChars, L"%1d|%04hu-%02hu-%02hu|%02hu:%02hu:%02hu|%ls|%d|%ls|%ls|%d|%ls",
             record->truncated, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, record->sourceUnit,
             record->line, record->module, KindName(record->kind), record->code, record->message);
  record->formatted[kVyqLineChars] = L'\0';
  if (text) *text = record->formatted;
  return record->code;
}
