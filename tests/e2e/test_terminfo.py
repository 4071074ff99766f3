"""keyhex over terminfo entries of every kind (ncurses-term): each key
capability's string, through a pipe with TERM set to the entry, shows the PC
key the capability names."""

import os
import subprocess
import sys
import unittest

from harness import KEYHEX

NEEDS = ["infocmp"]
TEST_SECONDS = 300  # some 2,700 runs of keyhex, under the sanitizers too

# Entries of each kind: xterm's and its look-alikes, the Linux console and
# its screen and tmux forms, PC-keyboard emulations, consoles of other
# systems, DEC terminals; and those whose strings begin with another byte
# than ESC: Wyse's, TVI's and ADDS' control bytes, QNX's 0xFF, xterm's 8-bit
# C1 controls, ANSI.SYS's NUL.
ENTRIES = ["xterm", "xterm-256color", "xterm-new", "gnome", "vte-2018", "mlterm", "mlterm2", "konsole",
           "alacritty", "kitty", "linux", "linux2.6", "linux3.0", "linux-16color", "screen", "screen.linux",
           "screen.xterm-256color", "screen.rxvt", "screen.putty", "tmux-256color", "putty", "putty-256color",
           "rxvt", "rxvt-unicode", "rxvt-unicode-256color", "Eterm", "st", "st-256color", "cygwin", "cons25",
           "sun", "wsvt25", "interix", "mach", "hurd", "vt52", "vt100", "vt220", "vt320", "vt420", "vt520",
           "wy60", "tvi925", "adds200", "qnx", "xterm-8bit", "ansi.sys"]

F_SCANS = [0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86]
# The PC's F-key scan codes with Shift, Ctrl and Alt (INT 16h function 10h).
F_SHIFT = [0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x5b, 0x5c, 0x5d, 0x87, 0x88]
F_CTRL = [0x5e, 0x5f, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8a]
F_ALT = [0x68, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f, 0x70, 0x71, 0x8b, 0x8c]
# cap stem: plain scan (E0), Ctrl scan (E0), Alt scan (prefix 0).
GRAY = {"kcuu1": ("kUP", 0x48, 0x8d, 0x98), "kcud1": ("kDN", 0x50, 0x91, 0xa0),
        "kcub1": ("kLFT", 0x4b, 0x73, 0x9b), "kcuf1": ("kRIT", 0x4d, 0x74, 0x9d),
        "khome": ("kHOM", 0x47, 0x77, 0x97), "kend": ("kEND", 0x4f, 0x75, 0x9f),
        "kpp": ("kPRV", 0x49, 0x84, 0x99), "knp": ("kNXT", 0x51, 0x76, 0xa1),
        "kich1": ("kIC", 0x52, 0x92, 0xa2), "kdch1": ("kDC", 0x53, 0x93, 0xa3)}

DUMP = """
import curses, sys
curses.setupterm(sys.argv[1], 2)
for name in sys.argv[2:]:
    v = curses.tigetstr(name)
    if v:
        print(name, v.hex())
"""


def lines_of(code):
    """keyhex's lines for a PC code (prefix or character, scan code)."""
    prefix, scan = code
    if prefix == 0xe0:
        return [b"0x00e0", b"0x%04x" % scan]
    return [b"0x%02x00" % scan]


def expected(names, vt220_numbering):
    """Each capability's PC code, as the PC table names it."""
    want = {}
    for n in range(1, 64):
        name = f"kf{n}"
        if n <= 12:
            want[name] = (0, F_SCANS[n - 1])
        elif not vt220_numbering:
            dozen, key = (n - 13) // 12, (n - 1) % 12
            table = [F_SHIFT, F_CTRL, F_CTRL, F_ALT, F_ALT][dozen]
            want[name] = (0, table[key])
        elif n <= 20:
            want[name] = (0, F_SHIFT[n - 11])
    for plain, (stem, scan, ctrl, alt) in GRAY.items():
        want[plain] = want[stem] = want[stem + "2"] = (0xe0, scan)
        for m, code in (("3", (0, alt)), ("4", (0, alt)), ("5", (0xe0, ctrl)), ("6", (0xe0, ctrl)),
                        ("7", (0, alt))):
            want[stem + m] = code
    want["kcbt"] = (0, 0x0f)
    return {name: code for name, code in want.items() if name in names}


KEYPAD = ["ka1", "ka3", "kb2", "kc1", "kc3", "kent"]


def counted(want, strings):
    """The capabilities of want whose strings are one key's: a string two
    capabilities give to two keys is the family's to read (a keypad key's
    among them: ANSI.SYS's Home and keypad 7 are both NUL G), and a single
    byte is a key of its own."""
    by_string = {}
    for name, code in want.items():
        by_string.setdefault(strings[name], set()).add(code)
    for name in KEYPAD:
        if name in strings:
            by_string.setdefault(strings[name], set()).add(name)
    return {name: code for name, code in want.items()
            if len(strings[name]) >= 2 and len(by_string[strings[name]]) == 1}


class Entries(unittest.TestCase):
    def test_every_key_capability_shows_its_pc_key(self):
        names = [f"kf{n}" for n in range(1, 64)] + ["kcbt"]
        for plain, (stem, *_) in GRAY.items():
            names += [plain, stem] + [stem + m for m in "234567"]
        checked = 0
        for entry in ENTRIES:
            dump = subprocess.run([sys.executable, "-c", DUMP, entry, *names, *KEYPAD], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, timeout=30)
            if dump.returncode != 0:
                self.fail(f"no terminfo entry {entry}: {dump.stderr}")
            # As the terminal sends them: terminfo writes NUL as 0x80.
            strings = {name: bytes.fromhex(value).replace(b"\x80", b"\x00") for name, value in
                       (line.split() for line in dump.stdout.splitlines())}
            vt220 = strings.get("kf13") == b"\x1b[25~"
            want = expected(strings, vt220)
            for name, code in sorted(counted(want, strings).items()):
                s = strings[name]
                with self.subTest(entry=entry, capability=name, string=s):
                    # After a key, as typed: the string's first byte is then
                    # met where a byte may be a key of its own.
                    p = subprocess.run([KEYHEX], input=b"a" + s + b"q", stdout=subprocess.PIPE, timeout=30,
                                       env=dict(os.environ, TERM=entry, LC_ALL="C"))
                    shown = [line[5:11] for line in p.stdout.split(b"\r\n")[1:]]
                    self.assertEqual(shown, [b"0x0061"] + lines_of(code) + [b"0x0071"])
                    checked += 1
        print(f"\n{checked} key strings of {len(ENTRIES)} entries checked", flush=True)


if __name__ == "__main__":
    unittest.main()
