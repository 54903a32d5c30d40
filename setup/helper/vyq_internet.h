#pragma once

// The three WinINet handles of the setup helper's statistics request, as small classes: the
// asynchronous session, the connection, and the request with its status callback, events and
// time budget. Every failing step throws the int kVyqInternetError, which the one caller catches.
//
// Threads: the helper's main thread makes every call; WinINet's own thread runs the status
// callback, which only records the completion's error and signals events.

#include <windows.h>
#include <wininet.h>

#include <atlstr.h>

#include <atomic>

#include "core/base/scoped_handles.h"

// What every failing step throws.
inline constexpr int kVyqInternetError = 12000;

class CVyqHttpConnection;
class CVyqHttpFile;

// An asynchronous WinINet session with the product's user agent and the system's proxy setting.
class CVyqInternetAsynSession {
 public:
  CVyqInternetAsynSession();
  virtual ~CVyqInternetAsynSession();
  CVyqInternetAsynSession(const CVyqInternetAsynSession&) = delete;
  CVyqInternetAsynSession& operator=(const CVyqInternetAsynSession&) = delete;

  // A new connection to host on port 80; the caller deletes it before the session.
  CVyqHttpConnection* OpenConnection(const CString& host);
  HINTERNET Handle() const { return m_session; }

 private:
  HINTERNET m_session = nullptr;
};

// One connection to a host on port 80.
class CVyqHttpConnection {
 public:
  CVyqHttpConnection(CVyqInternetAsynSession& session, const CString& host);
  virtual ~CVyqHttpConnection();
  CVyqHttpConnection(const CVyqHttpConnection&) = delete;
  CVyqHttpConnection& operator=(const CVyqHttpConnection&) = delete;

  // A new GET request for path; the caller closes and deletes it before the connection.
  CVyqHttpFile* OpenRequest(const CString& path);
  HINTERNET Handle() const { return m_connection; }

 private:
  HINTERNET m_connection = nullptr;
};

// One GET request, sent asynchronously and waited for within a time budget.
class CVyqHttpFile {
 public:
  CVyqHttpFile(CVyqHttpConnection& connection, const CString& path);
  // Closes the request; runs only once Close confirmed it (see Close).
  virtual ~CVyqHttpFile();
  CVyqHttpFile(const CVyqHttpFile&) = delete;
  CVyqHttpFile& operator=(const CVyqHttpFile&) = delete;

  // Starts the 5000 ms budget that Send's wait may use.
  void StartBudget();
  // Sends the request and waits for its completion within the budget.
  void Send();
  // Waits for the completion for what is left of the budget; false on time-out, cancel or an
  // error that the completion reported (then the thread's last error).
  bool Wait();
  // The reply's status code; false when WinINet cannot say.
  bool QueryStatusCode(DWORD* code);
  // Closes the request handle and waits a short while for WinINet's closing notice. False when
  // the notice did not come: a request still waiting for its server is not cancelled by the close
  // and calls back when the answer comes, so the object must then live until the process ends.
  bool Close();

 private:
  static void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                      DWORD informationLength);

  HINTERNET m_request = nullptr;
  // Made before the callback is set: the callback may signal them at once.
  tav::unique_handle m_complete;
  tav::unique_handle m_cancel;  // nothing signals it in this program
  tav::unique_handle m_closing;
  std::atomic<DWORD> m_lastError{0};  // the completion's error, written by the callback
  bool m_cancelled = false;
  DWORD m_budgetStart = 0;
  DWORD m_budgetLength = 0;
  bool m_closed = true;  // the handle is gone and WinINet said so
};
