#pragma once

// The setup helper's one statistics request: a plain GET over WinINet whose reply is not read.
// Main thread only.

#include <atlstr.h>

// Splits "http://<host>[/<path>]": true with the host (not empty) and the path from its "/"
// (query included; empty when there is none). The scheme is matched case-sensitively.
bool SplitHttpUrl(const CString& url, CString& host, CString& path);

// Sends a GET for url and returns once it was answered, failed, or used up its 5000 ms budget.
// Nothing is reported. A request still pending at the end stays alive, with WinINet loaded, until
// the process ends: WinINet calls back into it when its answer comes.
void SendHttpGet(const CString& url);
