"""Installing keyhex: the program and its manual page under a prefix, taken
away again by uninstall, and the Debian package with both."""

import gzip
import os
import shutil
import subprocess
import tempfile
import unittest

NEEDS = ["cmake", "cpack", "dpkg-deb", "lintian"]
# lintian alone takes some seconds.
TEST_SECONDS = 240
BUILD = os.environ.get("KEYHEX_BUILD", os.path.join(os.path.dirname(__file__), "../../build"))


class Install(unittest.TestCase):
    def test_install_and_uninstall_under_a_prefix(self):
        with tempfile.TemporaryDirectory() as d:
            prefix = os.path.join(d, "prefix")
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            binary = os.path.join(prefix, "bin", "keyhex")
            page = os.path.join(prefix, "share", "man", "man1", "keyhex.1.gz")
            docs = os.path.join(prefix, "share", "doc", "keyhex")
            self.assertTrue(os.access(binary, os.X_OK))
            out = subprocess.run([binary], input=b"aq", stdout=subprocess.PIPE, check=True, timeout=10).stdout
            self.assertEqual(len(out), 86)
            with gzip.open(page, "rt") as f:
                text = f.read()
            self.assertIn(".Nm keyhex", text)
            self.assertIn("MIT", text)
            with open(os.path.join(docs, "copyright")) as f:
                self.assertIn("License: Expat", f.read())
            subprocess.run(["cmake", "--build", BUILD, "--target", "uninstall"], check=True,
                           stdout=subprocess.DEVNULL)
            self.assertFalse(os.path.exists(binary))
            self.assertFalse(os.path.exists(page))
            self.assertFalse(os.path.exists(os.path.join(docs, "copyright")))

    def test_debian_package(self):
        with tempfile.TemporaryDirectory() as d:
            subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", d],
                           check=True, stdout=subprocess.DEVNULL)
            debs = [f for f in os.listdir(d) if f.endswith(".deb")]
            self.assertEqual(len(debs), 1)
            self.assertRegex(debs[0], r"^keyhex_\d+\.\d+\.\d+_[a-z0-9]+\.deb$")
            deb = os.path.join(d, debs[0])
            info = subprocess.run(["dpkg-deb", "--info", deb], stdout=subprocess.PIPE, text=True, check=True).stdout
            self.assertRegex(info, r"Depends: .*libc6")
            self.assertIn("Maintainer: ", info)
            self.assertIn("Description: show the PC keyboard code of every key pressed", info)
            files = subprocess.run(["dpkg-deb", "-c", deb], stdout=subprocess.PIPE, text=True, check=True).stdout
            self.assertIn("./usr/bin/keyhex", files)
            for path in ("./usr/share/man/man1/keyhex.1.gz", "./usr/share/doc/keyhex/copyright",
                         "./usr/share/doc/keyhex/changelog.gz"):
                self.assertIn(path, files)
            # lintian: nothing but information tags.
            lint = subprocess.run(["lintian", "--tag-display-limit", "0", deb], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, timeout=240)
            tags = [line for line in lint.stdout.splitlines() if line[:2] in ("E:", "W:")]
            self.assertEqual(tags, [], lint.stdout)


class BuildTree(unittest.TestCase):
    def test_a_configuration_cut_short_is_done_again(self):
        # A first configure interrupted (a package still installing) leaves
        # a cache and no Makefile; the next `make program` configures again.
        source = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
        with tempfile.TemporaryDirectory() as d:
            tree = os.path.join(d, "build")
            subprocess.run(["cmake", "-S", source, "-B", tree, "-DKEYHEX_TESTS=OFF"], check=True,
                           stdout=subprocess.DEVNULL, timeout=200)
            os.remove(os.path.join(tree, "Makefile"))  # the generation cut short
            made = subprocess.run(["make", "-C", source, "--no-print-directory", "program", f"BUILD={tree}"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=200)
            self.assertEqual(made.returncode, 0, made.stdout)
            self.assertTrue(os.access(os.path.join(tree, "keyhex"), os.X_OK))


if __name__ == "__main__":
    unittest.main()
