// The installer's hook, loaded into this test program as the installer loads it (the hook is
// permanent and process-wide, so this program tests nothing else): which invalidations it drops,
// that everything else reaches the system, that it survives FreeLibrary, and that it exports
// nothing. Needs a display: update regions exist for visible windows only.

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/scoped_handles.h"
#include "tests/support/test_process.h"

namespace {

std::string Ascii(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::wstring FerrolinPath() {
  // The installer's files lie beside the stage in the build folder.
  std::wstring build = tavtest::StageRoot();
  build.resize(build.rfind(L'\\'));
  return build + L"\\installer\\Ferrolin.dll";
}

struct ChildClass {
  const wchar_t* name;
  bool own;     // registered by this program (else the system's class)
  bool button;  // "button" in any letter case
};
const ChildClass kClasses[] = {
    {L"Button", false, true},
    {L"bUtToN", true, true},
    {L"Static", false, false},
    {L"FerrolinTestPane", true, false},
};

struct Request {
  const char* name;
  bool wholeWindow;
  BOOL erase;
};
const Request kRequests[] = {
    {"whole window, erase", true, TRUE},
    {"whole window, no erase", true, FALSE},
    {"rectangle, erase", false, TRUE},
    {"rectangle, no erase", false, FALSE},
};

// A visible frame with one child of each class.
class CTestWindows {
 public:
  CTestWindows() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const wchar_t* name : {L"FerrolinTestFrame", L"bUtToN", L"FerrolinTestPane"}) {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = instance;
      wc.lpszClassName = name;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      RegisterClassW(&wc);
    }
    m_frame.reset(CreateWindowExW(0, L"FerrolinTestFrame", L"Ferrolin test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  400, 300, nullptr, nullptr, instance, nullptr));
    int x = 0;
    for (const ChildClass& c : kClasses) {
      m_children.push_back(CreateWindowExW(0, c.name, L"x", WS_CHILD | WS_VISIBLE, x, 0, 80, 40, m_frame.get(), nullptr,
                                           instance, nullptr));
      x += 90;
    }
  }
  bool Ready() const {
    if (!m_frame) return false;
    for (HWND child : m_children) {
      if (!child) return false;
    }
    return true;
  }
  HWND Child(size_t i) const { return m_children[i]; }

 private:
  tav::unique_hwnd m_frame;
  std::vector<HWND> m_children;  // destroyed with the frame
};

// Runs every request on every child; expects the dropped ones (when hooked) to leave no update
// region and every other one to leave one, and all to answer TRUE.
void ExpectInvalidations(const CTestWindows& windows, bool hooked) {
  for (size_t i = 0; i < std::size(kClasses); ++i) {
    for (const Request& request : kRequests) {
      SCOPED_TRACE(testing::Message() << Ascii(kClasses[i].name) << ": " << request.name);
      HWND child = windows.Child(i);
      ValidateRect(child, nullptr);
      ASSERT_FALSE(GetUpdateRect(child, nullptr, FALSE));
      RECT part = {2, 2, 10, 10};
      EXPECT_TRUE(InvalidateRect(child, request.wholeWindow ? nullptr : &part, request.erase));
      const bool dropped = hooked && kClasses[i].button && request.wholeWindow && request.erase;
      EXPECT_EQ(GetUpdateRect(child, nullptr, FALSE) != FALSE, !dropped);
      ValidateRect(child, nullptr);
    }
  }
}

// The names the module's export directory lists (PE32 and PE32+ alike).
std::vector<std::string> ExportedNames(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY* directories =
      nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC
          ? reinterpret_cast<const IMAGE_NT_HEADERS32*>(nt)->OptionalHeader.DataDirectory
          : reinterpret_cast<const IMAGE_NT_HEADERS64*>(nt)->OptionalHeader.DataDirectory;
  const IMAGE_DATA_DIRECTORY& exports = directories[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::vector<std::string> names;
  if (exports.VirtualAddress == 0 || exports.Size == 0) return names;
  const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exports.VirtualAddress);
  const auto* nameRvas = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
  if (directory->NumberOfFunctions > directory->NumberOfNames) names.emplace_back("(exports by ordinal)");
  return names;
}

TEST(FerrolinTest, DropsOnlyWholeButtonErasesAndSurvivesFreeLibrary) {
  CTestWindows windows;
  ASSERT_TRUE(windows.Ready()) << "no windows: is there a display?";
  ASSERT_EQ(GetModuleHandleW(L"Ferrolin.dll"), nullptr);
  {
    SCOPED_TRACE("before the hook");
    ExpectInvalidations(windows, false);
  }

  HMODULE hook = LoadLibraryW(FerrolinPath().c_str());
  ASSERT_NE(hook, nullptr) << "cannot load " << Ascii(FerrolinPath());
  EXPECT_TRUE(ExportedNames(hook).empty());
  {
    SCOPED_TRACE("hooked");
    ExpectInvalidations(windows, true);
    // No window: nothing to compare, the system's answer comes back.
    EXPECT_TRUE(InvalidateRect(nullptr, nullptr, TRUE));
  }

  EXPECT_TRUE(FreeLibrary(hook));
  EXPECT_NE(GetModuleHandleW(L"Ferrolin.dll"), nullptr) << "the hook's module was unloaded";
  {
    SCOPED_TRACE("after FreeLibrary");
    ExpectInvalidations(windows, true);
  }
}

}  // namespace
