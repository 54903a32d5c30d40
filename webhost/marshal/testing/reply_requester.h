#pragma once

// Test support: a requester of new-window replies played by the running test program in a role
// process (or in itself), with a block in its own memory and an event, reporting what a reply did
// to them.

#include <windows.h>

#include <functional>
#include <string>

namespace tavtest {

// A reply the requester recognises: memory it did not make that starts with these bytes is
// counted as left behind, unless the block's fields name it.
inline constexpr char kProbeReply[] = "probe-reply=1; second=2";

// What the requester saw, shared through a named mapping.
struct ReplyExchange {
  DWORD data;        // the block's address in the requester
  DWORD eventValue;  // offset 4 as the requester wrote it
  LONG lowBlock;     // the block lies below 4 GB
  LONG signalled;    // the requester's event was set
  LONG outsideFieldsChanged;
  LONG fieldsChanged;
  DWORD replyAddress;
  DWORD replyLength;
  char replyText[64];   // the bytes the fields name, when fewer than 64
  DWORD leakedRegions;  // private regions starting with kProbeReply that the fields do not name
  DWORD signalWaitMs;   // set by the test: how long the requester waits for its event
};

// Starts a requester role of this test program with a block layout ("normal": 4708 writable
// bytes; "tail8": 8 bytes before an unmapped page; "readonly": 4708 read-only bytes) and what
// offset 4 holds ("event"; "bogus": no handle; "mapping": a handle that is no event). Once it is
// ready, reply(pid, block address) runs (its result in *result); then the requester waits up to
// signalWaitMs for its event (for replies that come asynchronously) and reports.
ReplyExchange RunRequester(const wchar_t* layout, const wchar_t* handleKind,
                           const std::function<int(DWORD pid, DWORD data)>& reply, int* result,
                           DWORD signalWaitMs = 0);

// The same with the block in this very process, which the reply then names as the requester
// (reply(this process's id, block address)); this thread is pumped while the requester waits.
ReplyExchange RunRequesterHere(const wchar_t* layout, const wchar_t* handleKind,
                               const std::function<void(DWORD pid, DWORD data)>& reply, DWORD signalWaitMs);

// Request JSON for url (ANSI) naming the block at data, of size bytes, of process pid.
std::wstring MakeReplyRequest(const char* url, DWORD pid, DWORD data, DWORD size);

}  // namespace tavtest
