"""The include graph runs one way: every `#include "..."` and `#include <qn/...>` of the tree's
C and C++ sources goes from a higher layer to a lower one, and qnhost's folders form no cycle.

The layers, lowest first, as the targets link them (README, "Layout"):
  framework/abi (the C boundary) <- framework <- shapers
  framework <- examples, each on <qn/module.h> alone, as an author outside the tree writes
  framework/abi <- host library (host/*) <- library file reader (host/library_file)
    <- the hosts' shared session (host/session, with host/text beneath it, which stands alone)
    <- qnhost: platform <- its features (one folder each) <- commands <- main.cpp
Tests, fuzzers, benchmarks and the Python package sit above all of them (they may share test
support); no shipped part includes them. The builds of the libraries below qnhost
(CMakeLists.txt under framework/, shapers/ and host/ outside host/cli) stay inside their folders.

Usage: include_layers_test.py SOURCE_ROOT
"""
import os
import re
import shutil
import sys
import tempfile
import unittest

SOURCE_ROOT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
SCANNED_FOLDERS = ("framework", "shapers", "examples", "host", "tests", "fuzz", "bench", "python")
# The headers included as <qn/...>: the C boundary's and the framework's public ones.
QN_HEADER_FOLDERS = ("framework/abi/qn", "framework/include/qn")
CONSUMER_FOLDERS = ("tests", "fuzz", "bench", "python")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<(qn/[^>]+)>)')


def source_files(root):
    for folder in SCANNED_FOLDERS:
        for directory, subfolders, names in os.walk(os.path.join(root, folder)):
            subfolders[:] = sorted(name for name in subfolders if not name.startswith("."))
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(directory, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def includes_of(root, path):
    """(line number, included text, True for <qn/...>) of each include line."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, start=1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1) or match.group(2), match.group(2) is not None


class Resolver:
    """Finds the file an include names the way the build does: beside the including file, then
    from the folders above it (qnhost's and the host library's include roots), then the one file
    in the tree whose path ends in the included name. Names found nowhere (the system's, files
    generated in the build) are no part of the graph."""

    def __init__(self, files):
        self.files = set(files)
        self.by_suffix = {}
        for path in files:
            parts = path.split("/")
            for start in range(len(parts)):
                self.by_suffix.setdefault("/".join(parts[start:]), []).append(path)

    def qn_headers(self, name):
        header = name[len("qn/"):]
        return [folder + "/" + header for folder in QN_HEADER_FOLDERS
                if folder + "/" + header in self.files]

    def candidates(self, name, is_qn):
        return self.qn_headers(name) if is_qn else self.by_suffix.get(name, [])

    def resolve(self, includer, name, is_qn):
        if is_qn:
            found = self.qn_headers(name)
            return found[0] if len(found) == 1 else None
        folder = os.path.dirname(includer)
        while True:
            candidate = os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/")
            if candidate in self.files:
                return candidate
            if not folder:
                break
            folder = os.path.dirname(folder)
        matches = self.by_suffix.get(name, [])
        return matches[0] if len(matches) == 1 else None


def layer_of(path):
    """The layer a file belongs to; qnhost's files are named by their folder under host/cli."""
    parts = path.split("/")
    if parts[0] == "framework":
        return "framework/abi" if parts[1] == "abi" else "framework"
    if parts[0] == "shapers":
        return "shapers/common" if parts[1] == "common" else "shapers"
    if parts[0] == "host":
        if len(parts) == 2:
            return "host library"
        if parts[1] == "library_file":
            return "library file reader"
        if parts[1] == "text":
            return "host text"
        if parts[1] == "session":
            return "host session"
        if parts[1] == "cli":
            return "host/cli" if len(parts) == 3 else "host/cli/" + parts[2]
    return parts[0]


LOWER = {
    # What each layer may include besides itself.
    "framework/abi": set(),
    "framework": {"framework/abi"},
    "shapers/common": {"framework", "framework/abi"},
    "shapers": {"shapers/common", "framework", "framework/abi"},
    "host library": {"framework/abi"},
    "library file reader": {"host library", "framework/abi"},
    "host text": set(),
    "host session": {"host text", "library file reader", "host library", "framework/abi"},
}
RULES = {
    "framework/abi": "the C boundary (framework/abi) includes nothing but its own headers",
    "framework": "the framework includes only itself and the C boundary, never shapers, the "
                 "host or tests",
    "shapers/common": "the shaper shell (shapers/common) builds on the framework alone, never on "
                      "one plug-in's folder or the host",
    "shapers": "a shaper plug-in builds on the shaper shell and the framework, never on the host",
    "host library": "the host library (host/*) builds on the C boundary alone, never on the "
                    "library file reader or qnhost (host/cli)",
    "library file reader": "the library file reader (host/library_file) builds on the host "
                           "library alone, never on qnhost (host/cli)",
    "host text": "the hosts' text (host/text) includes nothing but its own headers",
    "host session": "the hosts' shared session (host/session) builds on the host library, the "
                    "library file reader and host/text, never on qnhost (host/cli) or a host "
                    "that uses it",
}
# qnhost links the host library, the library file reader and the shared session, not the
# framework modules link.
QNHOST_BELOW_ALL = {"host library", "library file reader", "host text", "host session",
                    "framework/abi"}


def broken_rule(source, target):
    """The rule an include from layer `source` into layer `target` breaks, or None."""
    if source == target:
        return None
    if target == "host/cli":
        return "nothing includes qnhost's main.cpp"
    if target == "examples":
        return "nothing includes an example: each builds alone, as an author copies it"
    if target in CONSUMER_FOLDERS and source not in CONSUMER_FOLDERS:
        return "no shipped part includes tests, fuzzers, benchmarks or the Python package " \
               "(%s/)" % target
    if source in LOWER:
        return None if target in LOWER[source] else RULES[source]
    if source.startswith("host/cli"):
        if target not in QNHOST_BELOW_ALL and not target.startswith("host/cli/"):
            return "qnhost builds on the host library, the library file reader, the shared " \
                   "session and the C boundary, never on %s" % target
        if source == "host/cli/platform" and target.startswith("host/cli/"):
            return "qnhost's platform layer (host/cli/platform) includes no other qnhost folder"
        if target == "host/cli/commands" and source != "host/cli":
            return "only main.cpp includes the commands (host/cli/commands); a feature folder " \
                   "never does"
    return None


def include_graph(root):
    """(including file, line, included file, written as <qn/...>) for every include that names a
    file of the tree, and the includes that name more than one."""
    files = list(source_files(root))
    resolver = Resolver(files)
    edges, ambiguous = [], []
    for path in files:
        for line, name, is_qn in includes_of(root, path):
            target = resolver.resolve(path, name, is_qn)
            if target:
                edges.append((path, line, target, is_qn))
            elif len(resolver.candidates(name, is_qn)) > 1:
                ambiguous.append("%s:%d includes %s, which names %s" % (
                    path, line, name, resolver.candidates(name, is_qn)))
    return edges, ambiguous


# The one header an example includes, as an author outside the tree includes the framework.
AUTHOR_HEADER = "framework/include/qn/module.h"


def layer_breaks(edges):
    found = []
    for path, line, target, as_qn in edges:
        source = layer_of(path)
        rule = broken_rule(source, layer_of(target))
        if not rule and source == "examples" and layer_of(target) != "examples" \
                and target != AUTHOR_HEADER:
            rule = "an example includes the framework as <qn/module.h> alone, the one include " \
                   "an author needs, and nothing else of the tree"
        if not rule and not as_qn and not source.startswith("framework") \
                and source not in CONSUMER_FOLDERS \
                and os.path.dirname(target) in QN_HEADER_FOLDERS:
            rule = "shipped code outside the framework includes its headers as <qn/%s>, as " \
                   "a module's author does" % os.path.basename(target)
        if rule:
            found.append("%s:%d includes %s: %s" % (path, line, target, rule))
    return found


def folder_cycle(edges):
    """A cycle between qnhost's folders as [folder, ..., folder] with, for each step, one include
    that makes it, or None."""
    steps = {}
    for path, line, target, _ in edges:
        source, into = layer_of(path), layer_of(target)
        if source != into and source.startswith("host/cli/") and into.startswith("host/cli/"):
            steps.setdefault(source, {}).setdefault(into, "%s:%d includes %s" % (path, line,
                                                                                target))
    state = {}

    def visit(folder, path):
        # Depth first; meeting a folder still on the path closes a cycle.
        state[folder] = "open"
        path.append(folder)
        for into in sorted(steps.get(folder, {})):
            if state.get(into) == "open":
                return path[path.index(into):] + [into]
            if into not in state:
                loop = visit(into, path)
                if loop:
                    return loop
        path.pop()
        state[folder] = "done"
        return None

    for folder in sorted(steps):
        if folder not in state:
            loop = visit(folder, [])
            if loop:
                return loop, [steps[a][b] for a, b in zip(loop, loop[1:])]
    return None


def cycle_message(cycle):
    loop, evidence = cycle
    return "qnhost's folders include each other in a cycle: %s\n  %s" % (
        " -> ".join(loop), "\n  ".join(evidence))


# Folders whose build (CMakeLists.txt) stays inside them: the libraries below qnhost.
LOWER_BUILDS = ("framework", "shapers", "host")
REACH = re.compile(r'(?:^|[\s"(/])(\.\.|cli)(?:/|[\s")]|$)')


def build_reaches(root):
    """Lines of the lower layers' CMakeLists.txt that name a folder above them or qnhost's."""
    found = []
    for top in LOWER_BUILDS:
        for directory, subfolders, names in os.walk(os.path.join(root, top)):
            folder = os.path.relpath(directory, root).replace(os.sep, "/")
            subfolders[:] = sorted(name for name in subfolders
                                   if folder + "/" + name != "host/cli")
            if "CMakeLists.txt" not in names:
                continue
            path = folder + "/CMakeLists.txt"
            with open(os.path.join(root, path), encoding="utf-8") as build:
                for number, line in enumerate(build, start=1):
                    code = line.split("#", 1)[0]
                    if REACH.search(code):
                        found.append("%s:%d reaches outside its folder (%s): the build of %s/ "
                                     "stays inside it, never in qnhost (host/cli)" % (
                                         path, number, code.strip(), top))
    return found


class Layering(unittest.TestCase):
    """Small trees of our own show each rule can fail; the last tests judge the real tree."""

    def tree(self, files):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for path, text in files.items():
            os.makedirs(os.path.join(folder, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(folder, path), "w") as source:
                source.write(text)
        return folder

    def test_each_upward_include_is_named_with_its_rule(self):
        # (including file, its include line, the file it reaches, words of the rule)
        cases = [
            ("framework/abi/qn/abi.h", '#include "QNModule_base.h"',
             "framework/include/qn/QNModule_base.h", "the C boundary"),
            ("framework/module/QNPin.cpp", '#include "shaper_shell.h"',
             "shapers/common/shaper_shell.h", "the framework includes only"),
            ("shapers/common/shaper_shell.h", '#include "one_breakpoint/module.h"',
             "shapers/one_breakpoint/module.h", "never on one plug-in's folder"),
            ("shapers/one_breakpoint/module.h", '#include "plugin_library.h"',
             "host/plugin_library.h", "never on the host"),
            ("host/plugin_library.cpp", '#include "library_file/library_file.h"',
             "host/library_file/library_file.h", "the host library (host/*)"),
            ("host/plugin_library.cpp", "#include <qn/QNModule_base.h>",
             "framework/include/qn/QNModule_base.h", "the host library (host/*)"),
            ("host/hosted_module.h", '#include "cli/plot/shapes.h"',
             "host/cli/plot/shapes.h", "the host library (host/*)"),
            ("host/hosted_module.h", '#include "session/plugin_session.h"',
             "host/session/plugin_session.h", "the host library (host/*)"),
            ("host/text/utf8.cpp", '#include "host_error.h"', "host/host_error.h",
             "the hosts' text (host/text)"),
            ("host/session/volts.cpp", '#include "audio/wav_file.h"',
             "host/cli/audio/wav_file.h", "the hosts' shared session"),
            ("host/library_file/library_file.cpp", '#include "cli/platform/process.h"',
             "host/cli/platform/process.h", "the library file reader"),
            ("host/cli/platform/process.h", '#include "output/output_file.h"',
             "host/cli/output/output_file.h", "platform layer"),
            ("host/cli/validate/suite.cpp", '#include "commands/commands.h"',
             "host/cli/commands/commands.h", "only main.cpp includes the commands"),
            ("host/cli/audio/audio_run.h", '#include "main.cpp"', "host/cli/main.cpp",
             "nothing includes qnhost's main.cpp"),
            ("host/cli/audio/wav_file.cpp", '#include "one_breakpoint/module.h"',
             "shapers/one_breakpoint/module.h", "never on shapers"),
            ("host/cli/info/info_printer.cpp", "#include <qn/pin_table.h>",
             "framework/include/qn/pin_table.h", "never on framework"),
            ("shapers/common/shaper_shell.h", '#include "QNModule_base.h"',
             "framework/include/qn/QNModule_base.h", "as <qn/QNModule_base.h>"),
            ("host/hosted_module.h", '#include "../framework/abi/qn/abi.h"',
             "framework/abi/qn/abi.h", "as <qn/abi.h>"),
            ("host/guarded_block.h", '#include "plugin_paths.h"', "tests/support/plugin_paths.h",
             "no shipped part includes tests"),
            ("examples/doubler.cpp", "#include <qn/pin_table.h>",
             "framework/include/qn/pin_table.h", "as <qn/module.h> alone"),
            ("examples/glide.cpp", '#include "session/plugin_session.h"',
             "host/session/plugin_session.h", "nothing else of the tree"),
            ("tests/host/boundary_test.cpp", '#include "glide.cpp"', "examples/glide.cpp",
             "nothing includes an example"),
        ]
        for includer, line, target, rule in cases:
            with self.subTest(includer=includer, include=line):
                root = self.tree({includer: "// a file\n" + line + "\n", target: "// target\n"})
                breaks = layer_breaks(include_graph(root)[0])
                self.assertEqual(len(breaks), 1, breaks)
                self.assertIn("%s:2 includes %s: " % (includer, target), breaks[0])
                self.assertIn(rule, breaks[0])

    def test_downward_includes_pass(self):
        root = self.tree({
            "framework/abi/qn/abi.h": "",
            "framework/include/qn/QNModule_base.h": "#include <qn/abi.h>\n",
            "shapers/common/shaper_shell.h": "#include <qn/QNModule_base.h>\n",
            "shapers/one_breakpoint/module.h": '#include "shaper_shell.h"\n',
            "host/host_error.h": "",
            "host/plugin_library.h": '#include "host_error.h"\n#include <qn/abi.h>\n',
            "host/library_file/library_file.h": '#include "host_error.h"\n',
            "host/text/utf8.h": "",
            "host/session/plugin_session.h":
                '#include "text/utf8.h"\n#include "library_file/library_file.h"\n',
            "host/cli/platform/process.h": '#include "host_error.h"\n',
            "host/cli/audio/audio_run.h":
                '#include "platform/process.h"\n#include "session/plugin_session.h"\n',
            "host/cli/commands/commands.h": '#include "audio/audio_run.h"\n',
            "host/cli/main.cpp": '#include "commands/commands.h"\n#include <vector>\n',
            "tests/host/session_test.cpp": '#include "session/plugin_session.h"\n',
            "framework/include/qn/module.h": "#include <qn/QNModule_base.h>\n",
            "examples/doubler.cpp": "#include <qn/module.h>\n#include <array>\n",
        })
        edges, ambiguous = include_graph(root)
        self.assertEqual(len(edges), 16)
        self.assertEqual(ambiguous, [])
        self.assertEqual(layer_breaks(edges), [])
        self.assertIsNone(folder_cycle(edges))

    def test_a_cycle_between_qnhost_folders_is_named_with_its_path(self):
        root = self.tree({
            "host/cli/audio/run.h": '#include "output/sink.h"\n',
            "host/cli/output/sink.h": "// first line\n#include \"plot/axis.h\"\n",
            "host/cli/plot/axis.h": '#include "audio/run.h"\n',
            "host/cli/text/lines.h": "",
        })
        cycle = folder_cycle(include_graph(root)[0])
        self.assertIsNotNone(cycle)
        message = cycle_message(cycle)
        self.assertIn("host/cli/audio -> host/cli/output -> host/cli/plot -> host/cli/audio",
                      message)
        self.assertIn("host/cli/output/sink.h:2 includes host/cli/plot/axis.h", message)

    def test_an_include_naming_two_files_is_reported_not_guessed(self):
        root = self.tree({
            "shapers/one_breakpoint/module.h": "",
            "shapers/two_breakpoint/module.h": "",
            "tests/shapers/curve_test.cpp": '#include "module.h"\n',
            # Two headers of one name under the two <qn/...> roots would clash when installed.
            "framework/abi/qn/pins.h": "",
            "framework/include/qn/pins.h": "",
            "shapers/common/shaper_shell.h": "#include <qn/pins.h>\n",
        })
        self.assertEqual(include_graph(root)[1], [
            "shapers/common/shaper_shell.h:1 includes qn/pins.h, which names "
            "['framework/abi/qn/pins.h', 'framework/include/qn/pins.h']",
            "tests/shapers/curve_test.cpp:1 includes module.h, which names "
            "['shapers/one_breakpoint/module.h', 'shapers/two_breakpoint/module.h']"])

    def test_a_lower_build_reaching_up_is_named(self):
        root = self.tree({
            "host/CMakeLists.txt": "# qnhost (cli/) builds on this library.\n"
                                   "add_library(qn_host STATIC plugin_library.cpp)\n"
                                   "add_subdirectory(library_file)\n"
                                   "add_subdirectory(cli/plugin)\n",
            "host/library_file/CMakeLists.txt":
                'add_library(r STATIC "../cli/platform/file_names.cpp")\n',
            "host/cli/CMakeLists.txt": "add_library(s STATIC ../plugin_library.cpp)\n",
            "shapers/common/CMakeLists.txt": "add_library(c INTERFACE)\n",
        })
        self.assertEqual(build_reaches(root), [
            "host/CMakeLists.txt:4 reaches outside its folder (add_subdirectory(cli/plugin)): "
            "the build of host/ stays inside it, never in qnhost (host/cli)",
            "host/library_file/CMakeLists.txt:1 reaches outside its folder "
            '(add_library(r STATIC "../cli/platform/file_names.cpp")): the build of host/ '
            "stays inside it, never in qnhost (host/cli)"])

    @unittest.skipUnless(SOURCE_ROOT, "needs the source tree")
    def test_lower_builds_stay_inside_their_folders(self):
        found = build_reaches(SOURCE_ROOT)
        if found:
            self.fail("\n".join(found))

    @unittest.skipUnless(SOURCE_ROOT, "needs the source tree")
    def test_the_tree_includes_downward_only(self):
        edges, ambiguous = include_graph(SOURCE_ROOT)
        includers = {layer_of(edge[0]) for edge in edges}
        for layer in ("framework", "shapers", "examples", "host library", "library file reader",
                      "host text", "host session", "host/cli/commands", "host/cli/platform", "tests"):
            self.assertIn(layer, includers, "the scan found no include in " + layer)
        if ambiguous:
            self.fail("includes naming more than one file of the tree:\n" + "\n".join(ambiguous))
        breaks = layer_breaks(edges)
        if breaks:
            self.fail("includes from a lower layer into a higher one:\n" + "\n".join(breaks))

    @unittest.skipUnless(SOURCE_ROOT, "needs the source tree")
    def test_qnhost_folders_form_no_cycle(self):
        cycle = folder_cycle(include_graph(SOURCE_ROOT)[0])
        if cycle:
            self.fail(cycle_message(cycle))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
