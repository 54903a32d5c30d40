#pragma once

// The drives of a run whose drives the test runner fenced (TAV_WINE_FENCED_DRIVES, tests/wine):
// a test that scans the machine's drives asks first and scans nothing when they are not fenced.

#include <string>
#include <vector>

namespace tavtest {

// The roots the system lists ("C:\", ...) when each drive is one the runner made for this run:
// the letters are C and those of TAV_WINE_FENCED_DRIVES, and every root holds the file named by
// TAV_WINE_DRIVE_FENCE. Otherwise nothing, with the reason in *refusal.
std::vector<std::wstring> FencedDriveRoots(std::wstring* refusal);

}  // namespace tavtest
