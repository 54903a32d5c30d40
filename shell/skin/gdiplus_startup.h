#pragma once

// GDI+ for the program's own drawing, started once for the process and kept until it ends.

// Starts GDI+ on the first call; whether it is running. Main thread only.
bool EnsureGdiplusStarted();
