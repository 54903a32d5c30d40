#include "core/channel/ipc_channel.h"

#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "core/base/kernel_object.h"
#include "core/base/proc_address.h"
#include "core/channel/ipc_step_trace.h"
#include "core/channel/paras_helper.h"

UINT GetIpcMessageStartId() {
  static const UINT id = ::RegisterWindowMessageW(L"WM_LUDVANE_IPC_MESSAGE_START");
  return id;
}

UINT GetIpcMessageCloseId() {
  static const UINT id = ::RegisterWindowMessageW(L"WM_LUDVANE_IPC_MESSAGE_CLOSE");
  return id;
}

CString FormatIpcMappingName(DWORD low, DWORD high) {
  CString name;
  name.Format(L"LUDVANE_IPC_FILE_%ld_%ld", static_cast<long>(static_cast<LONG>(low)),
              static_cast<long>(static_cast<LONG>(high)));
  return name;
}

BOOL CheckIpcPayload(const void* view, ULONGLONG viewBytes, IpcMessageHeader* header, size_t* textLength) {
  if (view == nullptr || viewBytes < sizeof(IpcMessageHeader)) return FALSE;
  std::memcpy(header, view, sizeof(IpcMessageHeader));
  const ULONGLONG payloadBytes = header->payloadBytes;
  if (payloadBytes < sizeof(wchar_t) || payloadBytes % sizeof(wchar_t) != 0) return FALSE;
  if (payloadBytes > kIpcMaxPayloadBytes || payloadBytes > viewBytes - sizeof(IpcMessageHeader)) return FALSE;
  const size_t characters = static_cast<size_t>(payloadBytes / sizeof(wchar_t));
  const auto* text = reinterpret_cast<const wchar_t*>(static_cast<const BYTE*>(view) + sizeof(IpcMessageHeader));
  const size_t length = ::wcsnlen(text, characters);
  if (length == characters) return FALSE;
  *textLength = length;
  return TRUE;
}

tav::unique_handle CreateIpcMapping(DWORD bytes, const IpcMappingNameMaker& makeName, DWORD* low, DWORD* high) {
  for (int attempt = 0; attempt < kIpcMappingNameTries; ++attempt) {
    DWORD nameLow = 0;
    DWORD nameHigh = 0;
    if (!makeName || !makeName(&nameLow, &nameHigh)) continue;
    const CString name = FormatIpcMappingName(nameLow, nameHigh);
    tav::unique_handle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name));
    const DWORD error = ::GetLastError();
    // A mapping of that name belongs to someone else; its handle goes, the next name is tried.
    if (!mapping || error == ERROR_ALREADY_EXISTS) continue;
    *low = nameLow;
    *high = nameHigh;
    return mapping;
  }
  return {};
}

namespace {

using CompareObjectHandlesFunction = BOOL(WINAPI*)(HANDLE, HANDLE);

// Present from Windows 10 on, and in Wine.
CompareObjectHandlesFunction CompareObjectHandlesExport() {
  static const CompareObjectHandlesFunction compare = [] {
    CompareObjectHandlesFunction found =
        tav::GetLoadedProcAddressAs<CompareObjectHandlesFunction>(L"kernelbase.dll", "CompareObjectHandles");
    return found != nullptr
               ? found
               : tav::GetLoadedProcAddressAs<CompareObjectHandlesFunction>(L"kernel32.dll", "CompareObjectHandles");
  }();
  return compare;
}

// The object's full name, empty for an unnamed object or when it cannot be read.
std::wstring ObjectName(HANDLE object, tav::NtQueryObjectFunction query) {
  alignas(UNICODE_STRING) BYTE buffer[2048];
  ULONG returned = 0;
  // 1: ObjectNameInformation, an UNICODE_STRING followed by its text.
  if (!NT_SUCCESS(query(object, static_cast<OBJECT_INFORMATION_CLASS>(1), buffer, sizeof(buffer), &returned))) {
    return {};
  }
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
  const auto* begin = reinterpret_cast<const BYTE*>(name->Buffer);
  // The text must lie inside what was returned.
  if (begin == nullptr || name->Length == 0 || name->Length % sizeof(wchar_t) != 0) return {};
  if (begin < buffer + sizeof(UNICODE_STRING) || begin + name->Length > buffer + sizeof(buffer)) return {};
  return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

// NtQuerySection's SectionBasicInformation (class 0).
struct SectionBasicInformation {
  PVOID baseAddress;
  ULONG allocationAttributes;
  LARGE_INTEGER maximumSize;
};
using NtQuerySectionFunction = NTSTATUS(NTAPI*)(HANDLE, int, PVOID, SIZE_T, PSIZE_T);

// The largest section a message can come in: the largest message, rounded up to the system's
// allocation granularity.
constexpr ULONGLONG kIpcMaxSectionBytes = (sizeof(IpcMessageHeader) + kIpcMaxPayloadBytes + 0xFFFF) & ~0xFFFFull;

// FALSE when the system says that section cannot hold a message: a file's section (a sender
// writes into the paging file) or one larger than the largest message. Such a section is refused
// without mapping it, which costs far more than the question.
bool MayBeMessageSection(HANDLE section) {
  static const NtQuerySectionFunction query =
      tav::GetLoadedProcAddressAs<NtQuerySectionFunction>(L"ntdll.dll", "NtQuerySection");
  SectionBasicInformation information = {};
  SIZE_T returned = 0;
  if (query == nullptr || !NT_SUCCESS(query(section, 0, &information, sizeof(information), &returned))) return true;
  return (information.allocationAttributes & (SEC_FILE | SEC_IMAGE)) == 0 && information.maximumSize.QuadPart >= 0 &&
         static_cast<ULONGLONG>(information.maximumSize.QuadPart) <= kIpcMaxSectionBytes;
}

// True when low and high read as a performance-counter value within kIpcHeldMappingMaxAgeMs of
// now: how every sender of this system names its mappings (it reads the counter just before it
// announces the message), and a mapping named longer ago has most likely been let go by its sender.
bool IsRecentCounterName(DWORD low, DWORD high) {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER value = {};
    return ::QueryPerformanceFrequency(&value) ? value.QuadPart : 0;
  }();
  LARGE_INTEGER now = {};
  if (frequency <= 0 || !::QueryPerformanceCounter(&now)) return false;
  const uint64_t name = (static_cast<uint64_t>(high) << 32) | low;
  const uint64_t current = static_cast<uint64_t>(now.QuadPart);
  const uint64_t distance = name > current ? name - current : current - name;
  return distance <= static_cast<uint64_t>(frequency) / 1000 * kIpcHeldMappingMaxAgeMs;
}

}  // namespace

BOOL IsSameNamedObject(HANDLE first, HANDLE second, tav::NtQueryObjectFunction query) {
  if (query == nullptr) query = tav::NtQueryObjectExport();
  if (query == nullptr) return FALSE;
  // Only a section's name is asked for: the name query can block on other objects (some pipes).
  if (!tav::IsObjectOfType(first, L"Section", query) || !tav::IsObjectOfType(second, L"Section", query)) return FALSE;
  const std::wstring name = ObjectName(first, query);
  return !name.empty() && name == ObjectName(second, query);
}

BOOL IsSameKernelObject(HANDLE first, HANDLE second) {
  if (CompareObjectHandlesFunction compare = CompareObjectHandlesExport()) return compare(first, second);
  return IsSameNamedObject(first, second);
}

BOOL IsWritableMapping(HANDLE mapping) {
  tav::NtQueryObjectFunction query = tav::NtQueryObjectExport();
  if (query == nullptr) return FALSE;
  PUBLIC_OBJECT_BASIC_INFORMATION information = {};
  ULONG returned = 0;
  if (!NT_SUCCESS(query(mapping, ObjectBasicInformation, &information, sizeof(information), &returned))) return FALSE;
  return (information.GrantedAccess & SECTION_MAP_WRITE) != 0;
}

// --- CIPCChannel ---------------------------------------------------------------------------------

CIPCChannel::~CIPCChannel() { Close(); }

BOOL CIPCChannel::Start(HWND owner, UINT ownerMessage) {
  m_owner = owner;
  m_ownerMessage = ownerMessage;
  if (!m_thread) {
    ::ResetEvent(m_readyEvent.get());
    {
      std::lock_guard<tav::slim_lock> lock(m_heldLock);
      m_sending = true;
      m_givenUpCount = 0;
    }
    m_thread.reset(::CreateThread(nullptr, 0, &IpcChannelThreadProc, this, 0, nullptr));
    if (!m_thread) return FALSE;
  }
  return WaitReady();
}

DWORD WINAPI IpcChannelThreadProc(LPVOID argument) { return static_cast<CIPCChannel*>(argument)->RunWindowThread(); }

BOOL CIPCChannel::PostRequest(HWND target, const CParasHelper* message) {
  TAV_IPC_STEP(kSendBegin);
  HWND self = GetChannelWindow();
  if (message == nullptr || self == nullptr || !IsReady()) return FALSE;
  try {
    const CString text = message->Serialize();
    // The codec refuses a message past its limits with the empty text.
    if (text.IsEmpty()) return FALSE;
    TAV_IPC_STEP(kSerialized);
    const ULONGLONG payloadBytes = static_cast<ULONGLONG>(text.GetLength()) * sizeof(wchar_t) + sizeof(wchar_t);
    if (payloadBytes > kIpcMaxPayloadBytes) return FALSE;
    DWORD low = 0;
    DWORD high = 0;
    tav::unique_handle mapping = CreateIpcMapping(
        static_cast<DWORD>(payloadBytes + sizeof(IpcMessageHeader)),
        [this](DWORD* nameLow, DWORD* nameHigh) { return MakeIpcMappingName(nameLow, nameHigh); }, &low, &high);
    if (!mapping) return FALSE;
    TAV_IPC_STEP(kMappingCreated);
    const DWORD mappingValue = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(mapping.get()));
    {
      tav::unique_mapview view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
      if (!view) return FALSE;
      IpcMessageHeader header = {};
      header.senderWindow = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(self));
      header.senderMapping = mappingValue;
      header.payloadBytes = static_cast<DWORD>(payloadBytes);
      auto* bytes = static_cast<BYTE*>(const_cast<void*>(view.get()));
      std::memcpy(bytes, &header, sizeof(header));
      const size_t textBytes = static_cast<size_t>(payloadBytes) - sizeof(wchar_t);
      std::memcpy(bytes + sizeof(header), text.GetString(), textBytes);
      std::memset(bytes + sizeof(header) + textBytes, 0, sizeof(wchar_t));
    }
    TAV_IPC_STEP(kMappingWritten);
    // Held from before the announcement, since the receiver's CLOSE may come back at once; and
    // never announced once Close has begun, since its window may be gone when the receiver looks.
    std::lock_guard<tav::slim_lock> lock(m_heldLock);
    if (!m_sending || GetChannelWindow() != self) return FALSE;
    if (!::PostMessageW(target, WM_LUDVANE_IPC_MESSAGE_START, static_cast<WPARAM>(low),
                        static_cast<LPARAM>(static_cast<LONG>(high)))) {
      // No CLOSE will come for a message nobody was told about.
      return FALSE;
    }
    TAV_IPC_STEP(kStartPosted);
    // A handle value the system hands out again replaces a record whose mapping is gone.
    TakeHeldMapping(mappingValue).release();
    const HeldAt heldAt(::GetTickCount64(), ++m_heldCount);
    m_heldOrder.emplace(heldAt, mappingValue);
    m_heldMappings.emplace(mappingValue, HeldMapping{std::move(mapping), low, target, heldAt});
    // A receiver that never answers costs at most this many mappings.
    while (m_heldMappings.size() > m_heldMaxCount) {
      TakeHeldMapping(m_heldOrder.begin()->second);
      ++m_givenUpCount;
    }
    return TRUE;
  } catch (...) {
    // Out of memory: nothing was sent.
  }
  return FALSE;
}

void CIPCChannel::SetAcceptedPeer(DWORD processId) {
  if (processId == 0) {
    SetPeerFilter({});
  } else {
    SetPeerFilter([processId](DWORD candidate) { return candidate == processId; });
  }
}

void CIPCChannel::SetPeerFilter(std::function<bool(DWORD processId)> filter) {
  std::lock_guard<tav::slim_lock> lock(m_filterLock);
  m_peerFilter = std::move(filter);
}

bool CIPCChannel::IsAcceptedPeer(DWORD processId) {
  std::lock_guard<tav::slim_lock> lock(m_filterLock);
  if (!m_peerFilter) return true;
  return processId != 0 && m_peerFilter(processId);
}

void CIPCChannel::SetHeldMappingLimits(DWORD maxAgeMs, size_t maxCount) {
  std::lock_guard<tav::slim_lock> lock(m_heldLock);
  m_heldMaxAgeMs = maxAgeMs;
  m_heldMaxCount = maxCount;
}

bool CIPCChannel::WaitSentTaken(DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    {
      std::lock_guard<tav::slim_lock> lock(m_heldLock);
      // A message given up on is not waited for, but it was not taken either.
      if (m_heldMappings.empty()) return m_givenUpCount == 0;
    }
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(5);
  }
}

tav::unique_handle CIPCChannel::TakeHeldMapping(DWORD handleValue) {
  auto found = m_heldMappings.find(handleValue);
  if (found == m_heldMappings.end()) return {};
  tav::unique_handle mapping = std::move(found->second.mapping);
  m_heldOrder.erase(found->second.heldAt);
  m_heldMappings.erase(found);
  return mapping;
}

DWORD CIPCChannel::LoopTimeoutMs() const {
  // Often enough to keep a mapping not much past its age; at least once a second.
  return std::min<DWORD>(1000, std::max<DWORD>(10, m_heldMaxAgeMs.load() / 4));
}

bool CIPCChannel::OnLoopTurn(bool queueEmpty) {
  const bool startsWaiting = ServeWaitingStarts(queueEmpty);
  SweepHeldMappings();
  return startsWaiting;
}

bool CIPCChannel::ServeWaitingStarts(bool queueEmpty) {
  LARGE_INTEGER frequency, now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&now);
  const LONGLONG turnEnds = now.QuadPart + frequency.QuadPart * kIpcStartTurnMs / 1000;
  while (!m_stopping.load()) {
    // The others go only when nothing new is queued, where a real START may wait behind them.
    std::deque<WaitingStart>& starts = !m_recentStarts.empty() || !queueEmpty ? m_recentStarts : m_otherStarts;
    if (starts.empty()) break;
    WaitingStart start = std::move(starts.front());
    starts.pop_front();
    try {
      ServeStart(start.low, start.high, std::move(start.mapping));
    } catch (...) {
      // Out of memory: this message is lost like a malformed one.
    }
    ::QueryPerformanceCounter(&now);
    if (now.QuadPart >= turnEnds) break;
  }
  return !m_recentStarts.empty() || !m_otherStarts.empty();
}

void CIPCChannel::SweepHeldMappings() {
  if (::GetTickCount64() - m_lastSweep < LoopTimeoutMs()) return;
  std::vector<tav::unique_handle> released;
  std::vector<std::pair<HeldAt, HWND>> unanswered;
  try {
    {
      std::lock_guard<tav::slim_lock> lock(m_heldLock);
      // Read under the lock: a mapping held meanwhile by another thread must not look older than now.
      const ULONGLONG now = ::GetTickCount64();
      m_lastSweep = now;
      while (!m_heldOrder.empty() && now - m_heldOrder.begin()->first.first >= m_heldMaxAgeMs.load()) {
        released.push_back(TakeHeldMapping(m_heldOrder.begin()->second));
        ++m_givenUpCount;
      }
      for (const auto& [heldAt, handleValue] : m_heldOrder) {
        if (now - heldAt.first < kIpcHeldMappingCheckMs) break;
        unanswered.emplace_back(heldAt, m_heldMappings.at(handleValue).target);
      }
    }
    // A receiver whose window is gone will never answer; each window is asked about once.
    std::map<HWND, bool> alive;
    std::vector<HeldAt> orphaned;
    for (const auto& [heldAt, target] : unanswered) {
      auto known = alive.find(target);
      if (known == alive.end()) known = alive.emplace(target, ::IsWindow(target) != FALSE).first;
      if (!known->second) orphaned.push_back(heldAt);
    }
    if (orphaned.empty()) return;
    std::lock_guard<tav::slim_lock> lock(m_heldLock);
    for (const HeldAt& heldAt : orphaned) {
      auto found = m_heldOrder.find(heldAt);
      if (found == m_heldOrder.end()) continue;
      released.push_back(TakeHeldMapping(found->second));
      ++m_givenUpCount;
    }
  } catch (...) {
    // Out of memory: the rest waits for the next turn.
  }
}

void CIPCChannel::OnClosing() {
  std::lock_guard<tav::slim_lock> lock(m_heldLock);
  m_sending = false;
}

void CIPCChannel::OnChannelThreadEnded() {
  m_knownSenders.clear();
  m_recentStarts.clear();
  m_otherStarts.clear();
  {
    std::lock_guard<tav::slim_lock> lock(m_heldLock);
    m_givenUpCount += m_heldMappings.size();
    m_heldMappings.clear();
    m_heldOrder.clear();
  }
  std::map<WPARAM, DeliveredMessage> undelivered;
  std::lock_guard<tav::slim_lock> lock(m_deliveredLock);
  undelivered.swap(m_delivered);
}

std::unique_ptr<CParasHelper> CIPCChannel::TakeDelivered(WPARAM wParam, DWORD* senderProcessId) {
  std::unique_ptr<CParasHelper> message;
  if (senderProcessId != nullptr) *senderProcessId = 0;
  std::lock_guard<tav::slim_lock> lock(m_deliveredLock);
  auto found = m_delivered.find(wParam);
  if (found == m_delivered.end()) return message;
  message = std::move(found->second.message);
  if (senderProcessId != nullptr) *senderProcessId = found->second.senderProcessId;
  m_delivered.erase(found);
  TAV_IPC_STEP(kDeliveredTaken);
  return message;
}

WPARAM CIPCChannel::KeepDelivered(std::unique_ptr<CParasHelper> message, DWORD senderProcessId) {
  if (!message) return 0;
  const WPARAM key = reinterpret_cast<WPARAM>(message.get());
  if (senderProcessId == 0) senderProcessId = ::GetCurrentProcessId();
  try {
    std::lock_guard<tav::slim_lock> lock(m_deliveredLock);
    m_delivered.emplace(key, DeliveredMessage{std::move(message), senderProcessId});
  } catch (...) {
    return 0;
  }
  return key;
}

BOOL CIPCChannel::MakeIpcMappingName(DWORD* low, DWORD* high) {
  LARGE_INTEGER counter;
  if (!::QueryPerformanceCounter(&counter)) return FALSE;
  uint64_t value = static_cast<uint64_t>(counter.QuadPart);
  // Two readings within one tick, on any threads, would name a mapping this channel still holds.
  uint64_t last = m_lastCounter.load();
  do {
    if (value <= last) value = last + 1;
  } while (!m_lastCounter.compare_exchange_weak(last, value));
  *low = static_cast<DWORD>(value);
  *high = static_cast<DWORD>(value >> 32);
  return TRUE;
}

tav::unique_handle CIPCChannel::ProveSender(HWND senderWindow, DWORD senderMapping, HANDLE mapping,
                                            DWORD* processId) {
  const HANDLE value = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(static_cast<LONG>(senderMapping)));
  auto copyIfSame = [&](const KnownSender& sender) {
    *processId = sender.processId;
    HANDLE copy = nullptr;
    HANDLE source = sender.process ? sender.process.get() : ::GetCurrentProcess();
    if (!::DuplicateHandle(source, value, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return tav::unique_handle();
    }
    tav::unique_handle owned(copy);
    // A reader's handle would pass the comparison: the process must hold the writer's.
    if (!IsWritableMapping(owned.get()) || !IsSameKernelObject(owned.get(), mapping)) owned.reset();
    return owned;
  };

  auto known = std::find_if(m_knownSenders.begin(), m_knownSenders.end(),
                            [&](const KnownSender& sender) { return sender.window == senderWindow; });
  if (known != m_knownSenders.end()) {
    // The filter may have changed since.
    if (IsAcceptedPeer(known->processId)) {
      if (tav::unique_handle copy = copyIfSame(*known)) return copy;
    }
    // Refused, unless the known process has ended and its window value, and even its id, have
    // passed to another process: then the window is looked up afresh.
    const bool ended = known->process && ::WaitForSingleObject(known->process.get(), 0) == WAIT_OBJECT_0;
    DWORD windowProcessId = 0;
    ::GetWindowThreadProcessId(senderWindow, &windowProcessId);
    if (!ended && windowProcessId == known->processId) return {};
    m_knownSenders.erase(known);
  }
  KnownSender* sender = LearnSender(senderWindow);
  return sender != nullptr ? copyIfSame(*sender) : tav::unique_handle();
}

CIPCChannel::KnownSender* CIPCChannel::LearnSender(HWND senderWindow) {
  constexpr size_t kKnownSenders = 8;
  DWORD processId = 0;
  ::GetWindowThreadProcessId(senderWindow, &processId);
  if (processId == 0 || !IsAcceptedPeer(processId)) return nullptr;
  tav::unique_handle process;
  if (processId != ::GetCurrentProcessId()) {
    process.reset(::OpenProcess(PROCESS_DUP_HANDLE | SYNCHRONIZE, FALSE, processId));
    if (!process) return nullptr;
  }
  // Peers that have ended go, so that no handle of theirs is kept.
  m_knownSenders.erase(std::remove_if(m_knownSenders.begin(), m_knownSenders.end(),
                                      [](const KnownSender& known) {
                                        return known.process &&
                                               ::WaitForSingleObject(known.process.get(), 0) == WAIT_OBJECT_0;
                                      }),
                       m_knownSenders.end());
  try {
    if (m_knownSenders.size() >= kKnownSenders) m_knownSenders.pop_back();
    m_knownSenders.insert(m_knownSenders.begin(), KnownSender{senderWindow, processId, std::move(process)});
  } catch (...) {
    return nullptr;
  }
  return &m_knownSenders.front();
}

LRESULT CIPCChannel::OnIpcMessageStart(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // Any process may post this, and as fast as it likes: a START is only noted here and served in
  // the thread's turns, where those whose names read as a recent counter value, as every sender of
  // this system names its mappings, go first. Serving one costs several calls to the system
  // whatever it names, so a flood of others served first come, first served would hold real
  // messages up for as long as it lasted.
  TAV_IPC_STEP(kStartReceived);
  WaitingStart start = {static_cast<DWORD>(wParam), static_cast<DWORD>(lParam), {}};
  if (!IsRecentCounterName(start.low, start.high)) {
    if (m_otherStarts.size() < kIpcMaxPendingStarts) m_otherStarts.push_back(std::move(start));
    return 0;
  }
  if (m_recentStarts.size() >= kIpcMaxPendingStarts) return 0;
  // Anyone can name a counter value: a name that opens nothing is refused here, at the cost of the
  // failed open serving it would have cost, so that such forgeries never take a real message's
  // place. The mapping opened is the one served.
  start.mapping.reset(
      ::OpenFileMappingW(FILE_MAP_READ | SECTION_QUERY, FALSE, FormatIpcMappingName(start.low, start.high)));
  if (start.mapping) m_recentStarts.push_back(std::move(start));
  return 0;
}

void CIPCChannel::ServeStart(DWORD low, DWORD high, tav::unique_handle mapping) {
  // A section that cannot hold a message is refused before it is mapped, and the sender is proven
  // and matched against the accepted peers before anything past the header is read, so that a
  // refused START costs little and the same whatever its mapping holds; the payload is then
  // checked before use and malformed texts are dropped.
  if (!mapping) {
    mapping.reset(::OpenFileMappingW(FILE_MAP_READ | SECTION_QUERY, FALSE, FormatIpcMappingName(low, high)));
  }
  if (!mapping || !MayBeMessageSection(mapping.get())) return;
  tav::unique_mapview view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) return;
  TAV_IPC_STEP(kMappingOpened);
  // The readable extent of the view bounds every read; the header's count is not trusted.
  MEMORY_BASIC_INFORMATION info = {};
  ULONGLONG viewBytes = 0;
  if (::VirtualQuery(view.get(), &info, sizeof(info)) == sizeof(info) && info.State == MEM_COMMIT) {
    viewBytes = info.RegionSize;
  }
  if (viewBytes < sizeof(IpcMessageHeader)) return;

  IpcMessageHeader header = {};
  std::memcpy(&header, view.get(), sizeof(header));
  HWND sender = reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(header.senderWindow)));
  DWORD senderProcessId = 0;
  tav::unique_handle senderCopy = ProveSender(sender, header.senderMapping, mapping.get(), &senderProcessId);
  if (!senderCopy) return;
  TAV_IPC_STEP(kSenderProven);

  IpcMessageHeader checked = {};
  size_t textLength = 0;
  const BOOL wellFormed = CheckIpcPayload(view.get(), viewBytes, &checked, &textLength);
  std::unique_ptr<CParasHelper> message;
  if (wellFormed && m_owner.load() != nullptr) {
    const auto* text =
        reinterpret_cast<const wchar_t*>(static_cast<const BYTE*>(view.get()) + sizeof(IpcMessageHeader));
    try {
      message = std::make_unique<CParasHelper>(text, textLength);
    } catch (...) {
      // Out of memory: the message is lost like a malformed one.
    }
    TAV_IPC_STEP(kMessageRead);
  }
  // The text is copied: the sender may let its mapping go before the owner hears of the message,
  // whose handling may end this process.
  ::PostMessageW(sender, WM_LUDVANE_IPC_MESSAGE_CLOSE, static_cast<WPARAM>(header.senderMapping),
                 static_cast<LPARAM>(static_cast<LONG>(low)));
  TAV_IPC_STEP(kCloseSent);
  if (message && message->IsValid()) DeliverToOwner(std::move(message), senderProcessId);
}

bool CIPCChannel::DeliverToOwner(std::unique_ptr<CParasHelper> message, DWORD senderProcessId) {
  // A null owner would make the post a message to this very thread.
  HWND owner = m_owner.load();
  if (owner == nullptr) return false;
  const WPARAM key = KeepDelivered(std::move(message), senderProcessId);
  if (key == 0) return false;
  if (!::PostMessageW(owner, m_ownerMessage.load(), key, 0)) {
    // The owner will never ask for it.
    TakeDelivered(key);
    return false;
  }
  TAV_IPC_STEP(kOwnerPosted);
  return true;
}

LRESULT CIPCChannel::OnIpcMessageClose(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  TAV_IPC_STEP(kCloseReceived);
  // Any process may post this: only a mapping this channel wrote and still holds is closed, and
  // only when the CLOSE names its name's number too, which a guessed handle value does not.
  tav::unique_handle released;
  {
    std::lock_guard<tav::slim_lock> lock(m_heldLock);
    auto found = m_heldMappings.find(static_cast<DWORD>(wParam));
    if (found == m_heldMappings.end() || found->second.nameLow != static_cast<DWORD>(lParam)) return 0;
    released = TakeHeldMapping(found->first);
  }
  released.reset();
  TAV_IPC_STEP(kMappingReleased);
  return 0;
}

// --- envelopes -----------------------------------------------------------------------------------

namespace {

std::unique_ptr<CParasHelper> Unwrap(std::unique_ptr<CParasHelper> message, const wchar_t* envelopeName, int textIndex,
                                     int keyIndex, CString* key) {
  if (key != nullptr) key->Empty();
  if (!message || message->GetName().Compare(envelopeName) != 0) return message;
  const CString inner = message->GetParam(textIndex);
  if (key != nullptr) *key = message->GetParam(keyIndex);
  return std::make_unique<CParasHelper>(inner.GetString(), static_cast<size_t>(inner.GetLength()));
}

}  // namespace

std::unique_ptr<CParasHelper> UnwrapSendRequest(std::unique_ptr<CParasHelper> message, CString* key) {
  return Unwrap(std::move(message), L"IPC_SendRequest", 0, 1, key);
}

std::unique_ptr<CParasHelper> UnwrapSendResponse(std::unique_ptr<CParasHelper> message, CString* key) {
  return Unwrap(std::move(message), L"IPC_SendResponse", 1, 0, key);
}

std::unique_ptr<CParasHelper> UnwrapEnvelopes(std::unique_ptr<CParasHelper> message, CString* requestKey,
                                              CString* responseKey) {
  return UnwrapSendResponse(UnwrapSendRequest(std::move(message), requestKey), responseKey);
}
