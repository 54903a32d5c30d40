#pragma once
// Resource ids of the main program.
#define IDI_MAIN_WINDOW 128
#define IDI_MAIN_TRAY 203
