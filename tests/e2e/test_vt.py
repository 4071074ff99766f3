"""keyhex on the Linux console of a QEMU VM: Debian's kernel and busybox, the
real keyhex binary on tty1, keys typed through QEMU's QMP as a PS/2 keyboard
makes them, tty1's screen read back. One boot for the whole suite."""

import base64
import json
import os
import queue
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from harness import IN_CI, KEYHEX
from pc_keys import GRAY, drawn, extended, ordinary, pc_keys

NEEDS = ["qemu-system-x86_64", "cpio", "gcc", "loadkeys", "apt-get", "dpkg-deb"]
HERE = os.path.dirname(os.path.abspath(__file__))
VM_DIR = os.path.join(HERE, "..", "vm")
CACHE = os.environ.get("KEYHEX_VM_CACHE") or os.path.join(os.environ.get("KEYHEX_BUILD", "/tmp"), "vm-cache")
BOOT_SECONDS = 240
# The PC key table takes 25-40 s on a loaded machine, typed a few keys at a
# time; the boot, in setUpClass, has its own limit.
TEST_SECONDS = 240
KEY_GAP = 0.06  # between keys sent, as a typist's fastest

# The console keymaps the VM has, from console-data (tests/vm/fetch.sh).
KEYMAPS = ["de", "fr", "es", "it", "ru", "uk", "us"]

# KDGKBMODE values.
K_XLATE, K_MEDIUMRAW, K_UNICODE = 1, 2, 3

# xdotool's key names (the PC key table's) as QEMU's qcodes.
QCODES = {"Up": "up", "Down": "down", "Left": "left", "Right": "right", "Home": "home", "End": "end",
          "Prior": "pgup", "Next": "pgdn", "Insert": "insert", "Delete": "delete", "Tab": "tab",
          "Return": "ret", "BackSpace": "backspace", "Escape": "esc", "space": "spc", "minus": "minus",
          "shift": "shift", "ctrl": "ctrl", "alt": "alt"}


def qcodes_of(xdotool_name):
    return [QCODES.get(part, part.lower()) for part in xdotool_name.split("+")]


def shown(lines):
    """The lines as tty1 shows them: 'Key: ' and the value."""
    return ["Key: " + (line.decode() if isinstance(line, bytes) else line) for line in lines]


def rendered(text, width=80):
    """Text as the console's screen shows it from its top left corner: the
    five control characters a PC console acts on acting (BEL, BS, TAB, LF,
    CR), the rest drawn."""
    rows, row, col = [[]], 0, 0
    for ch in text:
        if ch == "\a":
            continue
        if ch == "\b":
            col = max(col - 1, 0)
        elif ch == "\t":
            col = min((col // 8 + 1) * 8, width - 1)
        elif ch == "\r":
            col = 0
        elif ch == "\n":  # keyhex writes every LF as CR LF
            row, col = row + 1, 0
            rows.append([])
        else:
            line = rows[row]
            line.extend(" " * (col + 1 - len(line)))
            line[col] = ch
            col += 1
    return ["".join(r).rstrip() for r in rows]


def libraries_of(binary):
    """The shared libraries a dynamic binary loads, with its loader."""
    out = subprocess.run(["ldd", binary], stdout=subprocess.PIPE, text=True, check=True).stdout
    libs = []
    for line in out.splitlines():
        parts = line.split()
        if "=>" in parts and len(parts) >= 3 and parts[2].startswith("/"):
            libs.append(parts[2])
        elif parts and parts[0].startswith("/"):
            libs.append(parts[0])
    return libs


def terminfo_linux():
    for d in ("/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"):
        path = os.path.join(d, "l", "linux")
        if os.path.exists(path):
            return path
    raise unittest.SkipTest("no terminfo entry for linux")


class VM:
    """A QEMU VM on the software CPU, its serial port the control line."""

    def __init__(self, workdir):
        self.dir = workdir
        self.lines = queue.Queue()
        self.proc = None

    def build(self):
        subprocess.run(["sh", os.path.join(VM_DIR, "fetch.sh"), CACHE], check=True)
        root = os.path.join(self.dir, "root")
        for d in ("bin", "dev", "proc", "sys", "tmp", "terminfo/l"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        shutil.copy(os.path.join(CACHE, "busybox"), os.path.join(root, "bin", "busybox"))
        shutil.copy(os.path.join(VM_DIR, "init.sh"), os.path.join(root, "init"))
        os.chmod(os.path.join(root, "init"), 0o755)
        subprocess.run(["gcc", "-static", "-O2", "-o", os.path.join(root, "vtstate"),
                        os.path.join(VM_DIR, "vtstate.c")], check=True)
        shutil.copy(KEYHEX, os.path.join(root, "keyhex"))
        for lib in libraries_of(KEYHEX):
            dest = os.path.join(root, lib.lstrip("/"))
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            shutil.copy(lib, dest)
        shutil.copy(terminfo_linux(), os.path.join(root, "terminfo", "l", "linux"))
        for name in KEYMAPS:
            shutil.copy(os.path.join(CACHE, f"{name}.bmap"), os.path.join(root, f"{name}-map.bmap"))
        files = subprocess.run(["find", "."], cwd=root, stdout=subprocess.PIPE, check=True).stdout
        cpio = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=files,
                              stdout=subprocess.PIPE, check=True).stdout
        with open(os.path.join(self.dir, "initrd"), "wb") as f:
            f.write(cpio)

    def start(self):
        serial = os.path.join(self.dir, "serial.sock")
        qmp = os.path.join(self.dir, "qmp.sock")
        self.proc = subprocess.Popen(
            ["qemu-system-x86_64", "-accel", "tcg", "-m", "256", "-no-reboot", "-nodefaults",
             "-kernel", os.path.join(CACHE, "vmlinuz"), "-initrd", os.path.join(self.dir, "initrd"),
             "-append", "console=ttyS0 quiet panic=-1", "-display", "none", "-device", "VGA", "-machine", "pc",
             "-chardev", f"socket,id=ser,path={serial},server=on,wait=off", "-serial", "chardev:ser",
             "-qmp", f"unix:{qmp},server=on,wait=off"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.serial = self._connect(serial)
        self.qmp = self._connect(qmp)
        self.qmp_file = self.qmp.makefile("rw")
        self.qmp_file.readline()  # the greeting
        self._qmp("qmp_capabilities")
        threading.Thread(target=self._read_serial, daemon=True).start()
        self.expect("BOOTED", BOOT_SECONDS)

    def _connect(self, path):
        deadline = time.monotonic() + 30
        while True:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(path)
                return s
            except OSError:
                s.close()
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise AssertionError(f"QEMU gave no {os.path.basename(path)}: {self.proc.stdout.read()}")
                time.sleep(0.05)

    def _read_serial(self):
        buf = b""
        while True:
            chunk = self.serial.recv(65536)
            if not chunk:
                self.lines.put(None)
                return
            buf += chunk
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                line = line.rstrip(b"\r").decode(errors="replace")
                if line.startswith("KH "):
                    self.lines.put(line[3:])

    def _qmp(self, command, **arguments):
        self.qmp_file.write(json.dumps({"execute": command, "arguments": arguments}) + "\n")
        self.qmp_file.flush()
        while True:
            reply = json.loads(self.qmp_file.readline())
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise AssertionError(f"QMP {command}: {reply['error']}")

    def send(self, command):
        self.serial.sendall(command.encode() + b"\n")

    def expect(self, word, timeout=60):
        """The next control line that starts with word; the words after it."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            try:
                line = self.lines.get(timeout=max(left, 0.01))
            except queue.Empty:
                raise AssertionError(f"no {word} from the VM within {timeout} s")
            if line is None:
                raise AssertionError(f"the VM ended waiting for {word}")
            if line.split(" ", 1)[0] == word:
                return line[len(word) + 1:]

    def keys(self, *names, hold_ms=30):
        """Presses each key (a combination pressed in order, let go in
        reverse), one after another."""
        for name in names:
            codes = qcodes_of(name) if isinstance(name, str) else name
            self._qmp("send-key", keys=[{"type": "qcode", "data": c} for c in codes], **{"hold-time": hold_ms})
            time.sleep(KEY_GAP)

    def events(self, *events):
        """Key events as they are: (qcode, down)."""
        self._qmp("input-send-event", events=[
            {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": code}}} for code, down in events])

    def screen(self):
        self.send("screen")
        cells = base64.b64decode(self.expect("SCREEN"))
        text = cells.decode("utf-32-le")
        return [text[i:i + 80].rstrip() for i in range(0, len(text), 80)]

    def close(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait()


def state_of(text):
    """vtstate's words as a dict of numbers."""
    return {k: int(v, 16) for k, v in (w.split("=") for w in text.split())}


class Console(unittest.TestCase):
    vm = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.vm = VM(cls.tmp.name)
        cls.vm.build()
        cls.vm.start()

    @classmethod
    def tearDownClass(cls):
        if cls.vm:
            cls.vm.close()
        cls.tmp.cleanup()

    def start(self, args=""):
        """keyhex on tty1; the console's state before it and once it reads."""
        self.vm.send(f"run {args}")
        before = state_of(self.vm.expect("BEFORE"))
        ready = state_of(self.vm.expect("READY", 60))
        return before, ready

    def finish(self, before, wait_for_exit=30):
        """keyhex's status; the console as before, however it ended."""
        words = self.vm.expect("EXIT", wait_for_exit).split()
        status, after = int(words[0]), state_of(" ".join(words[3:]))
        self.assertEqual(after, before, "the console's keyboard mode, locks and terminal state as found")
        return status, int(words[2].rstrip("ms"))

    def wait_lines(self, count, timeout=60):
        """tty1's key lines, once count of them are shown."""
        deadline = time.monotonic() + timeout
        while True:
            lines = [line for line in self.vm.screen() if line.startswith("Key: ")]
            if len(lines) >= count or time.monotonic() > deadline:
                return lines
            time.sleep(0.3)

    def screen_shows(self, expected, timeout=60):
        """tty1's screen once it shows the banner and the expected lines (or
        the time is up): rows as the console draws them."""
        text = "Produces hex scancodes; press any keys, 'q' to exit."
        text += "".join("\r\nKey: " + v for v in expected)
        want = rendered(text)
        deadline = time.monotonic() + timeout
        while True:
            got = self.vm.screen()[:len(want)]
            if got == want or time.monotonic() > deadline:
                return got, want
            time.sleep(0.1)

    def run_keys(self, keys, quit_key="q"):
        """keyhex in raw mode on tty1; keys, each (what to press, the lines
        it gives), typed a few at a time, each few once the screen shows the
        last (a loaded machine's VM takes keys in more slowly than QEMU
        sends them), then quit_key, which types q: tty1 shows each key's
        lines, and the console is as before."""
        before, ready = self.start()
        self.assertEqual(ready["mode"], K_MEDIUMRAW, "the raw keyboard taken")
        expected = []
        for at in range(0, len(keys), 4):
            for key, lines in keys[at:at + 4]:
                if callable(key):
                    key()
                else:
                    self.vm.keys(key)
                expected += lines
            self.screen_shows(expected)
        self.vm.keys(quit_key)
        status, _ = self.finish(before)
        self.assertEqual(status, 0)
        got, want = self.screen_shows([*expected, ordinary(0x71)], timeout=0)
        # Row by row first, so that a wrong key is named.
        for i, (g, w) in enumerate(zip(got, want)):
            self.assertEqual(g, w, f"row {i}")
        self.assertEqual(got, want)

    def test_every_key_of_the_pc_table(self):
        # In runs of keys that fit on the screen, each key's lines checked.
        table = pc_keys()
        run, count = [], 0
        runs = []
        for name, lines in table:
            if count + len(lines) > 20:
                runs.append(run)
                run, count = [], 0
            run.append((name, lines))
            count += len(lines)
        runs.append(run)
        for run in runs:
            with self.subTest(first=run[0][0]):
                self.run_keys(run)

    def test_keys_a_terminal_cannot_tell_apart(self):
        # The keypad by Num Lock, Ctrl+Enter, Alt+Enter, Right Ctrl and
        # Right Alt, the console switch keys, Pause and Print Screen (no
        # keystroke), Alt and a code on the keypad.
        keys = [("kp_8", [extended(0x48)]), ("ctrl+ret", [ordinary(0x0a)]), ("alt+ret", [extended(0x1c)]),
                ("kp_enter", [ordinary(0x0d)]), ("kp_divide", [ordinary(0x2f)]), (["ctrl_r", "a"], [ordinary(0x01)]),
                (["alt_r", "a"], [extended(0x1e)]), ("alt+f1", [extended(0x68)]), ("ctrl+alt+f2", [extended(0x69)]),
                ("pause", []), ("print", []), ("num_lock", []), ("kp_8", [ordinary(0x38)]),
                ("kp_5", [ordinary(0x35)]), (["alt", "kp_1", "kp_3", "kp_0"], ["0x0082 (é)"]), ("num_lock", []),
                ("kp_7", [extended(0x47)]), ("caps_lock", []), ("a", [ordinary(0x41)]), ("caps_lock", []),
                ("a", [ordinary(0x61)])]
        self.run_keys(keys)

    def test_a_held_key_repeats(self):
        # A make code again and again, as a keyboard's typematic repeat
        # sends it, 200 ms apart (closer ones are merged on the way).
        def hold_a():
            self.vm.events(("a", True))
            for _ in range(3):
                time.sleep(0.2)
                self.vm.events(("a", True))
            self.vm.events(("a", False))
        self.run_keys([(hold_a, [ordinary(0x61)] * 4)])

    def test_keymaps(self):
        for bmap, keys in [
            # The dead acute (the key right of ß), then e; AltGr+E, the
            # currency sign in this map, which code page 437 lacks: its UTF-8
            # bytes, as a terminal's would come.
            ("de", [("y", ["0x007a (z)"]), ("z", ["0x0079 (y)"]), (["alt_r", "q"], ["0x0040 (@)"]),
                    ("apostrophe", ["0x0084 (ä)"]), ("minus", ["0x00e1 (ß)"]), ("shift+2", ['0x0022 (")']),
                    ("equal", []), ("e", ["0x0082 (é)"]), (["alt_r", "e"], ["0x00c2 (┬)", "0x00a4 (ñ)"])]),
            # The A key types q, and ends it.
            ("fr", [("q", ["0x0061 (a)"]), ("2", ["0x0082 (é)"]), ("shift+2", ["0x0032 (2)"]),
                    ("m", ["0x002c (,)"])]),
            # loadkeys fills the AltGr table with the plain letters: Right
            # Alt is Alt there, AltGr+Q Alt+Q, as on a PC.
            ("us", [(["alt_r", "q"], [extended(0x10)]), (["alt_r", "a"], [extended(0x1e)]), ("a", [ordinary(0x61)])]),
            ("uk", [(["alt_r", "q"], [extended(0x10)]), ("shift+2", [ordinary(0x22)])]),
            # The dead acute then Space: the accent alone, one key.
            ("es", [("apostrophe", []), ("spc", [ordinary(0x27)]), ("spc", [ordinary(0x20)])]),
            # Shift+ù, the section sign: code page 437's 0x15, as a PC types it.
            ("it", [("shift+backslash", [ordinary(0x15)]), ("backslash", [ordinary(0x97)])]),
            # Right Ctrl is AltGr_Lock: the Cyrillic table (in KOI8-R's bytes,
            # which the console reads as Latin-1: +202, U+00CA) until
            # pressed again.
            ("ru", [("ctrl_r", []), ("q", [ordinary(0xc3), ordinary(0x8a)]), ("ctrl_r", []), ("w", [ordinary(0x77)])]),
        ]:
            with self.subTest(keymap=bmap):
                self.vm.send(f"sh loadkmap < /{bmap}-map.bmap")
                self.assertEqual(self.vm.expect("DONE"), "0")
                try:
                    self.run_keys(keys, quit_key="a" if bmap == "fr" else "q")
                finally:
                    self.vm.send("sh loadkmap < /us.bmap")
                    self.vm.expect("DONE")

    def test_ways_out_give_the_console_back(self):
        # Ctrl+C and Ctrl+\ as the key reader's ASCII mode has them; SIGTERM;
        # SIGKILL, after which the watchdog gives the console back.
        for how, expected_status in [("ctrl+c", 130), ("ctrl+backslash", 131), ("TERM", 143), ("KILL", 137)]:
            with self.subTest(how=how):
                before, ready = self.start()
                self.assertEqual(ready["mode"], K_MEDIUMRAW)
                self.assertNotEqual(ready, before)
                self.vm.keys("a")
                self.wait_lines(1)
                if how.startswith("ctrl"):
                    self.vm.keys(how)
                else:
                    self.vm.send(f"kill {how}")
                    self.vm.expect("KILLED")
                status, ms = self.finish(before)
                self.assertEqual(status, expected_status)
                if how == "KILL":
                    print(f"\nwatchdog: console given back {ms} ms after SIGKILL", flush=True)

    def test_keys_typed_from_the_first_instant(self):
        # a b c q 30 ms apart from the moment keyhex is started: none is
        # lost to the raw mode's switch, which flushes the console's input.
        self.vm.send("run")
        before = state_of(self.vm.expect("BEFORE"))
        for key in ("a", "b", "c", "q"):
            self.vm._qmp("send-key", keys=[{"type": "qcode", "data": key}], **{"hold-time": 10})
            time.sleep(0.03)
        status, _ = self.finish(before, wait_for_exit=60)
        self.assertEqual(status, 0)
        self.assertEqual([line for line in self.vm.screen() if line.startswith("Key: ")],
                         shown([ordinary(0x61), ordinary(0x62), ordinary(0x63), ordinary(0x71)]))

    def test_alt_sysrq_r_gives_the_console_bytes_back(self):
        # The kernel's unRaw puts the keyboard back in its Unicode mode under
        # keyhex: it reads the console's bytes from then on, as on any
        # terminal, so that q and Ctrl+C end it.
        for last, expected_status in [("q", 0), ("ctrl+c", 130)]:
            with self.subTest(last=last):
                before, ready = self.start()
                self.assertEqual(ready["mode"], K_MEDIUMRAW)
                self.vm.keys("f1")
                self.wait_lines(1)
                self.vm.keys(["alt", "sysrq", "r"])
                deadline = time.monotonic() + 20
                while self.vt_state_now()["mode"] == K_MEDIUMRAW:
                    self.assertLess(time.monotonic(), deadline, "unRaw took")
                    time.sleep(0.2)
                self.vm.keys("a", last)
                status, _ = self.finish(before)
                self.assertEqual(status, expected_status)
                lines = [line for line in self.vm.screen() if line.startswith("Key: ")]
                self.assertEqual(lines[:2], shown([extended(0x3b), ordinary(0x61)]))

    def vt_state_now(self):
        self.vm.send("show /vtstate < /dev/tty1")
        state = state_of(self.vm.expect("SHOW"))
        self.vm.expect("SHOWN")
        return state

    def test_the_locks_on_the_leds_and_given_back(self):
        before, _ = self.start()
        self.vm.keys("num_lock", "kp_8")
        self.wait_lines(1)
        self.assertEqual(self.vt_state_now()["leds"] & 0x07, 0x02, "Num Lock on, as the keys left it")
        self.vm.keys("q")
        self.finish(before)  # the locks as found

    def test_a_stop_gives_the_console_back_and_a_continue_takes_it_again(self):
        before, ready = self.start()
        self.vm.keys("ctrl+z")
        deadline = time.monotonic() + 10
        while self.vt_state_now() != before:
            self.assertLess(time.monotonic(), deadline, "the console given back for the stop")
            time.sleep(0.2)
        self.vm.send("kill CONT")
        self.vm.expect("KILLED")
        while self.vt_state_now()["mode"] != K_MEDIUMRAW:
            self.assertLess(time.monotonic(), deadline + 10, "taken again")
            time.sleep(0.2)
        self.vm.keys("f1", "q")
        status, _ = self.finish(before)
        self.assertEqual(status, 0)
        self.assertEqual([line for line in self.vm.screen() if line.startswith("Key: ")],
                         shown([extended(0x3b), ordinary(0x71)]))

    def test_the_legacy_bytes_where_the_keyboard_is_refused(self):
        # From a session of its own, as a user: KDSKBMODE is refused, and
        # keyhex reads the console's bytes as on any terminal.
        before, ready = self.start("other-session")
        self.assertIn(ready["mode"], (K_XLATE, K_UNICODE))
        self.vm.keys("f1", "up", "q")
        status, _ = self.finish(before)
        self.assertEqual(status, 0)
        lines = [line for line in self.vm.screen() if line.startswith("Key: ")]
        self.assertEqual(lines, shown([extended(0x3b), GRAY, ordinary(0x48), ordinary(0x71)]))

    def test_verbose_names_the_keycode(self):
        before, _ = self.start("-v")
        self.vm.keys("up", "shift", "q")
        self.finish(before)
        screen = self.vm.screen()
        self.assertIn("Key: 0x00e0 (α)   Up                  Linux keycode 103: scan 48 E0", screen)
        self.assertIn("                  (no PC key)         Linux keycode 42: scan 2a", screen)


if __name__ == "__main__":
    unittest.main()
