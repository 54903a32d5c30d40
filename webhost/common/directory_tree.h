#pragma once

// Folders: creating a tree, and whether a drive or folder can hold the user's files.

#include <atlstr.h>

// Creates every folder named before a separator of path ("\", or "/" where no "\" follows), so
// that a path ending in a separator is created whole. TRUE for a root; FALSE for an empty path,
// one longer than 260 characters or without a separator, or when a folder could not be made. A
// file standing where a folder belongs is deleted only inside <application data>\tavimeroka\;
// elsewhere the step fails and the file stays.
BOOL CreateDirectoryTree(const CString& path);
// True when the drive of a path given as "X:\..." or "X:/..." sits on a 1394 or USB bus.
bool IsExternalBusDrive(const CString& path);
// True when folder is a folder this process may read, write and create files in.
bool IsDirectoryWritable(const CString& folder);
// Creates folder when it is missing; 0 ready, 1 still no folder, 2 not writable.
int EnsureFolderUsable(const CString& folder);
