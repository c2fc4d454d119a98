"""guide_commands.py: the sh blocks of a guide become a script that stops at the first command
that fails, naming its line, even inside an `a && b` list; a block without a place is refused;
and the guides of this tree mark every block. (scripts/test-sdk.sh runs the guides' blocks.)

Usage: guide_commands_test.py SOURCE_ROOT
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guide_commands  # noqa: E402

SOURCE_ROOT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
GUIDES = ("docs/writing-a-module.md", "examples/README.md")

GUIDE = """# A guide

<!-- commands: author shell -->
```sh
mkdir project && cd project   # the next block runs here
echo one \\
  two > joined.txt
```

<!-- commands: own folder -->
```sh
touch elsewhere.txt
```

Bring a file of yours as in.txt:

<!-- commands: author shell,
     brings in.txt -->
```sh
cp in.txt copied.txt
false && true
touch too-far.txt
```

<!-- commands: not run (it would wipe the disk) -->
```sh
false
```
"""


class GuideCommands(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])
        self.guide = os.path.join(self.folder, "guide.md")
        self.brought = os.path.join(self.folder, "brought")
        os.mkdir(self.brought)
        with open(os.path.join(self.brought, "in.txt"), "w") as file:
            file.write("brought\n")

    def write(self, text):
        with open(self.guide, "w") as file:
            file.write(text)

    def run_place(self, place, where):
        script = guide_commands.script(self.guide, place, self.brought)
        return subprocess.run(["bash", "-c", script], cwd=where, capture_output=True, text=True,
                              env=dict(os.environ, TMPDIR=self.folder))

    def test_blocks_run_in_one_shell_and_stop_at_a_failure_inside_a_list(self):
        self.write(GUIDE)
        start = os.path.join(self.folder, "start")
        os.mkdir(start)
        result = self.run_place("author shell", start)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("guide.md:21:\nfalse && true", result.stderr)
        project = os.path.join(start, "project")
        with open(os.path.join(project, "joined.txt")) as file:
            self.assertEqual(file.read(), "one two\n")  # continued on the next line
        with open(os.path.join(project, "copied.txt")) as file:
            self.assertEqual(file.read(), "brought\n")  # brought where the block ran
        self.assertFalse(os.path.exists(os.path.join(project, "too-far.txt")))
        self.assertFalse(os.path.exists(os.path.join(project, "elsewhere.txt")))

    def test_an_own_folder_block_runs_in_a_new_folder(self):
        self.write(GUIDE)
        start = os.path.join(self.folder, "start")
        os.mkdir(start)
        result = self.run_place("own folder", start)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(start), [])
        made = [name for name in os.listdir(self.folder) if name.startswith("tmp")]
        self.assertEqual(len(made), 1)
        self.assertEqual(os.listdir(os.path.join(self.folder, made[0])), ["elsewhere.txt"])

    def test_blocks_without_a_place_are_refused_with_their_line(self):
        cases = [
            ("Text.\n\n```sh\ntrue\n```\n", "guide.md:3: an sh block without"),
            ("<!-- commands: the moon -->\n```sh\ntrue\n```\n", "'the moon' is no place"),
            ("<!-- commands: not run -->\n```sh\ntrue\n```\n", "says why"),
            ("<!-- commands: source tree -->\n```sh\ntrue\n", "does not end"),
            ("<!-- commands: own folder, brings absent.wav -->\n```sh\ntrue\n```\n",
             "brings absent.wav"),
            ("<!-- commands: own folder -->\n```sh\ntrue\n```\n", "no sh block that runs in"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.write(text)
                place = "author shell" if "own folder -->" in text else "own folder"
                with self.assertRaises(guide_commands.GuideError) as raised:
                    guide_commands.script(self.guide, place, self.brought)
                self.assertIn(message, str(raised.exception))

    @unittest.skipUnless(SOURCE_ROOT, "needs the source tree")
    def test_every_block_of_the_guides_says_where_it_runs(self):
        for guide in GUIDES:
            with self.subTest(guide=guide):
                blocks = guide_commands.blocks_of(os.path.join(SOURCE_ROOT, guide))
                self.assertTrue(blocks, "%s has no sh block" % guide)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
