"""keyhex in real terminal emulators (xterm, st, kitty, urxvt, mlterm, zutty) on a
virtual X display, typed into with real X key events from xdotool: the codes and
the characters it shows, in a UTF-8 locale, as the terminal sends each key."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from harness import KEY_MODES, KEYHEX, UTF8
from pc_keys import KEYPAD, gray, pc_keys_with_keypad, pc_name

NEEDS = ["Xvfb", "xdotool", "xterm", "st", "kitty", "urxvt", "mlterm", "zutty", "alacritty", "script"]
TEST_SECONDS = 120

GRAY = "0x00e0 (α)"

# xdotool key -> the lines keyhex shows for it. Each terminal as it starts,
# nothing switched on: the keys whose bytes every one of them sends alike.
COMMON = [
    ("F1", ["0x3b00"]), ("F5", ["0x3f00"]), ("F12", ["0x8600"]),
    ("Up", [GRAY, "0x0048 (H)"]), ("Left", [GRAY, "0x004b (K)"]), ("Next", [GRAY, "0x0051 (Q)"]),
    ("shift+Tab", ["0x0f00"]), ("ctrl+a", ["0x0001 (☺)"]), ("Return", ["0x000d ("]),
    ("a", ["0x0061 (a)"]), ("shift+a", ["0x0041 (A)"]), ("2", ["0x0032 (2)"]),
    ("eacute", ["0x0082 (é)"]), ("udiaeresis", ["0x0081 (ü)"]), ("sterling", ["0x009c (£)"]),
    ("onehalf", ["0x00ab (½)"]),
]
# The keys that only a key protocol tells apart: kitty's, or xterm's
# modifyOtherKeys, which keyhex asks for. Ctrl+Enter's line feed ends its line.
PROTOCOL = [
    ("ctrl+Tab", ["0x9400"]), ("alt+Tab", ["0xa500"]), ("ctrl+Return", ["0x000a (", ""]),
    ("alt+Return", ["0x1c00"]), ("alt+a", ["0x1e00"]), ("alt+shift+a", ["0x1e00"]), ("alt+1", ["0x7800"]),
    ("alt+BackSpace", ["0x0e00"]), ("alt+Escape", ["0x0100"]), ("ctrl+2", ["0x0300"]),
]
# xterm's Backspace sends DEL, as its terminfo kbs says; under modifyOtherKeys
# Ctrl+H is a report and BS is Ctrl+Backspace.
XTERM = COMMON + PROTOCOL + [("ctrl+Left", [GRAY, "0x0073 (s)"]), ("Delete", [GRAY, "0x0053 (S)"]),
                             ("Home", [GRAY, "0x0047 (G)"]), ("alt+F1", ["0x6800"]),
                             ("BackSpace", ["0x0008 (\x08)"]), ("ctrl+BackSpace", ["0x007f (⌂)"]),
                             ("ctrl+h", ["0x0008 (\x08)"])]
# In kitty the keypad keys with Num Lock off are the keypad's own (keycode 80
# is keypad 8, 84 keypad 5, 104 keypad Enter), and Num Lock on gives digits.
KITTY = COMMON + PROTOCOL + [
    ("ctrl+Left", [GRAY, "0x0073 (s)"]), ("Delete", [GRAY, "0x0053 (S)"]), ("alt+F1", ["0x6800"]),
    ("ctrl+BackSpace", ["0x007f (⌂)"]), ("ctrl+s", ["0x0013 (‼)"]), ("ctrl+q", ["0x0011 (◄)"]),
    ("80", ["0x4800"]), ("84", ["0x4c00"]), ("104", ["0x000d ("]), ("ctrl+80", ["0x8d00"]),
    ("Num_Lock 80", ["0x0038 (8)"]), ("84 Num_Lock", ["0x0035 (5)"]),
]
# st outside keypad mode: its editing control functions, read for TERM st*;
# in keypad transmit mode its keypad arrows with Num Lock off (keycodes 80,
# 83: keypad 8 and 4) are SS3 x and t, the keypad's own keys.
ST = COMMON + [("End", [GRAY, "0x004f (O)"]), ("Delete", [GRAY, "0x0053 (S)"]), ("Insert", [GRAY, "0x0052 (R)"]),
               ("shift+Delete", [GRAY, "0x0053 (S)"]), ("ctrl+End", [GRAY, "0x0075 (u)"]),
               ("80", ["0x4800"]), ("83", ["0x4b00"])]
# urxvt in keypad transmit mode sends the whole keypad as SS3 forms with Num
# Lock off (keypad 7 8 5 0 .: keycodes 79 80 84 90 91), the digits with it on.
URXVT = COMMON + [("79", ["0x4700"]), ("80", ["0x4800"]), ("84", ["0x4c00"]), ("90", ["0x5200"]),
                  ("91", ["0x5300"]), ("Num_Lock 80", ["0x0038 (8)"]), ("84 Num_Lock", ["0x0035 (5)"])]


# mlterm and zutty, which name themselves xterm-like but send the keypad's SS3
# forms with Num Lock off, as urxvt: measured under Xvfb with keyhex's smkx
# (mlterm 3.9.0, TERM mlterm, DA2 24;279;0; zutty 0.14, TERM xterm-256color,
# DA2 64;0;0, no XTVERSION): Num Lock off, keypad 7 8 5 0 . 9 sent SS3 w x u
# p n y; Num Lock on, the digits; Backspace DEL, Ctrl+H BS. mlterm's Alt+a
# is U+00E1 (c3 a1) and Alt+Esc a lone ESC until metaSendsEscape is set
# (CSI ? 1036 h, which DECRQM found reset: CSI ? 1036 ; 2 $ y), then ESC a
# and ESC ESC.
MLTERM = COMMON + [("79", ["0x4700"]), ("80", ["0x4800"]), ("84", ["0x4c00"]), ("91", ["0x5300"]),
                   ("Num_Lock 80", ["0x0038 (8)"]), ("84 Num_Lock", ["0x0035 (5)"]), ("BackSpace", ["0x0008 (\x08)"])]
ZUTTY = MLTERM
# Each terminal as the suite starts it, before the command: xterm with its
# fullscreen key off, kitty with no shortcuts, urxvt without its perl
# extensions (they take Alt+S for scrollback search) and ISO 14755 input,
# zutty with a font Debian ships (its own default is a bitmap font it does
# not). mlterm's comes from RealTerminal.mlterm, which unbinds its shortcuts.
ARGV = {
    "xterm": ["xterm", "-xrm", "XTerm*omitTranslation: fullscreen", "-e"],
    "kitty": ["kitty", "-o", "clear_all_shortcuts=yes", "--"],
    "st": ["st", "-e"],
    "urxvt": ["urxvt", "-xrm", "URxvt.perl-ext-common:", "-xrm", "URxvt.iso14755: false", "-e"],
    "zutty": ["zutty", "-font", "DejaVuSansMono", "-e"],
    "alacritty": ["alacritty", "-e"],
}
# What terminals keep for themselves in the PC table: Shift+Page Up and Down
# scroll, Shift+Insert pastes.
SCROLL_AND_PASTE = {"shift+Prior": [], "shift+Next": [], "shift+Insert": []}
# Keys sent as another key's bytes: Ctrl+Space as NUL, the PC's Ctrl+2;
# Ctrl+Backspace as BS, Ctrl+H (in mlterm and zutty as DEL, Backspace);
# Ctrl+Enter as CR, Enter.
AS_OTHER_KEYS = {"ctrl+space": ["0x0300"], "ctrl+BackSpace": ["0x0008 (\x08)"], "ctrl+Return": ["0x000d ("]}


# Keys a PC gives the same code as another, named by that other.
SAME_PC_CODE = {"Space": ["Ctrl+Space"]}


def keypad_as_gray(codes):
    """The keypad keys (by X keycode) that a terminal sends with Num Lock off
    as the gray keys' bytes: they show as the gray keys."""
    return {str(code): gray(scan) for code, scan, _ in KEYPAD if code in codes}

# mlterm's own uses of Ctrl+F1..F4 and Shift+F1..F7 (its manual page's
# defaults); its Shift+Prior, Shift+Next and Shift+Insert it keeps, as xterm.
MLTERM_SHORTCUTS = ["OPEN_SCREEN", "OPEN_PTY", "NEXT_PTY", "PREV_PTY", "HSPLIT_SCREEN", "VSPLIT_SCREEN",
                    "NEXT_SCREEN", "PREV_SCREEN", "CLOSE_SCREEN", "HEXPAND_SCREEN", "VEXPAND_SCREEN"]


def write_query(path, queries, answers):
    """A script, run in a terminal, that sends it queries and then DA1, which
    every terminal answers, and keeps the raw answers, up to DA1's, in the
    file answers."""
    sent = queries + b"\x1b[c"
    with open(path, "w") as f:
        f.write("import os, re, select, termios, tty\n"
                "old = termios.tcgetattr(0); tty.setraw(0)\n"
                f"os.write(1, {sent!r}); got = b''\n"
                "while select.select([0], [], [], 5)[0]:\n"
                "    got += os.read(0, 1000)\n"
                "    if re.search(rb'\\x1b\\[\\?[0-9;]*c$', got): break\n"
                "termios.tcsetattr(0, termios.TCSANOW, old)\n"
                f"open({answers!r}, 'wb').write(got)\n")


class Display:
    """An Xvfb server of its own, on the first free display number."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.name = f":{number}"

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class RealTerminal(unittest.TestCase):
    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.close)
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.env = {k: v for k, v in os.environ.items() if k not in ("TERM", "COLORTERM")}
        # The mark finds this test's processes: other suites run keyhex at the
        # same time, and st sets HOME anew.
        self.mark = f"KEYHEX_TEST_RUN={self.dir}"
        self.env.update(UTF8, DISPLAY=self.display.name, HOME=self.dir, LIBGL_ALWAYS_SOFTWARE="1",
                        KEYHEX_TEST_RUN=self.dir)

    def start(self, terminal_argv, after="", options=""):
        """The terminal running keyhex (with options) under script(1), which
        keeps every byte keyhex shows in a log while the terminal draws it;
        then `after`."""
        self.runs = getattr(self, "runs", 0) + 1
        self.log = os.path.join(self.dir, f"log{self.runs}")
        done = os.path.join(self.dir, f"status{self.runs}")
        inner = f"script -q -f -c '{KEYHEX} {options}' {self.log}; echo $? > {done}.new; {after} mv {done}.new {done}"
        self.term = subprocess.Popen(terminal_argv + ["sh", "-c", inner], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(self.stop)
        if "--json" not in options:  # JSON Lines have no banner
            self.wait_for(lambda: b"to exit." in self.shown(), "the banner")
        self.wait_reading()
        self.window = self.xdotool("search", "--sync", "--onlyvisible", "--pid", str(self.term.pid)).split()[0]
        self.xdotool("windowfocus", "--sync", self.window)
        return done

    def marked(self):
        """This test's processes: the pids whose environment has its mark."""
        pids = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if self.mark.encode() in f.read().split(b"\0"):
                        pids.append(int(pid))
            except OSError:
                continue
        return pids

    def stop(self):
        # script(1) and keyhex run in a session of their own; a terminal that
        # is killed leaves them behind.
        for pid in self.marked():
            if pid != self.term.pid:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if self.term.poll() is None:
            os.killpg(self.term.pid, signal.SIGTERM)
            try:
                self.term.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.term.pid, signal.SIGKILL)
                self.term.wait()

    def mlterm(self):
        """mlterm's argv, with its screen and pty shortcuts unbound: Shift+F1
        would split the window and give the keys after it to a new shell."""
        os.makedirs(os.path.join(self.dir, ".mlterm"), exist_ok=True)
        with open(os.path.join(self.dir, ".mlterm", "key"), "w") as f:
            for action in MLTERM_SHORTCUTS:
                f.write(f"UNUSED={action}\n")
        return ["mlterm", "-e"]

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, timeout=30).stdout

    def shown(self):
        try:
            with open(self.log, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def wait_for(self, ready, what, timeout=30):
        deadline = time.monotonic() + timeout
        while not ready():
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}; shown: {self.shown()[-600:]!r}")
            time.sleep(0.05)

    def wait_reading(self):
        """Until keyhex has its terminal unechoed, so that no key is echoed."""
        def keyhex_tty():
            for pid in self.marked():
                try:
                    if os.readlink(f"/proc/{pid}/exe") == os.path.realpath(KEYHEX):
                        return os.readlink(f"/proc/{pid}/fd/0")
                except OSError:
                    continue
            return None

        def reading():
            tty = keyhex_tty()
            if tty is None:
                return False
            fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY)
            try:
                return not termios.tcgetattr(fd)[3] & termios.ECHO
            finally:
                os.close(fd)

        self.wait_for(reading, "keyhex's reading state")

    def check_keys(self, terminal_argv, keys):
        done = self.start(terminal_argv)
        for key, _ in keys:
            self.xdotool("key", "--window", self.window, "--delay", "80", *key.split())
        self.xdotool("key", "--window", self.window, "q")
        self.wait_for(lambda: os.path.exists(done) and open(done).read().strip(), "keyhex to end")
        text = KEY_MODES.sub(b"", self.shown()).decode("utf-8", "replace")
        text = text[text.index("to exit."):].split("\nScript done")[0]  # script(1)'s own last line
        lines = [line.rstrip("\r") for line in text.split("\n")[1:]]
        shown = [line[len("Key: "):] for line in lines]
        at = 0
        for key, values in keys:
            got = shown[at:at + len(values)]
            # A carriage return sends the cursor back: its line is cut there.
            got = [g.split("\r")[0] for g in got]
            self.assertEqual(got, values, f"key {key}; all shown: {shown}")
            at += len(values)
        self.assertEqual(shown[at:], ["0x0071 (q)"])
        self.assertEqual(open(done).read().strip(), "0")

    def lines_shown(self):
        """The key lines shown so far, each without "Key: " and cut at a
        carriage return, as the terminal leaves it. keyhex writes each line
        whole, its line end before the next."""
        text = KEY_MODES.sub(b"", self.shown()).decode("utf-8", "replace")
        text = text[text.index("to exit."):].split("\nScript done")[0]  # script(1)'s own last line
        return [line.rstrip("\r")[len("Key: "):].split("\r")[0] for line in text.split("\n")[1:]]

    def wake(self):
        """X events that make no bytes, a pointer move and a lone Shift:
        zutty can leave a key it has taken off the X connection unsent until
        its next X event (a wake-up missed between its threads)."""
        self.wakes = getattr(self, "wakes", 0) + 1
        self.xdotool("mousemove", "--window", self.window, str(10 + self.wakes % 2), "10")
        self.xdotool("key", "--window", self.window, "shift")

    def wait_for_a(self, since, timeout):
        """Until an a's line shows after the first `since` lines, waking the
        terminal while it stays quiet; whether it did."""
        deadline = time.monotonic() + timeout
        next_wake = time.monotonic() + 0.5
        while "0x0061 (a)" not in self.lines_shown()[since:]:
            now = time.monotonic()
            if now > deadline:
                return False
            if now > next_wake:
                self.wake()
                next_wake = now + 0.5
            time.sleep(0.01)
        return True

    def settled(self):
        """The lines shown once a wake-up brings nothing more."""
        while True:
            before = self.lines_shown()
            self.wake()
            time.sleep(0.3)
            if self.lines_shown() == before:
                return before

    def type_key(self, key):
        """Types key and then a, and gives what showed before the a."""
        separator = "0x0061 (a)"
        at = len(self.lines_shown())
        if key.endswith("Escape"):
            # A lone Esc is a key once 50 ms pass with nothing after it.
            self.xdotool("key", "--window", self.window, key)
            time.sleep(0.2)
            self.xdotool("key", "--window", self.window, "a")
        else:
            self.xdotool("key", "--window", self.window, "--delay", "20", *key.split(), "a")
        if self.wait_for_a(at, 5):
            got = self.lines_shown()[at:]
            return got[:got.index(separator)]
        # The terminal kept the key, or the a with it: the a typed again.
        # Two a's after it are one late, not lost.
        again = len(self.lines_shown())
        self.xdotool("key", "--window", self.window, "a")
        if not self.wait_for_a(again, 30):
            self.fail(f"the a typed again after {key} never showed")
        got = self.settled()[at:]
        lost = got.count(separator) < 2
        got = got[:got.index(separator)]
        return got + ["(lost, with the a after it)"] if lost else got

    def pc_table(self, terminal_argv):
        """Types every key of the PC table, each followed by a and only once
        that a has shown, and gives the keys whose lines were not their PC
        codes, with what showed. A key the terminal takes for itself with
        the a after it (konsole's Shift+F1, "What's This?") shows as lost,
        and the a is typed again. A key that shows wrong is typed twice
        more, for a busy machine: a terminal that writes Alt+Esc's ESC ESC
        in two writes far apart sends two Esc keys."""
        done = self.start(terminal_argv)
        # A first a, waited for as long as it takes: zutty, drawing in
        # software, can take seconds over its first keys.
        self.xdotool("key", "--window", self.window, "a")
        if not self.wait_for_a(0, 60):
            self.fail(f"the first a never showed; shown: {self.shown()[-600:]!r}")
        wrong = {}
        for key, want in pc_keys_with_keypad():
            got = self.type_key(key)
            for _ in range(2):
                if got == want:
                    break
                retyped = self.type_key(key)
                got = retyped if retyped == want else got
            if got != want:
                wrong[key] = got
        self.xdotool("key", "--window", self.window, "q")
        self.wait_for(lambda: os.path.exists(done), "keyhex to end")
        self.assertEqual(self.lines_shown()[-1:], ["0x0071 (q)"])
        return wrong

    def arrivals(self):
        """The keys and reports shown so far under --json, as objects."""
        text = KEY_MODES.sub(b"", self.shown()).decode("utf-8", "replace").split("\nScript done")[0]
        objects = [json.loads(line) for line in text.replace("\r", "").split("\n") if line.startswith("{")]
        return [o for o in objects if o["kind"] in ("key", "no key")]

    def wait_for_arrival(self, since, bytes_hex=None, timeout=5):
        """Until an arrival (with those bytes) shows after the first `since`."""
        deadline = time.monotonic() + timeout
        while not any(bytes_hex is None or o.get("bytes") == bytes_hex for o in self.arrivals()[since:]):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    def alike_table(self, terminal_argv):
        """Types every key of the PC table under --json, each followed by an
        a once it has shown (a lone Esc waits for the Esc wait); gives each
        key's arrivals before its a."""
        done = self.start(terminal_argv, options="--json")
        self.xdotool("key", "--window", self.window, "a")
        self.assertTrue(self.wait_for_arrival(0, "61", 60), "the first a")
        got = {}
        for key, _ in pc_keys_with_keypad():
            at = len(self.arrivals())
            if key.endswith("Escape"):
                self.xdotool("key", "--window", self.window, key)
                self.wait_for_arrival(at, None, 2)
                self.xdotool("key", "--window", self.window, "a")
            else:
                self.xdotool("key", "--window", self.window, "--delay", "20", *key.split(), "a")
            if not self.wait_for_arrival(at, "61", 5):
                self.xdotool("key", "--window", self.window, "a")  # the terminal kept the a too
                self.assertTrue(self.wait_for_arrival(at, "61", 30), f"the a after {key}")
            shown = self.arrivals()[at:]
            got[key] = shown[:[o.get("bytes") for o in shown].index("61")]
        self.xdotool("key", "--window", self.window, "q")
        self.wait_for(lambda: os.path.exists(done), "keyhex to end")
        return got

    def check_alike(self, argv):
        """Each key's -v and JSON name the other keys of the table that the
        terminal sends as the same bytes; none named sends other bytes."""
        got = self.alike_table(argv)
        single = {key: a[0] for key, a in got.items() if len(a) == 1 and a[0]["kind"] == "key"}
        by_bytes = {}
        for key, a in single.items():
            by_bytes.setdefault(a["bytes"], set()).add(pc_name(key))
        problems = []
        for key, a in single.items():
            named = {a["name"], *a["alike"], *SAME_PC_CODE.get(a["name"], [])}
            missing = by_bytes[a["bytes"]] - named
            if missing:
                problems.append(f"{key} ({a['bytes']}, {a['name']}, also {a['alike']}): not named {sorted(missing)}")
            typed = {pc_name(k): k for k in got}
            for other in a["alike"]:
                k = typed.get(other)
                if k is not None and got[k] and (k not in single or single[k]["bytes"] != a["bytes"]):
                    problems.append(f"{key} ({a['bytes']}): named {other}, which sends "
                                    f"{[o.get('bytes') for o in got[k]]}")
        self.assertEqual(problems, [])

    def check_pc_table(self, name, argv, kept):
        """Every key of the PC table: each that reaches keyhex as bytes of its
        own shows its PC code; kept are the keys the terminal keeps for
        itself or sends as another key's bytes, with what they show."""
        wrong = self.pc_table(argv)
        self.assertEqual(wrong, kept, f"{len(wrong)} of {len(pc_keys_with_keypad())} keys wrong in {name}")

    def test_pc_table_xterm(self):
        # Shift+Page Up and Down scroll and Shift+Insert pastes; the keypad
        # with Num Lock off sends the gray keys' bytes.
        self.check_pc_table("xterm", ARGV["xterm"],
                            {**SCROLL_AND_PASTE, **keypad_as_gray([79, 80, 81, 83, 85, 87, 88, 89, 90, 91])})

    def test_pc_table_kitty(self):
        self.check_pc_table("kitty", ARGV["kitty"], {})

    def test_pc_table_st(self):
        # st, with no key protocol to ask for, sends some combinations as the
        # plain key (Alt with the gray keys but the arrows, Ctrl+Home,
        # Ctrl+Tab, Ctrl+-), keeps Shift+Insert, and sends keypad 7 9 1 3 0 .
        # with Num Lock off as the gray keys.
        kept = {key: gray(scan) for key, scan in [
            ("ctrl+Home", 0x47), ("alt+Home", 0x47), ("alt+End", 0x4f), ("alt+Prior", 0x49), ("alt+Next", 0x51),
            ("alt+Insert", 0x52), ("alt+Delete", 0x53)]}
        kept.update({"ctrl+Tab": ["0x0009 (\t)"], "ctrl+minus": ["0x002d (-)"], "shift+Insert": []})
        kept.update({**AS_OTHER_KEYS, **keypad_as_gray([79, 81, 87, 89, 90, 91])})
        self.check_pc_table("st", ARGV["st"], kept)

    def test_pc_table_urxvt(self):
        # urxvt sends Shift+F1 and Shift+F2 as F11 and F12, keeps Shift+Page
        # Up, Shift+Page Down and Shift+Insert, and has no Ctrl+Tab of its
        # own.
        kept = {"shift+F1": ["0x8500"], "shift+F2": ["0x8600"], "ctrl+Tab": ["0x0009 (\t)"]}
        self.check_pc_table("urxvt",
                            ARGV["urxvt"],
                            {**kept, **SCROLL_AND_PASTE, **AS_OTHER_KEYS})

    def test_pc_table_mlterm(self):
        # mlterm's Alt keys come with ESC before them once metaSendsEscape
        # is set; it has no Ctrl+Tab or Ctrl+- of its own.
        kept = {"ctrl+Tab": ["0x0009 (\t)"], "ctrl+minus": ["0x002d (-)"]}
        self.check_pc_table("mlterm", self.mlterm(), {**kept, **SCROLL_AND_PASTE, **AS_OTHER_KEYS})

    def test_pc_table_zutty(self):
        # Its Ctrl+Enter is a line feed of its own.
        kept = {**SCROLL_AND_PASTE, **AS_OTHER_KEYS}
        del kept["ctrl+Return"]
        self.check_pc_table("zutty", ARGV["zutty"], kept)

    def probe(self, terminal_argv):
        """In the terminal: its answers to the queries keyhex asks, asked by
        the test itself first, raw; then keyhex --probe's report, to a file."""
        answers, report = os.path.join(self.dir, "answers"), os.path.join(self.dir, "report")
        done = os.path.join(self.dir, "probed")
        query = os.path.join(self.dir, "query.py")
        # kitty flags, DECRQM 9001, XTVERSION, DA2, XTQMODKEYS.
        write_query(query, b"\x1b[?u\x1b[?9001$p\x1b[>0q\x1b[>c\x1b[?4m", answers)
        inner = f"python3 {query}; '{KEYHEX}' --probe > {report}; echo $? > {done}.new; mv {done}.new {done}"
        self.term = subprocess.Popen(terminal_argv + ["sh", "-c", inner], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(self.stop)
        self.wait_for(lambda: os.path.exists(done), "the report", 60)
        with open(done) as status, open(answers, "rb") as f, open(report) as r:
            self.assertEqual(status.read().strip(), "0")
            return f.read(), r.read()

    def check_probe(self, argv, term):
        """The report says what the terminal answered: its name, what it
        granted of what was asked, each as its answer says."""
        answered, report = self.probe(argv)
        lines = dict(line.split(": ", 1) for line in report.splitlines())
        self.assertTrue(lines["terminal"].startswith(f"TERM {term}"), report)
        # Who it is, where keyhex asked (not of a terminal that has the
        # kitty protocol): as it answered.
        version = re.search(rb"\x1bP>\|([ -~]*)\x1b\\", answered)
        da2 = re.search(rb"\x1b\[>(\d+);(\d+)", answered)
        identity = "XTVERSION and DA2" in lines["asked"]
        if version and identity:
            self.assertIn(f"; XTVERSION {version.group(1).decode()}", lines["terminal"])
        else:
            self.assertNotIn("XTVERSION", lines["terminal"])
        if da2 and identity:
            self.assertIn(f"; DA2 {int(da2.group(1))};{int(da2.group(2))}", lines["terminal"])
        else:
            self.assertNotIn("DA2", lines["terminal"])
        self.assertEqual(lines["layers"], "none seen")
        self.assertIn("keypad transmit mode (smkx), kitty flags (CSI ? u), win32-input-mode (DECRQM 9001)",
                      lines["asked"])
        granted = lines["granted"]
        win32 = re.search(rb"\x1b\[\?9001;([12])\$y", answered)
        kitty = re.search(rb"\x1b\[\?\d+u", answered)
        modify = re.search(rb"\x1b\[>4;(\d)m", answered)
        self.assertEqual("win32-input-mode" in granted, bool(win32), (answered, report))
        self.assertEqual("the kitty keyboard protocol (flags 29)" in granted, bool(kitty) and not win32,
                         (answered, report))
        self.assertEqual("in force at level" in granted, bool(modify) and not kitty, (answered, report))
        self.assertIn("keypad transmit mode", granted)
        return answered, lines

    def test_probe_kitty(self):
        answered, lines = self.check_probe(ARGV["kitty"], "xterm-kitty")
        self.assertNotIn("XTVERSION and DA2", lines["asked"], "the kitty protocol: no need to ask who it is")
        self.assertIn(b"\x1b[?0u", answered, "kitty answers its flags")
        self.assertEqual(lines["so"], "every key comes as a report of its own; xterm.js sends the keypad with Num "
                         "Lock off as the gray keys")

    def test_probe_xterm(self):
        answered, lines = self.check_probe(ARGV["xterm"], "xterm")
        self.assertRegex(lines["terminal"], r"XTVERSION XTerm\(\d+\); DA2 41;\d+ \(xterm\)")
        self.assertIn("modifyOtherKeys set to level 2, in force at level 2", lines["granted"])
        self.assertIn("Ctrl and Alt combinations come as reports", lines["so"])

    def test_probe_st(self):
        _, lines = self.check_probe(ARGV["st"], "st-256color")
        self.assertEqual(lines["granted"], "keypad transmit mode")
        self.assertIn("only the legacy keys", lines["so"])
        self.assertIn("a terminal that reports every key", lines["fix"])

    # The keys each terminal sends as another's bytes, named beside them.
    def test_alike_xterm(self):
        self.check_alike(ARGV["xterm"])

    def test_alike_st(self):
        self.check_alike(ARGV["st"])

    def test_alike_urxvt(self):
        self.check_alike(ARGV["urxvt"])

    def test_alike_alacritty(self):
        self.check_alike(ARGV["alacritty"])

    def test_kitty_signal_key_and_the_modes_given_back(self):
        """Under the kitty protocol Ctrl+C arrives as a key report: keyhex
        ends as the terminal would have made it, and gives back the flags."""
        query = os.path.join(self.dir, "query.py")
        flags = os.path.join(self.dir, "flags")
        write_query(query, b"\x1b[?u", flags)
        done = self.start(["kitty", "--"], after=f"python3 {query};")
        self.xdotool("key", "--window", self.window, "--delay", "80", "a", "ctrl+c")
        self.wait_for(lambda: os.path.exists(done), "keyhex to end")
        shown = self.shown()
        self.assertIn(b"Key: 0x0061 (a)\x1b[<u", shown, "popped right after the last line")
        self.assertNotIn(b"0x0003", shown)
        with open(flags, "rb") as f:
            self.assertTrue(f.read().startswith(b"\x1b[?0u"), "kitty's flags are as found")

    def test_xterm(self):
        self.check_keys(ARGV["xterm"], XTERM)

    def test_st(self):
        self.check_keys(ARGV["st"], ST)

    def test_urxvt(self):
        self.check_keys(ARGV["urxvt"], URXVT)

    def test_mlterm(self):
        self.check_keys(self.mlterm(), MLTERM)

    def test_zutty(self):
        self.check_keys(ARGV["zutty"], ZUTTY)

    def test_kitty(self):
        self.check_keys(ARGV["kitty"], KITTY)


if __name__ == "__main__":
    unittest.main()
