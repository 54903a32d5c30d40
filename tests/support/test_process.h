#pragma once

// Test support shared by the test programs: the staged install layout, temporary install roots,
// child processes (including this program run again in a peer role), and waiting without sleeps.

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavtest {

// "<test>.exe --role <name> args..." runs the role's function instead of the tests.
inline constexpr wchar_t kRoleSwitch[] = L"--role";
using RoleFunction = int (*)(int argc, wchar_t** argv);
bool RegisterRole(const wchar_t* name, RoleFunction function);

// Defines a role this test program can be started in: TAV_TEST_ROLE(first_instance) { ... }.
#define TAV_TEST_ROLE(name)                                                          \
  static int TavRole_##name(int argc, wchar_t** argv);                               \
  static const bool kTavRoleRegistered_##name =                                      \
      ::tavtest::RegisterRole(L## #name, &TavRole_##name);                            \
  static int TavRole_##name([[maybe_unused]] int argc, [[maybe_unused]] wchar_t** argv)

// The staged install root of this build (<root>\Tavimeroka, <root>\bin, <root>\themes).
std::wstring StageRoot();
// The copies of the base DLL that the build keeps beside the tests: "unsigned" and "legacy".
std::wstring BaseDllVariantDir(const wchar_t* variant);
// The folder the test programs and the helper programs they start are built into.
std::wstring TestsDir();
// Full path of the running test program.
std::wstring SelfPath();
// path + "\" + name.
std::wstring JoinPath(const std::wstring& path, const std::wstring& name);
bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
// Bytes of a download have arrived in folder: one of its temporary files (*.tmp) is not empty.
bool DownloadRunningIn(const std::wstring& folder);
// The names of the files and folders in folder, sorted.
std::vector<std::wstring> NamesIn(const std::wstring& folder);

// A fresh folder under the temporary folder, removed with its content on destruction.
class CTempDir {
 public:
  explicit CTempDir(const wchar_t* prefix = L"tav");
  ~CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;
  const std::wstring& Path() const { return m_path; }

 private:
  std::wstring m_path;
};

// A file a test changes, put back as it was on destruction (a file that did not exist is deleted
// again). The copy is kept in the temporary folder, so the file's own folder can be emptied.
class CSavedFile {
 public:
  explicit CSavedFile(std::wstring path);
  ~CSavedFile();
  CSavedFile(const CSavedFile&) = delete;
  CSavedFile& operator=(const CSavedFile&) = delete;
  const std::wstring& Path() const { return m_path; }

 private:
  std::wstring m_path;
  std::wstring m_copy;
};

// Removes a folder tree; true when nothing is left.
bool RemoveTree(const std::wstring& path);
// Copies the folder tree from into to (created when missing); true when every file was copied.
bool CopyTree(const std::wstring& from, const std::wstring& to);

// Which parts of the staged layout a temporary install root receives.
struct RootContents {
  bool uiEngine = true;                 // bin\Skinora.dll
  std::vector<std::wstring> binFiles;   // further files copied from the staged bin folder
  bool themes = false;                  // the staged themes folder: theme, layouts, images
};

// Copies the main program and the chosen outside DLLs into <root>\Tavimeroka and <root>\bin of a
// temporary root, and creates <root>\themes (with the staged skin when asked). Returns the path of
// the copied main program.
std::wstring BuildInstallRoot(const std::wstring& root, const RootContents& contents);

// Set in a copy of a test program that RunTestsInInstallRoot runs; names the install root.
inline constexpr wchar_t kInstallRootVariable[] = L"TAV_TEST_INSTALL_ROOT";

// Runs the tests of this program that match filter (a --gtest_filter) in a copy of it at
// <root>\Tavimeroka of a fresh install root, with the staged base DLL beside the copy and in
// <root>\bin and the network DLL in <root>\bin: there the maker's verifier and libcurl are bound
// as in the installed program. env changes the copy's environment. The copy's exit code (0 when
// its tests passed); ~0u when it did not start or end within timeoutMs. contents (null: none)
// adds the staged UI engine and skin to the root as BuildInstallRoot does.
DWORD RunTestsInInstallRoot(const std::wstring& filter, DWORD timeoutMs,
                            const std::map<std::wstring, std::wstring>& env = {},
                            const RootContents* contents = nullptr);
// The install root this copy of a test program runs in; empty when it is not such a copy.
std::wstring InstallRootOfThisRun();

// Quotes one argument the way CommandLineToArgvW reads it back.
std::wstring QuoteArgument(const std::wstring& argument);

// A child process that is ended when this object goes away (or the test program dies).
class CChildProcess {
 public:
  CChildProcess() = default;
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // Starts program with the arguments (each quoted), in the folder cwd (empty: inherited), with
  // the environment changed by env (an empty value removes the variable).
  bool Start(const std::wstring& program, const std::vector<std::wstring>& arguments,
             const std::wstring& cwd = L"", const std::map<std::wstring, std::wstring>& env = {});
  // The first word of the next command line instead of the program's quoted path.
  void SetArgv0(const std::wstring& argv0) { m_argv0 = argv0; }
  // Starts this test program in a role.
  bool StartRole(const wchar_t* role, const std::vector<std::wstring>& arguments,
                 const std::map<std::wstring, std::wstring>& env = {});
  // True when the process ended within timeoutMs.
  bool Wait(DWORD timeoutMs);
  DWORD ExitCode() const;
  DWORD Pid() const { return m_pid; }
  HANDLE Handle() const { return m_process; }
  void Terminate();

 private:
  std::wstring m_argv0;
  HANDLE m_process = nullptr;
  HANDLE m_job = nullptr;
  DWORD m_pid = 0;
};

// Pumps this thread's messages and re-tests condition until it holds or timeoutMs passes.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// Open handles of this process (Wine answers GetProcessHandleCount with 0: the handle table is
// then counted value by value).
DWORD CountOpenHandles();
// GDI objects of this process (Wine answers GetGuiResources with 0: the process's GDI handle
// table, which the PEB names and which holds only this process's objects under Wine, is counted).
DWORD CountGdiObjects();
// Open handles of another process, counted by duplicating each handle value of a process of a
// program's size (the handle needs PROCESS_DUP_HANDLE).
DWORD CountProcessHandles(HANDLE process);
// Threads of process pid (0 when they cannot be listed).
DWORD CountProcessThreads(DWORD pid);

// The window of a class that belongs to process pid among parent's children (null: the top-level
// windows; HWND_MESSAGE: the message-only ones), or null.
HWND FindProcessWindow(const wchar_t* className, DWORD pid, HWND parent = nullptr);
// Waits up to ms for a visible top-level window of a class that belongs to process pid; that
// window, or null.
HWND WaitForVisibleProcessWindow(const wchar_t* className, DWORD pid, DWORD ms);

// Registry helpers for HKCU fixtures.
void DeleteUserKey(const wchar_t* subKey);
bool ReadUserDword(const wchar_t* subKey, const wchar_t* name, DWORD* value);
bool WriteUserDword(const wchar_t* subKey, const wchar_t* name, DWORD value);
bool WriteUserString(const wchar_t* subKey, const wchar_t* name, const std::wstring& value);

// A DWORD value of an HKCU key a test changes, put back as it was on destruction (a value that
// did not exist is deleted again).
class CSavedUserDword {
 public:
  CSavedUserDword(const wchar_t* subKey, const wchar_t* name);
  ~CSavedUserDword();
  CSavedUserDword(const CSavedUserDword&) = delete;
  CSavedUserDword& operator=(const CSavedUserDword&) = delete;

 private:
  std::wstring m_subKey;
  std::wstring m_name;
  DWORD m_value = 0;
  bool m_existed = false;
};

// Lines of a UTF-8 text file (empty when missing), as wide strings.
std::vector<std::wstring> ReadLines(const std::wstring& path);
// The bytes of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);

// Every way of putting replacement where path is, each tried once: which of them succeeded.
struct SwapOutcome {
  bool renamed, replaced, overwritten, opened, deleted;
  bool Any() const { return renamed || replaced || overwritten || opened || deleted; }
};
SwapOutcome TrySwap(const std::wstring& path, const std::wstring& replacement);

}  // namespace tavtest
