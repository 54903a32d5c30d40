#pragma once

// The frames a browser process and its renderers exchange over their private pipe: a list of
// plain values whose first is the frame's kind. On the wire a frame is its byte length (32 bits)
// and the values, each a type byte and its data; strings are UTF-16 with a 32-bit count.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "include/cef_values.h"

namespace cef_standin {

using PipeValue = std::variant<std::monostate, bool, int, double, std::wstring>;
using PipeFrame = std::vector<PipeValue>;

// No frame is longer than this; a longer length ends the connection.
inline constexpr uint32_t kMaxPipeFrameBytes = 16u << 20;

// The frame's bytes with their length in front.
std::string EncodePipeFrame(const PipeFrame& frame);
// The frame of exactly these bytes (without the length); nothing when they are not one.
std::optional<PipeFrame> DecodePipeFrame(const std::string& bytes);

// The value at index, or the type's empty value.
std::wstring FrameText(const PipeFrame& frame, size_t index);
int FrameInt(const PipeFrame& frame, size_t index);
bool FrameBool(const PipeFrame& frame, size_t index);

// Appends the values of list to frame, and fills list from frame's values from index on.
void AppendListValues(PipeFrame& frame, CefListValue* list);
void ReadListValues(const PipeFrame& frame, size_t index, CefListValue* list);

// A whole frame from a synchronous handle; nothing when the pipe ended or sent no frame.
std::optional<PipeFrame> ReadPipeFrame(HANDLE pipe);
// Writes all of bytes to a synchronous handle.
bool WritePipeBytes(HANDLE pipe, const std::string& bytes);

}  // namespace cef_standin
