"""keyhex on a pseudo-terminal: shown at once, read raw, and the terminal given
back exactly as found on every way out."""

import os
import signal
import tempfile
import termios
import time
import unittest

from harness import BANNER, KEYHEX, Pty, key_lines


class PtyCase(unittest.TestCase):
    def start(self, **kw):
        t = Pty(**kw)
        self.addCleanup(t.close)
        t.read_until(BANNER)
        t.wait_reading()
        return t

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
            (b"\x7f", b"0x007f (\x7f)"),   # Backspace: no erase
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

    def test_a_sequence_with_gaps_between_its_bytes_is_one_key(self):
        t = self.start()
        for b in b"\x1b[1;5":
            t.send(bytes([b]))
            time.sleep(0.015)
        t.send(b"D")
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
        t = self.start()
        os.close(t.master)
        status = t.wait()
        self.assertIn(status, (0, -signal.SIGHUP))

    def test_hang_up_of_a_terminal_that_is_not_its_own(self):
        # Not the controlling terminal, so no SIGHUP: the read sees the end.
        t = self.start(ctty=False)
        os.close(t.master)
        self.assertIn(t.wait(), (0, 1))


class JobControl(unittest.TestCase):
    """Through a real interactive shell: Ctrl+Z, fg, and the shell's own
    view of the terminal before, during and after."""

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

    def test_ctrl_z_then_fg(self):
        before = self.stty("before")
        self.sh.send(f"'{KEYHEX}'\r".encode())
        self.sh.read_until(BANNER)
        self.sh.send(b"a")
        self.sh.read_until(b"0x0061 (a)")
        self.sh.send(b"\x1a")
        self.sh.read_until(b"PROMPT> ")
        self.assertEqual(self.stty("during"), before)
        self.sh.send(b"fg\r")
        self.sh.read_until(b"keyhex")
        time.sleep(0.2)
        self.sh.send(b"b")
        self.sh.read_until(b"Key: 0x0062 (b)")
        self.sh.send(b"q")
        self.sh.read_until(b"PROMPT> ")
        self.command("echo status=$?")
        self.assertIn(b"status=0", self.last)
        self.assertEqual(self.stty("after"), before)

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


if __name__ == "__main__":
    unittest.main()
