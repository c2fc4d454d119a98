#!/usr/bin/env python3
"""Checks that loading a plug-in runs only the toolchain's own start-up code.

Usage: check_load_time_code.py REFERENCE PLUGIN...

REFERENCE is a library without code of its own, compiled and linked the way the plug-ins are:
what runs when it loads is the toolchain's own start-up. Every plug-in may run that and
nothing else. Read from the files themselves:
  - ELF (.so): the entries of .init_array, .preinit_array and .ctors;
  - PE (.dll): the TLS callbacks, the C runtime's initialiser tables (__xi_a to __xi_z and
    __xc_a to __xc_z) and the constructor list (__CTOR_LIST__).
Each entry is named by the symbol at its address; a plug-in fails when one of its lists holds
an entry the reference's list does not. Exit status 0 when every plug-in passes, 1 otherwise.
"""

import struct
import sys


class Image:
    """A loaded view of a file: words at addresses, and symbol names for addresses."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as handle:
            self.data = handle.read()
        self.symbols = {}  # address -> name
        self.lists = {}  # list name -> [entry addresses]

    def name_of(self, address):
        if address in self.symbols:
            return self.symbols[address]
        below = [a for a in self.symbols if a < address]
        if not below:
            return hex(address)
        base = max(below)
        return "%s+0x%x" % (self.symbols[base], address - base)

    def entries(self):
        return {name: [self.name_of(a) for a in addresses] for name, addresses in self.lists.items()}


def read_elf(path):
    image = Image(path)
    data = image.data
    wide = data[4] == 2
    if data[5] != 1:
        raise ValueError("big-endian ELF is not handled")
    word = "<Q" if wide else "<I"
    size = 8 if wide else 4
    if wide:
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    else:
        shoff, = struct.unpack_from("<I", data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)

    sections = []
    for i in range(shnum):
        at = shoff + i * shentsize
        if wide:
            name, kind, _, addr, offset, length, link, _, _, entsize = struct.unpack_from(
                "<IIQQQQIIQQ", data, at)
        else:
            name, kind, _, addr, offset, length, link, _, _, entsize = struct.unpack_from(
                "<IIIIIIIIII", data, at)
        sections.append(dict(name=name, kind=kind, addr=addr, offset=offset, length=length,
                             link=link, entsize=entsize))
    names = sections[shstrndx]

    def section_name(section):
        start = names["offset"] + section["name"]
        return data[start:data.index(b"\0", start)].decode()

    for section in sections:
        section["label"] = section_name(section)

    # Relocated slots: in-place words may hold 0 with the target in a RELA addend.
    addends = {}
    for section in sections:
        if section["kind"] == 4:  # SHT_RELA
            step = 24 if wide else 12
            for at in range(section["offset"], section["offset"] + section["length"], step):
                offset, _, addend = struct.unpack_from("<QQq" if wide else "<IIi", data, at)
                addends[offset] = addend

    for section in sections:
        if section["label"] not in (".init_array", ".preinit_array", ".ctors"):
            continue
        entries = []
        for at in range(0, section["length"], size):
            value, = struct.unpack_from(word, data, section["offset"] + at)
            if value == 0:
                value = addends.get(section["addr"] + at, 0)
            if value in (0, (1 << (8 * size)) - 1):
                continue  # the sentinels of a .ctors list
            entries.append(value)
        image.lists[section["label"]] = entries

    for section in sections:
        if section["kind"] not in (2, 11):  # SHT_SYMTAB, SHT_DYNSYM
            continue
        strings = sections[section["link"]]
        step = 24 if wide else 16
        for at in range(section["offset"], section["offset"] + section["length"], step):
            if wide:
                name, info, _, shndx, value, _ = struct.unpack_from("<IBBHQQ", data, at)
            else:
                name, value, _, info, _, shndx = struct.unpack_from("<IIIBBH", data, at)
            if name == 0 or shndx == 0 or (info & 0xF) not in (0, 2):  # NOTYPE, FUNC
                continue
            start = strings["offset"] + name
            label = data[start:data.index(b"\0", start)].decode(errors="replace")
            if section["kind"] == 2 or value not in image.symbols:
                image.symbols[value] = label
    return image


def read_pe(path):
    image = Image(path)
    data = image.data
    pe, = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    coff = pe + 4
    _, section_count, _, symbol_table, symbol_count, optional_size, _ = struct.unpack_from(
        "<HHIIIHH", data, coff)
    optional = coff + 20
    magic, = struct.unpack_from("<H", data, optional)
    wide = magic == 0x20B
    if wide:
        image_base, = struct.unpack_from("<Q", data, optional + 24)
        directories = optional + 112
    else:
        image_base, = struct.unpack_from("<I", data, optional + 28)
        directories = optional + 96
    size = 8 if wide else 4
    word = "<Q" if wide else "<I"

    sections = []
    table = optional + optional_size
    for i in range(section_count):
        at = table + 40 * i
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", data,
                                                                                  at + 8)
        sections.append((virtual_address, max(virtual_size, raw_size), raw_offset, raw_size))

    def read_word(address):
        rva = address - image_base
        for virtual_address, length, raw_offset, raw_size in sections:
            if virtual_address <= rva < virtual_address + length:
                inside = rva - virtual_address
                if inside + size > raw_size:
                    return 0  # uninitialised data reads as zero
                return struct.unpack_from(word, data, raw_offset + inside)[0]
        raise ValueError("address 0x%x is in no section" % address)

    # COFF symbols, for the names of entries and the bounds of the initialiser tables.
    if symbol_table == 0:
        raise ValueError("no symbol table: the lists cannot be read from a stripped DLL")
    strings = symbol_table + 18 * symbol_count
    by_name = {}
    fallback = {}
    index = 0
    while index < symbol_count:
        at = symbol_table + 18 * index
        raw_name = data[at:at + 8]
        value, section_number, _, _, aux = struct.unpack_from("<IhHBB", data, at + 8)
        if raw_name[:4] == b"\0\0\0\0":
            offset, = struct.unpack_from("<I", raw_name, 4)
            start = strings + offset
            label = data[start:data.index(b"\0", start)].decode(errors="replace")
        else:
            label = raw_name.rstrip(b"\0").decode(errors="replace")
        if section_number > 0:
            address = image_base + sections[section_number - 1][0] + value
            by_name[label] = address
            if not label.startswith("."):
                image.symbols.setdefault(address, label)
            elif label.count(".") > 2:
                # A function's own section (.text.startup.<function>) names it when nothing
                # else does.
                fallback.setdefault(address, label.split(".", 3)[3])
        index += 1 + aux
    for address, label in fallback.items():
        image.symbols.setdefault(address, label)

    def symbol(name):
        # 32-bit COFF names carry a leading underscore.
        for candidate in ("_" + name, name):
            if candidate in by_name:
                return by_name[candidate]
        raise ValueError("no symbol %s" % name)

    def table_between(first, last):
        start, end = symbol(first), symbol(last)
        entries = []
        for address in range(start + size, end, size):
            value = read_word(address)
            if value != 0:
                entries.append(value)
        return entries

    image.lists["C runtime initialisers (__xi)"] = table_between("__xi_a", "__xi_z")
    image.lists["C++ initialisers (__xc)"] = table_between("__xc_a", "__xc_z")

    def words_until_zero(address):
        words = []
        while address != 0:
            value = read_word(address)
            if value == 0:
                break
            words.append(value)
            address += size
        return words

    # The list starts with -1 (or a count) and ends with 0.
    image.lists["constructors (__CTOR_LIST__)"] = words_until_zero(symbol("__CTOR_LIST__") + size)

    # The TLS directory's fourth word points at the zero-terminated list of callbacks.
    tls_rva, tls_size = struct.unpack_from("<II", data, directories + 8 * 9)
    callbacks = []
    if tls_rva != 0 and tls_size != 0:
        callbacks = words_until_zero(read_word(image_base + tls_rva + 3 * size))
    image.lists["TLS callbacks"] = callbacks
    return image


def read_image(path):
    with open(path, "rb") as handle:
        head = handle.read(4)
    if head == b"\x7fELF":
        return read_elf(path)
    if head[:2] == b"MZ":
        return read_pe(path)
    raise ValueError("neither ELF nor PE")


def main(arguments):
    if len(arguments) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        reference = read_image(arguments[0]).entries()
    except (OSError, ValueError, struct.error) as error:
        print("%s: %s" % (arguments[0], error), file=sys.stderr)
        return 2
    print("toolchain start-up (%s):" % arguments[0])
    for name, entries in sorted(reference.items()):
        print("  %s: %s" % (name, ", ".join(entries) or "none"))
    failed = False
    for path in arguments[1:]:
        try:
            lists = read_image(path).entries()
        except (OSError, ValueError, struct.error) as error:
            print("%s: %s" % (path, error))
            failed = True
            continue
        extra = []
        for name, entries in sorted(lists.items()):
            allowed = list(reference.get(name, []))
            for entry in entries:
                if entry in allowed:
                    allowed.remove(entry)
                else:
                    extra.append("%s: %s" % (name, entry))
        if extra:
            failed = True
            print("%s runs code of its own at load:\n  %s" % (path, "\n  ".join(extra)))
        else:
            total = sum(len(entries) for entries in lists.values())
            print("%s: only the toolchain's start-up (%d entries)" % (path, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
