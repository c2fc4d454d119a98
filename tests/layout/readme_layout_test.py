"""README's "Layout" table matches the folders: every row names a folder that exists; every
top-level folder has a row (or rows for folders inside it); and each folder inside framework/,
host/ and host/cli/, the folders a newcomer looks for by name, has a row of its own or is
named in its parent's row.

Usage: readme_layout_test.py SOURCE_ROOT
"""
import os
import re
import shutil
import sys
import tempfile
import unittest

SOURCE_ROOT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
# Folders whose every sub-folder the table names.
NAMED_ONE_BY_ONE = ("framework", "host", "host/cli")
ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|(.*)\|\s*$")


def layout_rows(readme_text):
    """{folder: the row's text} of the table under "## Layout"."""
    section = readme_text.split("\n## Layout\n", 1)
    if len(section) < 2:
        return {}
    rows = {}
    for line in section[1].split("\n## ", 1)[0].splitlines():
        match = ROW.match(line)
        if match:
            rows[match.group(1).rstrip("/")] = match.group(2)
    return rows


def folders_in(root, folder=""):
    path = os.path.join(root, folder)
    return sorted(name for name in os.listdir(path)
                  if os.path.isdir(os.path.join(path, name)) and not name.startswith((".", "_"))
                  and not (folder == "" and name.startswith("build")))


def layout_mismatches(root):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as readme:
        rows = layout_rows(readme.read())
    if not rows:
        return ['README.md has no table under "## Layout"']
    found = []
    for folder in rows:
        if not os.path.isdir(os.path.join(root, folder)):
            found.append("README's layout has a row for %s/, which is no folder" % folder)
    for top in folders_in(root):
        if not any(row == top or row.startswith(top + "/") for row in rows):
            found.append("%s/ has no row in README's layout" % top)
    for parent in NAMED_ONE_BY_ONE:
        if not os.path.isdir(os.path.join(root, parent)):
            continue
        for name in folders_in(root, parent):
            child = parent + "/" + name
            has_row = any(row == child or row.startswith(child + "/") for row in rows)
            named = re.search(r"`%s/?`" % re.escape(name), rows.get(parent, ""))
            if not has_row and not named:
                found.append("%s/ is neither a row of README's layout nor named in the row "
                             "of %s/" % (child, parent))
    return found


class ReadmeLayout(unittest.TestCase):
    README = ("# A tree\n\n## Layout\n\n| Folder | What it holds |\n|---|---|\n"
              "| `framework/abi/qn` | the C headers |\n"
              "| `host/` | the host library |\n"
              "| `host/cli` | `qnhost`: `commands`, `text` (escaping) |\n"
              "| `tests/` | the tests |\n\n## Presets\n\n| `bench` | not a layout row |\n")
    FOLDERS = ["framework/abi/qn", "host/cli/commands", "host/cli/text", "tests/host",
               "build/default", ".git"]

    def tree(self, readme, folders):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        with open(os.path.join(root, "README.md"), "w") as file:
            file.write(readme)
        for folder in folders:
            os.makedirs(os.path.join(root, folder))
        return root

    def test_a_table_that_matches_passes(self):
        self.assertEqual(layout_mismatches(self.tree(self.README, self.FOLDERS)), [])

    def test_each_mismatch_is_named(self):
        # (change to the matching tree, the one message expected)
        cases = [
            ("a qnhost folder the row does not name", None, ["host/cli/audio"],
             "host/cli/audio/ is neither a row of README's layout nor named in the row of "
             "host/cli/"),
            ("a folder of the host library without a row", None, ["host/library_file"],
             "host/library_file/ is neither a row of README's layout nor named in the row of "
             "host/"),
            ("a framework folder without a row", None, ["framework/module"],
             "framework/module/ is neither a row of README's layout nor named in the row of "
             "framework/"),
            ("a top-level folder without a row", None, ["fuzz/corpus"],
             "fuzz/ has no row in README's layout"),
            ("a row for a folder that went", self.README.replace("`tests/`", "`tools/`"), [],
             "README's layout has a row for tools/, which is no folder"),
        ]
        for what, readme, extra, message in cases:
            with self.subTest(what):
                root = self.tree(readme or self.README, self.FOLDERS + extra)
                found = layout_mismatches(root)
                if readme:  # tests/ lost its row too
                    found.remove("tests/ has no row in README's layout")
                self.assertEqual(found, [message])

    def test_a_folder_deeper_than_the_named_levels_is_covered_by_its_parent(self):
        root = self.tree(self.README, self.FOLDERS + ["host/cli/text/tables", "tests/a/b"])
        self.assertEqual(layout_mismatches(root), [])

    @unittest.skipUnless(SOURCE_ROOT, "needs the source tree")
    def test_the_readme_matches_the_tree(self):
        found = layout_mismatches(SOURCE_ROOT)
        if found:
            self.fail("\n".join(found))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
