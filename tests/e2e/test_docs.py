"""What the README and the manual page show of keyhex, run as they stand: each
example command's output, line by line, and the claims made of the options
and the output, against the real binary."""

import os
import re
import subprocess
import unittest

from harness import KEYHEX

NEEDS = ["strace"]

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..")


def read(name):
    with open(os.path.join(TOP, name), encoding="utf-8") as f:
        return f.read()


def run_shell(command):
    """The command as a shell runs it, keyhex being the binary under test;
    its output drawn as the page draws a byte from 0x80 up (code page 437)."""
    command = command.replace("./build/keyhex", "keyhex")
    env = {k: v for k, v in os.environ.items() if k != "TERM"}
    env["PATH"] = os.path.dirname(os.path.abspath(KEYHEX)) + os.pathsep + env["PATH"]
    p = subprocess.run(["sh", "-c", command], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=30)
    return p.returncode, p.stdout.decode("cp437").replace("\r\n", "\n").split("\n"), p.stderr


def readme_sessions():
    """(command, lines shown after it) for each `$ printf ...` block of the
    README."""
    block = None
    for line in read("README.md").split("\n"):
        if line.startswith("```"):
            if block is None:
                block = []
                continue
            if block and block[0].startswith("$ printf"):
                yield block[0][2:], block[1:]
            block = None
        elif block is not None:
            block.append(line)


def manual_sessions():
    """The same for the manual page's literal displays, in its roff."""
    text = read("keyhex.1.in")
    for block in re.findall(r"^\.Bd -literal[^\n]*\n(.*?)^\.Ed", text, re.S | re.M):
        lines = [line.replace("\\e", "\\").replace("\\(*a", "α") for line in block.rstrip("\n").split("\n")]
        if lines[0].startswith("$ printf"):
            yield lines[0][2:], lines[1:]


class Examples(unittest.TestCase):
    def check(self, command, shown):
        status, got, err = run_shell(command)
        self.assertEqual(status, 0, err)
        self.assertEqual(len(got), len(shown), got)
        for want, line in zip(shown, got):
            if want.endswith("..."):  # a line cut short on the page
                self.assertTrue(line.startswith(want[:-3].rstrip()), (want, line))
            else:
                self.assertEqual(line, want)

    def test_sessions_on_the_pages(self):
        for page, sessions in [("README.md", readme_sessions()), ("keyhex.1.in", manual_sessions())]:
            sessions = list(sessions)
            self.assertGreaterEqual(len(sessions), 1, page)
            for command, shown in sessions:
                with self.subTest(page=page, command=command):
                    self.check(command, shown)

    def test_manual_one_liners(self):
        # .Dl $ printf 'a\e033OPq' | keyhex: its three lines as the page
        # names them; 'aq' into a file: 86 bytes, as the page says.
        status, got, _ = run_shell("printf 'a\\033OPq' | keyhex")
        self.assertEqual((status, got[1:]), (0, ["Key: 0x0061 (a)", "Key: 0x3b00", "Key: 0x0071 (q)"]))
        self.assertTrue("for a and q it holds exactly 86 bytes" in read("keyhex.1.in"))
        out = subprocess.run([KEYHEX], input=b"aq", stdout=subprocess.PIPE, timeout=30).stdout
        self.assertEqual(len(out), 86)


class Claims(unittest.TestCase):
    def test_help_lists_the_options_the_pages_name(self):
        usage = subprocess.run([KEYHEX, "--help"], stdout=subprocess.PIPE, timeout=30, text=True).stdout
        for option in ("-e, --to-end", "-v, --verbose", "-h, --help", "--version"):
            self.assertIn(option, usage)
        manual = read("keyhex.1.in")
        for flag in (r".It Fl e , Fl \-to\-end", r".It Fl v , Fl \-verbose", r".It Fl h , Fl \-help",
                     r".It Fl \-version"):
            self.assertIn(flag, manual)
        readme = read("README.md")
        for text in ("`--to-end`", "`keyhex -v` (`--verbose`)", "`keyhex --help`", "`keyhex --version`"):
            self.assertTrue(text in readme, text)

    def test_blocks_as_the_pages_say(self):
        # 512 characters a block; for 16-character key lines, 544 bytes
        # (the first block holds the banner too).
        self.assertTrue("544 bytes" in read("README.md") and "544 bytes" in read("keyhex.1.in"))
        p = subprocess.run(["strace", "-f", "-e", "trace=write", "-o", "/dev/stderr", KEYHEX], input=b"a" * 100 + b"q",
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        sizes = [int(n) for n in re.findall(rb"write\(1, .*\) = (\d+)", p.stderr)]
        self.assertEqual(sizes[1:3], [544, 544], sizes)

    def test_the_output_ends_with_the_last_parenthesis(self):
        out = subprocess.run([KEYHEX], input=b"aq", stdout=subprocess.PIPE, timeout=30).stdout
        self.assertTrue(out.endswith(b"Key: 0x0071 (q)"))
        self.assertTrue("nothing follows it" in read("README.md"))


if __name__ == "__main__":
    unittest.main()
