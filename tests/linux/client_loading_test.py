#!/usr/bin/python3
"""The program file and its resident library: help, version and commands need
no library; a start loads the one beside the program file's resolved path
(through a symbolic link too) and no other; a missing or broken one is said
on stderr with exit status 1.

Usage: client_loading_test.py PATH/TO/vtrl PATH/TO/libvtrl-resident.so PATH/TO/a-module-without-the-entry.so
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_common import copy_program  # noqa: E402
from program_tables import TEXT, message  # noqa: E402

VTRL, RESIDENT, NO_ENTRY = (os.path.abspath(p) for p in sys.argv[1:4])
del sys.argv[1:4]
EXPECTED_LIBRARY = os.path.relpath(os.path.realpath(RESIDENT), os.path.dirname(os.path.realpath(VTRL)))


def staged(folder, library):
    """The program file copied with `library` in place of its resident one (None: none)."""
    program = copy_program(VTRL, RESIDENT, folder)
    place = os.path.normpath(os.path.join(os.path.dirname(program), EXPECTED_LIBRARY))
    if library is None:
        os.remove(place)
    elif library != RESIDENT:
        shutil.copy(library, place)
    return program, place


def garbage(folder):
    path = os.path.join(folder, "garbage.so")
    with open(path, "wb") as f:
        f.write(b"\x7fELF but not a library" * 40)
    return path


def linked(folder, program):
    """A symbolic link to the program elsewhere, as a desktop's bin folder might hold."""
    os.makedirs(os.path.join(folder, "elsewhere"))
    link = os.path.join(folder, "elsewhere", "vtrl")
    os.symlink(program, link)
    return link


# (name, library in place, arguments, run through a link, LD_LIBRARY_PATH to the real library, exit, stderr)
# where stderr is "missing"/"broken" (the loading message for the library's place) or a text of the program.
CASES = [
    ("version without a library", None, ["--version"], False, False, 0, ""),
    ("help without a library", None, ["--help"], False, False, 0, ""),
    ("a command without a library", None, ["--capture"], False, False, 1, "vtrl: %s\n" % TEXT["kNoInstance"]),
    ("a start without a library", None, [], False, False, 1, "missing"),
    ("no search path stands in for it", None, [], False, True, 1, "missing"),
    ("a start with a file that is no library", "garbage", [], False, False, 1, "broken"),
    ("a start with a library without the entry", NO_ENTRY, [], False, False, 1, "broken"),
    ("a start runs the library", RESIDENT, [], False, False, 1, "vtrl: %s\n" % TEXT["kNeedsDesktop"]),
    ("through a link, the library beside the program file", RESIDENT, [], True, False, 1,
     "vtrl: %s\n" % TEXT["kNeedsDesktop"]),
]


class Loading(unittest.TestCase):
    def test_cases(self):
        for name, library, args, through_link, search_path, status, err in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="vtrl-loading.") as folder:
                program, place = staged(folder, garbage(folder) if library == "garbage" else library)
                if through_link:
                    program = linked(folder, program)
                runtime = os.path.join(folder, "runtime")
                os.mkdir(runtime, 0o700)
                # No display of any kind: a start that reaches the library ends at once.
                env = {"PATH": "/usr/bin:/bin", "HOME": folder, "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8"}
                if search_path:
                    env["LD_LIBRARY_PATH"] = os.path.dirname(RESIDENT)
                result = subprocess.run([program] + args, env=env, capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, status, result.stderr)
                if err in ("missing", "broken"):
                    # The loader's reason differs by case; it names the file or the entry.
                    head, tail = message("CannotLoadProgram", place, "\0").split("\0")
                    self.assertTrue(result.stderr.startswith("vtrl: " + head), result.stderr)
                    self.assertTrue(result.stderr.endswith(tail + "\n"), result.stderr)
                    reason = result.stderr[len("vtrl: " + head):-len(tail + "\n")]
                    expected = "No such file" if err == "missing" else ("vtrl_resident_main" if library == NO_ENTRY else place)
                    self.assertIn(expected, reason)
                else:
                    self.assertEqual(result.stderr, err)
                    if args in (["--version"], ["--help"]):
                        self.assertTrue(result.stdout.strip(), "nothing printed")


if __name__ == "__main__":
    unittest.main()
