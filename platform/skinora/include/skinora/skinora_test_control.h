#pragma once

// Test control of the engine stand-in: for tests only, never for the program's own code.
//
// Settings (environment variables read by the engine when it is asked):
//   TAV_STANDIN_SKINORA_DPI      pretend a screen of this many dots per inch;
//   TAV_STANDIN_SKINORA_CLASSES  "refuse": DllGetClassObject refuses every class.
// Where the test runner enabled the test controls (kStandinTestControlVariable, read once per
// process), a window the engine is attached to answers the registered message kSkinoraTestMessage,
// sent from this or another process: wParam a kSkinoraTest... command, lParam an element id.
// Elsewhere the message passes to the window's own procedure, as with an engine that has no such
// control.

#include <windows.h>

// Pretends a screen of this many dots per inch (96 is 100 %, 120 is 125 %); unset: the screen's.
inline constexpr wchar_t kSkinoraDpiVariable[] = L"TAV_STANDIN_SKINORA_DPI";
// "refuse": every class is refused (CLASS_E_CLASSNOTAVAILABLE), as by an engine that lacks them.
inline constexpr wchar_t kSkinoraClassesVariable[] = L"TAV_STANDIN_SKINORA_CLASSES";
inline constexpr wchar_t kSkinoraClassesRefuse[] = L"refuse";

// The module name the engine's journal lines begin with.
inline constexpr wchar_t kSkinoraJournalModule[] = L"Skinora";

// Name of the registered test-control message.
inline constexpr wchar_t kSkinoraTestMessage[] = L"TavSkinoraTest";

// Commands of the test-control message. Each acts through the engine's own hit-testing: an
// element that is hidden (itself or an ancestor), disabled, covered by another element or
// outside the window refuses, and the message returns kSkinoraTestRefused.
enum SkinoraTestCommand : WPARAM {
  // The centre of the element in client coordinates, as MAKELPARAM(x, y).
  kSkinoraTestPointOf = 1,
  // Presses and releases the left button over the element (WM_LBUTTONDOWN/UP to the window); 1.
  kSkinoraTestClick = 2,
  // Moves the pointer over the element (WM_MOUSEMOVE to the window); 1.
  kSkinoraTestHover = 3,
  // Journals the element tree below the element (0: the root), one line per element:
  //   "element <id> type=<n> rect=<l>,<t>,<r>,<b> visible=<0|1> enabled=<0|1> selected=<0|1>
  //    check=<n> position=<progress> charheight=<twips> style=<text style> icon=<icon> image=<image>
  //    text=<text>"
  // (charheight: a rich edit's character height, 0 for other elements); returns the number of
  // lines. Hidden elements are listed too.
  kSkinoraTestDump = 4,
  // The id of the element with the keyboard focus (0: none).
  kSkinoraTestFocusedId = 5,
  // Presses and releases the left button over a child: lParam MAKELPARAM(element id, child index).
  kSkinoraTestClickChild = 6,
  // Appends an empty row to the list box lParam, 24 pixels high under its last row and as wide as
  // the list box, as the program's own code would fill it; returns the row's index.
  kSkinoraTestAppendRow = 7,
};
inline constexpr LRESULT kSkinoraTestRefused = -1;
