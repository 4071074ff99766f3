"""keyhex inside tmux, a real terminal emulator: named keys sent with
`tmux send-keys` come out as their PC codes on the screen."""

import os
import shutil
import subprocess
import tempfile
import termios
import time
import unittest

from harness import KEYHEX, Pty

NEEDS = ["tmux", "mosh-server", "mosh-client"]

GRAY = "0x00e0"

# tmux key name -> the values of the lines it shows (an 0xE0 key shows the
# prefix as a key of its own, then its scan code)
KEYS = [
    ("F1", ["0x3b00"]), ("F2", ["0x3c00"]), ("F3", ["0x3d00"]), ("F4", ["0x3e00"]),
    ("F5", ["0x3f00"]), ("F6", ["0x4000"]), ("F7", ["0x4100"]), ("F8", ["0x4200"]),
    ("F9", ["0x4300"]), ("F10", ["0x4400"]), ("F11", ["0x8500"]), ("F12", ["0x8600"]),
    ("S-F1", ["0x5400"]), ("S-F5", ["0x5800"]), ("S-F12", ["0x8800"]),
    ("C-F1", ["0x5e00"]), ("C-F10", ["0x6700"]), ("M-F1", ["0x6800"]), ("M-F12", ["0x8c00"]),
    ("Up", [GRAY, "0x0048"]), ("Down", [GRAY, "0x0050"]), ("Left", [GRAY, "0x004b"]), ("Right", [GRAY, "0x004d"]),
    ("Home", [GRAY, "0x0047"]), ("End", [GRAY, "0x004f"]), ("PPage", [GRAY, "0x0049"]), ("NPage", [GRAY, "0x0051"]),
    ("IC", [GRAY, "0x0052"]), ("DC", [GRAY, "0x0053"]),
    ("S-Up", [GRAY, "0x0048"]),
    ("C-Left", [GRAY, "0x0073"]), ("C-Right", [GRAY, "0x0074"]), ("C-Up", [GRAY, "0x008d"]),
    ("C-Down", [GRAY, "0x0091"]), ("C-Home", [GRAY, "0x0077"]), ("C-End", [GRAY, "0x0075"]),
    ("C-PPage", [GRAY, "0x0084"]), ("C-NPage", [GRAY, "0x0076"]), ("C-DC", [GRAY, "0x0093"]),
    ("M-Up", ["0x9800"]), ("M-Down", ["0xa000"]), ("M-Left", ["0x9b00"]), ("M-Right", ["0x9d00"]),
    ("M-Home", ["0x9700"]), ("M-End", ["0x9f00"]), ("M-IC", ["0xa200"]), ("M-DC", ["0xa300"]),
    ("BTab", ["0x0f00"]), ("M-a", ["0x1e00"]), ("M-z", ["0x2c00"]), ("M-1", ["0x7800"]),
    ("M-0", ["0x8100"]), ("M-BSpace", ["0x0e00"]),
    ("C-Space", ["0x0300"]), ("C-a", ["0x0001"]), ("Tab", ["0x0009"]), ("BSpace", ["0x0008"]), ("C-h", ["0x0008"]),
    ("a", ["0x0061"]), ("A", ["0x0041"]), ("Q", ["0x0051"]),
]


class Tmux(unittest.TestCase):
    def start(self, locale="C", options=""):
        self.socket = f"keyhex-test-{os.getpid()}-{self._testMethodName}"
        self.tmux("-u", "-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", "150", "-y", "50",
                  f"LC_ALL={locale} '{KEYHEX}' {options}; echo status=$?; sleep 60")
        self.addCleanup(self.tmux, "kill-server", check=False)
        self.tmux("set-option", "-g", "history-limit", "10000")
        self.wait_for("to exit.")
        self.wait_reading()

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, check=check).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-J", "-S", "-10000", "-t", "t")

    def wait_reading(self, timeout=10):
        """Waits until keyhex has its terminal in the reading state, so that the
        keys sent next are not echoed by a terminal still in line mode."""
        tty = self.tmux("display-message", "-p", "-t", "t", "#{pane_tty}").strip()
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY)
        try:
            deadline = time.monotonic() + timeout
            while termios.tcgetattr(fd)[3] & termios.ECHO:
                if time.monotonic() > deadline:
                    self.fail("keyhex never took its terminal")
                time.sleep(0.01)
        finally:
            os.close(fd)

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while text not in self.screen():
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {text!r}:\n{self.screen()}")
            time.sleep(0.05)

    def shown_lines(self):
        return [line for line in self.screen().splitlines() if line.startswith("Key: ")]

    def test_named_keys_show_their_pc_codes(self):
        self.start()
        for name, _ in KEYS:
            self.tmux("send-keys", "-t", "t", name)
        self.tmux("send-keys", "-t", "t", "q")
        self.wait_for("status=0")
        shown = [line[len("Key: "):len("Key: 0x0000")] for line in self.shown_lines()]
        expected = [v for _, values in KEYS for v in values] + ["0x0071"]
        # Line up each key's lines with its name, for a readable failure.
        at = 0
        for name, values in KEYS:
            self.assertEqual(shown[at:at + len(values)], values, f"tmux key {name}")
            at += len(values)
        self.assertEqual(shown, expected)

    def test_a_utf8_screen_stays_readable(self):
        """Esc, Ctrl+N and Ctrl+O are drawn, not acted on: every later line
        is whole; characters show as a PC screen shows them."""
        self.start("C.UTF-8")
        self.tmux("send-keys", "-t", "t", "Escape")
        self.wait_for("0x001b")  # alone, or the next key would make it Alt
        for key in ("a", "C-n", "b", "C-o", "c", "é", "Up", "½", "q"):
            self.tmux("send-keys", "-t", "t", key)
        self.wait_for("status=0")
        self.assertEqual([line.replace("status=0", "") for line in self.shown_lines()], [
            "Key: 0x001b (←)", "Key: 0x0061 (a)", "Key: 0x000e (♫)", "Key: 0x0062 (b)", "Key: 0x000f (☼)",
            "Key: 0x0063 (c)", "Key: 0x0082 (é)", "Key: 0x00e0 (α)", "Key: 0x0048 (H)", "Key: 0x00ab (½)",
            "Key: 0x0071 (q)"])

    def test_verbose_names_each_key_and_what_tmux_sent(self):
        self.start("C.UTF-8", options="--verbose")
        for key in ("F1", "C-Left", "M-a", "S-F5", "BTab", "á", "Tab", "q"):
            self.tmux("send-keys", "-t", "t", key)
        self.wait_for("status=0")
        lines = [line.replace("status=0", "").rstrip() for line in self.screen().splitlines()]
        keys = [line for line in lines if line.startswith("Key: ")]
        self.assertEqual(keys, [
            "Key: 0x3b00       F1                  xterm sequence: ESC O P = 1b 4f 50",
            "Key: 0x00e0 (α)   Ctrl+Left           xterm sequence: ESC [ 1 ; 5 D = 1b 5b 31 3b 35 44",
            "Key: 0x0073 (s)",
            "Key: 0x1e00       Alt+A               ESC prefix (Alt): ESC a = 1b 61; also Esc then A",
            "Key: 0x5800       Shift+F5            xterm sequence: ESC [ 15 ; 2 ~ = 1b 5b 31 35 3b 32 7e",
            "Key: 0x0f00       Shift+Tab           xterm sequence: ESC [ Z = 1b 5b 5a",
            # Behind tmux an accented letter may be the outer terminal's Alt,
            # and Ctrl+Tab tmux's Tab.
            "Key: 0x00a0 (á)   character           UTF-8: c3 a1; also Alt+A as 8-bit meta",
            "Key: 0x0009 (TAB) Tab                 byte: TAB = 09; also Ctrl+I, Ctrl+Tab",
            "Key: 0x0071 (q)   Q                   byte: q = 71"])
        # tmux's answers to keyhex's queries, each on a line of its own.
        replies = [line.split()[1].rstrip(":") for line in lines if line.lstrip().startswith("(reply)")]
        self.assertIn("DA1", replies)
        self.assertEqual(replies[-1], "DA1", "DA1 answered last")

    def test_q_typed_ahead_leaves_nothing_for_the_shell(self):
        # tmux answers keyhex's queries at once, but keyhex may be gone by
        # then: q typed ahead ends it before it has read a single answer.
        # None may reach the shell after it.
        self.socket = f"keyhex-test-{os.getpid()}-{self._testMethodName}"
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", "120", "-y", "50",
                  "env PS1='PROMPT$ ' HISTFILE=/dev/null bash --norc --noprofile -i")
        self.addCleanup(self.tmux, "kill-server", check=False)
        self.wait_for("PROMPT$ ")
        runs = 20
        for run in range(runs):
            # The run's end is known by its own mark: the last run's screen
            # may still stand until clear runs, and a command typed while
            # keyhex is still to start is typed ahead to keyhex, with q.
            self.tmux("send-keys", "-t", "t", f"clear; '{KEYHEX}'; echo ended{run}-$((6*7))", "Enter", "q")
            self.wait_for(f"ended{run}-42\nPROMPT$ ")
            # Anything an answer left on the shell's line would come before it.
            self.tmux("send-keys", "-t", "t", f"echo mark{run}-$((6*7))", "Enter")
            self.wait_for(f"mark{run}-42")
            screen = self.screen()
            self.assertNotIn("not found", screen, f"run {run}")
            self.assertIn(f"PROMPT$ echo mark{run}-$((6*7))", screen, f"run {run}: the line as typed")


class Mosh(unittest.TestCase):
    """--probe behind mosh, a real one: mosh-server on this machine, its
    client in tmux. mosh says nothing of itself in the environment; keyhex
    finds its server among its parents."""

    def test_the_report_names_mosh_and_the_fix(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d, True)
        report = os.path.join(d, "report")
        server = subprocess.run(
            ["mosh-server", "new", "-i", "127.0.0.1", "-l", "LC_ALL=C.UTF-8", "--", "sh", "-c",
             f"'{KEYHEX}' --probe > {report}.new 2>&1; mv {report}.new {report}; sleep 5"],
            env=dict(os.environ, LC_ALL="C.UTF-8"), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            timeout=30)
        connect = [line.split() for line in server.stdout.splitlines() if line.startswith("MOSH CONNECT")]
        self.assertTrue(connect, server.stdout)
        port, key = connect[0][2], connect[0][3]
        socket = f"keyhex-mosh-{os.getpid()}"
        subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", "200", "-y", "20",
                        f"env LC_ALL=C.UTF-8 MOSH_KEY={key} mosh-client 127.0.0.1 {port}"], check=True)
        self.addCleanup(subprocess.run, ["tmux", "-L", socket, "kill-server"], stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(report):
            if time.monotonic() > deadline:
                self.fail("mosh never ran keyhex")
            time.sleep(0.05)
        with open(report) as f:
            lines = dict(line.split(": ", 1) for line in f.read().splitlines())
        self.assertEqual(lines["layers"], "mosh (mosh-server above keyhex)")
        self.assertEqual(lines["granted"], "keypad transmit mode", "mosh's terminal has no key protocol")
        self.assertEqual(lines["fix"], "ssh in place of mosh, from a terminal that reports every key")


class Probe(unittest.TestCase):
    """--probe inside tmux, and the fix it names: with tmux's two settings,
    tmux asks the terminal outside for modifyOtherKeys, and the modified
    keys that terminal then sends reach keyhex."""

    def test_the_report_names_tmux_and_the_fix(self):
        socket = f"keyhex-probe-{os.getpid()}"
        run = lambda *a, check=True: subprocess.run(["tmux", "-L", socket, *a], stdout=subprocess.PIPE,
                                                     stderr=subprocess.PIPE, text=True, check=check).stdout
        run("-f", "/dev/null", "new-session", "-d", "-x", "250", "-y", "20", f"'{KEYHEX}' --probe; sleep 60")
        self.addCleanup(run, "kill-server", check=False)
        deadline = time.monotonic() + 20
        while "fix:" not in run("capture-pane", "-p", "-J"):
            if time.monotonic() > deadline:
                self.fail(run("capture-pane", "-p", "-J"))
            time.sleep(0.05)
        report = run("capture-pane", "-p", "-J").splitlines()
        self.assertRegex(report[0], r"^terminal: TERM \S+; XTVERSION tmux \S+; DA2 84;\d+ \(tmux\)$")
        self.assertIn("layers: tmux ($TMUX)", report)
        self.assertIn("granted: modifyOtherKeys set to level 2, no answer says it is in force, "
                      "keypad transmit mode", report)
        self.assertIn("fix: in tmux, set -s extended-keys on and set -as terminal-features 'xterm*:extkeys'; "
                      "for Alt, the outer terminal's metaSendsEscape (xterm: XTerm*metaSendsEscape: true)", report)

    def test_with_the_two_settings_modified_keys_arrive(self):
        # The terminal outside is this test, answering tmux's DA2 as xterm
        # does and sending Ctrl+Tab as xterm does: CSI 27;5;9~ once asked
        # for modifyOtherKeys, a plain Tab otherwise.
        for settings, expected in [("", "Key: 0x0009"),
                                   ("set -s extended-keys on\nset -as terminal-features 'xterm*:extkeys'\n",
                                    "Key: 0x9400")]:
            with self.subTest(settings=settings):
                socket = f"keyhex-outer-{os.getpid()}-{len(settings)}"
                config = os.path.join(self.dir, "tmux.conf")
                with open(config, "w") as f:
                    f.write(settings)
                outer = Pty(argv=["tmux", "-L", socket, "-f", config, "new-session", "-x", "100", "-y", "20",
                                  f"'{KEYHEX}'; sleep 60"], env={"TERM": "xterm-256color"})
                self.addCleanup(outer.close)
                self.addCleanup(subprocess.run, ["tmux", "-L", socket, "kill-server"], stderr=subprocess.DEVNULL)
                outer.wait_mode(b"\x1b[>c", timeout=20)
                outer.send(b"\x1b[>41;379;0c")
                screen = lambda: subprocess.run(["tmux", "-L", socket, "capture-pane", "-p"],
                                                stdout=subprocess.PIPE, text=True).stdout
                deadline = time.monotonic() + 20
                while "to exit." not in screen():
                    if time.monotonic() > deadline:
                        self.fail(screen())
                    outer.drain(0.05)
                outer.drain(0.2)
                asked = any(mode.startswith(b"\x1b[>4;") and mode != b"\x1b[>4;0m" for mode in outer.modes)
                self.assertEqual(asked, bool(settings), outer.modes)
                outer.send(b"\x1b[27;5;9~" if asked else b"\t")
                while expected not in screen():
                    if time.monotonic() > deadline:
                        self.fail(screen())
                    outer.drain(0.05)

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)


if __name__ == "__main__":
    unittest.main()
