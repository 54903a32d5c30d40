#pragma once

// The web host's INI settings: Ludvane.ini and webapp.ini in the data folder, and a web game's
// config.ini.

#include <atlstr.h>

// [setting] gameinstallpath of Ludvane.ini (at most 255 characters); empty when absent.
CString ReadGameInstallSetting();
// Writes key=value into [section] of Ludvane.ini, making the data folder first when it is missing.
BOOL WriteLudvaneSetting(const wchar_t* section, const wchar_t* key, const wchar_t* value);
// Writes key=value into [section] of webapp.ini, making the data folder first when it is missing.
BOOL WriteWebAppSetting(const wchar_t* section, const wchar_t* key, const wchar_t* value);
// An integer of webapp.ini; defaultValue when absent.
UINT ReadWebAppInt(const wchar_t* section, const wchar_t* key, int defaultValue);
// A text of Ludvane.ini (at most maxChars - 1 characters); empty when absent.
CString ReadLudvaneSetting(const wchar_t* section, const wchar_t* key, DWORD maxChars);
// [section] key of <gameFolder>\config.ini (at most 259 characters); empty when absent.
CString ReadAppConfig(const CString& gameFolder, const wchar_t* section, const wchar_t* key);
