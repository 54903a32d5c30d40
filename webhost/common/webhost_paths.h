#pragma once

// Where the web host's processes find their files: beside the launcher (the program folder) and
// in the web host's part of <application data>\tavimeroka\.

#include <atlstr.h>

// The running program's folder with its trailing backslash + name; empty folder when the
// program's path cannot be read whole.
CString GetExeRelativePath(const wchar_t* name);
// <application data>\tavimeroka\ + name.
CString GetUserAppPath(const wchar_t* name);
// <application data>\tavimeroka\data\ + file.
CString GetDataPath(const wchar_t* file);
// <application data>\tavimeroka\session\ + name, its whole folder tree created.
CString GetSessionPath(const wchar_t* name);
// <application data>\tavimeroka\temp\Ludvane.7z.
CString GetRuntimeArchivePath();
// <application data>\tavimeroka\data\Ludvane.ini.
CString GetLudvaneIniPath();
// The roaming application-data folder; empty when the shell cannot say.
CString GetAppDataFolder();
// GetAppDataFolder() + "\Tavimeroka", created when it is not a folder.
CString GetProductAppDataFolder();
// A new, empty, uniquely named file in the temporary folder; empty on failure.
CString MakeTempFileName();
