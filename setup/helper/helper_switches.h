#pragma once

// What one run of the setup helper does, chosen by its command line: the switches, their order,
// the statistics request's address, and the exit codes. The actions themselves are injected, so
// the decision is a plain function. Main thread only.

#include <windows.h>

#include <atlstr.h>

// The switches, tested in this order as case-sensitive substrings of the command line.
inline constexpr wchar_t kSwitchAutoCheck[] = L"/autocheck";
inline constexpr wchar_t kSwitchRunInLowIntegrity[] = L"/RunInLowIntegrity";
inline constexpr wchar_t kSwitchDadian[] = L"/dadian";

// Exit codes of the helper.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNoCommandLine = 1;
inline constexpr int kExitNoIdentifiers = 1;
inline constexpr int kExitNoTime = -1;

// The jobs and facts a run uses.
class IHelperActions {
 public:
  virtual ~IHelperActions() = default;
  virtual void CloseRunningInstances() = 0;
  virtual void LaunchMainProgram() = 0;
  // The identifier pair; false when it is not available.
  virtual bool GetMidAndM2(CString& mid, CString& m2) = 0;
  // Seconds since 1970 (UTC); -1 when the time is not available.
  virtual __int64 CurrentTime() = 0;
  // The statistics service's host (a setting).
  virtual CString StatHost() = 0;
  virtual void SendHttpGet(const CString& url) = 0;
};

// Does the job the command line names and returns the exit code. arguments: the command line after
// the program name; commandLine: the whole command line, program name first.
int RunHelper(const wchar_t* arguments, const wchar_t* commandLine, IHelperActions& actions);

// The rest of the first item of commandLine (split as the system splits command lines, the first
// item by a program name's rules) that begins with switchName followed by "="; empty when none.
CString GetSwitchValue(const wchar_t* commandLine, const wchar_t* switchName);

// The statistics request for the installer's fragment, inserted as it is:
// "http://<host>/fsv/pc.html?mid=<mid>&m2=<m2>&<fragment>&t=<seconds>".
CString BuildStatRequestUrl(const CString& host, const CString& mid, const CString& m2, const CString& fragment,
                            __int64 seconds);

// True when text holds a control character (which would end the request line).
bool HasControlCharacters(const CString& text);
