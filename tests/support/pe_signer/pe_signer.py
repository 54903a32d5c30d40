#!/usr/bin/env python3
"""The maker's file-signing tool: key generation, public-key headers for the verifier, and the
three signature forms (certificate-table entry, tail record, legacy resource) on PE32 and PE32+
files. Standard library only, so the build can run it on any host for either target.

  pe_signer.py keygen KEYS.json
  pe_signer.py header KEYS.json OUT.h
  pe_signer.py sign KEYS.json IN OUT --form entry|tail|legacy [--format N] [--expiry FILETIME]
  pe_signer.py fixtures KEYS.json OUTDIR
  pe_signer.py image KEYS.json OUT [--size BYTES]   (an unsigned PE32+ test image of BYTES bytes)
"""
import argparse
import hashlib
import json
import os
import secrets
import struct
import sys

# Constants shared with core/verifier/signature_verifier.cpp.
TAIL_MAGIC_HEAD = 0x7E5A7153
TAIL_MAGIC_END = 0x3571A5E7
STUB_MARKER = 0x6B72614D
TAIL_RECORD_SIZE = 664
TAIL_SIGNATURE_OFFSET = 144
TAIL_KEY_ID_OFFSET = 132
TAIL_DIGEST_PREFIX = bytes.fromhex("302d300906052b0e03021a05000420")
ENTRY_TYPE = 0xF000
LEGACY_RESOURCE_ID = 864
RT_RCDATA = 10

KEY_BITS = {"release": 1024, "development": 1024, "legacy": 1024, "machine": 1024, "tail": 4096}


# ---- RSA ---------------------------------------------------------------------------------------

def _is_probable_prime(n, rounds=40):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for _ in range(rounds):
        a = secrets.randbelow(n - 3) + 2
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


_SMALL_PRIMES = [p for p in range(3, 2000) if all(p % q for q in range(2, int(p ** 0.5) + 1))]


def _prime(bits, e):
    while True:
        candidate = secrets.randbits(bits) | (3 << (bits - 2)) | 1
        if any(candidate % p == 0 for p in _SMALL_PRIMES):
            continue
        if (candidate - 1) % e == 0:
            continue
        if _is_probable_prime(candidate):
            return candidate


def generate_key(bits):
    e = 65537
    while True:
        p = _prime(bits // 2, e)
        q = _prime(bits - bits // 2, e)
        n = p * q
        if p != q and n.bit_length() == bits:
            d = pow(e, -1, (p - 1) * (q - 1))
            return {"bits": bits, "n": "%x" % n, "e": "%x" % e, "d": "%x" % d}


def private_encrypt(key, data):
    """PKCS #1 v1.5 block type 1 with the private exponent: what the verifier's public decrypt undoes."""
    n, d = int(key["n"], 16), int(key["d"], 16)
    k = (n.bit_length() + 7) // 8
    if len(data) > k - 11:
        raise ValueError("data too long for the key")
    block = b"\x00\x01" + b"\xff" * (k - 3 - len(data)) + b"\x00" + data
    return pow(int.from_bytes(block, "big"), d, n).to_bytes(k, "big")


# ---- PE structure ------------------------------------------------------------------------------

class PeLayout:
    def __init__(self, data):
        self.lfanew = struct.unpack_from("<I", data, 0x3C)[0]
        magic = struct.unpack_from("<H", data, self.lfanew + 24)[0]
        self.pe32plus = magic == 0x20B
        self.checksum_offset = self.lfanew + 88
        self.cert_dir_offset = self.lfanew + (168 if self.pe32plus else 152)
        self.subsystem = struct.unpack_from("<H", data, self.lfanew + 24 + 68)[0]
        size_opt = struct.unpack_from("<H", data, self.lfanew + 20)[0]
        count = struct.unpack_from("<H", data, self.lfanew + 6)[0]
        table = self.lfanew + 24 + size_opt
        self.sections = []
        for i in range(count):
            name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name, vsize, va, rawsize, rawptr))
        res_rva = struct.unpack_from("<I", data, self.lfanew + 24 + (112 if self.pe32plus else 96) + 16)[0]
        self.resource_offset = self.rva_to_offset(res_rva) if res_rva else None

    def rva_to_offset(self, rva):
        for _, vsize, va, _, rawptr in self.sections:
            if va <= rva < va + vsize:
                return rva - va + rawptr
        raise ValueError("address outside every section")

    def cert_table(self, data):
        return struct.unpack_from("<II", data, self.cert_dir_offset)

    def stub_region(self, data):
        """The 144 bytes at the stub marker that a native image with an INIT section leaves out."""
        if self.pe32plus or self.subsystem != 1 or self.lfanew <= 271:
            return None
        if struct.unpack_from("<I", data, 128)[0] != STUB_MARKER:
            return None
        if not any(s[0] == b"INIT\0\0\0\0" for s in self.sections):
            return None
        return (128, 144)


def update_checksum(data):
    layout = PeLayout(data)
    length = len(data)
    data = bytearray(data)
    data[layout.checksum_offset:layout.checksum_offset + 4] = b"\0\0\0\0"
    padded = bytes(data) + (b"\0" if length % 2 else b"")
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = ((total & 0xFFFF) + (total >> 16)) + length
    struct.pack_into("<I", data, layout.checksum_offset, total & 0xFFFFFFFF)
    return bytes(data)


def _pad8(n):
    return (n + 7) & ~7


def entries(data):
    """The certificate table's entries as (offset, length, type)."""
    layout = PeLayout(data)
    offset, size = layout.cert_table(data)
    found, position = [], offset
    while size and position < offset + size:
        length, _, kind = struct.unpack_from("<IHH", data, position)
        found.append((position, length, kind))
        position += _pad8(length)
    return found


def append_cert_entry(data, entry):
    """Appends an entry (with its zero padding unless it is padded already) to the table at the end."""
    layout = PeLayout(data)
    offset, size = layout.cert_table(data)
    data = bytearray(data)
    if not size:
        data += b"\0" * (_pad8(len(data)) - len(data))
        offset = len(data)
    elif offset + size != len(data):
        raise ValueError("the certificate table must end the file")
    data += entry + b"\0" * (_pad8(len(entry)) - len(entry))
    struct.pack_into("<II", data, layout.cert_dir_offset, offset, len(data) - offset)
    return bytes(data)


def authenticode_entry(size=40):
    body = secrets.token_bytes(size)
    return struct.pack("<IHH", 8 + len(body), 0x0200, 0x0002) + body


def _md5_regions(data, skipped):
    """MD5 of the file with the (offset, length) ranges left out."""
    digest, position = hashlib.md5(), 0
    for start, length in sorted(skipped):
        digest.update(data[position:start])
        position = max(position, start + length)
    digest.update(data[position:])
    return digest


def _items(texts, values, expiry):
    out = b""
    for tag, text in zip((4, 5, 6, 7), texts):
        if text is not None:
            body = text.encode("utf-16-le") + b"\0\0"
            out += struct.pack("<HH", tag, 4 + len(body)) + body
    if values is not None:
        out += struct.pack("<HHII", 8, 12, *values)
    if expiry is not None:
        out += struct.pack("<HHQ", 9, 12, expiry)
    return out


def sign_entry(data, keys, fmt, texts=("Maker", "Product", "1.0.0.1", "build"), values=(1, 2),
               expiry=0, padding=b"", place=None):
    """Adds a signature entry of format 1, 2 or 3 and updates the PE checksum. place(data, entry)
    puts the entry into the file and sets the certificate directory (default: a table at the end)."""
    key = keys["development" if fmt == 1 else "release"]
    items = _items(texts, values, expiry)
    signature_length = (int(key["n"], 16).bit_length() + 7) // 8
    entry = bytearray(struct.pack("<IHHHH", 12 + signature_length + len(items), 0x0100, ENTRY_TYPE, fmt,
                                  4 + signature_length))
    entry += b"\0" * signature_length + items
    if padding:
        entry += padding + b"\0" * (_pad8(len(entry)) - len(entry) - len(padding))
    signed = bytearray((place or append_cert_entry)(data, bytes(entry)))
    layout = PeLayout(signed)
    skipped = [(layout.checksum_offset, 4), (layout.cert_dir_offset, 8)]
    skipped += [(o, _pad8(n)) for o, n, kind in entries(signed) if kind == ENTRY_TYPE]
    digest = _md5_regions(bytes(signed), skipped)
    digest.update(items)
    own = [o for o, _, kind in entries(signed) if kind == ENTRY_TYPE][-1]
    signed[own + 12:own + 12 + signature_length] = private_encrypt(key, digest.digest())
    return update_checksum(bytes(signed))


def sign_tail(data, keys):
    """Puts a tail record just before the certificate table (or at the end) and signs it."""
    layout = PeLayout(data)
    offset, size = layout.cert_table(data)
    data = bytearray(data)
    table = bytes(data[offset:offset + size]) if size else b""
    if size:
        if offset + size != len(data):
            raise ValueError("the certificate table must end the file")
        del data[offset:]
    record_start = len(data)
    data += _tail_record(keys)
    if size:
        data += b"\0" * (_pad8(len(data)) - len(data))
        struct.pack_into("<II", data, layout.cert_dir_offset, len(data), size)
        data += table
    return update_checksum(_fill_tail_signature(data, record_start, keys))


def _tail_record(keys):
    record = bytearray(TAIL_RECORD_SIZE)
    struct.pack_into("<I", record, 0, TAIL_MAGIC_HEAD)
    struct.pack_into("<I", record, TAIL_RECORD_SIZE - 4, TAIL_MAGIC_END)
    struct.pack_into("<H", record, TAIL_KEY_ID_OFFSET, int(keys["tail"]["key_id"], 16))
    return record


def _fill_tail_signature(data, record_start, keys):
    """Signs the file up to the end of the tail record placed at record_start."""
    layout = PeLayout(data)
    data = bytearray(data)
    zeroed = bytearray(data[:record_start + TAIL_RECORD_SIZE])
    regions = [(layout.checksum_offset, 4), (layout.cert_dir_offset, 8), (record_start + TAIL_SIGNATURE_OFFSET, 512)]
    stub = layout.stub_region(bytes(data))
    if stub:
        regions.append(stub)
    for start, length in regions:
        zeroed[start:start + length] = b"\0" * length
    digest = hashlib.sha256(bytes(zeroed)).digest()
    signature = private_encrypt(keys["tail"], TAIL_DIGEST_PREFIX + digest)
    data[record_start + TAIL_SIGNATURE_OFFSET:record_start + TAIL_SIGNATURE_OFFSET + 512] = signature
    return bytes(data)


def sign_legacy(data, keys):
    """Fills the 128-byte RCDATA resource 864 with the legacy signature."""
    layout = PeLayout(data)
    if layout.resource_offset is None:
        raise ValueError("the file has no resources")
    target = _find_legacy_slot(data, layout)
    zeroed = bytearray(data[:layout.resource_offset])
    for start, length in ((layout.checksum_offset, 4), (layout.cert_dir_offset, 8)):
        zeroed[start:start + length] = b"\0" * length
    signature = private_encrypt(keys["legacy"], hashlib.md5(bytes(zeroed)).digest())
    data = bytearray(data)
    data[target:target + 128] = signature
    return update_checksum(bytes(data))


def _find_legacy_slot(data, layout):
    def directory(offset, wanted):
        named, ids = struct.unpack_from("<HH", data, offset + 12)
        for i in range(named, named + ids):
            name, child = struct.unpack_from("<II", data, offset + 16 + 8 * i)
            if wanted is None or name == wanted:
                return child
        raise ValueError("no legacy signature resource")
    base = layout.resource_offset
    level = directory(base, RT_RCDATA) & 0x7FFFFFFF
    level = directory(base + level, LEGACY_RESOURCE_ID) & 0x7FFFFFFF
    leaf = directory(base + level, None) & 0x7FFFFFFF
    rva, size = struct.unpack_from("<II", data, base + leaf)
    if size != 128:
        raise ValueError("the legacy signature resource must hold 128 bytes")
    return layout.rva_to_offset(rva)


# ---- Certificate tables where the verifier must not accept them --------------------------------

def _insert_table(data, at, table):
    """The file with table inserted at at and the certificate directory naming it."""
    data = bytearray(data[:at] + table + data[at:])
    struct.pack_into("<II", data, PeLayout(data).cert_dir_offset, at, len(table))
    return bytes(data)


def splice_into_section(signed, at, payload):
    """An attacker's edit of a file signed in the entry form, no key needed: the certificate table
    moves from the end into section data at at, followed by a second 0xF000 entry carrying
    payload. The bytes outside the 0xF000 entries read as before, so the digest is unchanged; the
    checksum is recomputed."""
    layout = PeLayout(signed)
    offset, size = layout.cert_table(signed)
    if offset + size != len(signed):
        raise ValueError("the certificate table must end the file")
    table = signed[offset:offset + size]
    extra = struct.pack("<IHH", 8 + len(payload), 0x0100, ENTRY_TYPE) + payload
    extra += b"\0" * (_pad8(len(extra)) - len(extra))
    return update_checksum(_insert_table(signed[:offset], at, table + extra))


def overlay_behind_offset_zero(tail_signed, overlay):
    """An attacker's edit of a file signed in the tail form: unsigned bytes appended, and a
    certificate directory of offset 0 whose size covers them."""
    data = bytearray(tail_signed + overlay)
    struct.pack_into("<II", data, PeLayout(data).cert_dir_offset, 0, len(overlay))
    return update_checksum(bytes(data))


def place_in_section(at):
    """A placement for sign_entry: the table inside section data at at."""
    return lambda data, entry: _insert_table(data, at, entry + b"\0" * (_pad8(len(entry)) - len(entry)))


def place_before_overlay(overlay):
    """A placement for sign_entry: the table at the end, then bytes after it."""
    return lambda data, entry: append_cert_entry(data, entry) + overlay


def place_unaligned(data, entry):
    """A placement for sign_entry: the table at the end, starting 4 bytes off an 8-byte boundary."""
    data = data + b"\0" * (_pad8(len(data)) - len(data) + 4)
    return _insert_table(data, len(data), entry + b"\0" * (_pad8(len(entry)) - len(entry)))


def sign_tail_table_in_section(data, keys, at):
    """A tail-form signature over a file whose certificate table lies in section data at at; the
    table's size in unsigned bytes follows the record, where the verifier looks for the table."""
    table = authenticode_entry()
    table += b"\0" * (_pad8(len(table)) - len(table))
    data = bytearray(_insert_table(data, at, table))
    record_start = len(data)
    data += _tail_record(keys) + secrets.token_bytes(len(table))
    return update_checksum(_fill_tail_signature(data, record_start, keys))


# ---- Synthetic images for the tests ------------------------------------------------------------

def build_image(pe32plus, legacy_slot=False, native_stub=False):
    """A small PE32 or PE32+ DLL image with .text and .rsrc sections and an RCDATA resource."""
    lfanew = 0x120 if native_stub else 0x80
    data = bytearray(0x800)
    data[0:2] = b"MZ"
    struct.pack_into("<I", data, 0x3C, lfanew)
    if native_stub:
        struct.pack_into("<I", data, 128, STUB_MARKER)
        data[132:128 + 144] = secrets.token_bytes(140)
    data[lfanew:lfanew + 4] = b"PE\0\0"
    size_opt = 240 if pe32plus else 224
    struct.pack_into("<HHIIIHH", data, lfanew + 4, 0x8664 if pe32plus else 0x14C, 3 if native_stub else 2, 0, 0, 0,
                     size_opt, 0x2102)
    opt = lfanew + 24
    struct.pack_into("<H", data, opt, 0x20B if pe32plus else 0x10B)
    struct.pack_into("<I", data, opt + 16, 0x1000)            # AddressOfEntryPoint
    struct.pack_into("<II", data, opt + 32, 0x1000, 0x200)   # SectionAlignment, FileAlignment
    struct.pack_into("<II", data, opt + 56, 0x4000, 0x400)   # SizeOfImage, SizeOfHeaders
    struct.pack_into("<H", data, opt + 68, 1 if native_stub else 2)
    directories = opt + (112 if pe32plus else 96)
    struct.pack_into("<I", data, directories - 4, 16)         # NumberOfRvaAndSizes
    struct.pack_into("<II", data, directories + 16, 0x2000, 0x200)
    table = opt + size_opt
    sections = [(b".text\0\0\0", 0x1000, 0x400), (b".rsrc\0\0\0", 0x2000, 0x600)]
    if native_stub:
        sections.append((b"INIT\0\0\0\0", 0x3000, 0x800))
        data += bytearray(0x200)
    for i, (name, va, raw) in enumerate(sections):
        struct.pack_into("<8sIIII", data, table + 40 * i, name, 0x200, va, 0x200, raw)
    data[0x400:0x600] = secrets.token_bytes(0x200)
    if native_stub:
        data[0x800:0xA00] = secrets.token_bytes(0x200)
    # Resource tree: RCDATA -> id (864 when it carries the legacy slot) -> language 0x409 -> data.
    r = 0x600
    struct.pack_into("<IIHHHH", data, r, 0, 0, 0, 0, 0, 1)
    struct.pack_into("<II", data, r + 16, RT_RCDATA, 0x80000000 | 0x18)
    struct.pack_into("<IIHHHH", data, r + 0x18, 0, 0, 0, 0, 0, 1)
    struct.pack_into("<II", data, r + 0x28, LEGACY_RESOURCE_ID if legacy_slot else 7, 0x80000000 | 0x30)
    struct.pack_into("<IIHHHH", data, r + 0x30, 0, 0, 0, 0, 0, 1)
    struct.pack_into("<II", data, r + 0x40, 0x409, 0x48)
    struct.pack_into("<IIII", data, r + 0x48, 0x2000 + 0x60, 128, 0, 0)
    data[r + 0x60:r + 0xE0] = secrets.token_bytes(128)
    return update_checksum(bytes(data))


def build_sized_image(size):
    """build_image's PE32+ DLL grown to size bytes with data after its sections; sign it to fix its checksum."""
    data = build_image(True)
    if size > len(data):
        data += secrets.token_bytes(size - len(data))
    return data


def make_fixtures(keys, outdir):
    os.makedirs(outdir, exist_ok=True)
    past, future = 0x01D0000000000000, 0x0300000000000000  # 2014 and far beyond 2100
    for bits, pe32plus in (("pe32", False), ("pe32plus", True)):
        plain = build_image(pe32plus)
        cases = {
            "unsigned": plain,
            "authenticode_only": update_checksum(append_cert_entry(plain, authenticode_entry())),
            "format1": sign_entry(plain, keys, 1),
            "format2": sign_entry(plain, keys, 2, expiry=future),
            "format3": sign_entry(plain, keys, 3, texts=("Maker", None, None, "x"), values=None, expiry=None),
            "format2_expired": sign_entry(plain, keys, 2, expiry=past),
            "format2_bad_padding": sign_entry(plain, keys, 2, texts=("Maker", "P", "1", "b"), padding=b"\x01"),
            "authenticode_then_format2": sign_entry(
                update_checksum(append_cert_entry(plain, authenticode_entry())), keys, 2),
            "tail": sign_tail(plain, keys),
            "legacy": sign_legacy(build_image(pe32plus, legacy_slot=True), keys),
        }
        cases["format2_then_authenticode"] = update_checksum(
            append_cert_entry(cases["format2"], authenticode_entry()))
        cases["tail_then_authenticode"] = update_checksum(append_cert_entry(cases["tail"], authenticode_entry()))
        # Certificate tables that do not lie at the end, after every section: all invalid.
        payload = b"\xCC" * 0x40
        cases["spliced"] = splice_into_section(cases["format2"], 0x400, payload)
        cases["table_in_section"] = sign_entry(plain, keys, 2, place=place_in_section(0x400))
        cases["table_before_overlay"] = sign_entry(plain, keys, 2, place=place_before_overlay(b"\x90" * 16))
        cases["table_unaligned"] = sign_entry(plain, keys, 2, place=place_unaligned)
        cases["tail_table_in_section"] = sign_tail_table_in_section(plain, keys, 0x400)
        cases["tail_overlay_offset_zero"] = overlay_behind_offset_zero(cases["tail"], b"\x90" * 64)
        if not pe32plus:
            cases["tail_native"] = sign_tail(build_image(False, native_stub=True), keys)
        for name, content in cases.items():
            with open(os.path.join(outdir, "%s_%s.dll" % (name, bits)), "wb") as f:
                f.write(content)


# ---- Key files and the verifier's key header ----------------------------------------------------

def keygen(path):
    keys = {name: generate_key(bits) for name, bits in KEY_BITS.items()}
    keys["tail"]["key_id"] = "%04x" % (secrets.randbits(15) | 1)
    with open(path, "w") as f:
        json.dump(keys, f, indent=1)


def write_header(keys, path):
    def array(value_hex, size):
        raw = int(value_hex, 16).to_bytes(size, "big")
        return "{" + ",".join("0x%02x" % b for b in raw) + "}"
    lines = ["#pragma once", "// Generated by the signing tool from the build's key file; do not edit.", "",
             '#include "core/verifier/rsa_public_decrypt.h"', ""]
    for name in ("release", "development", "legacy", "machine"):
        key = keys[name]
        lines.append("inline const R_RSA_PUBLIC_KEY k%sKey = {%d, %s, %s};" % (
            name.capitalize(), key["bits"], array(key["n"], 128), array(key["e"], 128)))
    key = keys["tail"]
    lines.append("inline const R_RSA_PUBLIC_KEY_4096 kTailKey = {%d, %s, %s};" % (
        key["bits"], array(key["n"], 512), array(key["e"], 512)))
    lines.append("inline constexpr unsigned short kTailKeyId = 0x%s;" % key["key_id"])
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=("keygen", "header", "sign", "fixtures", "image"))
    parser.add_argument("keys")
    parser.add_argument("paths", nargs="*")
    parser.add_argument("--form", choices=("entry", "tail", "legacy"), default="entry")
    parser.add_argument("--format", type=int, choices=(1, 2, 3), default=2)
    parser.add_argument("--expiry", type=lambda v: int(v, 0), default=0)
    parser.add_argument("--size", type=lambda v: int(v, 0), default=0)
    args = parser.parse_args()
    if args.command == "keygen":
        if not os.path.exists(args.keys):
            keygen(args.keys)
        return 0
    with open(args.keys) as f:
        keys = json.load(f)
    if args.command == "header":
        write_header(keys, args.paths[0])
    elif args.command == "fixtures":
        make_fixtures(keys, args.paths[0])
    elif args.command == "image":
        with open(args.paths[0], "wb") as f:
            f.write(build_sized_image(args.size))
    else:
        with open(args.paths[0], "rb") as f:
            data = f.read()
        if args.form == "entry":
            data = sign_entry(data, keys, args.format, expiry=args.expiry)
        elif args.form == "tail":
            data = sign_tail(data, keys)
        else:
            data = sign_legacy(data, keys)
        with open(args.paths[1], "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
