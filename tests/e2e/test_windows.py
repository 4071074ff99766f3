"""keyhex.exe under wine: on a console, with key events written into its
input as a keyboard makes them (console_driver.exe), its output through a
pipe and into a file; and reading a pipe of bytes, as the POSIX build does."""

import functools
import json
import os
import re
import subprocess
import tempfile
import unittest

from harness import BANNER, key_lines
from pc_keys import DIGIT_ALT, FUNCTION, GRAY_KEYS, LETTER_SCANS

WINE = os.environ.get("WINE") or "wine"
KEYHEX_EXE = os.environ.get("KEYHEX_EXE", "")
DRIVER = os.environ.get("CONSOLE_DRIVER", "")
KEYHEX_UNIX = os.environ.get("KEYHEX_UNIX", "")
NEEDS = ["wine", "wineserver"]
TEST_SECONDS = 120

# dwControlKeyState bits.
RIGHT_ALT, LEFT_ALT, RIGHT_CTRL, LEFT_CTRL, SHIFT = 0x01, 0x02, 0x04, 0x08, 0x10
NUMLOCK, ENHANCED = 0x20, 0x100
STATUS_CONTROL_C_EXIT = 0xC000013A

# The modifier keys: virtual key, scan code, their bit.
MODIFIERS = {"shift": (0x10, 0x2a, SHIFT), "ctrl": (0x11, 0x1d, LEFT_CTRL), "alt": (0x12, 0x38, LEFT_ALT)}

# A US keyboard's keys, as a console reports them: virtual key, scan code,
# gray (reached through E0), the character unshifted and shifted.
KEYS = {f"F{n}": (0x6f + n, 0x3a + n, False, 0, 0) for n in range(1, 11)}
KEYS.update({"F11": (0x7a, 0x57, False, 0, 0), "F12": (0x7b, 0x58, False, 0, 0),
             "Up": (0x26, 0x48, True, 0, 0), "Down": (0x28, 0x50, True, 0, 0), "Left": (0x25, 0x4b, True, 0, 0),
             "Right": (0x27, 0x4d, True, 0, 0), "Home": (0x24, 0x47, True, 0, 0), "End": (0x23, 0x4f, True, 0, 0),
             "Prior": (0x21, 0x49, True, 0, 0), "Next": (0x22, 0x51, True, 0, 0),
             "Insert": (0x2d, 0x52, True, 0, 0), "Delete": (0x2e, 0x53, True, 0, 0),
             "Tab": (0x09, 0x0f, False, 0x09, 0x09), "Return": (0x0d, 0x1c, False, 0x0d, 0x0d),
             "Escape": (0x1b, 0x01, False, 0x1b, 0x1b), "BackSpace": (0x08, 0x0e, False, 0x08, 0x08),
             "space": (0x20, 0x39, False, 0x20, 0x20),
             "KP_Enter": (0x0d, 0x1c, True, 0x0d, 0x0d), "KP_Divide": (0x6f, 0x35, True, 0x2f, 0x2f),
             "KP_Multiply": (0x6a, 0x37, False, 0x2a, 0x2a), "KP_Subtract": (0x6d, 0x4a, False, 0x2d, 0x2d),
             "KP_Add": (0x6b, 0x4e, False, 0x2b, 0x2b)})
KEYS.update({c: (ord(c.upper()), scan, False, ord(c), ord(c.upper())) for c, scan in LETTER_SCANS.items()})
KEYS.update({d: (ord(d), 0x02 + "1234567890".index(d), False, ord(d), ord(")!@#$%^&*("["0123456789".index(d)]))
             for d in "1234567890"})
# The keypad's keys with Num Lock on (digit) and off (the key it turns into).
KEYPAD = [("KP_7", 0x67, 0x24, 0x47), ("KP_8", 0x68, 0x26, 0x48), ("KP_9", 0x69, 0x21, 0x49),
          ("KP_4", 0x64, 0x25, 0x4b), ("KP_5", 0x65, 0x0c, 0x4c), ("KP_6", 0x66, 0x27, 0x4d),
          ("KP_1", 0x61, 0x23, 0x4f), ("KP_2", 0x62, 0x28, 0x50), ("KP_3", 0x63, 0x22, 0x51),
          ("KP_0", 0x60, 0x2d, 0x52), ("KP_Decimal", 0x6e, 0x2e, 0x53)]


def character(name, mods):
    """The character a console reports with a key: Ctrl makes a letter its
    control character; Alt leaves it as it is."""
    vk, scan, gray, plain, shifted = KEYS[name]
    if "ctrl" in mods:
        return ord(name) - 0x60 if len(name) == 1 and name.isalpha() else 0
    return shifted if "shift" in mods else plain


def press(name, mods=(), num_lock=True, vk=None, scan=None, gray=None, char=None, mods_first=False):
    """The events of one key pressed as a keyboard makes it: each modifier
    down, the key down and up, the modifiers up; with mods_first the
    modifiers go up before the key, and the first key-up carries the key's
    character, as wine's console writes it (it gives a key-up the character
    of the last key that went down)."""
    if name is not None:
        k_vk, k_scan, k_gray, _, _ = KEYS[name]
        vk = k_vk if vk is None else vk
        scan = k_scan if scan is None else scan
        gray = k_gray if gray is None else gray
        char = character(name, mods) if char is None else char
    state = NUMLOCK if num_lock else 0
    events = []
    for m in mods:
        m_vk, m_scan, bit = MODIFIERS[m]
        state |= bit
        events.append(("down", m_vk, m_scan, 0, state))
    key_state = state | (ENHANCED if gray else 0)
    events.append(("down", vk, scan, char, key_state))
    if not mods_first:
        events.append(("up", vk, scan, char, key_state))
    for m in reversed(mods):
        m_vk, m_scan, bit = MODIFIERS[m]
        state &= ~bit
        events.append(("up", m_vk, m_scan, char if mods_first and m == mods[-1] else 0, state))
    if mods_first:
        events.append(("up", vk, scan, char, state | (ENHANCED if gray else 0)))
    return events


def ordinary(b):
    return f"0x{b:04x} (".encode() + (b"\r\n" if b == 0x0a else bytes([b])) + b")"


def extended(scan):
    return f"0x{scan << 8:04x}".encode()


def gray(scan):
    return [ordinary(0xe0), ordinary(scan)]


def pc_key_table(mods_first=False):
    """(events, lines) for every key of the table, each as keyhex shows it
    through a pipe; with mods_first, each modified key's modifiers let go
    before it."""
    key = functools.partial(press, mods_first=mods_first)
    table = []
    for name, plain, shift, ctrl, alt in FUNCTION:
        table += [(key(name), [extended(plain)]), (key(name, ["shift"]), [extended(shift)]),
                  (key(name, ["ctrl"]), [extended(ctrl)]), (key(name, ["alt"]), [extended(alt)])]
    for name, plain, ctrl, alt in GRAY_KEYS:
        table += [(key(name), gray(plain)), (key(name, ["shift"]), gray(plain)),
                  (key(name, ["ctrl"]), gray(ctrl)), (key(name, ["alt"]), [extended(alt)])]
    for letter, scan in LETTER_SCANS.items():
        table.append((key(letter, ["alt"]), [extended(scan)]))
        if letter != "c":  # Ctrl+C ends keyhex: a test of its own
            table.append((key(letter, ["ctrl"]), [ordinary(ord(letter) - 0x60)]))
    for digit, scan in DIGIT_ALT.items():
        table.append((key(digit, ["alt"]), [extended(scan)]))
    for name, digit_vk, nav_vk, scan in KEYPAD:
        digit = f"{(digit_vk - 0x60)}" if digit_vk < 0x6a else "."
        table.append((key(None, vk=digit_vk, scan=scan, gray=False, char=ord(digit)), [ordinary(ord(digit))]))
        table.append((key(None, num_lock=False, vk=nav_vk, scan=scan, gray=False, char=0), [extended(scan)]))
    table += [
        (key("Return"), [ordinary(0x0d)]), (key("Return", ["ctrl"], char=0x0a), [ordinary(0x0a)]),
        (key("Return", ["alt"]), [extended(0x1c)]), (key("Escape"), [ordinary(0x1b)]),
        (key("Escape", ["alt"]), [extended(0x01)]), (key("Tab"), [ordinary(0x09)]),
        (key("Tab", ["shift"]), [extended(0x0f)]), (key("Tab", ["ctrl"]), [extended(0x94)]),
        (key("BackSpace"), [ordinary(0x08)]), (key("BackSpace", ["alt"]), [extended(0x0e)]),
        (key("space"), [ordinary(0x20)]), (key("KP_Enter"), [ordinary(0x0d)]),
        (key("KP_Enter", ["alt"]), [extended(0xa6)]), (key("KP_Divide"), [ordinary(0x2f)]),
        (key("KP_Divide", ["ctrl"]), [extended(0x95)]), (key("KP_Multiply"), [ordinary(0x2a)]),
        (key("KP_Subtract", ["ctrl"]), [extended(0x8e)]), (key("KP_Add", ["alt"]), [extended(0x4e)]),
        (key("2", ["ctrl"]), [extended(0x03)]), (key("a", ["shift"]), [ordinary(0x41)]),
        # e acute, as a French layout types it on the 2 key: code page 437's 0x82.
        (key(None, vk=0x32, scan=0x03, gray=False, char=0xe9), [ordinary(0x82)]),
        # AltGr (right Alt, which a console reports with left Ctrl) and the
        # Q key: @ on a German layout.
        (key(None, ["ctrl", "alt"], vk=0x51, scan=0x10, gray=False, char=0x40), [ordinary(0x40)]),
    ]
    return table


def write_events(path, events):
    with open(path, "w") as f:
        for direction, vk, scan, char, state in events:
            f.write(f"{direction} {vk:x} {scan:x} {char:x} {state:x}\n")


def drive(events, *options):
    """keyhex.exe on a console with the events in its input: (status, its
    output, the driver's report)."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "events")
        write_events(path, events)
        args = [WINE, DRIVER, KEYHEX_EXE, path]
        if "file" in options:
            args += ["--file", os.path.join(d, "out")]
        if "screen" in options:
            args.append("--screen")
        if "binary" in options:
            args.append("--binary")
        if "verbose" in options:
            args += ["--arg", "--verbose"]
        if "json" in options:
            args += ["--arg", "--json"]
        # The driver always reports keyhex's status; a run that wrote nothing
        # at all is one wine never started, as it rarely does on a loaded
        # machine: started once more. Any failure of the driver or keyhex
        # stands.
        for _ in range(2):
            p = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=60)
            if p.stdout or p.stderr:
                break
    return p.returncode, p.stdout, p.stderr.decode(errors="replace")


def keyhex_status(report):
    """keyhex's own exit status, as the driver saw it (wine hands on only
    its low byte)."""
    for line in report.splitlines():
        if "keyhex status" in line:
            return int(line.rsplit(" ", 1)[1], 16)
    raise AssertionError(f"no status in {report!r}")


def modes(report):
    for line in report.splitlines():
        if "input mode before" in line:
            words = line.split()
            return words[words.index("before") + 1], words[words.index("after") + 1].rstrip(",")
    raise AssertionError(f"no input mode in {report!r}")


@unittest.skipUnless(KEYHEX_EXE and DRIVER, "KEYHEX_EXE and CONSOLE_DRIVER name the Windows build")
class Console(unittest.TestCase):
    def expect_table(self, *options, mods_first=False):
        table = pc_key_table(mods_first)
        events = [e for keys, _ in table for e in keys] + press("q")
        status, out, report = drive(events, *options)
        expected = BANNER + key_lines(*[line for _, lines in table for line in lines], ordinary(0x71))
        self.assertEqual(keyhex_status(report), 0, report)
        self.assertEqual(status, 0, report)
        # Line by line first, so that a wrong key is named.
        got_lines = out.split(b"\r\nKey: ")
        want_lines = expected.split(b"\r\nKey: ")
        for i, (got, want) in enumerate(zip(got_lines, want_lines)):
            self.assertEqual(got, want, f"line {i}")
        self.assertEqual(out, expected)
        before, after = modes(report)
        self.assertEqual(before, after, "the console's input mode given back")

    def test_every_pc_key_through_a_pipe(self):
        self.expect_table()

    def test_every_pc_key_into_a_file(self):
        self.expect_table("file")

    def test_every_pc_key_with_its_modifiers_let_go_first(self):
        # Alt+letter with Alt up first: Alt's key-up carries the letter,
        # which is no character typed by its code on the keypad.
        self.expect_table(mods_first=True)

    def test_ctrl_c_ends_it_and_gives_the_console_back(self):
        for options in ((), ("binary",)):
            with self.subTest(options=options):
                events = press("a") + press("c", ["ctrl"]) + press("b") + press("q")
                status, out, report = drive(events, "file", *options)
                self.assertEqual(keyhex_status(report), STATUS_CONTROL_C_EXIT, report)
                self.assertNotIn(b"(b)", out)
                before, after = modes(report)
                self.assertEqual(before, after)

    def test_the_console_shows_what_a_pc_screen_shows(self):
        # Each line as it stands on the console's screen: code page 437's
        # characters, the control bytes as their symbols.
        events = (press(None, vk=0x32, scan=0x03, gray=False, char=0xe9) + press("Up") + press("a", ["ctrl"])
                  + press("Escape") + press("BackSpace", ["ctrl"], char=0x7f) + press("q"))
        status, out, report = drive(events, "screen")
        self.assertEqual(keyhex_status(report), 0, report)
        self.assertEqual(out.decode().split("\n"),
                         [BANNER.decode(), "Key: 0x0082 (é)", "Key: 0x00e0 (α)", "Key: 0x0048 (H)",
                          "Key: 0x0001 (☺)", "Key: 0x001b (←)", "Key: 0x007f (⌂)", "Key: 0x0071 (q)", ""])

    def test_alt_and_a_code_on_the_keypad_types_its_character(self):
        # Alt held, 0 2 3 3 on the keypad, Alt up: the console puts the
        # character (U+00E9) on Alt's key-up.
        alt_vk, alt_scan, alt_bit = MODIFIERS["alt"]
        events = [("down", alt_vk, alt_scan, 0, NUMLOCK | alt_bit)]
        for digit in "0233":
            name, digit_vk, _, scan = next(k for k in KEYPAD if k[0] == f"KP_{digit}")
            state = NUMLOCK | alt_bit
            events += [("down", digit_vk, scan, 0, state), ("up", digit_vk, scan, 0, state)]
        events.append(("up", alt_vk, alt_scan, 0xe9, NUMLOCK))
        status, out, report = drive(events + press("q"))
        self.assertEqual(keyhex_status(report), 0, report)
        self.assertEqual(out, BANNER + key_lines(ordinary(0x82), ordinary(0x71)))

    def test_verbose_shows_each_key_event(self):
        # Each key's line with the event it came from; a modifier going
        # down alone, no PC key, on a line of its own; no line for a key-up.
        events = press("F1") + press("Up") + press("a", ["shift"]) + press("q")
        status, out, report = drive(events, "verbose")
        self.assertEqual(keyhex_status(report), 0, report)
        def line(code, name, event):  # as the Windows build lays it out: columns 18 and 38
            return code.ljust(18 - len("Key: ")) + name.ljust(20).encode() + b"console key event: " + event

        self.assertEqual(out, BANNER + key_lines(
            line(b"0x3b00", "F1", b"scan 3b, virtual key 70, state 0020, U+0000, down"),
            line(ordinary(0xe0), "Up", b"scan 48 E0, virtual key 26, state 0120, U+0000, down"),
            ordinary(0x48))
            + b"\r\n" + line(b" " * 18, "(no PC key)", b"scan 2a, virtual key 10, state 0030, U+0000, down")
            + key_lines(line(ordinary(0x41), "Shift+A", b"scan 1e, virtual key 41, state 0030, U+0041, down"),
                        line(ordinary(0x71), "Q", b"scan 10, virtual key 51, state 0020, U+0071, down")))

    def test_json_shows_each_key_event(self):
        # --json on a console: each key with its event's fields, a modifier
        # going down alone as no key.
        events = press("Up") + press("a", ["shift"]) + press("q")
        status, out, report = drive(events, "json")
        self.assertEqual(keyhex_status(report), 0, report)
        objects = [json.loads(line) for line in out.decode().split("\r\n")[:-1]]
        self.assertEqual([(o["kind"], o.get("name"), o.get("lines")) for o in objects],
                         [("key", "Up", ["0x00e0", "0x0048"]), ("no key", None, None),
                          ("key", "Shift+A", ["0x0041"]), ("key", "Q", ["0x0071"])])
        self.assertEqual(objects[0]["event"], {"scan": 0x48, "enhanced": True, "virtual_key": 0x26, "state": 0x120,
                                               "character": 0, "down": True})
        self.assertEqual(objects[0]["protocol"], "console key event")

    def test_repeat_count_and_surrogate_pair(self):
        # A key held: one event with a repeat count of 3. A character above
        # U+FFFF comes as two events, the halves of its UTF-16 pair.
        a_vk, a_scan, _, _, _ = KEYS["a"]
        events = [("down", a_vk, a_scan, 0x61, NUMLOCK, 3)]
        events += [("down", 0, 0, 0xd83d, NUMLOCK), ("down", 0, 0, 0xde00, NUMLOCK)]
        events += press("q")
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "events")
            with open(path, "w") as f:
                for e in events:
                    f.write(" ".join([e[0]] + [f"{v:x}" for v in e[1:]]) + "\n")
            p = subprocess.run([WINE, DRIVER, KEYHEX_EXE, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=60)
        emoji = "😀".encode()
        self.assertEqual(p.stdout, BANNER + key_lines(*[ordinary(0x61)] * 3, *[ordinary(b) for b in emoji],
                                                      ordinary(0x71)), p.stderr)


@unittest.skipUnless(os.path.exists(os.environ.get("KEYHEX_ZIP", "")), "KEYHEX_ZIP names the Windows zip")
class Zip(unittest.TestCase):
    """The zip as a Windows user unpacks it: the program, a README for
    Windows and the licence with CR LF line ends, the manual as HTML."""

    def test_what_a_windows_user_finds(self):
        import zipfile
        with zipfile.ZipFile(os.environ["KEYHEX_ZIP"]) as z:
            self.assertEqual(sorted(z.namelist()), ["LICENSE.txt", "README.txt", "keyhex.exe", "keyhex.html"])
            readme = z.read("README.txt")
            licence = z.read("LICENSE.txt")
            manual = z.read("keyhex.html").decode()
            exe = z.read("keyhex.exe")
        for name, text in (("README.txt", readme), ("LICENSE.txt", licence), ("keyhex.html", manual.encode())):
            self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), f"{name}: every line end CR LF")
        for developers_only in (b"make windows", b"make test", b"apt-get", b"README.md", b"keyhex.1"):
            self.assertNotIn(developers_only, readme)
        # The manual is Windows': none of the Unix one's places and tools.
        for unix_only in ("/usr/share", "stty", "reset(1)", "LC_ALL", "SIGTERM", "terminfo"):
            self.assertNotIn(unix_only, manual)
        self.assertIn('cmd /c &quot;keyhex &lt; keys.bin', manual)
        self.assertIn(b"keyhex --help", readme)
        self.assertIn(b"/?", readme)
        self.assertIn("<title>KEYHEX(1)</title>", manual)
        self.assertTrue(exe.startswith(b"MZ"))


def run_exe(data, stdout=subprocess.PIPE, args=()):
    """keyhex.exe on data. Every run writes something (its banner, or a
    message); one into a pipe that wrote nothing at all is one wine never
    started, and is started once more, as drive() does."""
    for _ in range(2):
        p = subprocess.run([WINE, KEYHEX_EXE, *args], input=data, stdout=stdout, stderr=subprocess.PIPE, timeout=60)
        if stdout is not subprocess.PIPE or p.stdout or p.stderr:
            break
    return p.returncode, p.stdout, p.stderr


# Bytes as a terminal sends them: sequences of each family, control bytes,
# bytes from 0x80 up, a sequence cut short, then q.
STREAM = (b"ab\x1bOP\x1b[15~\x1b[A\x1b[1;5D\x1bx\x1b[[A\x1b[Z\r\t\x7f\x00\x08\x01\x1b\x1b"
          b"\xe0\x82\xff\xc3\xa9" + bytes(range(0x20, 0x7f)).replace(b"q", b"") + b"\x1b[1;q")


@unittest.skipUnless(KEYHEX_EXE, "KEYHEX_EXE names the Windows build")
class Stream(unittest.TestCase):
    @unittest.skipUnless(KEYHEX_UNIX, "KEYHEX_UNIX names the POSIX build")
    def test_a_pipe_gives_what_the_posix_build_gives(self):
        for args in ([], ["--verbose"]):
            with self.subTest(args=args):
                status, out, err = run_exe(STREAM, args=args)
                self.assertEqual(status, 0, err)
                # No TERM: no terminfo entry, which the Windows build has none of.
                env = {k: v for k, v in os.environ.items() if k != "TERM"}
                unix = subprocess.run([KEYHEX_UNIX, *args], input=STREAM, stdout=subprocess.PIPE, timeout=60,
                                      env=dict(env, LC_ALL="C"))
                self.assertEqual(out, unix.stdout)
                self.assertIn(b"Key: 0x3b00", out)

    def test_json(self):
        # A pipe under --json gives what the POSIX build gives, but for the
        # times.
        status, out, err = run_exe(STREAM, args=["--json"])
        self.assertEqual(status, 0, err)
        env = {k: v for k, v in os.environ.items() if k != "TERM"}
        unix = subprocess.run([KEYHEX_UNIX, "--json"], input=STREAM, stdout=subprocess.PIPE, timeout=60,
                              env=dict(env, LC_ALL="C"))
        untimed = [re.sub(rb'"us":\d+', b'"us":0', o) for o in (out, unix.stdout)]
        self.assertEqual(untimed[0], untimed[1])
        self.assertTrue(all(json.loads(line) for line in out.decode().split("\r\n")[:-1]))

    def test_a_file_in_and_out_is_byte_exact(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "in")
            dst = os.path.join(d, "out")
            with open(src, "wb") as f:
                f.write(b"a\x00\x3b\x1bOPq")
            with open(src, "rb") as f, open(dst, "wb") as o:
                p = subprocess.run([WINE, KEYHEX_EXE], stdin=f, stdout=o, stderr=subprocess.PIPE, timeout=60)
            out = open(dst, "rb").read()
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(out, BANNER + key_lines(ordinary(0x61), extended(0x03), ordinary(0x3b), extended(0x3b),
                                                 ordinary(0x71)))

    def test_command_line(self):
        # As on POSIX, and /? for help as Windows programs take it.
        for args, status in [(["--help"], 0), (["/?"], 0), (["-h"], 0), (["--version"], 0), (["-x"], 2),
                             (["keys.txt"], 2)]:
            with self.subTest(args=args):
                p = subprocess.run([WINE, KEYHEX_EXE, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(p.returncode, status, p.stderr)
                if args[0] == "--version":
                    self.assertRegex(p.stdout, rb"^keyhex \d+\.\d+\.\d+\r\nCopyright \(C\) [^\n]*\r\n")
                    self.assertNotRegex(p.stdout, rb"[^\r]\n", "CR LF line ends")
                elif status == 0:
                    self.assertTrue(p.stdout.startswith(b"Usage: keyhex [OPTION]...\r\n"), p.stdout)  # CR LF, as Windows has them
                else:
                    self.assertIn(f"'{args[0]}' (keyhex --help shows the options)".encode(), p.stderr)

    def test_probe_of_a_pipe(self):
        status, out, _ = run_exe(b"", args=["--probe"])
        self.assertEqual(status, 0)
        self.assertEqual(out, b"terminal: none; standard input is a pipe or file, read as the bytes a terminal "
                              b"sends (TERM's family)\r\n")

    def test_ask_is_taken_and_asks_a_console_nothing(self):
        for args in (["--ask=none"], ["-a", "kitty"]):
            with self.subTest(args=args):
                status, out, _ = run_exe(b"aq", args=args)
                self.assertEqual(status, 0)
                self.assertEqual(out, BANNER + key_lines(ordinary(0x61), ordinary(0x71)))
        self.assertEqual(run_exe(b"aq", args=["--ask=foo"])[0], 2)

    def test_input_that_ends_without_q(self):
        status, out, _ = run_exe(b"ab")
        self.assertEqual(status, 0)
        self.assertEqual(out, BANNER + key_lines(ordinary(0x61), ordinary(0x62)))


if __name__ == "__main__":
    unittest.main()
