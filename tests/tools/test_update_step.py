"""The update step on real archives: a good package switches versions and can be rolled back;
packages with "../" entries, an absolute path, a link leading outside, or a truncated body are
refused before anything is unpacked, and the current version stays."""

import io
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest

STEP = os.environ.get("MM_UPDATE_STEP") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "update-step", "mm-update-step")


def add_file(archive, name, data=b"x"):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    archive.addfile(info, io.BytesIO(data))


def add_link(archive, name, target):
    info = tarfile.TarInfo(name)
    info.type = tarfile.SYMTYPE
    info.linkname = target
    archive.addfile(info)


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_package(path, entries, mode="w:gz"):
    with tarfile.open(path, mode) as archive:
        for entry in entries:
            entry(archive)


def program(version):
    return lambda a: add_file(a, "bin-AOI/mold-monitor", b"program " + version)


class UpdateStep(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.stage = os.path.join(self.tmp.name, "work")
        self.root = os.path.join(self.tmp.name, "install")
        os.makedirs(self.stage)
        # Something outside that a bad package would reach.
        self.outside = os.path.join(self.tmp.name, "outside")
        os.makedirs(self.outside)

    def tearDown(self):
        self.tmp.cleanup()

    def run_step(self, *args):
        done = subprocess.run([sys.executable, STEP, "--root", self.root] + list(args),
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def apply(self):
        return self.run_step("--stage", self.stage)

    def running(self):
        path = os.path.join(self.root, "current", "bin-AOI", "mold-monitor")
        with open(path, "rb") as f:
            return f.read()

    def stage_package(self, entries, name="newupdate.tar.gz", mode="w:gz"):
        path = os.path.join(self.stage, name)
        make_package(path, entries, mode)
        return path

    def test_a_good_package_switches_and_the_rollback_brings_the_previous_version_back(self):
        self.stage_package([program(b"1"), lambda a: add_link(a, "bin-AOI/help", "docs"),
                            lambda a: add_file(a, "bin-AOI/docs/index.html")])
        self.assertEqual(self.apply()[0], 0)
        self.assertEqual(self.running(), b"program 1")
        self.assertFalse(os.path.exists(os.path.join(self.stage, "newupdate.tar.gz")))
        self.stage_package([program(b"2")], name="newupdate.tar.xz", mode="w:xz")
        self.assertEqual(self.apply()[0], 0)
        self.assertEqual(self.running(), b"program 2")
        self.stage_package([program(b"3")], name="newupdate.tar", mode="w")
        self.assertEqual(self.apply()[0], 0)
        self.assertEqual(self.running(), b"program 3")
        # Only the running version and the one before stay.
        self.assertEqual(len(os.listdir(os.path.join(self.root, "versions"))), 2)

        code, _ = self.run_step("--rollback")
        self.assertEqual(code, 0)
        self.assertEqual(self.running(), b"program 2")
        # One rollback only.
        code, _ = self.run_step("--rollback")
        self.assertEqual(code, 1)
        self.assertEqual(self.running(), b"program 2")
        with open(os.path.join(self.root, "update-step.log"), encoding="utf-8") as f:
            log = f.read()
        self.assertIn("switched to", log)
        self.assertIn("rolled back", log)

    def test_bad_packages_are_refused_whole_and_the_current_version_stays(self):
        self.stage_package([program(b"good")])
        self.assertEqual(self.apply()[0], 0)
        versions = sorted(os.listdir(os.path.join(self.root, "versions")))

        truncated_path = os.path.join(self.tmp.name, "full.tar.gz")
        make_package(truncated_path, [program(b"new"), lambda a: add_file(a, "bin-AOI/big", os.urandom(200000))])
        with open(truncated_path, "rb") as f:
            truncated = f.read()
        cases = {
            "dot-dot": lambda p: make_package(p, [program(b"new"), lambda a: add_file(a, "bin-AOI/../../outside/x")]),
            "absolute": lambda p: make_package(p, [program(b"new"), lambda a: add_file(a, self.outside + "/x")]),
            "link outside": lambda p: make_package(p, [lambda a: add_link(a, "bin-AOI/escape", "../../outside"),
                                                      program(b"new")]),
            "absolute link": lambda p: make_package(p, [lambda a: add_link(a, "bin-AOI/escape", "/etc"),
                                                       program(b"new")]),
            "truncated": lambda p: write_bytes(p, truncated[: len(truncated) // 2]),
            "not an archive": lambda p: write_bytes(p, b"this is no archive"),
        }
        for case, make in cases.items():
            with self.subTest(case):
                path = os.path.join(self.stage, "newupdate.tar.gz")
                make(path)
                code, out = self.apply()
                self.assertEqual(code, 0, out)
                self.assertIn("refused", out)
                self.assertEqual(self.running(), b"program good")
                self.assertEqual(sorted(os.listdir(os.path.join(self.root, "versions"))), versions)
                self.assertEqual(os.listdir(self.outside), [])
                self.assertFalse(os.path.exists(path))
                self.assertTrue(os.path.exists(path + ".refused"))
                os.remove(path + ".refused")

    def test_nothing_staged_changes_nothing_and_rar_is_refused(self):
        self.assertEqual(self.apply()[0], 0)
        self.assertFalse(os.path.exists(os.path.join(self.root, "current")))
        with open(os.path.join(self.stage, "newupdate.rar"), "wb") as f:
            f.write(b"Rar!\x1a\x07\x00")
        code, out = self.apply()
        self.assertEqual(code, 0)
        self.assertIn("refused", out)
        self.assertFalse(os.path.exists(os.path.join(self.root, "current")))


if __name__ == "__main__":
    unittest.main()
