"""What the pages keyhex ships show of it, held to the real binary: each example
command's output, line by line; the claims made of the keys, the options and
the output; and every unit of README.md, the manual page and the Windows
README.txt and manual tied to what shows it true (claims.py)."""

import os
import re
import subprocess
import termios
import unittest

import claims
from harness import KEYHEX, Pty, run

NEEDS = ["strace", "mandoc"]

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
        if "--json" in command:  # each object a line, the last with its line end too
            self.assertEqual(got[-1], "")
            got = got[:-1]
        self.assertEqual(len(got), len(shown), got)
        for want, line in zip(shown, got):
            if want.endswith("..."):  # a line cut short on the page
                self.assertTrue(line.startswith(want[:-3].rstrip()), (want, line))
            elif want.startswith('{"us":'):  # --json: its time since the start is the run's own
                self.assertEqual(re.sub(r'"us":\d+', '"us":0', line), re.sub(r'"us":\d+', '"us":0', want))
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
        for option in ("-a, --ask=WHAT", "-e, --to-end", "-j, --json", "--probe", "-v, --verbose", "-h, --help",
                       "--version"):
            self.assertIn(option, usage)
        manual = read("keyhex.1.in")
        for flag in (r".It Fl a Ar what , Fl \-ask Ns = Ns Ar what", r".It Fl e , Fl \-to\-end", r".It Fl j , Fl \-json", r".It Fl \-probe",
                     r".It Fl v , Fl \-verbose", r".It Fl h , Fl \-help",
                     r".It Fl \-version"):
            self.assertIn(flag, manual)
        readme = read("README.md")
        for text in ("`keyhex --ask=none` (`-a`)", "`keyhex --json` (`-j`)", "`keyhex --probe`", "`--to-end`", "`keyhex -v` (`--verbose`)", "`keyhex --help`",
                     "`keyhex --version`"):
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

    def test_the_two_commands(self):
        # make run and make test are the Makefile's own targets, and CI runs
        # the second as the README gives it.
        makefile = read("Makefile")
        for target in ("run", "test"):
            self.assertRegex(makefile, rf"(?m)^{target}:")
        self.assertRegex(read(".ci/run"), r"(?m)^[^#\n]*\bmake\b[^\n]*\btest\b")
        self.assertIn("make test    # build, then run every test", read("README.md"))

    def test_the_session_on_the_readme(self):
        # Each key of the README's session, from the bytes xterm sends for it,
        # shows the line the README gives it (its note aside).
        block = read("README.md").split("$ make run\n", 1)[1].split("```", 1)[0]
        shown = [re.match(r"Key: \S+(?: \(.\))?", line).group(0) for line in block.split("\n")[1:] if line]
        keys = [b"\x1bOP", b"\x1b[A", b"\x1ba", b"\x1b[1;5D", "é".encode(), b"\x1b", b"q"]
        got = []
        for key in keys:  # one run each: from a pipe, ESC before q would be Alt+Q
            _, out, _ = run(key, env=dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8"))
            got += [line.decode("cp437") for line in out.split(b"\r\n")[1:]]
        # A terminal draws ESC as a PC screen does; a pipe gets the byte.
        self.assertEqual([line.replace("\x1b", "←") for line in got], shown)

    def test_help_and_version(self):
        p = subprocess.run([KEYHEX, "--help"], stdout=subprocess.PIPE, timeout=30, text=True)
        self.assertEqual(p.returncode, 0)
        self.assertTrue(p.stdout.startswith("Usage: keyhex [OPTION]..."), p.stdout)
        version = re.search(r"project\(keyhex VERSION (\S+)", read("CMakeLists.txt")).group(1)
        lines = subprocess.run([KEYHEX, "--version"], stdout=subprocess.PIPE, timeout=30,
                               text=True).stdout.split("\n")
        self.assertEqual(lines[0], f"keyhex {version}")
        self.assertRegex(lines[1], r"^Copyright \(C\) \d{4}")
        self.assertTrue(any("MIT" in line for line in lines), lines)
        self.assertIn("This page describes\n.Nm\n@PROJECT_VERSION@", read("keyhex.1.in"))

    def test_common_keys_table(self):
        # The manual's table of common keys, each row from the bytes xterm
        # sends for its keys, shown as the row says.
        xterm = {
            "F1 .. F10": [b"\x1bO" + bytes([c]) for c in b"PQRS"] + [b"\x1b[%d~" % n for n in (15, 17, 18, 19, 20, 21)],
            "F11, F12": [b"\x1b[23~", b"\x1b[24~"],
            "Shift+F1 .. Shift+F10": [b"\x1b[1;2" + bytes([c]) for c in b"PQRS"]
            + [b"\x1b[%d;2~" % n for n in (15, 17, 18, 19, 20, 21)],
            "Ctrl+F1 .. Ctrl+F10": [b"\x1b[1;5" + bytes([c]) for c in b"PQRS"]
            + [b"\x1b[%d;5~" % n for n in (15, 17, 18, 19, 20, 21)],
            "Alt+F1 .. Alt+F10": [b"\x1b[1;3" + bytes([c]) for c in b"PQRS"]
            + [b"\x1b[%d;3~" % n for n in (15, 17, 18, 19, 20, 21)],
            "Up, Down": [b"\x1b[A", b"\x1b[B"], "Left, Right": [b"\x1b[D", b"\x1b[C"],
            "Home, End": [b"\x1b[H", b"\x1b[F"], "Page Up, Page Down": [b"\x1b[5~", b"\x1b[6~"],
            "Insert, Delete": [b"\x1b[2~", b"\x1b[3~"], "Ctrl+Left, Ctrl+Right": [b"\x1b[1;5D", b"\x1b[1;5C"],
            "Alt+Up, Alt+Down": [b"\x1b[1;3A", b"\x1b[1;3B"], "Alt+A .. Alt+Z": [b"\x1ba", b"\x1bz"],
            "Alt+1 .. Alt+0": [b"\x1b" + bytes([c]) for c in b"1234567890"], "Shift+Tab": [b"\x1b[Z"], "Ctrl+Space, Ctrl+2": [b"\x00"],
            "Esc": [b"\x1b"], "Enter": [b"\r"], "Backspace": [b"\x7f"],
        }
        rows = re.findall(r"^\.It (.+?) Ta (.+)$", read("keyhex.1.in"), re.M)[1:]
        self.assertEqual([key for key, _ in rows], list(xterm))
        for key, shown in rows:
            with self.subTest(key=key):
                codes = [int(c, 16) for c in re.findall(r"0x[0-9a-f]{4}", shown)]
                if " .. " in shown:
                    codes = list(range(codes[0], codes[1] + 1, 0x100))
                elif key == "Alt+A .. Alt+Z":
                    codes = [0x1e00, 0x2c00]  # the first row's code and Z's scan code
                elif key == "Backspace":
                    codes = codes[:1]
                want = []
                for code in codes:
                    if "then" in shown:
                        want += ["0x00e0", "0x%04x" % code]
                    else:
                        want.append("0x%04x" % code)
                got = []
                for key_bytes in xterm[key]:
                    _, out, _ = run(key_bytes, env=dict(os.environ, TERM="xterm"))
                    got += [line.split(b" ")[1].decode() for line in out.split(b"\r\n")[1:]]
                if "then" in shown:
                    want = [w for w in want if w != "0x00e0"]
                    got = [g for g in got if g != "0x00e0"]
                self.assertEqual(got, want)
        # With no terminal entry, DEL is its own byte, as the row says.
        self.assertIn("0x007f where the terminal has no entry", dict(rows)["Backspace"])
        _, out, _ = run(b"\x7f")
        self.assertTrue(out.endswith(b"Key: 0x007f (\x7f)"), out)

    def test_key_rules_through_a_pipe(self):
        rows = [
            # claim                                  TERM      bytes               lines shown
            ("NUL is the PC's Ctrl+2",              "xterm", b"\x00",             ["0x0300"]),
            ("Ctrl+1 is `1`",                       "xterm", b"\x1b[27;5;49~",    ["0x0031 (1)"]),
            ("Alt before Ctrl: Ctrl+Alt+Left",      "xterm", b"\x1b[1;7D",        ["0x9b00"]),
            ("no Shift on a gray key",              "xterm", b"\x1b[1;2A",        ["0x00e0 (\xe0)", "0x0048 (H)"]),
            ("ESC before a whole sequence is Alt",  "xterm", b"\x1b\x1b[A",       ["0x9800"]),
            ("`ESC a` is Alt+A",                    "xterm", b"\x1ba",            ["0x1e00"]),
            ("from a pipe ESC ESC is two Esc keys", "xterm", b"\x1b\x1b",         ["0x001b (\x1b)", "0x001b (\x1b)"]),
            ("CSI 25~ is Shift+F3 on the console",  "linux", b"\x1b[25~",         ["0x5600"]),
            ("and in rxvt",                         "rxvt",  b"\x1b[25~",         ["0x5600"]),
            ("and xterm's F13 elsewhere, as bytes", "xterm", b"\x1b[25~",
             ["0x001b (\x1b)", "0x005b ([)", "0x0032 (2)", "0x0035 (5)", "0x007e (~)"]),
            ("the Linux console's F1",              "linux", b"\x1b[[A",          ["0x3b00"]),
            ("`CSI P` is Delete for st",            "st",    b"\x1b[P",           ["0x00e0 (\xe0)", "0x0053 (S)"]),
            ("DEL is Backspace by kbs",             "xterm", b"\x7f",             ["0x0008 (\x08)"]),
            ("BS is Ctrl+H",                        "xterm", b"\x08",             ["0x0008 (\x08)"]),
        ]
        for claim, term, data, lines in rows:
            with self.subTest(claim=claim):
                _, out, _ = run(data, env=dict(os.environ, TERM=term))
                self.assertEqual([line.decode("latin-1") for line in out.split(b"\r\n")[1:]],
                                 ["Key: " + line for line in lines])

    def test_exit_statuses(self):
        rows = [
            # args          input  stdout              status  standard error
            ([],            b"aq", subprocess.PIPE,    0,      b""),
            ([],            b"ab", subprocess.PIPE,    0,      b""),
            (["-x"],        b"",   subprocess.PIPE,    2,      b"keyhex: unknown option '-x'"),
            (["keys.bin"],  b"",   subprocess.PIPE,    2,      b"keyhex: unexpected argument 'keys.bin'"),
            ([],            b"aq", "/dev/full",        1,      b"keyhex: "),
        ]
        for args, data, out, status, err in rows:
            with self.subTest(args=args, out=out):
                if out == "/dev/full":
                    with open(out, "wb") as f:
                        got = run(data, stdout=f, args=args)
                else:
                    got = run(data, args=args)
                self.assertEqual(got[0], status, got[2])
                self.assertTrue(got[2].startswith(err), got[2])

    def test_each_file_the_layers_name(self):
        # Every file the README's table of layers names is in its folder.
        for folder, owns in re.findall(r"^\| `([\w/]+/)` \| (.*) \|$", read("README.md"), re.M):
            names = set(re.findall(r"`([\w.]+\.(?:cpp|h|py))`", owns))
            present = {name for _, _, files in os.walk(os.path.join(TOP, folder)) for name in files}
            with self.subTest(folder=folder):
                self.assertEqual(names - present, set())

    def test_terminfo_suite_size(self):
        import test_terminfo
        count = re.search(r"over (\d+)\s+terminfo entries", read("README.md"))
        self.assertEqual(int(count.group(1)), len(test_terminfo.ENTRIES))

    def test_sigkill_leaves_the_reading_state(self):
        # The manual's caveat: nothing can give the terminal back after
        # SIGKILL, and reset(1) is the mend it names.
        pty = Pty()
        try:
            pty.wait_reading()
            pty.proc.kill()
            pty.wait()
            self.assertFalse(pty.state()[3] & (termios.ICANON | termios.ECHO))
        finally:
            pty.close()


def rendered(page):
    """A page's text as its reader sees it: the manual pages through mandoc."""
    path = claims.PAGES[page]
    if path.endswith(".in"):
        text = subprocess.run(["mandoc", "-T", "utf8", "-O", "width=78", os.path.join(TOP, path)],
                              stdout=subprocess.PIPE, text=True, timeout=30).stdout
        return re.sub(".\b", "", text)
    return read(path)


def units(text):
    """Paragraphs, list items and whole tables, their spaces made one; headings,
    rules and the manual's running heads left out."""
    out = []
    for paragraph in re.split(r"\n\s*\n", text):
        lines = []
        for line in paragraph.split("\n"):
            if lines and (re.match(r"\s*- ", line) or (line.startswith("|") and not lines[-1].startswith("|"))):
                out.append(" ".join(" ".join(lines).split()))
                lines = []
            lines.append(line)
        out.append(" ".join(" ".join(lines).split()))
    heading = re.compile(r"^(#+ .*|[\w@. ]+ [-=]{3,}|KEYHEX\(1\) General Commands Manual KEYHEX\(1\)|\w+ @KEYHEX_DATE@ \w+|)$")
    return [u for u in out if not heading.match(u)]


def evidence_holds(item):
    kind, _, rest = item.partition(":")
    if kind == "file":
        return os.path.exists(os.path.join(TOP, rest))
    if kind == "bench":
        return rest in read("bench/bench.py")
    if kind == "none":
        return bool(rest.strip())
    parts = item.split(".")
    if len(parts) == 3:  # module.Class.test
        source = read(os.path.join("tests", "e2e", parts[0] + ".py"))
        body = re.search(rf"^class {parts[1]}\b.*?(?=^class |\Z)", source, re.S | re.M)
        return bool(body) and re.search(rf"^    def {parts[2]}\(", body.group(0), re.M) is not None
    suite, name = parts
    sources = [os.path.join(d, f) for d in ("tests", "tests/windows") for f in os.listdir(os.path.join(TOP, d))
               if f.endswith(".cpp")]
    pattern = re.compile(rf"^TEST(?:_F)?\({suite}, {name}\)", re.M)
    return any(pattern.search(read(source)) for source in sources)


class Ledger(unittest.TestCase):
    def test_every_unit_of_every_page_has_its_evidence(self):
        for page in claims.PAGES:
            entries = [words for p, words, _ in claims.LEDGER if p == page]
            for unit in units(rendered(page)):
                with self.subTest(page=page, unit=unit[:80]):
                    self.assertTrue(any(words in unit for words in entries), "a unit with no entry in claims.py")

    def test_every_entry_is_on_its_page_and_its_evidence_exists(self):
        for page, words, evidence in claims.LEDGER:
            with self.subTest(page=page, words=words):
                self.assertTrue(any(words in unit for unit in units(rendered(page))), "words not on the page")
                self.assertTrue(evidence)
                self.assertEqual([e for e in evidence if not evidence_holds(e)], [])


if __name__ == "__main__":
    unittest.main()
