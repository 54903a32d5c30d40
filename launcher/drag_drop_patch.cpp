/*
 * Finds the engine module's import of DoDragDrop and rewrites it so that every drag out of a page
 * is cancelled. ReadLayout checks the DOS and NT headers of an image laid out as loaded, and
 * yields its format, its size and the address of its import directory. FindDragDropImportSlots
 * uses that layout to walk the import descriptors, and FindInDescriptor walks the name and address
 * tables of one Ole32 descriptor in step. Every read goes through ReadAt or NameAtIs, which keep
 * it inside SizeOfImage. PatchDragDropImport writes CancelDragDrop's address into the first slot
 * found, and only in images with the running program's own pointer width.
 */
#include "launcher/drag_drop_patch.h"

#include <cstddef>
#include <cstring>

namespace {

// Equals sizeof(IMAGE_DOS_HEADER), 64 bytes, so NT headers that would overlap the DOS header are
// refused. A negative e_lfanew fails the same test.
constexpr LONG kMinimumNtHeaderOffset = 64;

// Reads sizeof(T) bytes at rva of an image of imageSize bytes; false when they are not all inside.
template <typename T>
bool ReadAt(const BYTE* base, ULONGLONG imageSize, ULONGLONG rva, T* out) {
  // The first test must come first because the subtraction is unsigned. With imageSize 0x6000 and
  // rva 0xFFFFFFF0, imageSize - rva would wrap to a huge value and the size check would pass.
  if (rva > imageSize || sizeof(T) > imageSize - rva) return false;
  std::memcpy(out, base + rva, sizeof(T));
  return true;
}

// The NUL-terminated name at rva, compared without regard to case with expected.
bool NameAtIs(const BYTE* base, ULONGLONG imageSize, ULONGLONG rva, const char* expected) {
  const size_t length = std::strlen(expected);
  // There must be room for the whole expected name plus one byte for its terminator, so the byte
  // after the name can be read. A name at the image's last bytes fails here instead of being read
  // past the end.
  if (rva > imageSize || length + 1 > imageSize - rva) return false;
  const char* name = reinterpret_cast<const char*>(base + rva);
  // The terminator check makes the match exact. "DoDragDropEx" matches the first ten characters of
  // "DoDragDrop", but it has 'E' where a NUL must be.
  return ::_strnicmp(name, expected, length) == 0 && name[length] == 0;
}

// What ReadLayout found. The defaults (kNone, 0, 0) stand for a refused image.
struct ImageLayout {
  ImageFormat format = ImageFormat::kNone;
  ULONGLONG imageSize = 0;
  ULONGLONG importDirectory = 0;
};

// Each failed check returns the layout while it still holds its defaults, so callers only need to
// test format and importDirectory.
ImageLayout ReadLayout(const void* image) {
  ImageLayout layout;
  const auto* base = static_cast<const BYTE*>(image);
  if (base == nullptr) return layout;
  // The headers must lie in the readable pages at base, whatever e_lfanew says.
  MEMORY_BASIC_INFORMATION region = {};
  // readable counts the bytes from base to the end of the committed region that holds it. Every
  // header read below stays inside it, because imageSize comes from headers that have not been
  // checked yet.
  if (::VirtualQuery(base, &region, sizeof(region)) != sizeof(region) || region.State != MEM_COMMIT) return layout;
  const ULONGLONG readable =
      static_cast<ULONGLONG>(static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize - base);
  IMAGE_DOS_HEADER dos = {};
  if (readable < sizeof(dos)) return layout;
  std::memcpy(&dos, base, sizeof(dos));
  if (dos.e_lfanew < kMinimumNtHeaderOffset) return layout;
  // 4 + 20 + 240 = 264 bytes. It uses the larger PE32+ optional header, so one check covers both
  // formats before any byte past the DOS header is read.
  constexpr ULONGLONG kHeadersBytes = sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) + sizeof(IMAGE_OPTIONAL_HEADER64);
  if (static_cast<ULONGLONG>(dos.e_lfanew) + kHeadersBytes > readable) return layout;
  const BYTE* nt = base + dos.e_lfanew;
  DWORD signature = 0;
  IMAGE_FILE_HEADER file = {};
  std::memcpy(&signature, nt, sizeof(signature));
  std::memcpy(&file, nt + sizeof(signature), sizeof(file));
  if (signature != IMAGE_NT_SIGNATURE) return layout;
  const BYTE* optional = nt + sizeof(signature) + sizeof(file);
  WORD magic = 0;
  std::memcpy(&magic, optional, sizeof(magic));
  // The machine, the optional header's size and the magic must all agree. A mixed set, such as an
  // x86_64 machine with the PE32 magic, matches neither branch and leaves the format at kNone.
  if (file.Machine == IMAGE_FILE_MACHINE_I386 && file.SizeOfOptionalHeader == sizeof(IMAGE_OPTIONAL_HEADER32) &&
      magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    IMAGE_OPTIONAL_HEADER32 header = {};
    std::memcpy(&header, optional, sizeof(header));
    layout.format = ImageFormat::kPe32;
    layout.imageSize = header.SizeOfImage;
    // The directory array can be shorter than the full table. The import entry (index 1) exists
    // only when at least two entries are declared.
    if (header.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_IMPORT) {
      layout.importDirectory = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    }
  } else if (file.Machine == IMAGE_FILE_MACHINE_AMD64 &&
             file.SizeOfOptionalHeader == sizeof(IMAGE_OPTIONAL_HEADER64) && magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    IMAGE_OPTIONAL_HEADER64 header = {};
    std::memcpy(&header, optional, sizeof(header));
    layout.format = ImageFormat::kPe32Plus;
    layout.imageSize = header.SizeOfImage;
    if (header.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_IMPORT) {
      layout.importDirectory = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    }
  }
  return layout;
}

// The first DoDragDrop slot of one descriptor's tables, entries of type Thunk (DWORD or ULONGLONG).
template <typename Thunk>
void* FindInDescriptor(const BYTE* base, ULONGLONG imageSize, const IMAGE_IMPORT_DESCRIPTOR& descriptor,
                       Thunk ordinalFlag) {
  // OriginalFirstThunk is the name table and FirstThunk is the address table. Entry i of one
  // describes slot i of the other, so both are read at the same index.
  const ULONGLONG names = descriptor.OriginalFirstThunk;
  const ULONGLONG slots = descriptor.FirstThunk;
  for (ULONGLONG i = 0;; ++i) {
    Thunk slot = 0;
    Thunk name = 0;
    // A zero slot ends the table. Any read outside the image ends the walk with no result.
    if (!ReadAt(base, imageSize, slots + i * sizeof(Thunk), &slot) || slot == 0) return nullptr;
    if (!ReadAt(base, imageSize, names + i * sizeof(Thunk), &name)) return nullptr;
    // An entry with the ordinal flag imports by number and has no name to compare.
    if (name & ordinalFlag) continue;
    // Behind the two-byte hint.
    if (NameAtIs(base, imageSize, static_cast<ULONGLONG>(name) + 2, "DoDragDrop")) {
      // The address of the slot itself inside the loaded image, which is what PatchDragDropImport
      // overwrites.
      return const_cast<BYTE*>(base + slots + i * sizeof(Thunk));
    }
  }
}

// A 64-bit build can only write 8-byte addresses, so it fits PE32+ slots. A 32-bit build fits PE32
// slots.
constexpr ImageFormat OwnFormat() { return sizeof(void*) == 8 ? ImageFormat::kPe32Plus : ImageFormat::kPe32; }

}  // namespace

HRESULT WINAPI CancelDragDrop(IDataObject*, IDropSource*, DWORD, DWORD* effect) {
  // The caller may read the effect whatever the result; it must not be left as it was.
  if (effect != nullptr) *effect = DROPEFFECT_NONE;
  // DRAGDROP_S_CANCEL is a success code that tells the caller the drag ended without a drop.
  return DRAGDROP_S_CANCEL;
}

ImageFormat GetImageFormat(const void* base) { return ReadLayout(base).format; }

std::vector<void*> FindDragDropImportSlots(const void* image) {
  std::vector<void*> found;
  const ImageLayout layout = ReadLayout(image);
  // With no import directory there is nothing to search, and the vector comes back empty.
  if (layout.format == ImageFormat::kNone || layout.importDirectory == 0) return found;
  const auto* base = static_cast<const BYTE*>(image);
  // Descriptors follow one another until one has a Name of 0. A descriptor that cannot be read
  // whole also ends the walk.
  for (ULONGLONG offset = layout.importDirectory;; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor = {};
    if (!ReadAt(base, layout.imageSize, offset, &descriptor) || descriptor.Name == 0) break;
    // Descriptors of other DLLs, and Ole32 descriptors that lack either table, are passed over
    // rather than ending the walk, so a later Ole32 descriptor is still searched.
    if (!NameAtIs(base, layout.imageSize, descriptor.Name, "Ole32.dll")) continue;
    if (descriptor.OriginalFirstThunk == 0 || descriptor.FirstThunk == 0) continue;
    // The thunk width follows the image's format, not this build's, so images of both formats can
    // be searched.
    void* slot = layout.format == ImageFormat::kPe32Plus
                     ? FindInDescriptor<ULONGLONG>(base, layout.imageSize, descriptor, IMAGE_ORDINAL_FLAG64)
                     : FindInDescriptor<DWORD>(base, layout.imageSize, descriptor, IMAGE_ORDINAL_FLAG32);
    if (slot != nullptr) found.push_back(slot);
  }
  return found;
}

int PatchDragDropImport(void* base) {
  // A slot of another format holds addresses of another size: nothing of this program fits.
  if (GetImageFormat(base) != OwnFormat()) return 0;
  for (void* slot : FindDragDropImportSlots(base)) {
    DWORD previous = 0;
    // A slot whose protection cannot be changed is skipped, and the next slot is tried.
    if (!::VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &previous)) continue;
    auto* replacement = &CancelDragDrop;
    // The slot receives CancelDragDrop's address at pointer size, which the format check above
    // made sure matches the slot's width.
    std::memcpy(slot, &replacement, sizeof(replacement));
    ::VirtualProtect(slot, sizeof(void*), previous, &previous);
    // Stops after the first slot it replaces. Slots in later descriptors are left as they were.
    return 1;
  }
  return 0;
}

void InstallDragDropHook() {
  // Ole32 stays loaded for the life of the process, as the engine needs it anyway.
  if (::GetModuleHandleW(L"Ole32.dll") == nullptr) ::LoadLibraryW(L"Ole32.dll");
  // The engine must already be loaded by the caller. When it is not, GetModuleHandleW returns null
  // and nothing is patched. PatchDragDropImport's result is not used.
  if (HMODULE engine = ::GetModuleHandleW(L"libcef.dll")) PatchDragDropImport(engine);
}
