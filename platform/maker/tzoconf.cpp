// Tzoconf.dll: the maker's configuration DLL, asked for the file-certificate object when the base
// DLL cannot make one.

#include "maker/maker_api.h"

#include <windows.h>

#include <type_traits>

#include "file_certificate.h"
#include "maker/maker_test_control.h"

extern "C" int WINAPI CreateObject(const GUID* id, void** object) noexcept;

static_assert(std::is_convertible_v<decltype(&CreateObject), TzoCreateObjectFn>);

namespace {
constexpr FileCertificateControl kControl = {kTzoconfJournalModule, kTzoconfCreateObjectVariable,
                                             kTzoconfAttributesVariable, nullptr};
}  // namespace

int WINAPI CreateObject(const GUID* id, void** object) noexcept { return CreateFileCertificate(kControl, id, object); }
