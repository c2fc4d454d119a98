"""Tests of `qnhost new`: what it refuses (before writing anything), what a project holds, that
a failed run leaves nothing behind, and that the module code in the guide is the scaffold's.

Usage: qnhost_new_test.py   (QNHOST names the executable, QN_GUIDE docs/writing-a-module.md)."""
import json
import os
import re
import resource
import signal
import subprocess
import tempfile
import unittest

QNHOST = os.environ["QNHOST"]
GUIDE = os.environ["QN_GUIDE"]
FILES = [".gitignore", "CMakeLists.txt", "CMakePresets.json", "README.md", "package",
         "package/README.txt"]


def module_files(name):
    """The files of a project that depend on its name: the module and its functional tests."""
    return ["src", "src/%s.cpp" % name, "tests", "tests/test_%s.py" % name]


def run(*args, cwd, limit_file_size=None):
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_size, limit_file_size))

    return subprocess.run([QNHOST, "new", *args], cwd=cwd, capture_output=True, text=True,
                          timeout=60, preexec_fn=limit if limit_file_size else None)


def tree(folder):
    """Every file and folder below `folder`, relative, sorted."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


class Refusals(unittest.TestCase):
    def assert_refused(self, result, message, folder):
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn(message, lines[0])
        return tree(folder)

    def test_bad_names_and_input_counts_write_nothing(self):
        cases = [
            (["9lives"], "no C identifier"),
            (["my-module"], "no C identifier"),
            (["two words"], "no C identifier"),
            ([""], "no C identifier"),
            (["Mö"], "no C identifier"),
            (["test"], "reserves"),
            (["all"], "reserves"),
            (["Fine", "--inputs", "0"], "not in range"),
            (["Fine", "--inputs", "17"], "not in range"),
            (["Fine", "--inputs", "-1"], "not in range"),
            (["Fine", "--inputs", "3x"], "inputs"),
            (["Fine", "--inputs", "99999999999999999999"], "inputs"),
            (["Fine", "--template", "reverb"], "template"),
            (["Fine", "--template", "effect", "--inputs", "2"], "for the mixer template"),
            (["Fine", "--id", ""], "identifier"),
            (["Fine", "--id", "com.example.two words"], "identifier"),
            (["Fine", "--id", 'say"hi'], "identifier"),
            (["Fine", "--id", "x" * 101], "identifier"),
            (["Fine", "--vendor", ""], "vendor"),
            (["Fine", "--vendor", "two\nlines"], "vendor"),
            (["Fine", "--vendor", "v" * 101], "vendor"),
        ]
        for args, message in cases:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as folder:
                self.assertEqual(self.assert_refused(run(*args, cwd=folder), message, folder), [])

    def test_folders_that_cannot_take_a_project_are_left_alone(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "full"))
            with open(os.path.join(folder, "full", "keep.txt"), "w") as keep:
                keep.write("mine")
            with open(os.path.join(folder, "file"), "w") as plain:
                plain.write("mine")
            os.symlink("nowhere", os.path.join(folder, "dangling"))
            before = tree(folder)
            cases = [
                ("full", "exists and is not empty"),
                ("file", "exists and is not a folder"),
                ("dangling", "symbolic link to nothing"),
                ("missing/inner", "does not exist"),
            ]
            for target, message in cases:
                with self.subTest(target=target):
                    after = self.assert_refused(run("Fine", "--dir", target, cwd=folder),
                                                message, folder)
                    self.assertEqual(after, before)
            with open(os.path.join(folder, "full", "keep.txt")) as keep:
                self.assertEqual(keep.read(), "mine")

    def test_a_failed_write_leaves_no_half_written_project(self):
        # Files of more than 1000 bytes cannot be written: CMakeLists.txt is, the presets not.
        with tempfile.TemporaryDirectory() as folder:
            result = run("Fine", cwd=folder, limit_file_size=1000)
            self.assert_refused(result, "cannot write", folder)
            self.assertEqual(tree(folder), [])
            os.mkdir(os.path.join(folder, "empty"))
            result = run("Fine", "--dir", "empty", cwd=folder, limit_file_size=1000)
            self.assert_refused(result, "cannot write", folder)
            self.assertEqual(tree(folder), ["empty"])


class Projects(unittest.TestCase):
    def test_default_folder_holds_every_file_with_the_choices_made(self):
        for inputs, names in [(1, ['"In"']), (2, ['"In 1"', '"In 2"']),
                              (16, ['"In %d"' % i for i in range(1, 17)])]:
            with self.subTest(inputs=inputs), tempfile.TemporaryDirectory() as folder:
                result = run("Mix_3", "--inputs", str(inputs), cwd=folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                project = os.path.join(folder, "Mix_3")
                self.assertEqual(tree(project), sorted(FILES + module_files("Mix_3")))
                for name in FILES[:-2] + ["package/README.txt", "src/Mix_3.cpp",
                                          "tests/test_Mix_3.py"]:
                    with open(os.path.join(project, name)) as text:
                        content = text.read()
                    self.assertNotRegex(content, r"@[A-Z_]+@", name)
                with open(os.path.join(project, "src/Mix_3.cpp")) as source:
                    module = source.read()
                self.assertIn("kInputCount = %d;" % inputs, module)
                # One row of the pin table and one member per input, each in the sum.
                rows = re.findall(r'qn::streamInput\(&Module::(\w+), (".*?"), "0"\)', module)
                self.assertEqual([name for _, name in rows], names)
                members = [member for member, _ in rows]
                for member in members:
                    self.assertIn("    float* %s = nullptr;\n" % member, module)
                summed = re.search(r"const float sum = ([^;]*);", module).group(1)
                self.assertEqual(re.findall(r"(\w+)\[i\]", summed), members)
                self.assertIn('"Mixes %d inputs and soft-clips the sum\\n"' % inputs, module)
                with open(os.path.join(project, "CMakeLists.txt")) as cmake:
                    lists = cmake.read()
                for line in ["project(Mix_3 ", "find_package(QNFramework 1 REQUIRED)",
                             "qn_add_plugin(Mix_3 SOURCES src/Mix_3.cpp)",
                             "qn_add_plugin_validation(Mix_3 STRICT POLICY run-sleep)",
                             "qn_add_plugin_python_test(Mix_3 tests/test_Mix_3.py)",
                             "qn_package_plugins(README package/README.txt)"]:
                    self.assertIn(line, lists)

    def test_presets_find_the_sdk_from_QN_SDK(self):
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(run("Mixer", cwd=folder).returncode, 0)
            with open(os.path.join(folder, "Mixer", "CMakePresets.json")) as presets:
                document = json.load(presets)
            configure = {p["name"]: p for p in document["configurePresets"]}
            self.assertEqual(sorted(configure), ["default", "m32", "sdk", "windows-x86"])
            self.assertEqual(configure["sdk"]["cacheVariables"]["CMAKE_PREFIX_PATH"],
                             "$env{QN_SDK}")
            self.assertEqual(configure["sdk"]["cacheVariables"]["QN_SDK"], "$env{QN_SDK}")
            for name, toolchain in [("default", None), ("m32", "linux-m32.cmake"),
                                    ("windows-x86", "mingw-i686.cmake")]:
                self.assertEqual(configure[name]["inherits"], "sdk")
                self.assertEqual(configure[name].get("toolchainFile"),
                                 toolchain and "$env{QN_SDK}/share/qn/toolchains/" + toolchain)
                for kind in ["buildPresets", "testPresets"]:
                    self.assertIn(name, [p["name"] for p in document[kind]])

    def test_each_template_writes_its_module_with_identifier_and_vendor(self):
        # (template, what its module has that the others have not, what its tests check)
        kinds = [("mixer", "QNRunSleepModule_base<Module>", "def soft_clip("),
                 ("effect", "void setSampleRate(float rate) override", "def test_step_response"),
                 ("generator", "scheduleCall(", "def test_gate_period")]
        for kind, mark, test_mark in kinds:
            with self.subTest(kind=kind), tempfile.TemporaryDirectory() as folder:
                result = run("Kind", "--template", kind, "--id", "com.acme.kind",
                             "--vendor", 'Acme "Audio" \\ Co', cwd=folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn("Placeholders", result.stdout)
                project = os.path.join(folder, "Kind")
                self.assertEqual(tree(project), sorted(FILES + module_files("Kind")))
                with open(os.path.join(project, "src", "Kind.cpp")) as source:
                    module = source.read()
                with open(os.path.join(project, "tests", "test_Kind.py")) as source:
                    tests = source.read()
                self.assertIn(mark, module)
                self.assertIn(test_mark, tests)
                for other, other_mark, other_test_mark in kinds:
                    if other != kind:
                        self.assertNotIn(other_mark, module)
                        self.assertNotIn(other_test_mark, tests)
                self.assertIn("qn::describePinFromTable(kPins, *this, index, pin)", module)
                self.assertNotRegex(tests, r"@[A-Z_]+@")
                self.assertIn('    .id = "com.acme.kind",\n', module)
                self.assertIn(' "by Acme \\"Audio\\" \\\\ Co\\n"\n', module)
                self.assertIn('"version " MODULE_VERSION,\n', module)
                self.assertNotIn("Placeholders", module)
                self.assertNotRegex(module, r"@[A-Z_]+@")

    def test_without_id_and_vendor_the_placeholders_say_what_to_change(self):
        for args, named in [([], ["--id", "--vendor"]), (["--id", "org.mine.x"], ["--vendor"]),
                            (["--vendor", "Me"], ["--id"])]:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as folder:
                result = run("MyMixer", *args, cwd=folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                placeholders = [line for line in result.stdout.splitlines()
                                if line.startswith("Placeholders")]
                self.assertEqual(len(placeholders), 1, result.stdout)
                for option in ["--id", "--vendor"]:
                    self.assertEqual(option in placeholders[0], option in named)
                with open(os.path.join(folder, "MyMixer", "src", "MyMixer.cpp")) as source:
                    module = source.read()
                self.assertIn("// Placeholders to replace", module)
                if "--id" in named:
                    self.assertIn('    .id = "com.example.mymixer",\n', module)

    def test_an_empty_folder_or_a_link_to_one_receives_the_project(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "empty"))
            os.symlink("empty", os.path.join(folder, "link"))
            result = run("Linked", "--dir", "link/", cwd=folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(os.path.islink(os.path.join(folder, "link")))
            self.assertEqual(tree(os.path.join(folder, "empty")),
                             sorted(FILES + module_files("Linked")))
            self.assertEqual(sorted(os.listdir(folder)), ["empty", "link"])

    def test_next_steps_name_the_folder_as_a_shell_reads_it(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run("Spaced", "--dir", "it's here", cwd=folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("\n  cd 'it'\\''s here'\n", result.stdout)
            self.assertTrue(os.path.isfile(os.path.join(folder, "it's here", "src", "Spaced.cpp")))

    def test_the_guide_shows_the_scaffolds_modules(self):
        def blocks(path, heading):
            with open(path) as document:
                text = document.read()
            section = text[text.index(heading):]
            return re.findall(r"```cpp\n(.*?)```", section, re.S)

        # (document, section, which ```cpp block of it, the module's name, arguments)
        shown = [(GUIDE, "## 3. The module", 0, "MyMixer", ["--inputs", "2"]),
                 (GUIDE, "## 9. Three templates", 0, "MyEffect", ["--template", "effect"]),
                 (GUIDE, "## 9. Three templates", 1, "MyGate", ["--template", "generator"])]
        for path, heading, which, name, args in shown:
            with self.subTest(document=os.path.basename(path), module=name), \
                    tempfile.TemporaryDirectory() as folder:
                self.assertEqual(run(name, *args, cwd=folder).returncode, 0)
                with open(os.path.join(folder, name, "src", name + ".cpp")) as source:
                    self.assertEqual(blocks(path, heading)[which], source.read())


if __name__ == "__main__":
    unittest.main()
