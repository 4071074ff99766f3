"""keyhex on a pseudo-terminal: shown at once, read raw, and the terminal given
back exactly as found on every way out."""

import fcntl
import json
import os
import platform
import select
import subprocess
import signal
import tempfile
import termios
import threading
import time
import unittest

from harness import BANNER, KEYHEX, UTF8, VERBOSE_KEYS, Pty, brief, key_lines, match_key_lines, stalled_keys

# Bursts of 15,000 keys, a byte per write, under the sanitizers on a busy machine.
TEST_SECONDS = 90


class PtyCase(unittest.TestCase):
    def start(self, **kw):
        t = Pty(**kw)
        self.addCleanup(t.close)
        t.read_until(BANNER)
        # Taken before the banner: a key sent from now on is not echoed.
        self.assertFalse(t.state()[3] & (termios.ECHO | termios.ICANON), "the banner came before the reading state")
        return t

    def wait_modes(self, t, expected, timeout=10):
        """Until keyhex has written exactly these key modes."""
        deadline = time.monotonic() + timeout
        while t.modes != expected:
            if time.monotonic() > deadline:
                self.fail(f"key modes written: {t.modes}, not {expected}")
            t.drain(0.05)

    def assertKeys(self, t, sent, values):
        t.send(sent)
        expected = key_lines(*values)
        self.assertEqual(t.read_until(expected), expected)


class Display(PtyCase):
    def test_banner_and_each_line_are_shown_before_the_next_wait(self):
        t = self.start()
        self.assertIsNone(t.proc.poll(), "keyhex waits after the banner")
        for sent, values in [(b"a", [b"0x0061 (a)"]), (b"\x1bOP", [b"0x3b00"]),
                             (b"\x1b[1;5D", [b"0x00e0 (\xe0)", b"0x0073 (s)"]), (b"\x1ba", [b"0x1e00"])]:
            self.assertKeys(t, sent, values)
            self.assertEqual(t.drain(0.1), b"", "nothing more, nothing echoed")
        t.send(b"q")
        t.read_until(key_lines(b"0x0071 (q)"))
        self.assertEqual(t.wait(), 0)
        self.assertEqual(t.state(), t.before)

    def test_keys_the_terminal_would_otherwise_act_on(self):
        t = self.start()
        rows = [
            (b"\r", b"0x000d (\r)"),       # Enter: no CR-to-LF translation
            (b"\x16", b"0x0016 (\x16)"),   # Ctrl+V: no literal-next
            (b"\x0f", b"0x000f (\x0f)"),   # Ctrl+O: no discard
            (b"\x7f", b"0x0008 (\x08)"),   # Backspace (xterm's kbs is DEL): no erase
            (b"\x15", b"0x0015 (\x15)"),   # Ctrl+U: no kill
            (b"\x17", b"0x0017 (\x17)"),   # Ctrl+W: no word erase
            (b"\x04", b"0x0004 (\x04)"),   # Ctrl+D: no end of file
            (b"\x00", b"0x0300"),          # Ctrl+Space
        ]
        for sent, value in rows:
            with self.subTest(sent=sent):
                self.assertKeys(t, sent, [value])

    def test_terminal_state_while_reading(self):
        t = self.start()
        iflag, _, _, lflag, _, _, cc = t.state()
        self.assertEqual(lflag & (termios.ICANON | termios.ECHO | termios.IEXTEN), 0)
        self.assertEqual(iflag & termios.ICRNL, 0)
        self.assertTrue(lflag & termios.ISIG)
        self.assertEqual(cc[termios.VMIN], 1)

    def test_a_lone_esc_is_shown_soon(self):
        t = self.start()
        start = time.monotonic()
        self.assertKeys(t, b"\x1b", [b"0x001b (\x1b)"])
        self.assertLess(time.monotonic() - start, 1.0)

    def test_esc_esc_in_one_write_is_alt_esc_and_a_held_esc_two_escs(self):
        t = self.start()
        self.assertKeys(t, b"\x1b\x1b", [b"0x0100"])
        t.send(b"\x1b")
        t.read_until(key_lines(b"0x001b (\x1b)"))  # shown alone, so the next comes in a read of its own
        self.assertKeys(t, b"\x1b", [b"0x001b (\x1b)"])

    def test_a_sequence_with_gaps_between_its_bytes_is_one_key(self):
        t = self.start()
        widest = 0.0
        last = time.monotonic()
        for b in b"\x1b[1;5D":
            t.send(bytes([b]))
            now = time.monotonic()
            widest = max(widest, now - last)
            last = now
            time.sleep(0.015)
        if widest > 0.04:
            self.skipTest(f"the machine left a {widest * 1000:.0f} ms gap; the test needs 15 ms")
        self.assertKeys(t, b"", [b"0x00e0 (\xe0)", b"0x0073 (s)"])


class WaysOut(PtyCase):
    def test_q_gives_the_terminal_back(self):
        for lflag_off in (0, termios.ISIG):
            with self.subTest(isig_found=not lflag_off):
                t = self.start(lflag_off=lflag_off)
                self.assertKeys(t, b"aq", [b"0x0061 (a)", b"0x0071 (q)"])
                self.assertEqual(t.wait(), 0)
                self.assertEqual(t.state(), t.before)

    def test_signal_keys_end_the_wait(self):
        rows = [(b"\x03", signal.SIGINT), (b"\x1c", signal.SIGQUIT)]
        for lflag_off in (0, termios.ISIG):
            for key, sig in rows:
                with self.subTest(key=key, isig_found=not lflag_off):
                    t = self.start(lflag_off=lflag_off)
                    self.assertKeys(t, b"a", [b"0x0061 (a)"])
                    t.wait_reading(signal_keys=True)
                    t.send(key)
                    self.assertEqual(t.wait(), -sig)
                    self.assertEqual(t.state(), t.before, "ISIG found clear is left clear")

    def test_ending_signals_give_the_terminal_back(self):
        for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE,
                    signal.SIGUSR1, signal.SIGSEGV, signal.SIGABRT):
            with self.subTest(sig=sig.name):
                t = self.start()
                self.assertNotEqual(t.state(), t.before)
                os.kill(t.proc.pid, sig)
                self.assertEqual(t.wait(), -sig)
                self.assertEqual(t.state(), t.before)

    def test_hang_up(self):
        # Its read may see the hang-up before the kernel's SIGHUP comes:
        # either way it ends of SIGHUP.
        t = self.start()
        os.close(t.master)
        self.assertEqual(t.wait(), -signal.SIGHUP)

    def test_hang_up_of_a_terminal_that_is_not_its_own(self):
        # Not the controlling terminal, so no SIGHUP: the input has ended.
        t = self.start(ctty=False)
        os.close(t.master)
        self.assertEqual(t.wait(), 0)


WRITE_SYSCALL = {"x86_64": 1, "aarch64": 64, "i686": 4}.get(platform.machine())


def wait_blocked_in_write(pid, timeout=20.0):
    """Waits until the process sits in a write that cannot go on."""
    deadline = time.monotonic() + timeout
    while True:
        with open(f"/proc/{pid}/syscall") as f:
            if f.read().split()[0] == str(WRITE_SYSCALL):
                return
        if time.monotonic() > deadline:
            raise AssertionError("keyhex never blocked writing")
        time.sleep(0.01)


class WaysOutOfTheLastWait(PtyCase):
    """At the way out keyhex waits up to a second after its last query for
    the answers still to come; a terminal that answers nothing keeps it
    there. Any way out that comes meanwhile, or while its output is stuck,
    ends it at once with the terminal as found."""

    def in_the_last_wait(self):
        """keyhex after q, waiting for the answers to a query it has just
        sent; when that query went out, by the test's clock (no later than
        keyhex's)."""
        t = self.start()
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
        t.send(b"\x1b[?62;c")  # no kitty flags: asked who it is, then nothing answers
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1, b"\x1b[>0q", b"\x1b[>c", DA1])
        asked = time.monotonic()
        self.assertKeys(t, b"q", [b"0x0071 (q)"])
        return t, asked

    def test_a_signal_during_the_wait(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            for delay in (0.0, 0.3, 0.6):
                with self.subTest(sig=sig.name, delay=delay):
                    for _ in range(5):  # again where a busy machine let the wait end first
                        t, asked = self.in_the_last_wait()
                        time.sleep(max(0.0, asked + delay - time.monotonic()))
                        sent_at = time.monotonic()
                        os.kill(t.proc.pid, sig)
                        status = t.wait(timeout=5)
                        if sent_at - asked < 0.9:
                            break
                    self.assertEqual(status, -sig)
                    self.assertEqual(t.state(), t.before)
                    t.drain(0.05)
                    self.assertEqual(t.modes[-1], RMKX)

    def test_stuck_output(self):
        # Output stopped by XOFF (Ctrl+S), or a terminal nobody reads:
        # keyhex blocked writing a key's line ends of the signal all the
        # same, the key modes given up on after a bounded wait.
        for stuck in ("xoff", "unread"):
            for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                with self.subTest(stuck=stuck, sig=sig.name):
                    t = self.start()
                    self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
                    if stuck == "xoff":
                        t.send(b"\x13a")
                    else:  # keys until keyhex, its lines unread, takes no more
                        deadline = time.monotonic() + 20
                        while time.monotonic() < deadline:
                            try:
                                os.write(t.master, b"a" * 4096)
                            except BlockingIOError:
                                break
                    wait_blocked_in_write(t.proc.pid)
                    started = time.monotonic()
                    os.kill(t.proc.pid, sig)
                    self.assertEqual(t.wait(timeout=10), -sig)
                    self.assertLess(time.monotonic() - started, 5)
                    self.assertEqual(t.state(), t.before)


class ShellCase(unittest.TestCase):
    """keyhex run by a real interactive shell on the test's terminal."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.sh = Pty(argv=["bash", "--norc", "--noprofile", "-i"],
                      env={"PS1": "PROMPT> ", "HISTFILE": "/dev/null"})
        self.addCleanup(self.sh.close)
        self.sh.read_until(b"PROMPT> ")

    def command(self, text):
        self.sh.send(text.encode() + b"\r")
        self.last = self.sh.read_until(b"PROMPT> ")

    def stty(self, name):
        self.command(f"stty -g > {self.dir}/{name}")
        with open(f"{self.dir}/{name}") as f:
            return f.read()



class JobControl(ShellCase):
    """Ctrl+Z, fg, and the shell's own view of the terminal before, during
    and after."""

    def stop_and_go_on(self, before):
        """Ctrl+Z: the shell's prompt, with the terminal as before; then fg."""
        self.sh.send(b"\x1a")
        self.sh.read_until(b"PROMPT> ")
        self.assertEqual(self.stty("during"), before)
        self.sh.send(b"fg\r")

    def test_ctrl_z_then_fg(self):
        before = self.stty("before")
        self.sh.send(f"'{KEYHEX}'\r".encode())
        self.sh.read_until(BANNER)
        self.sh.wait_reading()
        self.sh.send(b"a")
        self.sh.read_until(b"0x0061 (a)")
        self.stop_and_go_on(before)
        self.sh.read_until(b"keyhex")
        self.sh.wait_reading()
        self.sh.send(b"b")
        self.sh.read_until(b"Key: 0x0062 (b)")
        self.sh.send(b"q")
        self.sh.read_until(b"PROMPT> ")
        self.command("echo status=$?")
        self.assertIn(b"status=0", self.last)
        self.assertEqual(self.stty("after"), before)

    def test_ctrl_z_then_fg_during_the_last_wait(self):
        """Ctrl+Z after q, while keyhex waits for answers that never come:
        stopped with the terminal as found; after fg it ends so too."""
        before = self.stty("before")
        self.sh.send(f"'{KEYHEX}'\r".encode())
        self.sh.read_until(BANNER)
        self.sh.wait_mode(DA1)
        self.sh.send(b"q")
        self.sh.read_until(b"0x0071 (q)")
        self.stop_and_go_on(before)
        self.sh.read_until(b"PROMPT> ")
        self.command("echo status=$?")
        self.assertIn(b"status=0", self.last)
        self.assertEqual(self.stty("after"), before)
        self.assertEqual(self.sh.modes[-1], RMKX)

    def test_ctrl_c_with_isig_found_clear(self):
        self.command("stty -isig")
        before = self.stty("before")
        self.sh.send(f"'{KEYHEX}'\r".encode())
        self.sh.read_until(BANNER)
        self.sh.wait_reading(signal_keys=True)
        self.sh.send(b"\x03")
        self.sh.read_until(b"PROMPT> ")
        self.command("echo status=$?")
        self.assertIn(b"status=130", self.last)
        self.assertEqual(self.stty("after"), before)



class AnswersLeftBehind(ShellCase):
    """A terminal whose answers to keyhex's queries come late, as over a
    slow link (200 ms each way): keyhex takes them before it gives the
    terminal back, so that none reaches the shell."""

    late = 0.4
    DA1_ANSWER = b"\x1b[?62;c"

    def start_keyhex(self, typed_ahead=b""):
        self.sh.send(f"'{KEYHEX}'\r".encode() + typed_ahead)
        self.sh.wait_mode(DA1)
        self.asked = time.monotonic()

    def answer_late(self, answer):
        time.sleep(max(0.0, self.asked + self.late - time.monotonic()))
        self.sh.send(answer)

    def assert_shell_got_nothing(self):
        # What an answer left would be echoed, or typed before the command.
        self.sh.send(b"echo mark$((6*7))\r")
        shown = self.sh.read_until(b"mark42\r\n")
        self.sh.read_until(b"PROMPT> ")
        self.assert_no_answer_in(shown)
        self.assertTrue(shown.startswith(b"echo mark$((6*7))\r\n"), shown)

    def assert_no_answer_in(self, shown):
        # Echoed, an answer shows as ^[[?62;c.
        self.assertNotIn(b"62;c", shown)
        self.assertNotIn(b"?0u", shown)

    def test_q_typed_ahead(self):
        self.start_keyhex(typed_ahead=b"q")
        self.answer_late(b"\x1b[?0u" + self.DA1_ANSWER)
        self.sh.read_until(b"0x0071 (q)")
        shown = self.sh.read_until(b"PROMPT> ")
        self.assert_no_answer_in(shown)
        self.assertEqual(self.sh.modes[-1], RMKX, "nothing asked once q came: the modes given back")
        self.assert_shell_got_nothing()

    def test_ctrl_z_before_the_answers(self):
        self.start_keyhex()
        self.sh.wait_reading(signal_keys=True)
        self.sh.send(b"\x1a")
        self.answer_late(self.DA1_ANSWER)  # no kitty flags: the terminal is asked who it is, once going on
        shown = self.sh.read_until(b"PROMPT> ")
        self.assert_no_answer_in(shown)
        self.sh.send(b"fg\r")
        self.sh.read_until(b"keyhex")
        self.sh.wait_mode(b"\x1b[>0q")  # the answer read before the stop, taken on
        self.sh.send(b"\x1b[>0;1700;1c" + self.DA1_ANSWER + b"a")
        self.sh.read_until(b"Key: 0x0061 (a)")
        self.sh.send(b"q")
        self.sh.read_until(b"PROMPT> ")
        self.assert_shell_got_nothing()


class Bursts(PtyCase):
    """Keys written to the terminal with no pause, from the moment the banner
    shows or typed before keyhex started: every one comes out, in order, and
    nothing is echoed or taken by line editing."""

    CURSOR_UP = [b"0x00e0 (\xe0)", b"0x0048 (H)"]

    @staticmethod
    def stalled_forms(key):
        # ESC [ A left apart by the writer: ESC [ then A is Alt+[ and A; ESC
        # then [ A is three keys.
        return [[b"0x1a00", b"0x0041 (A)"], [b"0x001b (\x1b)", b"0x005b ([)", b"0x0041 (A)"]]

    def run_burst(self, keys, values, chunk=None, typed_ahead=b""):
        t = self.start(typed_ahead=typed_ahead)
        data = b"".join(keys)
        writes = [(len(typed_ahead), 0.0, 0.0)] if typed_ahead else []
        rest = data[len(typed_ahead):]
        if chunk is None:
            t.send(rest, writes=writes)
        else:
            for i in range(0, len(rest), chunk):
                t.send(rest[i:i + chunk], writes=writes)
        t.send(b"q")
        seen = t.read_until(b"0x0071 (q)", timeout=60)
        self.assertEqual(t.wait(), 0)
        self.assertEqual(t.drain(0.05), b"", "nothing after q")
        self.assertEqual(t.state(), t.before)
        self.assertNotIn(b"^[", seen, "echoed")
        lines = seen.split(b"\r\nKey: ")[1:]
        wrong = match_key_lines(keys, lines, values, stalled_keys(keys, writes), self.stalled_forms)
        self.assertIsNone(wrong)

    def test_ten_thousand_keys(self):
        self.run_burst([b"a"] * 10000, [[b"0x0061 (a)"]] * 10000)

    def test_line_editing_keys(self):
        # a DEL b Ctrl+U c Ctrl+W d CR, the keys a terminal in line mode
        # would take for editing, right after the banner.
        keys = [b"a", b"\x7f", b"b", b"\x15", b"c", b"\x17", b"d", b"\r"] * 250
        values = [[b"0x0061 (a)"], [b"0x0008 (\x08)"], [b"0x0062 (b)"], [b"0x0015 (\x15)"], [b"0x0063 (c)"],
                  [b"0x0017 (\x17)"], [b"0x0064 (d)"], [b"0x000d (\r)"]] * 250
        self.run_burst(keys, values)

    def test_cursor_keys_whole_and_split(self):
        for chunk in (None, 1):
            with self.subTest(byte_per_write=chunk is not None):
                n = 1000 if chunk is None else 5000
                self.run_burst([b"\x1b[A"] * n, [self.CURSOR_UP] * n, chunk=chunk)

    def test_keys_typed_before_keyhex_started(self):
        # Echoed by the line discipline before keyhex runs, as any terminal
        # does; then read as they were typed, in order, with those after.
        ahead = b"ab\x1b[Ac"
        keys = [b"a", b"b", b"\x1b[A", b"c", b"d", b"\x1b[A"]
        values = [[b"0x0061 (a)"], [b"0x0062 (b)"], self.CURSOR_UP, [b"0x0063 (c)"], [b"0x0064 (d)"], self.CURSOR_UP]
        self.run_burst(keys, values, typed_ahead=ahead)


class OutputFaults(PtyCase):
    def test_slow_reader_and_signals_mid_write(self):
        """Output into a small pipe read slowly, with signals arriving while
        writes are blocked: every byte arrives once, in order."""
        r, w = os.pipe()
        fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ: the smallest pipe
        t = Pty(stdout=w)
        self.addCleanup(t.close)
        proc = t.proc
        os.close(w)
        t.wait_reading()
        stop = threading.Event()

        def pester():
            while not stop.is_set():
                try:
                    os.kill(proc.pid, signal.SIGCONT)
                except ProcessLookupError:
                    return
                time.sleep(0.0005)

        pest = threading.Thread(target=pester)
        pest.start()
        t.send(b"ab" * 3000 + b"q")
        got = b""
        while True:
            chunk = os.read(r, 700)
            if not chunk:
                break
            got += chunk
            time.sleep(0.0005)
        stop.set()
        pest.join()
        os.close(r)
        self.assertEqual(proc.wait(), 0)
        self.assertEqual(got, BANNER + key_lines(*([b"0x0061 (a)", b"0x0062 (b)"] * 3000), b"0x0071 (q)"))


class InputFaults(unittest.TestCase):
    def test_read_failing_with_eio(self):
        """A background job reading its terminal with SIGTTIN ignored gets EIO:
        the failed reads show as 0xffff, then keyhex stops with a clear status."""
        sh = Pty(argv=["sh", "-c", f"set -m; trap '' TTIN TTOU; '{KEYHEX}' <&0 & wait $!; echo status=$?"])
        self.addCleanup(sh.close)
        out = sh.read_until(b"status=1")
        # The message on a line of its own, after the last key line.
        self.assertIn(key_lines(*[b"0xffff"] * 10) + b"\r\nkeyhex: read error on standard input: Input/output error\r\n",
                      out)


IUTF8 = 0o40000  # termios c_iflag bit; the termios module lacks its name


class VerboseIntoAPipe(unittest.TestCase):
    def test_each_key_leaves_at_once(self):
        """keyhex -v | tee log: with a person typing, each key's text goes
        into the pipe as the key comes, not in blocks at the end."""
        t = Pty(argv=[KEYHEX, "-v"], stdout=subprocess.PIPE)
        self.addCleanup(t.close)
        self.addCleanup(t.proc.stdout.close)
        shown = b""

        def pipe_until(text):
            nonlocal shown
            deadline = time.monotonic() + 10
            while text not in shown:
                left = deadline - time.monotonic()
                self.assertGreater(left, 0, f"not in the pipe: {text!r}; got {shown!r}")
                if select.select([t.proc.stdout], [], [], left)[0]:
                    shown += os.read(t.proc.stdout.fileno(), 4096)

        pipe_until(BANNER)
        for key, line in [(b"a", b"Key: 0x0061 (a)   A                   byte: a = 61"),
                          (b"\x1bOP", b"Key: 0x3b00       F1                  xterm sequence: ESC O P = 1b 4f 50")]:
            t.send(key)
            pipe_until(line)
        t.send(b"q")
        self.assertEqual(t.wait(), 0)


class Charset(PtyCase):
    """A UTF-8 terminal: a character is one key, its code page 437 byte, and
    the screen shows each byte as a PC screen would; elsewhere, bytes."""

    def test_utf8_keys_and_how_they_are_drawn(self):
        rows = [
            # sent              lines
            ("é".encode(),      [b"0x0082 (\xc3\xa9)"]),
            ("ü".encode(),      [b"0x0081 (\xc3\xbc)"]),
            ("£".encode(),      [b"0x009c (\xc2\xa3)"]),
            ("½".encode(),      [b"0x00ab (\xc2\xbd)"]),
            ("░".encode(),      [b"0x00b0 (\xe2\x96\x91)"]),
            (b"\x1b[A",         [b"0x00e0 (\xce\xb1)", b"0x0048 (H)"]),  # alpha, then H
            (b"\x1b",           [b"0x001b (\xe2\x86\x90)"]),             # Esc drawn as its arrow
            (b"\x01",           [b"0x0001 (\xe2\x98\xba)"]),             # a smiling face
            (b"\x0e",           [b"0x000e (\xe2\x99\xab)"]),             # Ctrl+N: no shift-out
            (b"\x0f",           [b"0x000f (\xe2\x98\xbc)"]),             # Ctrl+O: no shift-in
            (b"\x1b[127;5u",    [b"0x007f (\xe2\x8c\x82)"]),             # Ctrl+Backspace: the house
            ("€".encode(),      [b"0x00e2 (\xce\x93)", b"0x0082 (\xc3\xa9)", b"0x00ac (\xc2\xbc)"]),
            # The bytes a PC console acts on keep their effect.
            (b"\x07",           [b"0x0007 (\x07)"]),
            (b"\x7f",           [b"0x0008 (\x08)"]),                    # Backspace
            (b"\x08",           [b"0x0008 (\x08)"]),                    # Ctrl+H
            (b"\t",             [b"0x0009 (\t)"]),
            (b"\n",             [b"0x000a (\r\n)"]),
            (b"\r",             [b"0x000d (\r)"]),
        ]
        for how, kw in [("locale", {"env": UTF8}), ("IUTF8 flag", {"iflag_on": IUTF8})]:
            t = self.start(**kw)
            for sent, values in rows:
                with self.subTest(how=how, sent=sent):
                    self.assertKeys(t, sent, values)
            t.send(b"q")
            self.assertEqual(t.wait(), 0)
            self.assertEqual(t.state(), t.before)

    def test_bytes_in_the_c_locale(self):
        t = self.start()
        self.assertKeys(t, "é".encode(), [b"0x00c3 (\xc3)", b"0x00a9 (\xa9)"])
        self.assertKeys(t, b"\x1b[A", [b"0x00e0 (\xe0)", b"0x0048 (H)"])

    def test_a_character_cut_by_a_pause(self):
        t = self.start(env=UTF8)
        t.send(b"\xc3")
        time.sleep(0.3)  # past the Esc delay: the lead byte stands alone
        t.send(b"\xa9")
        self.assertKeys(t, b"", [b"0x00c3 (\xe2\x94\x9c)", b"0x00a9 (\xe2\x8c\x90)"])  # the page's two
        start = time.monotonic()
        t.send(b"\xc3")
        time.sleep(0.01)
        t.send(b"\xa9")
        if time.monotonic() - start > 0.04:
            self.skipTest("the machine left more than 40 ms between the two bytes")
        self.assertKeys(t, b"", [b"0x0082 (\xc3\xa9)"])


SMKX, RMKX = b"\x1b[?1h\x1b=", b"\x1b[?1l\x1b>"  # xterm's keypad transmit mode
SETTINGS = b"\x1b[?1$p\x1b[?66$p"  # DECRQM of cursor key and keypad mode
XTQMODKEYS = b"\x1b[?4m"
# modifyOtherKeys: the level found asked, level 2 set, the level in force asked, and DA1.
MODIFY_OTHER_KEYS = [XTQMODKEYS, b"\x1b[>4;2m", XTQMODKEYS, b"\x1b[c"]
# The kitty flags query (between DECSC and DECRC) and win32-input-mode's
# setting (DECRQM), asked together before DA1.
KITTY_QUERY, KITTY_PUSH, KITTY_POP = b"\x1b7\x1b[?u\x1b8\x1b[?9001$p", b"\x1b[>29u", b"\x1b[<u"
WIN32_SET, WIN32_RESET = b"\x1b[?9001h", b"\x1b[?9001l"
DA1 = b"\x1b[c"


class KeyModes(PtyCase):
    """keyhex asks its terminal for the richest key reports it has; here the
    test is the terminal and answers as kitty, as xterm, or not at all."""

    def as_kitty(self, **kw):
        t = self.start(**kw)
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
        t.send(b"\x1b[?0u\x1b[?62;c")
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1, KITTY_PUSH])
        return t

    def as_no_kitty(self, da1):
        """A terminal whose DA1 comes with no kitty flags before it: asked
        who it is."""
        t = self.start()
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
        t.send(da1)
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1, b"\x1b[>0q", b"\x1b[>c", DA1])
        return t

    def test_a_terminal_that_answers_nothing(self):
        t = self.start()
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
        self.assertKeys(t, b"a\x1bOP", [b"0x0061 (a)", b"0x3b00"])
        t.send(b"q")
        self.assertEqual(t.wait(), 0)
        t.drain(0.05)
        self.assertEqual(t.modes, [SETTINGS, SMKX, KITTY_QUERY, DA1, RMKX], "nothing more asked")
        self.assertEqual(t.state(), t.before)

    def test_no_query_where_the_terminal_cannot_take_one(self):
        # No TERM, a dumb terminal, a hard-copy one, one that cannot save
        # and restore the cursor: not asked; keypad transmit mode where the
        # entry has it.
        for term, modes in [(None, []), ("dumb", []), ("tty33", []), ("vt52", [b"\x1b=", b"\x1b>"])]:
            with self.subTest(term=term):
                t = self.start(env={"TERM": term})
                self.assertKeys(t, b"a", [b"0x0061 (a)"])
                t.send(b"q")
                self.assertEqual(t.wait(), 0)
                t.drain(0.05)
                self.assertEqual(t.modes, modes)
                self.assertEqual(t.state(), t.before)

    def test_kitty(self):
        t = self.as_kitty()
        self.assertKeys(t, b"\x1b[57441u\x1b[97:65;2;65u\x1b[57419u\x1b[9;5u\x1b[13;5u\x1b[27;3u",
                        [b"0x0041 (A)", b"0x4800", b"0x9400", b"0x000a (\r\n)", b"0x0100"])
        self.assertKeys(t, b"\x1b[115;5u\x1b[113;5u", [b"0x0013 (\x13)", b"0x0011 (\x11)"])  # no flow control
        t.send(b"\x1b[113;;113u")
        t.read_until(key_lines(b"0x0071 (q)"))
        self.assertEqual(t.wait(), 0)
        t.drain(0.05)
        self.assertEqual(t.modes[-2:], [KITTY_POP, RMKX], "popped, newest first")
        self.assertEqual(t.state(), t.before)

    def test_win32_input_mode(self):
        # A terminal that has win32-input-mode and the kitty protocol, as
        # xterm.js with both options: win32-input-mode is taken, for the scan
        # code in its records, and given back on every way out.
        ctrl_down, ctrl_up = b"\x1b[17;29;0;1;8;1_", b"\x1b[17;29;0;0;0;1_"
        ways = [
            ("q", b"\x1b[81;16;113;1;0;1_\x1b[81;16;113;0;0;1_", 0),
            ("Ctrl+C", ctrl_down + b"\x1b[67;46;3;1;8;1_", -signal.SIGINT),
            ("SIGTERM", signal.SIGTERM, -signal.SIGTERM),
            ("SIGHUP", signal.SIGHUP, -signal.SIGHUP),
        ]
        for way, how, status in ways:
            with self.subTest(way=way):
                t = self.start()
                self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
                t.send(b"\x1b[?0u\x1b[?9001;2$y\x1b[?62;c")
                self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1, WIN32_SET])
                # F1; Ctrl+Tab and keypad Up with Num Lock off, which no
                # legacy bytes tell; each key's release after it.
                self.assertKeys(t, b"\x1b[112;59;0;1;0;1_\x1b[112;59;0;0;0;1_" + ctrl_down + b"\x1b[9;15;9;1;8;1_"
                                + b"\x1b[9;15;9;0;8;1_" + ctrl_up + b"\x1b[104;72;0;1;0;1_\x1b[104;72;0;0;0;1_",
                                [b"0x3b00", b"0x9400", b"0x4800"])
                if isinstance(how, bytes):
                    t.send(how)
                else:
                    os.kill(t.proc.pid, how)
                self.assertEqual(t.wait(), status)
                t.drain(0.05)
                self.assertNotIn(KITTY_PUSH, t.modes)
                self.assertEqual(t.modes[-2:], [WIN32_RESET, RMKX], "given back, newest first")
                self.assertEqual(t.state(), t.before)

    def test_win32_input_mode_as_found(self):
        # Found on (DECRPM 1): records come already, nothing to set or give
        # back. Not there (0, as xterm.js answers without its option): the
        # kitty protocol, where the flags were answered.
        for answer, taken, given_back in [(b"\x1b[?9001;1$y", [], [RMKX]),
                                          (b"\x1b[?9001;0$y", [KITTY_PUSH], [KITTY_POP, RMKX])]:
            with self.subTest(answer=answer):
                t = self.start()
                self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
                t.send(b"\x1b[?0u" + answer + b"\x1b[?62;c")
                self.assertKeys(t, b"\x1b[112;59;0;1;0;1_", [b"0x3b00"])
                t.send(b"q")
                self.assertEqual(t.wait(), 0)
                t.drain(0.05)
                self.assertEqual(t.modes, [SETTINGS, SMKX, KITTY_QUERY, DA1] + taken + given_back)
                self.assertEqual(t.state(), t.before)

    def test_ask_chooses_what_is_asked(self):
        # --ask: nothing at all (not even keypad transmit mode), or one
        # protocol, taken where the terminal has it, whatever else it has.
        answer = b"\x1b[?0u\x1b[?9001;2$y\x1b[?62;c"
        q_record, q_report = b"\x1b[81;16;113;1;0;1_", b"\x1b[113;;113u"
        rows = [
            # --ask   first written                        then          given back            q as it comes
            ("none",  [],                                  [],           [],                   b"q"),
            ("kitty", [b"\x1b7\x1b[?u\x1b8", DA1],         [KITTY_PUSH], [KITTY_POP],          q_report),
            ("win32", [b"\x1b[?9001$p", DA1],              [WIN32_SET],  [WIN32_RESET],        q_record),
            ("all",   [SETTINGS, SMKX, KITTY_QUERY, DA1],  [WIN32_SET],  [WIN32_RESET, RMKX],  q_record),
        ]
        for ask, first, taken, given_back, q in rows:
            with self.subTest(ask=ask):
                t = self.start(argv=[KEYHEX, f"--ask={ask}"])
                self.assertKeys(t, b"a", [b"0x0061 (a)"])
                self.wait_modes(t, first)
                if first:
                    t.send(answer)
                    self.wait_modes(t, first + taken)
                t.send(q)
                self.assertEqual(t.wait(), 0)
                t.drain(0.05)
                self.assertEqual(t.modes, first + taken + given_back)
                self.assertEqual(t.state(), t.before)

    def test_json_on_the_terminal(self):
        # --json on the terminal itself: no banner, the replies as objects
        # of their own, each object shown as it comes; every line parses.
        t = Pty(argv=[KEYHEX, "--json"], env=UTF8)
        self.addCleanup(t.close)
        t.wait_reading()
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
        t.send(b"\x1b[?1;2$y\x1b[?62;c")
        shown = t.read_until(b'"kind":"reply","reply":"DA1","bytes":"1b5b3f36323b63"}\r\n')
        t.send(b"a")
        shown += t.read_until(b'"protocol":"byte","bytes":"61"}\r\n')
        t.send(b"q")
        self.assertEqual(t.wait(), 0)
        text = (shown + t.drain(0.05)).decode()
        objects = [json.loads(line) for line in text.split("\r\n") if line]
        self.assertEqual([(o["kind"], o.get("reply"), o.get("name")) for o in objects],
                         [("reply", "DECRPM", None), ("reply", "DA1", None), ("key", None, "A"), ("key", None, "Q")])
        self.assertEqual(t.state(), t.before)

    def test_probe_says_what_was_asked_and_granted(self):
        # --probe against a scripted terminal: its answers, and the report
        # they make; the terminal given back as found.
        rows = [
            # answers                                      report lines
            ([b"\x1b[?0u\x1b[?9001;0$y\x1b[?62;c"],        ["granted: the kitty keyboard protocol (flags 29), "
                                                            "keypad transmit mode"]),
            ([b"\x1b[?62;c", b"\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?62;c", b"\x1b[>4;0m\x1b[>4;2m\x1b[?62c"],
             ["terminal: TERM xterm; XTVERSION XTerm(379); DA2 41;379 (xterm)",
              "granted: modifyOtherKeys set to level 2, in force at level 2, keypad transmit mode"]),
            ([], ["granted: keypad transmit mode",
                  "so: only the legacy keys: Ctrl+Tab is Tab, Ctrl+Enter is Enter, Ctrl+Space is NUL (Ctrl+2), "
                  "Ctrl+Backspace is BS or DEL, Alt+Esc is Esc twice, the keypad with Num Lock off is the gray keys"]),
        ]
        for answers, lines in rows:
            with self.subTest(lines=lines[0]):
                t = Pty(argv=[KEYHEX, "--probe"], env={"TMUX": None, "STY": None, "SSH_TTY": None})
                self.addCleanup(t.close)
                for answer in answers:
                    t.wait_mode(DA1)
                    t.modes.remove(DA1)
                    t.send(answer)
                self.assertEqual(t.wait(timeout=10), 0)
                report = t.drain(0.05).decode().replace("\r\n", "\n").split("\n")
                for line in lines:
                    self.assertIn(line, report)
                self.assertEqual(t.state(), t.before)

    def test_xterm(self):
        t = self.as_no_kitty(b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c")
        t.send(b"\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2c")
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1, b"\x1b[>0q", b"\x1b[>c", DA1] + MODIFY_OTHER_KEYS)
        self.assertKeys(t, b"\x1b[27;3;97~\x1b[27;5;9~", [b"0x1e00", b"0x9400"])
        os.kill(t.proc.pid, signal.SIGTERM)
        self.assertEqual(t.wait(), -signal.SIGTERM)
        t.drain(0.05)
        self.assertEqual(t.modes[-2:], [b"\x1b[>4m", RMKX])
        self.assertEqual(t.state(), t.before)

    def test_bs_is_ctrl_backspace_only_where_ctrl_h_comes_as_a_report(self):
        # xterm says modifyOtherKeys level 2 is in force: its BS is
        # Ctrl+Backspace. tmux takes the setting, answers no XTQMODKEYS,
        # and sends Ctrl+H as BS until extended keys are on, when a report
        # comes first.
        rows = [("xterm", b"\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2c", b"\x1b[>4;0m\x1b[>4;2m",
                 [b"0x007f (\x7f)"]),
                ("xterm at level 1", b"\x1b[>41;379;0c\x1b[?64;1;2c", b"\x1b[>4;1m\x1b[>4;1m", [b"0x0008 (\x08)"]),
                ("tmux", b"\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", b"", [b"0x0008 (\x08)"])]
        for name, identity, levels, bs in rows:
            with self.subTest(terminal=name):
                t = self.as_no_kitty(b"\x1b[?1;2c")
                t.send(identity)
                self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1, b"\x1b[>0q", b"\x1b[>c", DA1]
                                + MODIFY_OTHER_KEYS)
                t.send(levels + b"\x1b[?1;2c")
                self.assertKeys(t, b"\x08", bs)
                self.assertKeys(t, b"\x1b[27;5;104~\x08", [b"0x0008 (\x08)", b"0x007f (\x7f)"])  # a report came
                t.send(b"q")
                self.assertEqual(t.wait(), 0)

    def test_modes_given_back_as_found(self):
        # Cursor key and keypad application mode on before keyhex started,
        # modifyOtherKeys at level 1: so they are when it ends.
        t = self.start()
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
        t.send(b"\x1b[?1;1$y\x1b[?66;1$y\x1b[?64;1;2c")
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1, b"\x1b[>0q", b"\x1b[>c", DA1])
        t.send(b"\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2c")
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1, b"\x1b[>0q", b"\x1b[>c", DA1] + MODIFY_OTHER_KEYS)
        t.send(b"\x1b[>4;1m\x1b[>4;2m\x1b[?64;1;2c")
        self.assertKeys(t, b"a", [b"0x0061 (a)"])
        t.send(b"q")
        self.assertEqual(t.wait(), 0)
        t.drain(0.05)
        self.assertEqual(t.modes[-3:], [b"\x1b[>4;1m", RMKX, b"\x1b[?1h\x1b="])  # DECCKM, DECKPAM again
        self.assertEqual(t.state(), t.before)

    def test_verbose_shows_the_replies_marked_and_each_key_as_through_a_pipe(self):
        t = self.start(argv=[KEYHEX, "--verbose"], env={"LC_ALL": "C", "TMUX": None, "STY": None, "SSH_TTY": None})
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
        t.send(b"\x1b[?1;2$y\x1b[?0u\x1b[?62;c")
        expected = (b"\r\n                  (reply)             DECRPM: ESC [ ? 1 ; 2 $ y = 1b 5b 3f 31 3b 32 24 79"
                    b"\r\n                  (reply)             kitty flags: ESC [ ? 0 u = 1b 5b 3f 30 75"
                    b"\r\n                  (reply)             DA1: ESC [ ? 62 ; c = 1b 5b 3f 36 32 3b 63")
        self.assertEqual(t.read_until(expected), expected)
        # Once the answers are in, what they said, as --probe says it: each
        # line where what arrived starts.
        found = t.read_until(b"\r\n                  so: ")
        self.assertEqual(found, b"\r\n                  terminal: TERM xterm"
                         b"\r\n                  layers: none seen"
                         b"\r\n                  asked: keypad transmit mode (smkx), kitty flags (CSI ? u), "
                         b"win32-input-mode (DECRQM 9001)"
                         b"\r\n                  granted: the kitty keyboard protocol (flags 29), keypad transmit mode"
                         b"\r\n                  so: ")
        t.read_until(b"as the gray keys")
        self.assertEqual(t.modes, [SETTINGS, SMKX, KITTY_QUERY, DA1, KITTY_PUSH])
        # Under the kitty protocol every key is a report: no byte is another
        # key's too, and none is named alike.
        for sent, lines in VERBOSE_KEYS:
            with self.subTest(sent=sent):
                self.assertKeys(t, sent, [line.split(b"; also ")[0] for line in lines])
        t.send(b"\x1b[57441u\x1b[97;5u")  # Left Shift alone, then Ctrl+A
        expected = (b"\r\n                  (no PC key)         CSI u report: ESC [ 57441 u = 1b 5b 35 37 34 34 31 75"
                    + key_lines(b"0x0001 (\x01)   Ctrl+A              CSI u report: ESC [ 97 ; 5 u = 1b 5b 39 37 3b 35 75"))
        self.assertEqual(t.read_until(expected), expected)
        t.send(b"q")
        self.assertEqual(t.wait(), 0)
        self.assertEqual(t.state(), t.before)

    def test_the_keypad_of_a_terminal_that_sends_it_with_num_lock_off(self):
        # zutty's and mlterm's DA2: their SS3 w and SS3 x are the keypad
        # with Num Lock off; xterm's are its digits.
        for da2, values in [(b"\x1b[>64;0;0c", [b"0x4700", b"0x4800"]), (b"\x1b[>24;279;0c", [b"0x4700", b"0x4800"]),
                            (b"\x1b[>41;379;0c", [b"0x0037 (7)", b"0x0038 (8)"])]:
            with self.subTest(da2=da2):
                t = self.as_no_kitty(b"\x1b[?64;1;9c")
                t.send(da2 + b"\x1b[?64;1;9c")
                t.drain(0.2)
                self.assertKeys(t, b"\x1bOw\x1bOx", values)
                t.send(b"q")
                self.assertEqual(t.wait(), 0)

    def test_mlterm_asked_for_alt_as_esc_prefix_and_given_it_back_as_found(self):
        # mlterm (DA2 24) sends Alt+a as U+00E1 until metaSendsEscape is set;
        # it is asked first, and a setting found on is left on at the end.
        for found, reset in [(b"\x1b[?1036;2$y", [b"\x1b[?1036l"]), (b"\x1b[?1036;1$y", [])]:
            with self.subTest(found=found):
                t = self.as_no_kitty(b"\x1b[?63;1;2c")
                t.send(b"\x1b[>24;279;0c\x1b[?63;1;2c")
                self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1, b"\x1b[>0q", b"\x1b[>c", DA1,
                                    b"\x1b[?1036$p", b"\x1b[?1036h", DA1])
                t.send(found + b"\x1b[?63;1;2c")
                self.assertKeys(t, b"\x1ba\x1b\x1b", [b"0x1e00", b"0x0100"])
                t.send(b"q")
                self.assertEqual(t.wait(), 0)
                t.drain(0.05)
                self.assertEqual(t.modes[10:], reset + [RMKX], "newest first")
                self.assertEqual(t.drain(0.05), b"", "no reply shown as keys")
                self.assertEqual(t.state(), t.before)

    def test_a_terminal_that_names_no_modify_other_keys(self):
        t = self.as_no_kitty(b"\x1b[?6c")
        t.send(b"\x1b[>0;1700;1c\x1b[?6c")  # alacritty
        self.assertKeys(t, b"a", [b"0x0061 (a)"])
        self.assertEqual(t.modes, [SETTINGS, SMKX, KITTY_QUERY, DA1, b"\x1b[>0q", b"\x1b[>c", DA1])

    def test_replies_late_split_and_mixed_with_keys(self):
        t = self.start()
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
        self.assertKeys(t, b"\x1bOP", [b"0x3b00"])  # typed before any reply: as ever
        for b in b"\x1b[?0u":
            t.send(bytes([b]))
            time.sleep(0.002)
        t.send(b"z\x1b[?62;c\x1b[99u")
        self.assertKeys(t, b"", [b"0x007a (z)", b"0x0063 (c)"])
        self.assertEqual(t.modes[-1], KITTY_PUSH)
        self.assertEqual(t.drain(0.1), b"", "no reply shown as keys")

    def test_odd_and_overlong_replies(self):
        t = self.start()
        self.wait_modes(t, [SETTINGS, SMKX, KITTY_QUERY, DA1])
        self.assertKeys(t, b"\x1b[?1;2$yx", [b"0x0078 (x)"])  # a report of no key: taken, not shown
        overlong = b"\x1b[?" + b"1;" * 40 + b"c"
        t.send(overlong + b"y")
        out = t.read_until(b"0x0079 (y)")
        self.assertEqual(out.count(b"\r\nKey: "), 1, "a reply of any length is no key")

    def test_signal_keys_as_key_reports(self):
        for key, sig in [(b"\x1b[99;5u", signal.SIGINT), (b"\x1b[92;5u", signal.SIGQUIT)]:
            with self.subTest(sig=sig.name):
                t = self.as_kitty()
                self.assertKeys(t, b"a", [b"0x0061 (a)"])
                t.wait_reading(signal_keys=True)
                t.send(key)
                self.assertEqual(t.wait(), -sig)
                t.drain(0.05)
                self.assertEqual(t.modes[-2:], [KITTY_POP, RMKX])
                self.assertEqual(t.state(), t.before)

    def test_ctrl_z_as_a_key_report_gives_the_modes_back_and_takes_them_again(self):
        """Through a real shell, for job control: Ctrl+Z as kitty reports it
        stops keyhex, which gives the modes back; fg takes them again."""
        sh = Pty(argv=["bash", "--norc", "--noprofile", "-i"], env={"PS1": "PROMPT> ", "HISTFILE": "/dev/null"})
        self.addCleanup(sh.close)
        sh.read_until(b"PROMPT> ")
        sh.send(f"'{KEYHEX}'\r".encode())
        sh.read_until(BANNER)
        self.wait_modes(sh, [SETTINGS, SMKX, KITTY_QUERY, DA1])
        sh.send(b"\x1b[?0u\x1b[?62;c")
        self.wait_modes(sh, [SETTINGS, SMKX, KITTY_QUERY, DA1, KITTY_PUSH])
        sh.wait_reading(signal_keys=True)
        sh.send(b"\x1b[122;5u")
        sh.read_until(b"PROMPT> ")
        self.assertEqual(sh.modes[-2:], [KITTY_POP, RMKX])
        sh.send(b"fg\r")
        self.wait_modes(sh, [SETTINGS, SMKX, KITTY_QUERY, DA1, KITTY_PUSH, KITTY_POP, RMKX, SMKX, KITTY_PUSH])
        sh.wait_reading()
        sh.send(b"\x1b[97;;97u\x1b[113;;113u")
        sh.read_until(b"0x0071 (q)")
        sh.read_until(b"PROMPT> ")
        self.assertEqual(sh.modes[-2:], [KITTY_POP, RMKX])


if __name__ == "__main__":
    unittest.main()
