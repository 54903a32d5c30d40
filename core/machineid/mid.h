#pragma once

// The first machine identifier, mid: the suite's stored value, or the identifier digest of the
// processor, the first disk's serial number and a network card's address, stored per user.

#include <windows.h>

#include <atlstr.h>

#include "core/machineid/machine_id_sources.h"

// mid as 32 hex digits: the suite's valid value unchanged, else computed from sources and stored
// per user (unless the computer gave no text at all, when it is the digest of "Mid2Failed").
CStringA ComputeMid(IMachineIdSources& sources, const MachineIdKeys& keys);

// The identifier of a well-formed "mid" value (32 hex digits followed by their identifier
// digest) under the suite's key or the per-user key; FALSE when missing or malformed.
BOOL ReadStoredMid(const MachineIdKeys& keys, bool suite, CStringA& mid);

// Writes mid and its check as the per-user "mid", first moving a different earlier value to
// "mid_old"; both are written as their characters without a terminating zero.
void StoreMid(const MachineIdKeys& keys, const CStringA& mid);

// The serial number in ATA identify data (256 words): words 10 to 19, high byte first, trailing
// spaces removed with the first character always kept.
CStringA IdentifyText(const BYTE (&identify)[512]);

// A storage descriptor's serial text: decoded when it is all hex digits, else taken as it is
// when all printable (empty otherwise); then swapped in pairs, an odd last character dropped.
CStringA DecodeSerialText(const char* text, size_t length);
