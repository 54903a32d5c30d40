#pragma once

// Test control of the engine stand-in: for tests only, never for the program's own code.

// Pretends a screen of this many dots per inch (96 is 100 %, 120 is 125 %); unset: the screen's.
inline constexpr wchar_t kSkinoraDpiVariable[] = L"TAV_STANDIN_SKINORA_DPI";

// The module name the engine's journal lines begin with.
inline constexpr wchar_t kSkinoraJournalModule[] = L"Skinora";
