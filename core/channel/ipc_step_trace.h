#pragma once

// Time stamps of the channel's steps, for the channel benchmark only. TAV_IPC_STEP(kStep) records
// the step, the calling thread and a performance-counter reading when the library is built with
// TAV_IPC_STEP_TRACE (the benchmark's own copy of the library); in every other build it is
// nothing. Recording is lock-free and stops silently once the buffer is full.

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// The steps of one message, in the order they happen. Numbers from kIpcStepUserFirst on are free
// for the benchmark's own marks.
enum class IpcStep : uint32_t {
  kSendBegin,        // PostRequest entered
  kSerialized,       // the text exists
  kMappingCreated,   // the named mapping exists
  kMappingWritten,   // header and text written, view gone
  kStartPosted,      // START announced to the receiver
  kStartReceived,    // the receiver's channel thread took START
  kMappingOpened,    // opened by name and mapped
  kSenderProven,     // the sender's process and handle checked
  kMessageRead,      // a new message object holds the text
  kCloseSent,        // CLOSE posted
  kOwnerPosted,      // handed to the owner window
  kDeliveredTaken,   // the owner took the message back from the channel
  kCloseReceived,    // the sender's channel thread took CLOSE
  kMappingReleased,  // the sender closed its mapping
};
inline constexpr uint32_t kIpcStepUserFirst = 100;

struct IpcStepEvent {
  uint32_t step;
  uint32_t thread;
  int64_t counter;
};

#ifdef TAV_IPC_STEP_TRACE

inline constexpr size_t kIpcStepCapacity = size_t{1} << 21;
inline IpcStepEvent g_ipcSteps[kIpcStepCapacity];
inline std::atomic<size_t> g_ipcStepCount{0};

inline void RecordIpcStep(uint32_t step) noexcept {
  const size_t slot = g_ipcStepCount.fetch_add(1, std::memory_order_relaxed);
  if (slot >= kIpcStepCapacity) return;
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  g_ipcSteps[slot] = {step, ::GetCurrentThreadId(), counter.QuadPart};
}

#define TAV_IPC_STEP(step) RecordIpcStep(static_cast<uint32_t>(IpcStep::step))

#else

#define TAV_IPC_STEP(step) ((void)0)

#endif
