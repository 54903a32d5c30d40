#include "webhost/marshal/web_new_window_marshal_data.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/kernel_object.h"
#include "core/base/scoped_handles.h"
#include "core/base/slim_lock.h"
#include "webhost/common/text_convert.h"

namespace {

constexpr DWORD kRequesterRights = PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_DUP_HANDLE;
constexpr Json::LargestUInt kLargestMember = 2147483647;

DWORD IntegerMember(const Json::Value& root, const char* key) {
  const Json::Value& value = root[key];
  // Integer-typed only: JsonCpp would also read 5.0 as an integer.
  if (value.type() == Json::intValue) {
    const Json::LargestInt number = value.asLargestInt();
    return number >= 0 && static_cast<Json::LargestUInt>(number) <= kLargestMember ? static_cast<DWORD>(number) : 0;
  }
  if (value.type() == Json::uintValue) {
    const Json::LargestUInt number = value.asLargestUInt();
    return number <= kLargestMember ? static_cast<DWORD>(number) : 0;
  }
  return 0;
}

// The one process replies may go to, held open so that its id names no other process meanwhile.
struct Requester {
  tav::slim_lock lock;
  DWORD processId = 0;
  tav::unique_handle process;
};

Requester& TheRequester() {
  static Requester requester;
  return requester;
}

// A handle of processId with kRequesterRights when it is the requester; empty otherwise.
tav::unique_handle RequesterProcess(DWORD processId) {
  Requester& requester = TheRequester();
  std::lock_guard<tav::slim_lock> lock(requester.lock);
  tav::unique_handle copy;
  if (processId == 0 || processId != requester.processId || !requester.process) return copy;
  ::DuplicateHandle(::GetCurrentProcess(), requester.process.get(), ::GetCurrentProcess(), copy.put(), 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

CWebNewWindowMarshalData::CWebNewWindowMarshalData(const CString& text) { Parse(text); }

void CWebNewWindowMarshalData::Parse(const CString& text) {
  const std::string ansi = WideToAnsi(text);
  Json::Value root;
  if (!ParseJsonText(ansi.c_str(), root) || !root.isObject()) return;
  try {
    const Json::Value& url = root["url"];
    if (url.isString()) {
      if (unique_malloc_bytes decoded = Base64Decode(url.asCString())) {
        m_url = AnsiToWide(reinterpret_cast<const char*>(decoded.get()));
      }
    }
    m_event = IntegerMember(root, "event");
    const Json::Value& eventName = root["event_name"];
    if (eventName.isString()) m_eventName = AnsiToWide(eventName.asString());
    m_processId = IntegerMember(root, "processid");
    m_data = IntegerMember(root, "data");
    m_size = IntegerMember(root, "size");
  } catch (...) {
  }
}

BOOL CWebNewWindowMarshalData::SetRequester(DWORD processId) {
  tav::unique_handle process;
  // A block "in the requester" that is this process's own memory is no reply at all.
  if (processId != 0 && processId != ::GetCurrentProcessId()) {
    process.reset(::OpenProcess(kRequesterRights, FALSE, processId));
  }
  Requester& requester = TheRequester();
  std::lock_guard<tav::slim_lock> lock(requester.lock);
  requester.processId = process ? processId : 0;
  requester.process = std::move(process);
  return requester.processId != 0;
}

int CWebNewWindowMarshalData::Reply(DWORD processId, DWORD data, DWORD size, const void* reply, DWORD length) {
  if (data == 0) return 1;
  // The request names whom to answer; only this page process's own main program may be answered.
  tav::unique_handle process = RequesterProcess(processId);
  if (!process) return 1;

  std::vector<BYTE> block(kReplyReadLimit, 0);
  const DWORD toRead = std::min(size, kReplyReadLimit);
  if (toRead < kReplyEventOffset + sizeof(DWORD)) return 1;
  SIZE_T read = 0;
  if (!::ReadProcessMemory(process.get(), reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(data)), block.data(), toRead,
                           &read) ||
      read != toRead) {
    return 1;
  }
  DWORD eventValue = 0;
  std::memcpy(&eventValue, block.data() + kReplyEventOffset, sizeof(eventValue));
  tav::unique_handle event;
  if (!::DuplicateHandle(process.get(), reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(static_cast<LONG>(eventValue))),
                         ::GetCurrentProcess(), event.put(), 0, FALSE, DUPLICATE_SAME_ACCESS) ||
      !tav::IsObjectOfType(event.get(), L"Event")) {
    return 1;
  }

  // Only a block that has room for both fields receives them.
  if (reply != nullptr && length != 0 && size >= kReplyBlockMinSize) {
    void* remote = ::VirtualAllocEx(process.get(), nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote != nullptr) {
      const ULONGLONG address = reinterpret_cast<ULONG_PTR>(remote);
      auto* fieldsAt = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(data) + kReplyAddressOffset);
      const DWORD fields[2] = {static_cast<DWORD>(address), length};
      SIZE_T written = 0;
      // An address the 32-bit field cannot hold is no allocation the requester could find.
      bool copied = address <= 0xFFFFFFFFull && ::WriteProcessMemory(process.get(), remote, reply, length, &written) &&
                    written == length;
      SIZE_T fieldsWritten = 0;
      copied = copied && ::WriteProcessMemory(process.get(), fieldsAt, fields, sizeof(fields), &fieldsWritten) &&
               fieldsWritten == sizeof(fields);
      if (!copied) {
        // A write that stopped half-way leaves the block as it was read.
        if (fieldsWritten != 0 && fieldsWritten < sizeof(fields)) {
          ::WriteProcessMemory(process.get(), fieldsAt, block.data() + kReplyAddressOffset, sizeof(fields), nullptr);
        }
        ::VirtualFreeEx(process.get(), remote, 0, MEM_RELEASE);
      }
    }
  }
  return ::SetEvent(event.get()) ? 0 : 1;
}

CString GetUrlFromRequest(const CString& text) {
  const CWebNewWindowMarshalData request(text);
  return request.GetData() != 0 && request.GetSize() != 0 ? request.GetUrl() : text;
}
