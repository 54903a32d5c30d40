#include "detour_code.h"

#include <cstdint>
#include <cstring>

#include <Zydis/Zydis.h>

namespace detours {
namespace {

// Enough to decode the moved instructions and to look for branches back into them.
constexpr size_t kScanBytes = 128;
constexpr int kScanInstructions = 48;

#ifdef _WIN64
constexpr ZydisMachineMode kMachineMode = ZYDIS_MACHINE_MODE_LONG_64;
constexpr ZydisStackWidth kStackWidth = ZYDIS_STACK_WIDTH_64;
// lea rsp, [rsp+0]: the 8-byte no-op at the start of hot-patchable functions.
constexpr BYTE kHotPatchNoOp[] = {0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00};
#else
constexpr ZydisMachineMode kMachineMode = ZYDIS_MACHINE_MODE_LEGACY_32;
constexpr ZydisStackWidth kStackWidth = ZYDIS_STACK_WIDTH_32;
// mov edi, edi
constexpr BYTE kHotPatchNoOp[] = {0x8B, 0xFF};
#endif

bool Readable(DWORD protect) {
  if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
  return (protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                     PAGE_EXECUTE_WRITECOPY)) != 0;
}

int32_t ReadInt32(const BYTE* p) {
  int32_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

// The 32-bit displacement from `from` to `to`; false when it does not fit (never on 32-bit
// Windows, where addresses wrap).
bool Displacement32(uintptr_t from, uintptr_t to, int32_t* out) {
#ifdef _WIN64
  const int64_t distance = static_cast<int64_t>(to - from);
  if (distance < INT32_MIN || distance > INT32_MAX) return false;
  *out = static_cast<int32_t>(distance);
#else
  *out = static_cast<int32_t>(to - from);
#endif
  return true;
}

// The address an FF 25 thunk jumps through, or null.
const BYTE* IndirectJumpSlot(const BYTE* jump, size_t instructionLength) {
#ifdef _WIN64
  // jmp [rip+disp32]: the slot is relative to the next instruction.
  return jump + instructionLength + ReadInt32(jump + instructionLength - 4);
#else
  // jmp [abs32]
  return reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(static_cast<uint32_t>(ReadInt32(jump + 2))));
#endif
}

// Where the jump thunk at p leads, or null when p holds no thunk; with the jump's length, and the
// address slot of an indirect jump (else null).
const BYTE* ThunkDestination(const BYTE* p, size_t* jumpLength, const BYTE** jumpSlot) {
  *jumpSlot = nullptr;
  const size_t readable = ReadableBytes(p, 7);
  if (readable >= 5 && p[0] == 0xE9) {
    *jumpLength = 5;
    return p + 5 + ReadInt32(p + 1);
  }
  if (readable >= 2 && p[0] == 0xEB) {
    *jumpLength = 2;
    return p + 2 + static_cast<int8_t>(p[1]);
  }
  size_t length = 0;
  if (readable >= 6 && p[0] == 0xFF && p[1] == 0x25) length = 6;
#ifdef _WIN64
  // The same with a REX.W prefix.
  if (readable >= 7 && p[0] == 0x48 && p[1] == 0xFF && p[2] == 0x25) length = 7;
#endif
  if (length == 0) return nullptr;
  const BYTE* slot = IndirectJumpSlot(p, length);
  if (ReadableBytes(slot, sizeof(void*)) < sizeof(void*)) return nullptr;
  const BYTE* destination;
  std::memcpy(&destination, slot, sizeof(destination));
  *jumpLength = length;
  *jumpSlot = slot;
  return destination;
}

// An instruction after which the function does not go on to the next byte.
bool EndsFlow(const ZydisDecodedInstruction& instruction) {
  if (instruction.meta.category == ZYDIS_CATEGORY_RET || instruction.meta.category == ZYDIS_CATEGORY_UNCOND_BR) {
    return true;
  }
  switch (instruction.mnemonic) {
    case ZYDIS_MNEMONIC_INT3:
    case ZYDIS_MNEMONIC_UD2:
    case ZYDIS_MNEMONIC_HLT:
    case ZYDIS_MNEMONIC_IRET:
    case ZYDIS_MNEMONIC_IRETD:
    case ZYDIS_MNEMONIC_IRETQ:
      return true;
    default:
      return false;
  }
}

using RawImmediate = ZydisDecodedInstructionRaw::ZydisDecodedInstructionRawImm_;

// The relative immediate of a branch or call, if the instruction has one.
const RawImmediate* RelativeImmediate(const ZydisDecodedInstruction& instruction) {
  for (const auto& imm : instruction.raw.imm) {
    if (imm.size != 0 && imm.is_relative) return &imm;
  }
  return nullptr;
}

bool IsInstructionPointerRelative(const ZydisDecodedInstruction& instruction, const ZydisDecodedOperand* operands) {
  for (ZyanU8 i = 0; i < instruction.operand_count; ++i) {
    const ZydisDecodedOperand& operand = operands[i];
    if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY &&
        (operand.mem.base == ZYDIS_REGISTER_RIP || operand.mem.base == ZYDIS_REGISTER_EIP)) {
      return true;
    }
  }
  return false;
}

}  // namespace

size_t ReadableBytes(const void* address, size_t limit) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  size_t readable = 0;
  while (readable < limit) {
    MEMORY_BASIC_INFORMATION info = {};
    const uintptr_t at = start + readable;
    if (at < start) break;  // wrapped past the end of the address space
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof(info)) != sizeof(info)) break;
    if (info.State != MEM_COMMIT || !Readable(info.Protect)) break;
    const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    readable += regionEnd - at;
  }
  return readable < limit ? readable : limit;
}

bool ThunkBytes::Overlaps(const BYTE* start, size_t length) const {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
  for (size_t i = 0; i < count; ++i) {
    const uintptr_t rangeBegin = reinterpret_cast<uintptr_t>(ranges[i].start);
    if (begin < rangeBegin + ranges[i].length && rangeBegin < begin + length) return true;
  }
  return false;
}

const BYTE* SkipJumpThunks(const BYTE* code, ThunkBytes* passed) {
  ThunkBytes ignored;
  if (passed == nullptr) passed = &ignored;
  passed->count = 0;
  for (int hop = 0; hop < kMaxThunkHops && code != nullptr; ++hop) {
    const BYTE* jump = code;
    if (ReadableBytes(code, sizeof(kHotPatchNoOp)) == sizeof(kHotPatchNoOp) &&
        std::memcmp(code, kHotPatchNoOp, sizeof(kHotPatchNoOp)) == 0) {
      jump = code + sizeof(kHotPatchNoOp);
    }
    size_t jumpLength = 0;
    const BYTE* slot = nullptr;
    const BYTE* next = ThunkDestination(jump, &jumpLength, &slot);
    if (next == nullptr) return code;
    passed->ranges[passed->count++] = {code, static_cast<size_t>(jump - code) + jumpLength};
    if (slot != nullptr) passed->ranges[passed->count++] = {slot, sizeof(void*)};
    code = next;
  }
  return code;
}

LONG MoveInstructions(const BYTE* code, const BYTE* runAt, MovedCode* out) {
  ZydisDecoder decoder;
  if (!ZYAN_SUCCESS(ZydisDecoderInit(&decoder, kMachineMode, kStackWidth))) return ERROR_INVALID_BLOCK;
  const size_t readable = ReadableBytes(code, kScanBytes);
  const uintptr_t source = reinterpret_cast<uintptr_t>(code);

  // The whole instructions that the jump overwrites.
  struct Decoded {
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
  };
  Decoded decoded[kPatchSize];
  size_t count = 0;
  size_t moved = 0;
  while (moved < kPatchSize) {
    Decoded& d = decoded[count++];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, code + moved, readable - moved, &d.instruction, d.operands))) {
      return ERROR_INVALID_BLOCK;
    }
    moved += d.instruction.length;
    // A function that ends before the jump fits: the jump would overwrite what follows it.
    if (EndsFlow(d.instruction) && moved < kPatchSize) return ERROR_INVALID_BLOCK;
    // A call followed by more moved bytes returns into the jump once the hook is written, from
    // a callee that a held thread was inside.
    if (d.instruction.meta.category == ZYDIS_CATEGORY_CALL && moved < kPatchSize) return ERROR_INVALID_BLOCK;
  }
  const auto insideMoved = [&](uintptr_t address) { return address > source && address < source + moved; };

  // Copied one by one, each relative operand made to count from its new place.
  size_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    const ZydisDecodedInstruction& instruction = decoded[i].instruction;
    BYTE* copy = out->bytes + offset;
    std::memcpy(copy, code + offset, instruction.length);
    offset += instruction.length;
    const uintptr_t next = source + offset;  // what relative operands count from
    const uintptr_t newNext = reinterpret_cast<uintptr_t>(runAt) + offset;
    if (const RawImmediate* imm = RelativeImmediate(instruction)) {
      // A short branch cannot reach back from elsewhere; one into the moved bytes lands in the jump.
      const uintptr_t destination = next + static_cast<intptr_t>(imm->value.s);
      int32_t fixed;
      if (imm->size != 32 || insideMoved(destination) || !Displacement32(newNext, destination, &fixed)) {
        return ERROR_INVALID_BLOCK;
      }
      std::memcpy(copy + imm->offset, &fixed, sizeof(fixed));
    } else if (IsInstructionPointerRelative(instruction, decoded[i].operands)) {
      const uintptr_t referent = next + static_cast<intptr_t>(instruction.raw.disp.value);
      int32_t fixed;
      if (instruction.raw.disp.size != 32 || !Displacement32(newNext, referent, &fixed)) return ERROR_INVALID_BLOCK;
      std::memcpy(copy + instruction.raw.disp.offset, &fixed, sizeof(fixed));
    }
  }

  // A branch from the rest of the function back into the moved bytes (other than to their start)
  // would land in the middle of the jump.
  offset = moved;
  for (int i = 0; i < kScanInstructions && offset < readable; ++i) {
    ZydisDecodedInstruction instruction;
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, code + offset, readable - offset, &instruction))) {
      break;
    }
    offset += instruction.length;
    const RawImmediate* imm = RelativeImmediate(instruction);
    if (imm && insideMoved(source + offset + static_cast<intptr_t>(imm->value.s))) return ERROR_INVALID_BLOCK;
  }
  out->length = moved;
  return NO_ERROR;
}

bool WriteNearJump(BYTE* buffer, const BYTE* from, const void* to) {
  int32_t displacement;
  if (!Displacement32(reinterpret_cast<uintptr_t>(from) + kPatchSize, reinterpret_cast<uintptr_t>(to), &displacement)) {
    return false;
  }
  buffer[0] = 0xE9;
  std::memcpy(buffer + 1, &displacement, sizeof(displacement));
  return true;
}

void WriteAbsoluteJump(BYTE* buffer, const BYTE* from, const void* to) {
#ifdef _WIN64
  buffer[0] = 0xFF;
  buffer[1] = 0x25;
  std::memset(buffer + 2, 0, 4);  // jmp [rip+0]: the address follows the instruction
  std::memcpy(buffer + 6, &to, sizeof(to));
#else
  WriteNearJump(buffer, from, to);
#endif
}

}  // namespace detours
