#pragma once
// Resource ids the small windows of the main program need in the program's resources.

// The empty dialog template the skinned modal boxes run on (the skin covers it).
#define IDD_SKIN_DIALOG 202
