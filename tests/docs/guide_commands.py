"""The sh blocks of a guide as a bash script that runs them as written, so that a test fails
when a guide's command stops working.

The comment before each sh block says where it runs (see the top of docs/writing-a-module.md):
  <!-- commands: source tree -->    in the framework's source tree
  <!-- commands: author shell -->   in one shell that starts in an empty folder and runs these
                                    blocks in order, each where the one before left it
  <!-- commands: own folder -->     in an empty folder and a shell of its own
  <!-- commands: not run (why) -->  not at all, for the reason given
", brings FILE ..." after the place copies each FILE, which the text asks the reader to bring,
from the folder given as --brings into the block's folder first. Text in parentheses after
the place is a note for the reader of the guide. A sh block without such a comment, or with a
place not listed here, is refused: no block goes untested without a word.

The script runs every line (a line ending in a backslash continues on the next) and stops at
the first whose status is not 0, naming the guide's file and line. `set -e` would not do: it
lets the first commands of an `a && b` list fail unnoticed.

Usage: guide_commands.py GUIDE PLACE [--brings DIR]   (the script, on standard output)
       guide_commands.py GUIDE --presets PLACE         (the presets its blocks configure)
"""
import argparse
import os
import re
import shlex
import sys

PLACES = ("source tree", "author shell", "own folder")
MARKER = re.compile(r"<!--\s*commands:\s*(?P<setting>[^()]*?)\s*(?:\((?P<note>.*?)\))?\s*-->\s*$",
                    re.DOTALL)
FENCE = re.compile(r"^```(\w*)\s*$")


class GuideError(Exception):
    pass


class Block:
    def __init__(self, place, brings, lines):
        self.place = place      # one of PLACES, or None for a block that is not run
        self.brings = brings    # file names
        self.lines = lines      # (line number in the guide, text), the fences left out


def marker_before(lines, fence_index):
    """The commands comment that ends on the last non-blank line before the fence, or None."""
    index = fence_index - 1
    while index >= 0 and not lines[index].strip():
        index -= 1
    if index < 0 or not lines[index].rstrip().endswith("-->"):
        return None
    start = index
    while start >= 0 and "<!--" not in lines[start]:
        start -= 1
    match = MARKER.match(" ".join(line.strip() for line in lines[start:index + 1]))
    return match


def blocks_of(path):
    with open(path, encoding="utf-8") as guide:
        lines = guide.read().split("\n")
    found, index = [], 0
    while index < len(lines):
        fence = FENCE.match(lines[index])
        if not fence:
            index += 1
            continue
        end = index + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        if end == len(lines):
            raise GuideError("%s:%d: a code block that does not end" % (path, index + 1))
        if fence.group(1) == "sh":
            found.append(block_at(path, lines, index, end))
        index = end + 1
    return found


def block_at(path, lines, fence, end):
    where = "%s:%d" % (path, fence + 1)
    marker = marker_before(lines, fence)
    if marker is None:
        raise GuideError("%s: an sh block without a <!-- commands: PLACE --> comment before it "
                         "(places: %s; or 'not run (why)')" % (where, ", ".join(PLACES)))
    setting = marker.group("setting")
    place, _, brought = setting.partition(", brings ")
    if place == "not run":
        if not (marker.group("note") or "").strip():
            raise GuideError("%s: a block that is not run says why, in parentheses" % where)
        place = None
    elif place not in PLACES:
        raise GuideError("%s: '%s' is no place a block runs in (%s)" % (where, place,
                                                                         ", ".join(PLACES)))
    body = [(number + 1, lines[number]) for number in range(fence + 1, end)]
    return Block(place, brought.split() if brought else [], body)


def commands_of(block):
    """(first line number, text) of each command line, continuation lines joined."""
    commands, pending, first = [], [], None
    for number, text in block.lines:
        if not pending and (not text.strip() or text.lstrip().startswith("#")):
            continue
        first = first if pending else number
        pending.append(text)
        if not text.endswith("\\"):
            commands.append((first, "\n".join(pending)))
            pending = []
    if pending:
        commands.append((first, "\n".join(pending)))
    return commands


PRELUDE = """\
guide_failed() {
    echo "guide command failed (exit status $2) at $1:" >&2
    echo "$3" >&2
    exit 1
}
"""


def script(path, place, brings):
    shown = os.path.relpath(path)
    parts = ["# The %r blocks of %s, as written.\n" % (place, shown), PRELUDE]
    chosen = [block for block in blocks_of(path) if block.place == place]
    if not chosen:
        raise GuideError("%s has no sh block that runs in the %s" % (shown, place))
    for block in chosen:
        body = []
        for name in block.brings:
            source = os.path.join(brings or "", name)
            if not brings or not os.path.isfile(source):
                raise GuideError("%s: the block at line %d brings %s, which --brings does not "
                                 "hold" % (shown, block.lines[0][0] - 1, name))
            body.append("cp %s . || exit 1\n" % shlex.quote(os.path.abspath(source)))
        for number, command in commands_of(block):
            where = "%s:%d" % (shown, number)
            body.append("echo %s\n" % shlex.quote("--- %s: %s" % (where, command.split("\n")[0])))
            body.append(command + "\n")
            body.append("guide_status=$?; [ $guide_status -eq 0 ] || guide_failed %s "
                        "$guide_status %s\n" % (shlex.quote(where), shlex.quote(command)))
        if place == "own folder":
            body = ["(\n", 'cd "$(mktemp -d)" || exit 1\n'] + body + [") || exit 1\n"]
        parts.extend(body)
    return "".join(parts)


def presets(path, place):
    """The configure presets the place's blocks name (`cmake --preset NAME`), in order."""
    names = []
    for block in blocks_of(path):
        if block.place == place:
            for _, command in commands_of(block):
                for name in re.findall(r"(?:^|[;&|]\s*)cmake --preset\s+([\w-]+)", command):
                    if name not in names:
                        names.append(name)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("guide")
    parser.add_argument("place", nargs="?", choices=PLACES)
    parser.add_argument("--brings")
    parser.add_argument("--presets", choices=PLACES)
    options = parser.parse_args()
    try:
        if options.presets:
            print("\n".join(presets(options.guide, options.presets)))
        elif options.place:
            sys.stdout.write(script(options.guide, options.place, options.brings))
        else:
            parser.error("give a place, or --presets PLACE")
    except GuideError as error:
        sys.exit("guide_commands.py: %s" % error)


if __name__ == "__main__":
    main()
