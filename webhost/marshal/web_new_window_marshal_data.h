#pragma once

// The request another program on this machine may hand the page process instead of a plain
// address (a navigation's address, a cookie request's text): JSON naming an address to load, the
// requester's process and a block in its memory, and the reply written into that block.
//
// The requester's block (32-bit little-endian fields, at least kReplyBlockMinSize bytes): offset
// 4 holds the handle, valid in the requester, of an event it waits on; the reply's address in the
// requester and its length go to offsets 532 and 536. Nothing else of the block is read or
// written.

#include <windows.h>

#include <atlstr.h>

inline constexpr DWORD kReplyReadLimit = 4708;
inline constexpr DWORD kReplyEventOffset = 4;
inline constexpr DWORD kReplyAddressOffset = 532;
inline constexpr DWORD kReplyLengthOffset = 536;
inline constexpr DWORD kReplyBlockMinSize = 540;

class CWebNewWindowMarshalData {
 public:
  // Parses text as request JSON; anything else leaves every member at 0 or empty.
  explicit CWebNewWindowMarshalData(const CString& text);
  virtual ~CWebNewWindowMarshalData() = default;

  // Members of the request: "url" Base64 of ANSI text; integers taken only as JSON integers from
  // 0 to 2147483647.
  void Parse(const CString& text);
  const CString& GetUrl() const { return m_url; }
  DWORD GetData() const { return m_data; }
  DWORD GetSize() const { return m_size; }
  DWORD GetEvent() const { return m_event; }
  DWORD GetProcessId() const { return m_processId; }
  const CString& GetEventName() const { return m_eventName; }

  // Makes processId the one process that Reply answers (0, this process or a process that cannot
  // be opened: none), replacing any earlier one; TRUE when there is one. The process is held open
  // from then on, so that its id cannot pass to another process. Callers: the page process, with
  // its own main program (the owner of the channel window it reports to), before any request.
  static BOOL SetRequester(DWORD processId);

  // Writes reply (length bytes) into new memory of process processId, notes its address and
  // length in the block at data (size bytes) and signals the block's event: 0 when the event was
  // signalled, 1 when no reply was possible (data 0, a process other than the one SetRequester
  // named, a block that cannot be read, a handle that is no event of the requester). The offsets
  // are written only into a block of at least kReplyBlockMinSize bytes and only when the copy
  // succeeded; otherwise the block stays untouched and nothing stays allocated in the requester.
  // Callers: the cookie visitor of a request the main program relayed; the request's text comes
  // from a page, so every member of it is checked here and any other process is left alone.
  static int Reply(DWORD processId, DWORD data, DWORD size, const void* reply, DWORD length);

 private:
  DWORD m_data = 0;
  DWORD m_size = 0;
  DWORD m_event = 0;
  DWORD m_processId = 0;
  CString m_url;
  CString m_eventName;
};

// The request's address when text is request JSON with non-zero "data" and "size", otherwise
// text itself.
CString GetUrlFromRequest(const CString& text);
