#!/usr/bin/env python3
"""Checks that qnhost exports every function its real-time watch defines.

Usage: check_interpose_exports.py QNHOST WATCHED

WATCHED is the preprocessor's expansion of the one list of watched functions, each entry as
<name>: a name, or a pattern of mangled names such as _Znw*. A watched function that qnhost
does not export is one that plug-ins never reach, so calls to it go unwatched. Each name must
be a defined symbol of qnhost's dynamic symbol table; each pattern must match at least one.
Exit status 0 when all are there, 1 otherwise.
"""

import fnmatch
import re
import sys

from elftools.elf.elffile import ELFFile


def watched_names(path):
    with open(path, encoding="ascii") as handle:
        text = handle.read()
    return ["".join(entry.split()) for entry in re.findall(r"<([^<>]+)>", text)]


def exported_names(path):
    with open(path, "rb") as handle:
        table = ELFFile(handle).get_section_by_name(".dynsym")
        if table is None:
            return set()
        return {symbol.name for symbol in table.iter_symbols()
                if symbol.name and symbol["st_shndx"] != "SHN_UNDEF"}


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    qnhost, watched = arguments
    names = watched_names(watched)
    if not names:
        print("%s lists no function" % watched)
        return 1
    exported = exported_names(qnhost)
    missing = [name for name in names if not fnmatch.filter(exported, name)]
    if missing:
        print("%s does not export: %s" % (qnhost, ", ".join(missing)))
        return 1
    print("%s exports all %d watched functions" % (qnhost, len(names)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
