#pragma once

// The channel's transport: one message at a time from a process to a window of another process of
// this system. The sending thread writes the message's text into a fresh named file mapping and
// announces it to the receiver's channel window with WM_LUDVANE_IPC_MESSAGE_START; the receiver's
// channel thread proves the sender, copies the text out, tells the sender's channel window to
// close the mapping (WM_LUDVANE_IPC_MESSAGE_CLOSE) and posts a new CParasHelper to its owner
// window. Messages from one sending thread to one peer reach the peer's owner in the order sent.
//
// Everything that crosses processes is 32-bit, so that x86_64 and i686 ends mean the same:
// window and handle values travel as (DWORD)(ULONG_PTR)h and are read as (T)(LONG_PTR)(LONG)v.

#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/kernel_object.h"
#include "core/base/scoped_handles.h"
#include "core/base/slim_lock.h"

class CParasHelper;

// The main program's owner message: wParam names a received message that the owner takes back
// with CIPCChannel::TakeDelivered.
enum : UINT { WM_IPC_OWNER_MESSAGE = 0x1400 };

// The registered "a message waits in a mapping" message: wParam and lParam the name's two numbers.
UINT GetIpcMessageStartId();
// The registered "the receiver has taken it" message: wParam the sender's handle of the mapping,
// lParam the low number of its name (the START's wParam), both checked by the sender.
UINT GetIpcMessageCloseId();
#define WM_LUDVANE_IPC_MESSAGE_START (GetIpcMessageStartId())
#define WM_LUDVANE_IPC_MESSAGE_CLOSE (GetIpcMessageCloseId())

// "LUDVANE_IPC_FILE_<low>_<high>", each half as a signed decimal number.
CString FormatIpcMappingName(DWORD low, DWORD high);

// The first bytes of every message mapping, little-endian, 32-bit fields on both targets.
struct IpcMessageHeader {
  DWORD senderWindow;   // the sender's channel window
  DWORD senderMapping;  // the sender's handle of this mapping, valid only in the sender's process
  DWORD payloadBytes;   // characters x 2 + 2: the text and its terminating NUL
};
static_assert(sizeof(IpcMessageHeader) == 12, "the mapping header is three 32-bit fields");

// The largest payload a well-formed message can have: the codec's total, its 6 digits and a NUL.
inline constexpr DWORD kIpcMaxPayloadBytes = (0xFFFFFF + 6 + 1) * sizeof(wchar_t);
// How many names a sender tries before it drops a message.
inline constexpr int kIpcMappingNameTries = 3;
// How long a sender holds a mapping whose CLOSE does not come (its receiver refused or ignored
// it), and how many it holds at most: a window's queue takes 10,000 posted messages. A mapping
// unanswered for kIpcHeldMappingCheckMs goes as soon as its receiver's window is gone.
inline constexpr DWORD kIpcHeldMappingMaxAgeMs = 30000;
inline constexpr size_t kIpcMaxHeldMappings = 10000;
inline constexpr DWORD kIpcHeldMappingCheckMs = 1000;
// How many STARTs a receiver keeps waiting of each kind (those named by a recent counter reading,
// and the others): what a window's queue takes. A START past that is dropped, as a full queue
// would refuse its post; one named by a recent counter reading takes a place only when its name
// opens a mapping.
inline constexpr size_t kIpcMaxPendingStarts = 10000;
// How long a receiver serves waiting STARTs before it takes in the newly queued ones.
inline constexpr DWORD kIpcStartTurnMs = 2;

// Checks a received mapping's view of viewBytes readable bytes. TRUE when the header's payload
// count is even, fits the view and a well-formed message, and holds a NUL; header receives the
// header and textLength the characters before the first NUL.
BOOL CheckIpcPayload(const void* view, ULONGLONG viewBytes, IpcMessageHeader* header, size_t* textLength);

// Makes the two numbers of a mapping name; FALSE when none can be made.
using IpcMappingNameMaker = std::function<BOOL(DWORD* low, DWORD* high)>;

// Creates a new paging-file mapping of bytes bytes under a name from makeName, trying up to
// kIpcMappingNameTries names; a name that exists already is never opened. Empty when every try
// failed; low and high receive the numbers of the name used.
tav::unique_handle CreateIpcMapping(DWORD bytes, const IpcMappingNameMaker& makeName, DWORD* low, DWORD* high);

// TRUE when first and second are handles of one and the same kernel object: CompareObjectHandles
// where the system has it, else IsSameNamedObject.
BOOL IsSameKernelObject(HANDLE first, HANDLE second);
// TRUE when first and second are handles of sections with the same full name, which one section
// holds at a time; unnamed sections and other objects never compare equal, and the name is asked
// only of sections. query stands in for the system's NtQueryObject when not null.
BOOL IsSameNamedObject(HANDLE first, HANDLE second, tav::NtQueryObjectFunction query = nullptr);
// TRUE when the handle allows mapping for writing: the handle of whoever created and wrote the
// mapping, never a reader's.
BOOL IsWritableMapping(HANDLE mapping);

// The channel window's traits: WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN.
typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0> CIpcChannelTraits;
static_assert(WS_CHILD + WS_VISIBLE + WS_CLIPSIBLINGS + WS_CLIPCHILDREN == 0x56000000, "channel window style");

// True for the messages that create, close or destroy a window or end a message loop. A thread
// window honours them only while its own thread creates or destroys it; any other copy was posted
// or sent by someone else.
inline bool IsWindowLifetimeMessage(UINT message) {
  switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_CLOSE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_QUIT:
      return true;
    default:
      return false;
  }
}

// An ATL window that lives on a thread of its own, which ends only when Close sets its stop event.
// Lifetime messages (IsWindowLifetimeMessage) reach the window only from its own thread's Create
// and DestroyWindow: a WM_QUIT, WM_CLOSE, WM_DESTROY or WM_NCDESTROY from another thread or
// process is dropped. T provides OnClosing (before the thread is told to stop),
// OnChannelThreadEnded (after it has ended), and OnLoopTurn (its own work between batches of
// messages, told whether the queue is empty; true when work is left, so that the thread comes back
// at once rather than waiting up to LoopTimeoutMs for a message). Threading: the window and its
// handlers belong to the channel thread; IsReady, GetChannelWindow, WaitReady and Close may be
// called from any other thread of the process (Close not from the channel thread itself).
template <class T>
class CBaseThreadWnd : public CWindowImpl<T, CWindow, CIpcChannelTraits> {
 public:
  CBaseThreadWnd()
      : m_readyEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        m_stopEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~CBaseThreadWnd() override = default;

  BEGIN_MSG_MAP(CBaseThreadWnd)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

  // TRUE while the window exists and has not begun to close.
  BOOL IsReady() const { return m_ready.load() && ::IsWindow(m_window.load()); }
  // The channel window for peers and posters, or null when there is none.
  HWND GetChannelWindow() const { return m_window.load(); }
  // Waits until the window exists or its thread has ended; TRUE when ready.
  BOOL WaitReady() {
    if (!m_thread) return IsReady();
    HANDLE waits[] = {m_readyEvent.get(), m_thread.get()};
    ::WaitForMultipleObjects(2, waits, FALSE, kReadyTimeoutMs);
    return IsReady();
  }
  // Ends the channel thread and waits for it: the stop event ends its loop after the message in
  // hand, and the thread destroys its window itself. The thread is never terminated, so it never
  // dies holding a lock. The channel then releases what it still holds.
  void Close() {
    m_ready = FALSE;
    static_cast<T*>(this)->OnClosing();
    if (!m_thread) return;
    m_stopping = true;
    ::SetEvent(m_stopEvent.get());
    ::WaitForSingleObject(m_thread.get(), INFINITE);
    m_thread.reset();
    m_window = nullptr;
    ::ResetEvent(m_readyEvent.get());
    ::ResetEvent(m_stopEvent.get());
    m_stopping = false;
    static_cast<T*>(this)->OnChannelThreadEnded();
  }

  // The window procedure that screens lifetime messages before ATL's.
  WNDPROC GetWindowProc() override { return &CBaseThreadWnd::GuardedWindowProc; }
  // The thread's loop and GuardedWindowProc screen what the thread watch would: a flood of
  // messages costs no hook call each.
  bool WatchesItsThread() const noexcept override { return false; }

 protected:
  static constexpr DWORD kReadyTimeoutMs = 10000;
  // How many queued messages the thread takes before T's turn comes round again.
  static constexpr int kMessagesPerTurn = 64;

  // The channel thread's body: creates the window under HWND_MESSAGE, dispatches messages until
  // the stop event, then destroys the window; 0.
  DWORD RunWindowThread() {
    t_threadWindow = this;
    RECT rect = {0, 0, 1, 1};
    HWND window = nullptr;
    t_lifetimeChange = true;
    try {
      window = this->Create(HWND_MESSAGE, rect, nullptr, 0, 0);
    } catch (...) {
    }
    t_lifetimeChange = false;
    if (window == nullptr) {
      t_threadWindow = nullptr;
      // WaitReady learns of the failure at once instead of waiting out its bound.
      ::SetEvent(m_readyEvent.get());
      return 0;
    }
    HANDLE stop = m_stopEvent.get();
    while (!m_stopping.load()) {
      MSG msg;
      // The stop flag is read between messages, so a flood in the queue cannot hold Close up; and
      // T's turn comes after at most kMessagesPerTurn of them, so it cannot hold T's work up either.
      bool drained = false;
      for (int taken = 0; !m_stopping.load() && taken < kMessagesPerTurn; ++taken) {
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          drained = true;
          break;
        }
        // This loop ends only at the stop event: a WM_QUIT (or any lifetime message) in the queue
        // was posted by someone else.
        if (IsWindowLifetimeMessage(msg.message)) continue;
        // The thread sets no timer with a procedure of its own: one named in a message is forged,
        // and dispatching it would call that address.
        if (!ATL::CAtlThreadWatch::ScreenTimerMessage(msg)) continue;
        ::DispatchMessageW(&msg);
      }
      const bool workLeft = static_cast<T*>(this)->OnLoopTurn(drained);
      if (m_stopping.load()) break;
      // Only a drained queue is waited on: the wait wakes for messages that arrive after it began.
      if (!drained || workLeft) continue;
      const DWORD wait =
          ::MsgWaitForMultipleObjects(1, &stop, FALSE, static_cast<T*>(this)->LoopTimeoutMs(), QS_ALLINPUT);
      if (wait == WAIT_OBJECT_0 || wait == WAIT_FAILED) break;
    }
    m_ready = FALSE;
    t_lifetimeChange = true;
    this->DestroyWindow();
    t_lifetimeChange = false;
    t_threadWindow = nullptr;
    return 0;
  }

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
    m_window = this->m_hWnd;
    m_ready = TRUE;
    ::SetEvent(m_readyEvent.get());
    handled = FALSE;
    return 0;
  }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    m_ready = FALSE;
    handled = FALSE;
    return 0;
  }

  tav::unique_handle m_thread;
  // Set once the window exists (or its creation failed); WaitReady waits on it.
  tav::unique_handle m_readyEvent;
  // Set by Close; the channel thread's loop waits on it beside its messages.
  tav::unique_handle m_stopEvent;
  std::atomic<bool> m_stopping{false};
  std::atomic<BOOL> m_ready{FALSE};
  std::atomic<HWND> m_window{nullptr};

 private:
  static LRESULT CALLBACK GuardedWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsWindowLifetimeMessage(message)) {
      // Genuine lifetime messages come from this thread's own Create or DestroyWindow, never from
      // a send by another thread or a post.
      if (!(t_lifetimeChange && ::InSendMessageEx(nullptr) == ISMEX_NOSEND)) return 0;
    } else if (CBaseThreadWnd* self = t_threadWindow; self != nullptr && self->m_hWnd == hWnd) {
      return self->DispatchToMap(hWnd, message, wParam, lParam);
    }
    return CWindowImplBaseT<CWindow, CIpcChannelTraits>::WindowProc(hWnd, message, wParam, lParam);
  }

  // ATL's procedure for a message of the living window, less its look-up of the object among the
  // window's properties, which costs a round trip to the window server per message on some
  // systems: this thread has one window and knows its object.
  LRESULT DispatchToMap(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG current = {hWnd, message, wParam, lParam, 0, {0, 0}};
    const MSG* previous = this->m_pCurrentMsg;
    this->m_pCurrentMsg = &current;
    LRESULT result = 0;
    BOOL handled = FALSE;
    try {
      handled = this->ProcessWindowMessage(hWnd, message, wParam, lParam, result, 0);
    } catch (...) {
      handled = FALSE;
      result = 0;
    }
    this->m_pCurrentMsg = previous;
    return handled ? result : this->DefWindowProc(message, wParam, lParam);
  }

  // The channel thread's window object, on that thread only.
  static inline thread_local CBaseThreadWnd* t_threadWindow = nullptr;
  // Set while the channel thread creates or destroys its window.
  static inline thread_local bool t_lifetimeChange = false;
};

// One process's end of the channel: a message-only window on a thread of its own that receives
// messages from peers and posts them to its owner window, and closes the mappings of messages
// sent once their receivers have taken them. Sending runs on the sender's own thread.
// Threading: Start, Close and SetPeerFilter/SetAcceptedPeer on the owner's thread; PostRequest
// from any thread; TakeDelivered and KeepDelivered on the owner's thread; everything else on the
// channel thread. The owner window must be of this process; it receives (ownerMessage, wParam, 0)
// and takes the message with TakeDelivered(wParam). Any process can post that message number to
// the owner, so the channel keeps every message it delivers until the owner takes it: a wParam
// it did not hand out names nothing. Messages not taken when the channel closes are freed.
class CIPCChannel : public CBaseThreadWnd<CIPCChannel> {
 public:
  CIPCChannel() = default;
  // Closes the channel.
  ~CIPCChannel() override;

  BEGIN_MSG_MAP(CIPCChannel)
  MESSAGE_HANDLER(WM_LUDVANE_IPC_MESSAGE_START, OnIpcMessageStart)
  MESSAGE_HANDLER(WM_LUDVANE_IPC_MESSAGE_CLOSE, OnIpcMessageClose)
  CHAIN_MSG_MAP(CBaseThreadWnd<CIPCChannel>)
  END_MSG_MAP()

  // Stores the owner and, when no thread runs yet, starts the channel thread and waits for its
  // window; TRUE when the channel is ready to be handed to a peer.
  BOOL Start(HWND owner, UINT ownerMessage);
  // Serialises message, writes it into a new mapping and announces it to target, all on the
  // calling thread; the caller keeps message. FALSE when the channel is not ready, the message is
  // refused by the codec, no mapping can be made or target cannot be told.
  [[nodiscard]] BOOL PostRequest(HWND target, const CParasHelper* message);
  // The message delivered under wParam, handed over once; null for a value this channel did not
  // deliver or that was taken already (a forged or repeated post). senderProcessId, when given,
  // receives the id of the process proven to have sent it.
  std::unique_ptr<CParasHelper> TakeDelivered(WPARAM wParam, DWORD* senderProcessId = nullptr);
  // Keeps message as delivered by senderProcessId (0: this process) and returns the wParam under
  // which TakeDelivered hands it back, for an owner that passes a message to its own window; 0
  // when it cannot be kept.
  WPARAM KeepDelivered(std::unique_ptr<CParasHelper> message, DWORD senderProcessId = 0);
  // Holds a mapping awaiting its CLOSE at most maxAgeMs, and at most maxCount of them (the oldest
  // goes first); kIpcHeldMappingMaxAgeMs and kIpcMaxHeldMappings unless set. Any thread, any time.
  void SetHeldMappingLimits(DWORD maxAgeMs, size_t maxCount);
  // Waits at most timeoutMs until no message this end sent waits for its receiver; true when every
  // message sent since Start has been taken, false when one still waits or was given up on (held
  // past its age or count, its receiver's window gone, or freed by Close). For a process about to
  // end, whose mappings end with it whether or not their receivers have read them. Any thread but
  // the channel thread.
  bool WaitSentTaken(DWORD timeoutMs);
  // Accepts messages only from windows of processId (0: from any process).
  void SetAcceptedPeer(DWORD processId);
  // Accepts messages only from windows whose process the filter accepts (empty: any process).
  void SetPeerFilter(std::function<bool(DWORD processId)> filter);

 protected:
  // The two numbers of the next mapping name: a performance-counter reading, never one this
  // channel used before. Any sending thread.
  virtual BOOL MakeIpcMappingName(DWORD* low, DWORD* high);

 private:
  friend DWORD WINAPI IpcChannelThreadProc(LPVOID channel);
  friend class CBaseThreadWnd<CIPCChannel>;

  // Stops sending: a PostRequest from now on returns FALSE. Close, before the thread ends.
  void OnClosing();
  // Releases the mappings and the messages not taken once the channel thread has ended.
  void OnChannelThreadEnded();
  // How long the channel thread waits for messages before OnLoopTurn runs anyway.
  DWORD LoopTimeoutMs() const;
  // Runs on the channel thread after each batch of messages (queueEmpty: the batch emptied the
  // queue): serves waiting STARTs for a turn and releases held mappings past their age or whose
  // receivers' windows are gone; true when STARTs still wait.
  bool OnLoopTurn(bool queueEmpty);
  // Releases held mappings past their age or whose receivers' windows are gone, at most once per
  // LoopTimeoutMs.
  void SweepHeldMappings();
  // Serves waiting STARTs for about kIpcStartTurnMs: those named by a recent counter reading
  // first, the others only when the queue is empty; true when some still wait.
  bool ServeWaitingStarts(bool queueEmpty);
  // Proves the sender of the mapping named by low and high (opened by name unless mapping holds
  // it already), and delivers its message.
  void ServeStart(DWORD low, DWORD high, tav::unique_handle mapping);
  // Takes the held mapping handleValue out of the tables; empty when not held. Under m_heldLock.
  tav::unique_handle TakeHeldMapping(DWORD handleValue);

  LRESULT OnIpcMessageStart(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnIpcMessageClose(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  // Keeps message from senderProcessId and posts it to the owner window; false when there is no
  // owner to take it.
  bool DeliverToOwner(std::unique_ptr<CParasHelper> message, DWORD senderProcessId);
  // TRUE when messages from a window of processId are accepted.
  bool IsAcceptedPeer(DWORD processId);

  // A sender window of an accepted process met before, and that process (null: this process).
  struct KnownSender {
    HWND window;
    DWORD processId;
    tav::unique_handle process;
  };
  // Proves that the message in mapping comes from senderWindow's process, and that process is an
  // accepted peer: the process holds this very mapping, for writing, under the handle value
  // senderMapping that the header names. The sender's copy of that handle, or empty; processId
  // receives the proven sender's process id.
  tav::unique_handle ProveSender(HWND senderWindow, DWORD senderMapping, HANDLE mapping, DWORD* processId);
  // Looks senderWindow's process up (no cache) and remembers it; null when it is not accepted.
  KnownSender* LearnSender(HWND senderWindow);

  std::atomic<HWND> m_owner{nullptr};
  std::atomic<UINT> m_ownerMessage{0};

  tav::slim_lock m_filterLock;
  std::function<bool(DWORD)> m_peerFilter;
  // Channel thread only: the last few sender windows, most recent first.
  std::vector<KnownSender> m_knownSenders;

  // A START taken from the queue and not yet served: the two numbers of its mapping's name, and
  // the mapping when it was opened on arrival.
  struct WaitingStart {
    DWORD low;
    DWORD high;
    tav::unique_handle mapping;
  };
  // Channel thread only, each in the order taken: STARTs whose names read as the performance
  // counter of the last kIpcHeldMappingMaxAgeMs, as every sender of this system names them, and
  // the others, served only when no recent one waits and the queue holds nothing new.
  std::deque<WaitingStart> m_recentStarts;
  std::deque<WaitingStart> m_otherStarts;

  // A message posted to the owner and not yet taken, and the process it came from.
  struct DeliveredMessage {
    std::unique_ptr<CParasHelper> message;
    DWORD senderProcessId;
  };
  // Messages posted to the owner and not yet taken, by the wParam they were posted with.
  tav::slim_lock m_deliveredLock;
  std::map<WPARAM, DeliveredMessage> m_delivered;

  // When a mapping was held: a tick count and a sequence number.
  using HeldAt = std::pair<ULONGLONG, uint64_t>;
  // A mapping written and awaiting its CLOSE, the low number of its name, the window it was
  // announced to, and when it was held (its key in m_heldOrder).
  struct HeldMapping {
    tav::unique_handle mapping;
    DWORD nameLow;
    HWND target;
    HeldAt heldAt;
  };
  // Mappings awaiting their CLOSE, by their 32-bit handle value, and their handle values from the
  // oldest on; m_sending is cleared by Close under the same lock, so that no announcement leaves
  // once Close has begun.
  tav::slim_lock m_heldLock;
  bool m_sending = false;
  std::map<DWORD, HeldMapping> m_heldMappings;
  std::map<HeldAt, DWORD> m_heldOrder;
  uint64_t m_heldCount = 0;
  // Mappings let go of without their CLOSE since Start: messages their receivers never took.
  uint64_t m_givenUpCount = 0;
  std::atomic<DWORD> m_heldMaxAgeMs{kIpcHeldMappingMaxAgeMs};
  size_t m_heldMaxCount = kIpcMaxHeldMappings;
  ULONGLONG m_lastSweep = 0;
  std::atomic<uint64_t> m_lastCounter{0};
};

// The channel thread: creates the channel window under HWND_MESSAGE and runs its message loop
// until Close sets the stop event; exit code 0.
DWORD WINAPI IpcChannelThreadProc(LPVOID channel);

// Unwraps an "IPC_SendRequest" envelope (parameter 0 the inner text, 1 the key) into the message
// it carries; key receives the key, or the empty text for any other message, which passes as it is.
// A malformed inner text becomes the empty message.
std::unique_ptr<CParasHelper> UnwrapSendRequest(std::unique_ptr<CParasHelper> message, CString* key);
// The same for "IPC_SendResponse" (parameter 0 the key, 1 the inner text).
std::unique_ptr<CParasHelper> UnwrapSendResponse(std::unique_ptr<CParasHelper> message, CString* key);
// Request unwrapping, then response unwrapping: what both owners apply before dispatch.
std::unique_ptr<CParasHelper> UnwrapEnvelopes(std::unique_ptr<CParasHelper> message, CString* requestKey,
                                              CString* responseKey);
