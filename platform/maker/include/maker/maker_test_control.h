#pragma once

// Test control of the maker DLL stand-ins: for tests only, never for the program's own code.
// Unset variables give the defaults described beside them.

// Value that makes a call fail where a variable offers it.
inline constexpr wchar_t kMakerStandinFail[] = L"fail";

// Tzobase InitLibs: "fail" answers non-zero; unset: 0.
inline constexpr wchar_t kTzobaseInitLibsVariable[] = L"TAV_STANDIN_TZOBASE_INITLIBS";
// Tzobase slot 10: a signer type fills count 11 and a slot 10 that establishes every existing file
// with that type; "none" a slot 10 that establishes nothing; unset: count 10, no slot 10.
inline constexpr wchar_t kTzobaseSlot10Variable[] = L"TAV_STANDIN_TZOBASE_SLOT10";
inline constexpr wchar_t kTzobaseSlot10None[] = L"none";
// Tzobase slot 10: a file path makes the verifier, once it has its verdict on a file, try to put
// that file in its place (rename it away, replace it, overwrite it, delete it), as someone
// racing the check and the load would; the journal line "Swap <path> ..." tells what succeeded.
// Unset: no swap.
inline constexpr wchar_t kTzobaseSwapVariable[] = L"TAV_STANDIN_TZOBASE_SWAP";
// Tzobase InitLibs: the count it reports, a whole number, whatever it filled; unset: the number filled.
inline constexpr wchar_t kTzobaseCountVariable[] = L"TAV_STANDIN_TZOBASE_COUNT";
// Tzobase CreateObject: "fail" answers non-zero; unset: the file-certificate object.
inline constexpr wchar_t kTzobaseCreateObjectVariable[] = L"TAV_STANDIN_TZOBASE_CREATEOBJECT";
// Attributes of every file Tzobase's object opens, as "kind=value,..." (e.g. "4=0x2000,5=0x30000");
// unset: the program's own verifier decides, attribute 4 = 0x2000 for a file with a valid maker
// signature (or an expired one, legacy form aside) and none otherwise.
inline constexpr wchar_t kTzobaseAttributesVariable[] = L"TAV_STANDIN_TZOBASE_ATTRS";
// The same two for Tzoconf's CreateObject and its object; unset attributes: none.
inline constexpr wchar_t kTzoconfCreateObjectVariable[] = L"TAV_STANDIN_TZOCONF_CREATEOBJECT";
inline constexpr wchar_t kTzoconfAttributesVariable[] = L"TAV_STANDIN_TZOCONF_ATTRS";
// Tzonetbase InitLibs: "fail" answers -1 and fills nothing; unset: 0 and a filled table.
inline constexpr wchar_t kTzonetbaseInitLibsVariable[] = L"TAV_STANDIN_TZONETBASE_INITLIBS";
// Tzover IsBetaVersion's answer, a whole number; unset: 0.
inline constexpr wchar_t kTzoverBetaVariable[] = L"TAV_STANDIN_TZOVER_BETA";

// The module names the DLLs' journal lines begin with.
inline constexpr wchar_t kTzobaseJournalModule[] = L"Tzobase";
inline constexpr wchar_t kTzoconfJournalModule[] = L"Tzoconf";
inline constexpr wchar_t kTzonetbaseJournalModule[] = L"Tzonetbase";
inline constexpr wchar_t kTzoverJournalModule[] = L"Tzover";
inline constexpr wchar_t kSpillnoteJournalModule[] = L"Spillnote";
inline constexpr wchar_t kMediorbJournalModule[] = L"Mediorb";
inline constexpr wchar_t kFaultneterJournalModule[] = L"Faultneter";
