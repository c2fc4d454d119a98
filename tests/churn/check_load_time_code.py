#!/usr/bin/env python3
"""Checks that loading a plug-in runs only the toolchain's own start-up code.

Usage: check_load_time_code.py REFERENCE PLUGIN...

REFERENCE is a library without code of its own, compiled and linked the way the plug-ins are:
what runs when it loads is the toolchain's own start-up. Every plug-in may run that and
nothing else. Read from the files themselves (with pyelftools and pefile):
  - ELF (.so): the entries of .init_array, .preinit_array and .ctors;
  - PE (.dll): the TLS callbacks, the C runtime's initialiser tables (__xi_a to __xi_z and
    __xc_a to __xc_z) and the constructor list (__CTOR_LIST__).
Each entry is named by the symbol at its address; a plug-in fails when one of its lists holds
an entry the reference's list does not. Exit status 0 when every plug-in passes, 1 otherwise.
"""

import struct
import sys

import pefile
from elftools.common.exceptions import ELFError
from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection
from elftools.elf.sections import SymbolTableSection


class Image:
    """A loaded view of a file: words at addresses, and symbol names for addresses."""

    def __init__(self, path):
        self.path = path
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
    with open(path, "rb") as handle:
        elf = ELFFile(handle)
        if not elf.little_endian:
            raise ValueError("big-endian ELF is not handled")
        size = elf.elfclass // 8
        word = "<Q" if size == 8 else "<I"

        # Relocated slots: in-place words may hold 0 with the target in a RELA addend.
        addends = {}
        for section in elf.iter_sections():
            if isinstance(section, RelocationSection) and section.is_RELA():
                for relocation in section.iter_relocations():
                    addends[relocation["r_offset"]] = relocation["r_addend"]

        for label in (".init_array", ".preinit_array", ".ctors"):
            section = elf.get_section_by_name(label)
            if section is None:
                continue
            entries = []
            data = section.data()
            for at in range(0, len(data) - size + 1, size):
                value, = struct.unpack_from(word, data, at)
                if value == 0:
                    value = addends.get(section["sh_addr"] + at, 0)
                if value in (0, (1 << (8 * size)) - 1):
                    continue  # the sentinels of a .ctors list
                entries.append(value)
            image.lists[label] = entries

        # Function names: .symtab's win over the dynamic table's.
        for section in elf.iter_sections():
            if not isinstance(section, SymbolTableSection):
                continue
            full = section["sh_type"] == "SHT_SYMTAB"
            for symbol in section.iter_symbols():
                if (not symbol.name or symbol["st_shndx"] == "SHN_UNDEF"
                        or symbol["st_info"]["type"] not in ("STT_NOTYPE", "STT_FUNC")):
                    continue
                if full or symbol["st_value"] not in image.symbols:
                    image.symbols[symbol["st_value"]] = symbol.name
    return image


# One record of the COFF symbol table, which pefile locates but does not read.
COFF_SYMBOL = ("IMAGE_SYMBOL", ("8s,Name", "I,Value", "h,SectionNumber", "H,Type",
                                "B,StorageClass", "B,NumberOfAuxSymbols"))
COFF_SYMBOL_SIZE = 18


def coff_symbols(pe):
    """(name, section number, value) of every COFF symbol, auxiliary records skipped."""
    header = pe.FILE_HEADER
    table, count = header.PointerToSymbolTable, header.NumberOfSymbols
    if table == 0:
        raise ValueError("no symbol table: the lists cannot be read from a stripped DLL")
    data = pe.__data__
    strings = table + COFF_SYMBOL_SIZE * count
    index = 0
    while index < count:
        at = table + COFF_SYMBOL_SIZE * index
        symbol = pefile.Structure(COFF_SYMBOL)
        symbol.__unpack__(bytes(data[at:at + COFF_SYMBOL_SIZE]))
        raw_name = symbol.Name
        if raw_name[:4] == b"\0\0\0\0":
            start = strings + int.from_bytes(raw_name[4:], "little")
            label = bytes(data[start:data.find(b"\0", start)]).decode(errors="replace")
        else:
            label = raw_name.rstrip(b"\0").decode(errors="replace")
        yield label, symbol.SectionNumber, symbol.Value
        index += 1 + symbol.NumberOfAuxSymbols


def read_pe(path):
    image = Image(path)
    try:
        pe = pefile.PE(path, fast_load=True)
    except pefile.PEFormatError as error:
        raise ValueError(str(error)) from error
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]])
    image_base = pe.OPTIONAL_HEADER.ImageBase
    size = 8 if pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS else 4
    word = "<Q" if size == 8 else "<I"

    def read_word(address):
        rva = address - image_base
        if pe.get_section_by_rva(rva) is None:
            raise ValueError("address 0x%x is in no section" % address)
        # Past a section's file data lies uninitialised data, which reads as zero.
        data = pe.get_data(rva, size).ljust(size, b"\0")
        return struct.unpack(word, data)[0]

    # COFF symbols, for the names of entries and the bounds of the initialiser tables.
    by_name = {}
    fallback = {}
    for label, section_number, value in coff_symbols(pe):
        if section_number <= 0:
            continue
        address = image_base + pe.sections[section_number - 1].VirtualAddress + value
        by_name[label] = address
        if not label.startswith("."):
            image.symbols.setdefault(address, label)
        elif label.count(".") > 2:
            # A function's own section (.text.startup.<function>) names it when nothing else
            # does.
            fallback.setdefault(address, label.split(".", 3)[3])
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

    # The TLS directory points at the zero-terminated list of callbacks.
    callbacks = []
    tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if tls is not None and tls.struct.AddressOfCallBacks != 0:
        callbacks = words_until_zero(tls.struct.AddressOfCallBacks)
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
    except (OSError, ValueError, ELFError, struct.error) as error:
        print("%s: %s" % (arguments[0], error), file=sys.stderr)
        return 2
    print("toolchain start-up (%s):" % arguments[0])
    for name, entries in sorted(reference.items()):
        print("  %s: %s" % (name, ", ".join(entries) or "none"))
    failed = False
    for path in arguments[1:]:
        try:
            lists = read_image(path).entries()
        except (OSError, ValueError, ELFError, struct.error) as error:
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
