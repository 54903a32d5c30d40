#include "webhost/marshal/testing/reply_requester.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/scoped_handles.h"
#include "tests/support/http_peer_client.h"
#include "tests/support/test_process.h"
#include "webhost/marshal/web_new_window_marshal_data.h"

namespace tavtest {
namespace {

std::wstring ExchangeName(const std::wstring& base, const wchar_t* suffix) { return L"Local\\" + base + suffix; }

// Counts committed private regions of this process that start with the probe reply, but for the
// one at except.
DWORD CountProbeRegions(ULONG_PTR except) {
  DWORD count = 0;
  MEMORY_BASIC_INFORMATION info = {};
  for (ULONG_PTR at = 0; ::VirtualQuery(reinterpret_cast<LPCVOID>(at), &info, sizeof(info)) == sizeof(info);) {
    const auto base = reinterpret_cast<ULONG_PTR>(info.BaseAddress);
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE && info.Protect == PAGE_READWRITE &&
        info.RegionSize >= sizeof(kProbeReply) && base != except &&
        std::memcmp(info.BaseAddress, kProbeReply, sizeof(kProbeReply)) == 0) {
      ++count;
    }
    const ULONG_PTR next = base + info.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return count;
}

// A requester's block in this process ("normal": 4708 writable bytes; "tail8": 8 bytes before an
// unmapped page; "readonly": 4708 read-only bytes) with, at offset 4, what handleKind names
// ("event", "bogus": no handle, "mapping": a handle that is no event).
class CRequesterBlock {
 public:
  CRequesterBlock(const std::wstring& layout, const std::wstring& handleKind)
      : m_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        m_notAnEvent(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr)),
        m_readOnlyFolder(L"replyblock") {
    m_size = layout == L"tail8" ? 8 : kReplyReadLimit;
    auto* pages = static_cast<BYTE*>(::VirtualAlloc(nullptr, 3 * 4096, MEM_RESERVE, PAGE_NOACCESS));
    if (pages == nullptr || !::VirtualAlloc(pages, 2 * 4096, MEM_COMMIT, PAGE_READWRITE)) return;
    m_pages = pages;
    m_block = layout == L"tail8" ? pages + 2 * 4096 - 8 : pages;
    std::memset(m_block, 0xA5, m_size);
    m_eventValue = 0x7FFC;
    if (handleKind == L"event") m_eventValue = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(m_event.get()));
    if (handleKind == L"mapping") m_eventValue = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(m_notAnEvent.get()));
    std::memcpy(m_block + kReplyEventOffset, &m_eventValue, sizeof(m_eventValue));
    // Wine writes another process's read-only private pages all the same; a read-only view of a
    // file opened for reading it cannot.
    if (layout == L"readonly") {
      const std::wstring file = JoinPath(m_readOnlyFolder.Path(), L"block.bin");
      {
        tav::unique_hfile writer(
            ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!writer || !::WriteFile(writer.get(), m_block, m_size, &written, nullptr) || written != m_size) {
          m_block = nullptr;
          return;
        }
      }
      tav::unique_hfile reader(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
      tav::unique_handle section(::CreateFileMappingW(reader.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
      m_readOnlyView.reset(section ? ::MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, m_size) : nullptr);
      m_block = m_readOnlyView ? static_cast<BYTE*>(const_cast<void*>(m_readOnlyView.get())) : nullptr;
    }
    if (m_block != nullptr) m_before.assign(m_block, m_block + m_size);
  }
  ~CRequesterBlock() {
    if (m_pages != nullptr) ::VirtualFree(m_pages, 0, MEM_RELEASE);
  }
  CRequesterBlock(const CRequesterBlock&) = delete;
  CRequesterBlock& operator=(const CRequesterBlock&) = delete;

  bool IsReady() const { return m_block != nullptr && m_event; }
  // The block's address, offset 4 and whether it lies below 4 GB, into exchange.
  void Describe(ReplyExchange* exchange) const {
    exchange->data = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(m_block));
    exchange->eventValue = m_eventValue;
    exchange->lowBlock = reinterpret_cast<ULONG_PTR>(m_block) + m_size <= 0xFFFFFFFFull;
  }
  // Once a reply may have come: whether the event was set within waitMs (waiting with wait), what
  // changed in the block, what its fields name and what was left behind, into exchange.
  void Inspect(const std::function<bool(HANDLE event, DWORD waitMs)>& wait, DWORD waitMs,
               ReplyExchange* exchange) const {
    exchange->signalled = wait(m_event.get(), waitMs);
    for (DWORD i = 0; i < m_size; ++i) {
      if (m_block[i] == m_before[i]) continue;
      if (i >= kReplyAddressOffset && i < kReplyBlockMinSize) {
        exchange->fieldsChanged = 1;
      } else {
        exchange->outsideFieldsChanged = 1;
      }
    }
    ULONG_PTR replyAt = 0;
    if (exchange->fieldsChanged) {
      std::memcpy(&exchange->replyAddress, m_block + kReplyAddressOffset, sizeof(DWORD));
      std::memcpy(&exchange->replyLength, m_block + kReplyLengthOffset, sizeof(DWORD));
      replyAt = exchange->replyAddress;
      MEMORY_BASIC_INFORMATION info = {};
      if (::VirtualQuery(reinterpret_cast<LPCVOID>(replyAt), &info, sizeof(info)) == sizeof(info) &&
          info.State == MEM_COMMIT && exchange->replyLength < sizeof(exchange->replyText)) {
        std::memcpy(exchange->replyText, reinterpret_cast<const void*>(replyAt), exchange->replyLength);
      }
    }
    exchange->leakedRegions = CountProbeRegions(replyAt);
  }

 private:
  tav::unique_handle m_event;
  tav::unique_handle m_notAnEvent;
  CTempDir m_readOnlyFolder;
  tav::unique_mapview m_readOnlyView;
  BYTE* m_pages = nullptr;
  BYTE* m_block = nullptr;
  DWORD m_size = 0;
  DWORD m_eventValue = 0;
  std::vector<BYTE> m_before;
};

// Plays the requester: argv[0] names the exchange, argv[1] the block's layout and argv[2] what
// offset 4 holds (CRequesterBlock).
TAV_TEST_ROLE(reply_requester) {
  if (argc < 3) return 1;
  const std::wstring name = argv[0];
  tav::unique_handle mapping(::OpenFileMappingW(FILE_MAP_WRITE, FALSE, ExchangeName(name, L"-map").c_str()));
  tav::unique_handle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, ExchangeName(name, L"-ready").c_str()));
  tav::unique_handle go(::OpenEventW(SYNCHRONIZE, FALSE, ExchangeName(name, L"-go").c_str()));
  tav::unique_handle done(::OpenEventW(EVENT_MODIFY_STATE, FALSE, ExchangeName(name, L"-done").c_str()));
  if (!mapping || !ready || !go || !done) return 2;
  tav::unique_mapview view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(ReplyExchange)));
  if (!view) return 3;
  auto* exchange = static_cast<ReplyExchange*>(const_cast<void*>(view.get()));
  const CRequesterBlock block(argv[1], argv[2]);
  if (!block.IsReady()) return 4;
  block.Describe(exchange);
  ::SetEvent(ready.get());
  if (::WaitForSingleObject(go.get(), 60000) != WAIT_OBJECT_0) return 6;
  block.Inspect([](HANDLE event, DWORD waitMs) { return ::WaitForSingleObject(event, waitMs) == WAIT_OBJECT_0; },
                exchange->signalWaitMs, exchange);
  ::SetEvent(done.get());
  return 0;
}

}  // namespace

ReplyExchange RunRequester(const wchar_t* layout, const wchar_t* handleKind,
                           const std::function<int(DWORD pid, DWORD data)>& reply, int* result,
                           DWORD signalWaitMs) {
  static int runs = 0;
  const std::wstring name =
      L"tav-reply-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++runs);
  tav::unique_handle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  sizeof(ReplyExchange), ExchangeName(name, L"-map").c_str()));
  tav::unique_handle ready(::CreateEventW(nullptr, TRUE, FALSE, ExchangeName(name, L"-ready").c_str()));
  tav::unique_handle go(::CreateEventW(nullptr, TRUE, FALSE, ExchangeName(name, L"-go").c_str()));
  tav::unique_handle done(::CreateEventW(nullptr, TRUE, FALSE, ExchangeName(name, L"-done").c_str()));
  ReplyExchange seen = {};
  *result = -1;
  EXPECT_TRUE(mapping && ready && go && done);
  tav::unique_mapview view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(ReplyExchange)));
  tavtest::CChildProcess requester;
  if (!view || !requester.StartRole(L"reply_requester", {name, layout, handleKind})) {
    ADD_FAILURE() << "no requester";
    return seen;
  }
  // Waits pump this thread: a reply may need the thread's windows (a channel to a page process).
  auto signalledOrGone = [&](HANDLE event) {
    WaitUntil([&] { return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0 || requester.Wait(0); }, 60000);
    return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  };
  if (!signalledOrGone(ready.get())) {
    ADD_FAILURE() << "the requester did not get ready";
    return seen;
  }
  std::memcpy(&seen, view.get(), sizeof(seen));
  EXPECT_TRUE(seen.lowBlock) << "the block must fit the 32-bit fields";
  *result = reply(requester.Pid(), seen.data);
  static_cast<ReplyExchange*>(const_cast<void*>(view.get()))->signalWaitMs = signalWaitMs;
  ::SetEvent(go.get());
  EXPECT_TRUE(signalledOrGone(done.get()));
  std::memcpy(&seen, view.get(), sizeof(seen));
  EXPECT_TRUE(requester.Wait(60000));
  EXPECT_EQ(requester.ExitCode(), 0u);
  return seen;
}


ReplyExchange RunRequesterHere(const wchar_t* layout, const wchar_t* handleKind,
                               const std::function<void(DWORD pid, DWORD data)>& reply, DWORD signalWaitMs) {
  ReplyExchange seen = {};
  const CRequesterBlock block(layout, handleKind);
  if (!block.IsReady()) {
    ADD_FAILURE() << "no block";
    return seen;
  }
  block.Describe(&seen);
  EXPECT_TRUE(seen.lowBlock) << "the block must fit the 32-bit fields";
  reply(::GetCurrentProcessId(), seen.data);
  // Pumps this thread meanwhile, as RunRequester does.
  block.Inspect(
      [](HANDLE event, DWORD waitMs) {
        return WaitUntil([&] { return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }, waitMs);
      },
      signalWaitMs, &seen);
  return seen;
}

std::wstring MakeReplyRequest(const char* url, DWORD pid, DWORD data, DWORD size) {
  const std::string base64 = EncodeBase64(url);
  return L"{\"url\":\"" + std::wstring(base64.begin(), base64.end()) + L"\",\"processid\":" + std::to_wstring(pid) +
         L",\"data\":" + std::to_wstring(data) + L",\"size\":" + std::to_wstring(size) + L"}";
}

}  // namespace tavtest
