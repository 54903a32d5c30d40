#pragma once

// The stand-ins for outside programs that the updater and the video-editor tests start: what each
// records, and the environment variables that steer them. Shared by the programs and the tests.

// Roles, as the build numbers them.
#define TAV_FAKE_ROLE_URL_RECORDER 1
#define TAV_FAKE_ROLE_INSTALLER 2
#define TAV_FAKE_ROLE_EDITOR 3
#define TAV_FAKE_ROLE_EDITOR_SETUP 4

#ifndef RC_INVOKED

// Names of the built programs, beside the test programs.
inline constexpr wchar_t kUrlRecorderProgram[] = L"url_recorder.exe";
inline constexpr wchar_t kFakeInstallerProgram[] = L"fake_installer.exe";  // signed by the build
inline constexpr wchar_t kFakeEditor2056Program[] = L"fake_editor_2056.exe";
inline constexpr wchar_t kFakeEditor2057Program[] = L"fake_editor_2057.exe";
inline constexpr wchar_t kFakeEditorSetupProgram[] = L"fake_editor_setup.exe";  // signed by the build
// The fake installer as linked, before the build signed it (tests\variants\unsigned).
inline constexpr wchar_t kUnsignedVariant[] = L"unsigned";

// Every fake program but the URL recorder appends one UTF-8 line to this file:
// "<role>\t<its own path>\t<current folder>\t<argument 1>\t<argument 2>...".
inline constexpr wchar_t kFakeRecordVariable[] = L"TAV_FAKE_PROGRAM_RECORD";
inline constexpr wchar_t kFakeInstallerRecord[] = L"installer";
inline constexpr wchar_t kFakeEditorRecord[] = L"editor";
inline constexpr wchar_t kFakeEditorSetupRecord[] = L"setup";

// The editor setup, given "/S": lingers while the event this names exists and is not set (at most
// two minutes)...
inline constexpr wchar_t kFakeSetupHoldVariable[] = L"TAV_FAKE_SETUP_HOLD";
// ...then records the path this names as the editor's AppPath.
inline constexpr wchar_t kFakeSetupEditorVariable[] = L"TAV_FAKE_SETUP_EDITOR";

// The URL recorder is the prefix's http and https handler, started as
// "url_recorder.exe <record file> <address>": it appends "<address>" as one UTF-8 line to the
// record file, and does nothing when the file's name is empty.

#endif
