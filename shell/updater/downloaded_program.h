#pragma once

// Where downloaded installers go, and how one is started: only when the maker's verifier accepts
// it, and with the file held still from the check until the process has started, so that what
// runs is what was checked. Any thread.

#include <functional>

#include <atlstr.h>

// The main program's folder + "\download".
CString GetDownloadFolder();

// The path of name in folder, with folder created when it is not a folder yet and an earlier file
// of that name deleted; FALSE when folder is empty or cannot be made.
BOOL PrepareDownloadTarget(const CString& folder, const wchar_t* name, CString& path);

// start(heldPath) only when the maker's verifier establishes the signer of the file at path, not as
// type 2; the file and every folder of its path are held (no writing, renaming, replacing or
// deleting) from before the check until start has returned, and both go by the held path, which
// names the file checked. start answers whether the process started; so does the result.
bool StartTrustedDownload(const wchar_t* path, const std::function<bool(const wchar_t*)>& start);
