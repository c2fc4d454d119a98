"""The API reference: the headers' own comments reach its pages (a file's opening comment, a
comment above a declaration, one after a member, in C and C++ headers), and a Doxygen warning
fails its build.

Usage: api_reference_test.py DOXYGEN DOXYFILE HTML_FOLDER"""
import html
import os
import re
import subprocess
import sys
import tempfile
import unittest

DOXYGEN, DOXYFILE, HTML = sys.argv[1:4]


def page(name):
    with open(os.path.join(HTML, name), encoding="utf-8") as document:
        text = html.unescape(re.sub(r"<[^>]+>", "", document.read()))
    return " ".join(text.split())


class Reference(unittest.TestCase):
    def test_comments_become_the_pages_text(self):
        # (page, text from the header's comments, in the header's own words)
        cases = [
            ("classQNModule__base.html",
             "Stores the callback (may be null) and fills the record; makes no host request."),
            ("classQNModule__base.html",
             "Queues an eventCall carrying the descriptor's entry; it comes back through "
             "handleEvent."),
            ("QNModule__base_8h.html", "the base of every module's processing object"),
            # Shown by the path an author includes it by, never the source tree's.
            ("classQNModule__base.html", "#include <qn/QNModule_base.h>"),
            ("structEventRecord.html", "32-bit sample clock the event belongs to"),
            ("event__record_8h.html", "the event exchanged with the host in both directions"),
            ("event__record_8h.html", "extra: entry of a parameterless operation the module "
                                      "queued"),
        ]
        for name, text in cases:
            with self.subTest(page=name, text=text):
                self.assertIn(text, page(name))

    def test_layout_checks_are_no_part_of_it(self):
        self.assertNotIn("QN_ASSERT_SIZE", page("event__record_8h.html"))

    def test_a_doxygen_warning_fails_the_build(self):
        with tempfile.TemporaryDirectory() as folder:
            header = os.path.join(folder, "broken.h")
            with open(header, "w") as broken:
                broken.write("// A header.\n#pragma once\n\n"
                             "/// Adds.\n/// \\param missing no such parameter\n"
                             "int add(int a, int b);\n")
            with open(DOXYFILE) as settings:
                config = settings.read()
            config += "\nINPUT = %s\nOUTPUT_DIRECTORY = %s\nUSE_MDFILE_AS_MAINPAGE =\n" % (
                header, folder)
            result = subprocess.run([DOXYGEN, "-"], input=config, capture_output=True,
                                    text=True, timeout=120)
            self.assertNotEqual(result.returncode, 0, result.stderr)
            self.assertIn("missing", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
