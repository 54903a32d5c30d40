#include "trampoline_memory.h"

#include <cstdint>
#include <cstring>

namespace detours {
namespace {

// The regions handed out so far; a few hooks fill a fraction of one.
constexpr size_t kMaxRegions = 64;
struct Region {
  BYTE* base;
  size_t size;
  size_t used;
};
SRWLOCK g_lock = SRWLOCK_INIT;
Region g_regions[kMaxRegions];
size_t g_regionCount = 0;

size_t Granularity() {
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

BYTE* Allocate(uintptr_t at, size_t size) {
  return static_cast<BYTE*>(
      VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
}

#ifdef _WIN64
// Keeps every byte of a region within reach of origin, with room for the instruction lengths.
constexpr uintptr_t kReach = 0x7FFF0000;

bool InReach(const BYTE* begin, size_t size, uintptr_t origin) {
  const uintptr_t low = origin > kReach ? origin - kReach : 0;
  const uintptr_t high = origin + kReach;
  const uintptr_t start = reinterpret_cast<uintptr_t>(begin);
  return start >= low && start + size <= high;
}

// A new region within reach of origin: the free places nearest to it, below first, then above.
BYTE* AllocateRegionNear(uintptr_t origin, size_t size) {
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  const uintptr_t lowest = reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress);
  const uintptr_t highest = reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress);
  const uintptr_t low = origin > kReach + lowest ? origin - kReach : lowest;
  const uintptr_t high = highest - origin > kReach ? origin + kReach - size : highest - size;

  uintptr_t at = (origin & ~(uintptr_t)(size - 1));
  while (at >= low && at != 0) {
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof(region)) != sizeof(region)) break;
    if (region.State == MEM_FREE) {
      if (BYTE* got = Allocate(at, size)) return got;
      at -= size;
    } else {
      // Below the whole allocation that holds at.
      const uintptr_t base = reinterpret_cast<uintptr_t>(region.AllocationBase);
      if (base < size) break;
      at = (base - 1) & ~(uintptr_t)(size - 1);
    }
  }
  at = (origin + size) & ~(uintptr_t)(size - 1);
  while (at <= high) {
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof(region)) != sizeof(region)) break;
    if (region.State == MEM_FREE) {
      if (BYTE* got = Allocate(at, size)) return got;
      at += size;
    } else {
      const uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
      at = (end + size - 1) & ~(uintptr_t)(size - 1);
    }
  }
  return nullptr;
}
#else
bool InReach(const BYTE*, size_t, uintptr_t) { return true; }
BYTE* AllocateRegionNear(uintptr_t, size_t size) { return Allocate(0, size); }
#endif

}  // namespace

BYTE* AllocateSlotNear(const void* origin) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(origin);
  AcquireSRWLockExclusive(&g_lock);
  BYTE* slot = nullptr;
  for (size_t i = 0; i < g_regionCount && slot == nullptr; ++i) {
    Region& region = g_regions[i];
    if (region.used + kSlotSize <= region.size && InReach(region.base + region.used, kSlotSize, address)) {
      slot = region.base + region.used;
      region.used += kSlotSize;
    }
  }
  if (slot == nullptr && g_regionCount < kMaxRegions) {
    const size_t size = Granularity();
    if (BYTE* base = AllocateRegionNear(address, size)) {
      g_regions[g_regionCount++] = {base, size, kSlotSize};
      slot = base;
    }
  }
  ReleaseSRWLockExclusive(&g_lock);
  if (slot != nullptr) std::memset(slot, 0xCC, kSlotSize);
  return slot;
}

}  // namespace detours
