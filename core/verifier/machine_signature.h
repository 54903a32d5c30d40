#pragma once

// The machine certificate that admits development signatures on one computer: HKLM
// SOFTWARE\TzoMachineSignature, signed over the computer's machine digest. Any thread.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// 3 valid, 2 expired, 1 invalid, 0 absent.
int CheckMachineCertificate();
// MD5 of this computer's machine text, computed once per process; false when there is no text.
bool GetMachineSignatureDigest(uint8_t digest[16]);
// The signed message: {10 Operator}, {11 IssueDate}, {12 ExpirationDate} for the non-null texts,
// then {14, 20, digest}; its length, or 0 when it would not fit capacity.
size_t BuildMachineCertificateMessage(const wchar_t* operatorName, const wchar_t* issueDate,
                                      const wchar_t* expirationDate, const uint8_t digest[16], uint8_t* out,
                                      size_t capacity);
// The disk part of the machine text: the serial decoded from hex pairs, or its own characters up
// to the first control character when it is not a clean hex text.
std::string DecodeDiskSerial(const char* serial);
