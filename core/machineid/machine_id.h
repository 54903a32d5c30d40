#pragma once

// The machine identifiers: mid (32 lower-case hex digits) and m2 (44 characters), computed once
// per process and stored per user. Used by the statistics requests and the setup helper, which
// has no libcurl: nothing here depends on the network code.

#include <atlstr.h>

// Computes mid and stores it in the cache GetMidAndM2 reads; always TRUE.
BOOL GetMid();

// The identifier pair, computed on first use (and again after an incomplete answer); true only
// when both are non-empty. Any thread.
bool GetMidAndM2(CString& mid, CString& m2);
