"""Doxygen input filter: the headers' own comments (`//` lines in C++, `/* */` in C) become the
reference's text. A file's opening comment describes the file, a comment above a declaration
describes it, and a comment after a member on its line describes that member. Every line stays
where it was.

Usage: comment_filter.py HEADER   (prints the filtered header)"""
import re
import sys

LINE_COMMENT = re.compile(r"^(\s*)//(?!/) ?(.*)$")
TRAILING_LINE_COMMENT = re.compile(r"^([^\"/]*?[;,{]\s*)// (.*)$")
BLOCK_START = re.compile(r"^(\s*)/\*(?![*!])(.*)$")
TRAILING_BLOCK_COMMENT = re.compile(r"^(\s*[^\s/\"][^\"/]*?)/\*(?![*!<])(.*)\*/\s*$")


def filtered(lines):
    # The opening comment: leading `//` lines, or a block that starts on the first line.
    opening_end = 0
    if lines and BLOCK_START.match(lines[0]):
        while opening_end < len(lines) and "*/" not in lines[opening_end]:
            opening_end += 1
    else:
        while opening_end < len(lines) and LINE_COMMENT.match(lines[opening_end]):
            opening_end += 1
        opening_end -= 1
    # \file where the opening comment ends, where nothing follows to be read as a file name.
    in_block = False
    for number, line in enumerate(lines):
        last_of_opening = number == opening_end
        if in_block:
            if "*/" in line:
                in_block = False
                if last_of_opening:
                    line = line.replace("*/", "\\file */", 1)
            yield line
            continue
        block = BLOCK_START.match(line)
        comment = LINE_COMMENT.match(line)
        if block:
            in_block = "*/" not in block.group(2)
            line = block.group(1) + "/**" + block.group(2)
            if last_of_opening:
                line = line.replace("*/", "\\file */", 1)
            yield line
        elif comment:
            indent, text = comment.groups()
            yield indent + "/// " + text + (" \\file" if last_of_opening else "")
        elif TRAILING_LINE_COMMENT.match(line):
            code, text = TRAILING_LINE_COMMENT.match(line).groups()
            yield code + "///< " + text
        elif TRAILING_BLOCK_COMMENT.match(line):
            code, text = TRAILING_BLOCK_COMMENT.match(line).groups()
            yield code + "/**<" + text + "*/"
        else:
            yield line


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as header:
        sys.stdout.write("\n".join(filtered(header.read().split("\n"))))
