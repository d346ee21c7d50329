#!/usr/bin/python3
"""Checks a Windows build of vtrl before it ships, and reads core/version.h for
the scripts that package it.

  check-win-exe.py macro VERSION_H NAME
      prints the value of one #define of VERSION_H (a string without quotes).
  check-win-exe.py check EXE VERSION_H --arch i386|x86-64
      fails unless EXE is a PE of that architecture that imports only DLLs
      that Windows itself ships, carries no link time in its header, and
      holds a version record whose numbers and texts are those of VERSION_H.
"""
import argparse
import re
import struct
import subprocess
import sys

# DLLs that every Windows the program runs on has in its system folder. A DLL
# of the compiler's runtime (libstdc++, libgcc, libwinpthread) or of a library
# (libjpeg) is not among them: those are linked in statically.
SYSTEM_DLLS = {name.lower() for name in (
    "KERNEL32.dll", "USER32.dll", "GDI32.dll", "ADVAPI32.dll", "SHELL32.dll", "COMCTL32.dll", "COMDLG32.dll",
    "ole32.dll", "OLEAUT32.dll", "WINSPOOL.DRV", "msvcrt.dll", "UxTheme.dll", "SHLWAPI.dll", "VERSION.dll",
    "IMM32.dll", "WS2_32.dll", "ntdll.dll",
)}

# objdump's name for the architecture, and the COFF machine of its PE files.
MACHINES = {"i386": 0x14C, "x86-64": 0x8664}

# Version record texts and the macros of version.h they must equal.
VERSION_TEXTS = {
    "FileVersion": "VTRL_FILE_VERSION_TEXT",
    "ProductVersion": "VTRL_PRODUCT_VERSION_TEXT",
    "ProductName": "VTRL_PRODUCT_NAME",
    "CompanyName": "VTRL_COMPANY_NAME",
    "LegalCopyright": "VTRL_COPYRIGHT",
}
RT_VERSION = 16


def macros(version_h):
    """#define NAME "text" or #define NAME 1, 2, 3, 4, as {NAME: text}."""
    found = {}
    with open(version_h, encoding="utf-8") as f:
        for line in f:
            m = re.match(r'\s*#\s*define\s+(\w+)\s+(?:"((?:[^"\\]|\\.)*)"|([\d,\s]+?))\s*$', line)
            if m:
                found[m.group(1)] = m.group(2) if m.group(2) is not None else m.group(3)
    return found


def version_numbers(text):
    numbers = [int(n) for n in text.split(",")]
    if len(numbers) != 4:
        raise ValueError("four version numbers expected: %r" % text)
    return tuple(numbers)


class Pe:
    """The parts of a PE file the checks read: header, sections, resources."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        self.machine, sections, self.timestamp, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", d, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", d, optional)[0]
        directories = optional + {0x10B: 96, 0x20B: 112}[magic]
        self.resource_rva, self.resource_size = struct.unpack_from("<II", d, directories + 2 * 8)
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            vsize, vaddr, raw_size, raw_at = struct.unpack_from("<IIII", d, at + 8)
            self.sections.append((vaddr, max(vsize, raw_size), raw_at))

    def offset(self, rva):
        for vaddr, size, raw_at in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw_at + rva - vaddr
        raise ValueError("address 0x%x is in no section" % rva)

    def resources(self, kind):
        """The data of every resource of one numeric type, all names and languages."""
        if not self.resource_rva:
            return []
        base = self.offset(self.resource_rva)

        def entries(at):
            named, numbered = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                yield name, target

        def leaves(at):
            for _, target in entries(at):
                if target & 0x80000000:
                    yield from leaves(target & 0x7FFFFFFF)
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    yield self.data[self.offset(rva):self.offset(rva) + size]

        for name, target in entries(0):
            if name == kind and target & 0x80000000:
                return list(leaves(target & 0x7FFFFFFF))
        return []


def blocks(data, at, end):
    """The version record's nested blocks: (key, value, children) each."""
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + value_size]
        if kind == 1:
            value = value.decode("utf-16-le").rstrip("\0")
        children = list(blocks(data, (value_at + value_size + 3) & ~3, at + length))
        yield key, value, children
        at = (at + length + 3) & ~3


def version_record(pe):
    """(file version, product version, {name: text}) of the version record, or None."""
    records = pe.resources(RT_VERSION)
    if not records:
        return None
    (key, fixed, children), = blocks(records[0], 0, len(records[0]))
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise ValueError("malformed version record")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    texts = {}
    for key, _, tables in children:
        if key == "StringFileInfo":
            for _, _, strings in tables:
                for name, text, _ in strings:
                    texts.setdefault(name, []).append(text)
    return split(file_ms, file_ls), split(product_ms, product_ls), texts


def imports(exe, arch):
    objdump = {"i386": "i686", "x86-64": "x86_64"}[arch] + "-w64-mingw32-objdump"
    out = subprocess.run([objdump, "-p", exe], check=True, stdout=subprocess.PIPE, text=True).stdout
    return [line.split(":", 1)[1].strip() for line in out.splitlines() if line.strip().startswith("DLL Name:")]


def check(exe, version_h, arch):
    faults = []
    pe = Pe(exe)
    if pe.machine != MACHINES[arch]:
        faults.append("machine 0x%x, not %s" % (pe.machine, arch))
    if pe.timestamp != 0:
        faults.append("the PE header holds a link time (%d): link with --no-insert-timestamp" % pe.timestamp)

    dlls = imports(exe, arch)
    print("imports: " + " ".join(dlls))
    foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    if foreign:
        faults.append("imports DLLs that Windows does not ship: " + " ".join(foreign))

    want = macros(version_h)
    record = version_record(pe)
    if record is None:
        faults.append("no version record")
    else:
        file_version, product_version, texts = record
        print("version record: FILEVERSION %s PRODUCTVERSION %s %s" % (
            ".".join(map(str, file_version)), ".".join(map(str, product_version)),
            " ".join("%s=%r" % (name, texts.get(name)) for name in VERSION_TEXTS)))
        numbers = version_numbers(want["VTRL_VERSION_NUMBERS"])
        for name, found in (("FILEVERSION", file_version), ("PRODUCTVERSION", product_version)):
            if found != numbers:
                faults.append("%s %s, not %s" % (name, found, numbers))
        for name, macro in VERSION_TEXTS.items():
            if texts.get(name) != [want[macro]]:
                faults.append("%s %r, not [%r] (%s)" % (name, texts.get(name), want[macro], macro))
    for fault in faults:
        print("FAILED: %s: %s" % (exe, fault), file=sys.stderr)
    return 1 if faults else 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    m = sub.add_parser("macro")
    m.add_argument("version_h")
    m.add_argument("name")
    c = sub.add_parser("check")
    c.add_argument("exe")
    c.add_argument("version_h")
    c.add_argument("--arch", choices=sorted(MACHINES), required=True)
    args = parser.parse_args()
    if args.command == "macro":
        value = macros(args.version_h).get(args.name)
        if value is None:
            sys.exit("%s defines no %s" % (args.version_h, args.name))
        print(value)
        return 0
    return check(args.exe, args.version_h, args.arch)


if __name__ == "__main__":
    sys.exit(main())
