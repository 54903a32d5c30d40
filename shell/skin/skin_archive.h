#pragma once

// The packed skin archive <themes>\Reelcast.dat: a zip file whose entries (UTF-8 page scripts and
// style sheets) are protected with one password. Entries are found by their exact stored name and
// returned as text; every failure gives the empty text. The archive is opened for every read and
// nothing is cached. Threading: any thread; the functions share no state.

#include <atlstr.h>

// File name of the skin archive in the themes folder.
inline constexpr wchar_t kSkinArchiveFile[] = L"Reelcast.dat";
// HKCU Software\Tavimeroka\Setting, REG_SZ: the archive's password, for a re-packed archive.
inline constexpr wchar_t kValueSkinArchivePassword[] = L"SkinArchivePassword";
// The password of the archives that ship with the program, used when the setting is absent.
inline constexpr char kDefaultSkinArchivePassword[] = "marlo415FENCE";
// Entries whose declared size is larger are not read: page scripts and style sheets are far smaller.
inline constexpr unsigned long long kMaxSkinEntryBytes = 16ull * 1024 * 1024;
// Archives that declare more entries are not read: a skin holds a few dozen, and every read walks
// the entries from the first.
inline constexpr unsigned long long kMaxSkinArchiveEntries = 1024;

// The archive's password: the setting when it holds a text of 1 to 255 characters, else the default.
CStringA GetSkinArchivePassword();

// The text of entry entryName of the zip file archivePath opened with password: the first entry
// whose stored name equals entryName (UTF-8, case-sensitive), read in full and converted from
// UTF-8 up to its first NUL. Empty when the file or the entry is missing, the password is wrong,
// the archive is damaged or truncated, declares more than kMaxSkinArchiveEntries entries, the
// declared size exceeds kMaxSkinEntryBytes, fewer or more bytes than declared come out, or the CRC
// does not match.
CString ReadSkinArchiveEntry(const wchar_t* archivePath, const wchar_t* entryName, const char* password);

// Entry entryName of <themes>\Reelcast.dat with the archive's password; empty on any failure.
CString ReadSkinArchiveFile(const wchar_t* entryName);
// The same read, under the name the page-script injection uses.
CString ReadSkinFile(const wchar_t* entryName);
