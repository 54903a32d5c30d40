// The launcher: the import patch over synthetic PE32 and PE32+ images, the crash notice's
// choice of process, and the staged launcher run from program folders of its own.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/scoped_handles.h"
#include "core/shared_windows.h"
#include "launcher/crash_notify.h"
#include "launcher/drag_drop_patch.h"
#include "standin/standin_test_support.h"
#include "tests/support/program_folder.h"
#include "tests/support/test_process.h"

namespace {

// An image laid out as loaded, in pages of its own: headers, import descriptors at 0x1000, names
// from 0x2000, name and address tables from 0x3000.
class CSyntheticImage {
 public:
  // Six pages. Headers lie below 0x1000, descriptors in 0x1000..0x1FFF and names in
  // 0x2000..0x2FFF. Tables start at 0x3000, and each descriptor takes 0x400 bytes of that area.
  static constexpr DWORD kSize = 0x6000;

  // One import descriptor to write: the DLL's name and its entries in table order.
  struct Import {
    std::string dll;
    std::vector<std::string> entries;  // "#n" imports ordinal n
    bool names = true;                 // an import name table
    bool slots = true;                 // an import address table
  };

  // A committed allocation of its own starts zero-filled and forms one region. So VirtualQuery in
  // ReadLayout sees exactly kSize readable bytes, and the zero descriptor and zero thunks that end
  // each walk never have to be written.
  CSyntheticImage() : m_base(static_cast<BYTE*>(::VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
  ~CSyntheticImage() { ::VirtualFree(m_base, 0, MEM_RELEASE); }
  CSyntheticImage(const CSyntheticImage&) = delete;
  CSyntheticImage& operator=(const CSyntheticImage&) = delete;

  BYTE* Base() const { return m_base; }

  // lfanew and importDirectory default to a consistent set. Tests pass other values to break one
  // part at a time.
  void WriteHeaders(bool wide, WORD machine, WORD magic, LONG lfanew = 0x80, DWORD importDirectory = 0x1000) {
    m_wide = wide;
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(m_base);
    dos->e_magic = IMAGE_DOS_SIGNATURE;
    dos->e_lfanew = lfanew;
    // A header offset below 4, negative ones included, leaves only the DOS header written, so
    // nothing lands before the allocation.
    if (lfanew < 4) return;
    BYTE* nt = m_base + lfanew;
    const DWORD signature = IMAGE_NT_SIGNATURE;
    std::memcpy(nt, &signature, sizeof(signature));
    auto* file = reinterpret_cast<IMAGE_FILE_HEADER*>(nt + sizeof(signature));
    file->Machine = machine;
    // The declared size of the optional header follows wide alone, not machine or magic. That lets
    // a case pair a PE32+ header with the x86 machine or with the PE32 magic.
    file->SizeOfOptionalHeader = static_cast<WORD>(wide ? sizeof(IMAGE_OPTIONAL_HEADER64) : sizeof(IMAGE_OPTIONAL_HEADER32));
    BYTE* optional = nt + sizeof(signature) + sizeof(IMAGE_FILE_HEADER);
    if (wide) {
      auto* header = reinterpret_cast<IMAGE_OPTIONAL_HEADER64*>(optional);
      header->Magic = magic;
      header->SizeOfImage = kSize;
      header->NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
      header->DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = importDirectory;
    } else {
      auto* header = reinterpret_cast<IMAGE_OPTIONAL_HEADER32*>(optional);
      header->Magic = magic;
      header->SizeOfImage = kSize;
      header->NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
      header->DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = importDirectory;
    }
  }

  void WriteImports(const std::vector<Import>& imports) {
    // Cursors that move forward as each string and each pair of tables is written.
    DWORD names = 0x2000;
    DWORD tables = 0x3000;
    // The thunk width comes from the last WriteHeaders, so WriteHeaders has to run before
    // WriteImports.
    const DWORD thunk = m_wide ? 8 : 4;
    auto* descriptors = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(m_base + 0x1000);
    m_slots.clear();
    for (size_t d = 0; d < imports.size(); ++d) {
      const Import& import = imports[d];
      descriptors[d].Name = WriteString(names, import.dll);
      const DWORD nameTable = tables;
      // Each descriptor's name table sits at tables, and its address table sits 0x200 bytes
      // further on. The second descriptor's pair starts at 0x3400.
      const DWORD slotTable = tables + 0x200;
      tables += 0x400;
      // A table that is left out is written as 0 in the descriptor, and FindDragDropImportSlots
      // then skips that descriptor.
      descriptors[d].OriginalFirstThunk = import.names ? nameTable : 0;
      descriptors[d].FirstThunk = import.slots ? slotTable : 0;
      std::vector<void*> slots;
      for (size_t e = 0; e < import.entries.size(); ++e) {
        ULONGLONG value = 0;
        if (import.entries[e][0] == '#') {
          // "#5" becomes 5 with the width's ordinal flag set, which FindInDescriptor passes over.
          value = std::stoul(import.entries[e].substr(1)) | (m_wide ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32);
        } else {
          // The entry points at the two hint bytes, which stay zero, and the name follows them.
          // That is where FindInDescriptor looks once it adds 2.
          value = names;
          names += 2;  // the hint
          WriteString(names, import.entries[e]);
        }
        // Both tables get the same value, as in an image whose imports are not yet bound. Only the
        // slot is overwritten by a patch, and the slot's address is kept for the expectations.
        std::memcpy(m_base + nameTable + e * thunk, &value, thunk);
        std::memcpy(m_base + slotTable + e * thunk, &value, thunk);
        slots.push_back(m_base + slotTable + e * thunk);
      }
      m_slots.push_back(slots);
    }
  }

  // The address of an entry's slot as recorded by the last WriteImports. The indexes are not
  // checked.
  void* Slot(size_t descriptor, size_t entry) const { return m_slots[descriptor][entry]; }

 private:
  // Writes text with its terminator at at, moves at past it and returns where the text began.
  DWORD WriteString(DWORD& at, const std::string& text) {
    const DWORD where = at;
    std::memcpy(m_base + at, text.c_str(), text.size() + 1);
    at += static_cast<DWORD>(text.size() + 1);
    return where;
  }

  BYTE* m_base;
  // Set by WriteHeaders and read by WriteImports.
  bool m_wide = true;
  std::vector<std::vector<void*>> m_slots;
};

struct ImageFormatCase {
  const char* name;
  bool wide;
  WORD machine;
  WORD magic;
};

// Both formats run in every build. Finding slots does not depend on this build's width, but
// patching does.
const ImageFormatCase kFormats[] = {
    {"PE32+ (x86_64)", true, IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC},
    {"PE32 (x86)", false, IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC},
};

TEST(DragDropPatchTest, FindsTheDoDragDropSlotInPe32AndPe32PlusImports) {
  using Import = CSyntheticImage::Import;
  const struct {
    const char* name;
    std::vector<Import> imports;
    int descriptor;  // -1: no slot
    int entry;
  } cases[] = {
      {"ordinals before it are passed over", {{"Ole32.dll", {"#5", "#9", "DoDragDrop"}}}, 0, 2},
      {"names in another case", {{"OLE32.DLL", {"CoInitialize", "dodragdrop"}}}, 0, 1},
      {"the second Ole32 descriptor", {{"ole32.dll", {"CoInitialize"}}, {"Ole32.dll", {"DoDragDrop"}}}, 1, 0},
      {"no name table", {{"Ole32.dll", {"DoDragDrop"}, false, true}}, -1, 0},
      {"no address table", {{"Ole32.dll", {"DoDragDrop"}, true, false}}, -1, 0},
      {"no Ole32 import", {{"user32.dll", {"DoDragDrop"}}}, -1, 0},
      {"a longer name is another name", {{"Ole32.dll", {"DoDragDropEx"}}}, -1, 0},
      {"Ole32 as a prefix is another library", {{"Ole32.dll.bak", {"DoDragDrop"}}}, -1, 0},
  };
  for (const auto& format : kFormats) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << format.name << ": " << c.name);
      // A fresh image for each case, so no earlier case's patch is seen.
      CSyntheticImage image;
      image.WriteHeaders(format.wide, format.machine, format.magic);
      image.WriteImports(c.imports);
      const std::vector<void*> slots = FindDragDropImportSlots(image.Base());
      if (c.descriptor < 0) {
        EXPECT_TRUE(slots.empty());
        // When the search finds nothing, the patch changes nothing, whatever the format.
        EXPECT_EQ(PatchDragDropImport(image.Base()), 0);
        continue;
      }
      // Every case that finds a slot has one Ole32 descriptor with one DoDragDrop name, so exactly
      // one slot is found.
      ASSERT_EQ(slots.size(), 1u);
      EXPECT_EQ(slots[0], image.Slot(static_cast<size_t>(c.descriptor), static_cast<size_t>(c.entry)));
      // Only an image of this program's own format can hold its addresses.
      const bool ownFormat = format.wide == (sizeof(void*) == 8);
      EXPECT_EQ(PatchDragDropImport(image.Base()), ownFormat ? 1 : 0);
      if (ownFormat) {
        void* written = nullptr;
        std::memcpy(&written, slots[0], sizeof(written));
        // The slot now holds CancelDragDrop's address in place of the name-table value that
        // WriteImports wrote.
        EXPECT_EQ(written, reinterpret_cast<void*>(&CancelDragDrop));
      }
    }
  }
}

TEST(DragDropPatchTest, RefusesInconsistentAndHostileHeaders) {
  using Import = CSyntheticImage::Import;
  // Every case gets the same valid imports, so a refusal can only come from the headers.
  const std::vector<Import> imports = {{"Ole32.dll", {"DoDragDrop"}}};
  const struct {
    const char* name;
    bool wide;
    WORD machine;
    WORD magic;
    LONG lfanew;
    DWORD importDirectory;
  } cases[] = {
      {"x86_64 machine with the PE32 magic", true, IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR32_MAGIC, 0x80, 0x1000},
      {"x86 machine with the PE32+ magic", false, IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR64_MAGIC, 0x80, 0x1000},
      {"another machine", true, IMAGE_FILE_MACHINE_ARMNT, IMAGE_NT_OPTIONAL_HDR64_MAGIC, 0x80, 0x1000},
      {"headers inside the DOS header", true, IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, 0x20, 0x1000},
      {"headers far past the image", true, IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, 0x7FFFFFF0, 0x1000},
      {"negative header offset", true, IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, -8, 0x1000},
      {"no import directory", true, IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, 0x80, 0},
      {"import directory past the image", true, IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, 0x80, 0xFFFFFFF0},
      {"import directory at the image's last bytes", true, IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, 0x80,
       CSyntheticImage::kSize - 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSyntheticImage image;
    // The tables exist; only the headers are wrong.
    image.WriteHeaders(c.wide, c.machine, c.magic, 0x80, 0x1000);
    image.WriteImports(imports);
    // The first WriteHeaders set the width and a sound layout for WriteImports. This second call
    // writes the case's headers at 0x80 whenever the case's offset is outside the first page, so
    // an offset such as 0x7FFFFFF0 never writes outside the allocation.
    image.WriteHeaders(c.wide, c.machine, c.magic, c.lfanew > 0 && c.lfanew < 0x1000 ? c.lfanew : 0x80, c.importDirectory);
    // The case's offset goes into the DOS header only, where ReadLayout reads it. 0x20 is below
    // the 64-byte minimum, -8 is negative, and 0x7FFFFFF0 is past the readable region.
    reinterpret_cast<IMAGE_DOS_HEADER*>(image.Base())->e_lfanew = c.lfanew;
    // In the last-bytes case the 20-byte descriptor at 0x5FF8 does not fit in the 8 bytes left, so
    // ReadAt fails and the walk ends at once.
    EXPECT_TRUE(FindDragDropImportSlots(image.Base()).empty());
    EXPECT_EQ(PatchDragDropImport(image.Base()), 0);
  }
  // Names and tables that point outside the image end the walk.
  for (const auto& format : kFormats) {
    SCOPED_TRACE(format.name);
    CSyntheticImage image;
    image.WriteHeaders(format.wide, format.machine, format.magic);
    image.WriteImports({{"Ole32.dll", {"DoDragDrop"}}});
    auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(image.Base() + 0x1000);
    // The slot table still reads, but a thunk at 0x5FFE runs past 0x6000, so the name read fails
    // and the descriptor yields nothing.
    descriptor->OriginalFirstThunk = CSyntheticImage::kSize - 2;
    EXPECT_TRUE(FindDragDropImportSlots(image.Base()).empty());
    descriptor->OriginalFirstThunk = 0x3000;
    // A name past the image makes NameAtIs fail, so the descriptor is skipped, and the zero
    // descriptor after it ends the walk.
    descriptor->Name = 0xFFFFFF00;
    EXPECT_TRUE(FindDragDropImportSlots(image.Base()).empty());
  }
  // A null image is refused before any memory is queried.
  EXPECT_TRUE(FindDragDropImportSlots(nullptr).empty());
}

TEST(DragDropPatchTest, CancelDragDropCancelsAndSaysNoEffect) {
  // The effect starts with bits set, so the check shows that CancelDragDrop overwrote it.
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  EXPECT_EQ(CancelDragDrop(nullptr, nullptr, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  // A null effect pointer is accepted, and only the result comes back.
  EXPECT_EQ(CancelDragDrop(nullptr, nullptr, DROPEFFECT_COPY, nullptr), DRAGDROP_S_CANCEL);
  static_assert(DRAGDROP_S_CANCEL == 0x00040101);
}

TEST(DragDropPatchTest, PatchesTheBuildsEngine) {
  const std::wstring self = tavtest::SelfPath();
  // The engine DLL from the test executable's own folder, held for the length of the test.
  tav::unique_hmodule engine(::LoadLibraryW((self.substr(0, self.rfind(L'\\')) + L"\\libcef.dll").c_str()));
  ASSERT_TRUE(engine);
  const std::vector<void*> slots = FindDragDropImportSlots(engine.get());
  // The built engine imports DoDragDrop through exactly one Ole32 descriptor.
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(PatchDragDropImport(engine.get()), 1);
  void* written = nullptr;
  std::memcpy(&written, slots[0], sizeof(written));
  EXPECT_EQ(written, reinterpret_cast<void*>(&CancelDragDrop));
}

TEST(CrashNotifyTest, ChoosesTheProcessTheMainProgramKnows) {
  const struct {
    const char* name;
    bool read;
    const wchar_t* path;
    WPARAM expected;
  } cases[] = {
      {"a sub-process: the parent is the launcher", true, L"C:\\Program Files\\Tavimeroka\\clipvane.exe", 200},
      {"the launcher's name in capitals", true, L"C:\\P\\CLIPVANE.EXE", 200},
      {"the browser process: the parent is the main program", true, L"C:\\P\\Tavimeroka.exe", 100},
      {"a path no longer than the name", true, L"clipvane.exe", static_cast<WPARAM>(-1)},
      {"an empty path", true, L"", static_cast<WPARAM>(-1)},
      {"no path could be read", false, L"C:\\P\\clipvane.exe", static_cast<WPARAM>(-1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The own id is 100 and the parent id is 200 throughout: 200 means the parent was chosen, 100
    // means this process, and -1 means neither.
    EXPECT_EQ(ChooseCrashedProcessId(100, 200, c.read, c.path), c.expected);
  }
}

// Runs in a child process. Its return value becomes the child's exit code, which the test compares
// with its own id.
TAV_TEST_ROLE(report_parent) { return static_cast<int>(GetParentProcessId(::GetCurrentProcessId())); }

TEST(CrashNotifyTest, ParentAndImagePathOfRealProcesses) {
  tavtest::CChildProcess child;
  ASSERT_TRUE(child.StartRole(L"report_parent", {}));
  ASSERT_TRUE(child.Wait(60000));
  EXPECT_EQ(child.ExitCode(), ::GetCurrentProcessId());

  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  EXPECT_EQ(GetProcessImagePath(::GetCurrentProcessId(), path, &size), 1);
  EXPECT_EQ(std::wstring(path), tavtest::SelfPath());
  // No process has this id (ids are multiples of 4).
  constexpr DWORD kNoProcess = 0xFFFFFFF3;
  // GetProcessImagePath updates size, so size is set back to the buffer's capacity before the next
  // call.
  size = MAX_PATH;
  EXPECT_EQ(GetProcessImagePath(kNoProcess, path, &size), 0);
  EXPECT_EQ(GetParentProcessId(kNoProcess), static_cast<DWORD>(-1));
}

// A top-level window of the main window's class that records the crash notices it receives.
class CMainWindowStandIn {
 public:
  // Registers the class under this executable's instance. A failed registration shows up only as a
  // null window, which the tests assert.
  CMainWindowStandIn() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kMainWindowClass;
    ::RegisterClassExW(&wc);
    m_window.reset(::CreateWindowExW(0, kMainWindowClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     ::GetModuleHandleW(nullptr), nullptr));
    // s_crashes is static and shared by every object, because the static window procedure has no
    // object to write to. Each new window starts with none.
    s_crashes.clear();
  }
  ~CMainWindowStandIn() {
    // The window goes first because UnregisterClassW fails while a window of the class still
    // exists.
    m_window.reset();
    ::UnregisterClassW(kMainWindowClass, ::GetModuleHandleW(nullptr));
  }
  HWND Get() const { return m_window.get(); }
  static const std::vector<WPARAM>& Crashes() { return s_crashes; }
  static void ClearCrashes() { s_crashes.clear(); }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // wParam carries the process id named by the crash notice. Every other message also gets
    // default processing.
    if (message == WM_VIEW_PROCESS_CRASH) s_crashes.push_back(wParam);
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  static inline std::vector<WPARAM> s_crashes;
  tav::unique_hwnd m_window;
};

// The lines of module from process pid, without their prefix.
std::vector<std::wstring> TextsOfProcess(const ScopedStandinJournal& journal, const wchar_t* module, DWORD pid) {
  // For module L"testwebhost" and pid 1234 the prefix is "testwebhost 1234 ", so the line
  // "testwebhost 1234 RunProcess show=5" yields "RunProcess show=5".
  const std::wstring prefix = std::wstring(module) + L' ' + std::to_wstring(pid) + L' ';
  std::vector<std::wstring> texts;
  for (const std::wstring& line : journal.Lines()) {
    if (line.compare(0, prefix.size(), prefix) == 0) texts.push_back(line.substr(prefix.size()));
  }
  return texts;
}

TEST(LauncherTest, LoadsTheWebHostOnlyBesideTheEngineAndAlwaysReturnsZero) {
  const std::wstring self = tavtest::SelfPath();
  // The journalling web host built beside the test executable.
  const std::wstring testWebHost = self.substr(0, self.rfind(L'\\')) + L"\\launcher_test_webhost.dll";
  const struct {
    const char* name;
    tavtest::ProgramFolderContents contents;
    std::vector<std::wstring> catcher;
    bool webHostRuns;
  } cases[] = {
      {"everything there", {true, false, true, true}, {L"InitializeFaultnet callback=1", L"FaultnetOnExiting"}, true},
      {"no engine: the web host is not loaded", {true, false, true, false},
       {L"InitializeFaultnet callback=1", L"FaultnetOnExiting"}, false},
      {"no crash catcher: a run without crash notices", {true, false, false, true}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so files left by one case cannot satisfy the next.
    tavtest::CTempDir folder(L"launcher");
    ASSERT_TRUE(tavtest::CopyProgramFolder(folder.Path(), c.contents));
    // Copied under the web host's file name, so the launcher loads the journalling web host in its
    // place.
    ASSERT_TRUE(::CopyFileW(testWebHost.c_str(), (folder.Path() + L"\\Pagewell.dll").c_str(), FALSE));
    ScopedStandinJournal journal;
    tavtest::CChildProcess launcher;
    // The quoted argument checks that the command line reaches RunProcess unchanged, quotes and
    // escapes included.
    ASSERT_TRUE(launcher.Start(folder.Path() + L"\\clipvane.exe", {L"-ptype:12", L"-cp:7", L"--x=\"a b\""}));
    ASSERT_TRUE(launcher.Wait(60000));
    // Zero even when the engine is missing and the web host never ran.
    EXPECT_EQ(launcher.ExitCode(), 0u);
    // wWinMain sets up the catcher before RunWebHost and calls its exit export after it, so both
    // lines appear whether or not the engine loads. Without the catcher's DLL there are none.
    EXPECT_EQ(TextsOfProcess(journal, L"Faultneter", launcher.Pid()), c.catcher);
    const std::vector<std::wstring> webHost = TextsOfProcess(journal, L"testwebhost", launcher.Pid());
    if (c.webHostRuns) {
      // The command line exactly as wWinMain received it, the launcher's instance and 5.
      EXPECT_EQ(webHost, std::vector<std::wstring>{L"RunProcess show=5 instance=1 commandline=-ptype:12 -cp:7 \"--x=\\\"a b\\\"\""});
    } else {
      // Without the engine, RunWebHost returns before it loads the web host, so nothing is
      // journalled.
      EXPECT_TRUE(webHost.empty());
    }
  }
}

TEST(LauncherTest, CrashesOfTheBrowserAndOfASubProcessNameTheProcessToEnd) {
  // One window serves both cases. ClearCrashes empties its record between them.
  CMainWindowStandIn mainWindow;
  ASSERT_NE(mainWindow.Get(), nullptr);
  const struct {
    const char* name;
    std::map<std::wstring, std::wstring> env;
    bool reportsBrowser;  // else the crashed sub-process's parent, which is the browser too
  } cases[] = {
      {"the browser process crashes: its own id", {{L"TAV_STANDIN_CEF_CRASH", L"browser"}}, true},
      {"a sub-process crashes: its parent's id",
       {{L"TAV_STANDIN_CEF_CRASH", L"gpu-process"}, {L"TAV_STANDIN_CEF_CHILD_SWITCHES", L"gpu-process"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::CTempDir folder(L"launcher");
    ASSERT_TRUE(tavtest::CopyProgramFolder(folder.Path()));
    ScopedStandinJournal journal;
    CMainWindowStandIn::ClearCrashes();
    std::map<std::wstring, std::wstring> env = c.env;
    tavtest::CChildProcess browser;
    // Only the environment differs between the cases: it chooses which process of the engine
    // crashes.
    ASSERT_TRUE(browser.Start(folder.Path() + L"\\clipvane.exe", {L"-ptype:12", L"-cp:5", L"-biw:0"}, L"", env));
    ASSERT_TRUE(tavtest::WaitUntil([] { return !CMainWindowStandIn::Crashes().empty(); }, 60000));
    // In both cases the notice names the launcher's own process. A crashed browser reports itself,
    // and a crashed sub-process reports its parent, which is that same process.
    EXPECT_EQ(CMainWindowStandIn::Crashes(), std::vector<WPARAM>{browser.Pid()});
    ASSERT_TRUE(browser.Wait(60000));
    if (c.reportsBrowser) {
      // The crashing browser ends with the access violation's code as its exit code.
      EXPECT_EQ(browser.ExitCode(), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    } else {
      // The browser itself ended by its watchdog: no main program's channel window.
      EXPECT_EQ(browser.ExitCode(), 0u);
    }
    std::vector<std::wstring> callbacks;
    for (const std::wstring& line : journal.Lines()) {
      // Lines from the catcher that report the callback returning 1, which is the result of a
      // successful post.
      if (line.find(L"Faultneter ") == 0 && line.find(L" callback -> 1") != std::wstring::npos) callbacks.push_back(line);
    }
    // The callback succeeded exactly once in each run.
    EXPECT_EQ(callbacks.size(), 1u);
  }
}

}  // namespace
