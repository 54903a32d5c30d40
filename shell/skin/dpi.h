#pragma once

// DPI awareness and scaling through the UI engine. Main thread only.

#include <windows.h>

// The UI engine's module: the loaded one, else loaded from the bin folder behind the trust rule
// that prompts on a damaged file; null when there is none.
HMODULE FindOrLoadEngineDll();
// Declares the process DPI-aware and tells the engine, when the engine supports it.
void EnableDpiAwareness(int flag);
// value scaled by the engine for the screen's DPI; false (value unchanged) without the engine.
bool ScaleByDpi(int& value);
// The same through an export looked up once among loaded modules; a miss is never retried.
int ScaleByDpiCached(int value);
