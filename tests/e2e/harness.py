"""Drives the real keyhex binary: through pipes and files, on a pseudo-terminal,
and inside tmux as a real terminal emulator."""

import bisect
import errno
import fcntl
import os
import re
import select
import signal
import subprocess
import termios
import time

KEYHEX = os.environ.get("KEYHEX", os.path.join(os.path.dirname(__file__), "../../build/keyhex"))
BANNER = b"Produces hex scancodes; press any keys, 'q' to exit."
IN_CI = os.environ.get("CI") == "true"

# Every test runs in the C locale unless it asks for another: in a UTF-8
# locale keyhex reads UTF-8 characters whole and draws code page 437.
for _name in [n for n in os.environ if n == "LANG" or n.startswith("LC_")]:
    del os.environ[_name]
os.environ["LC_ALL"] = "C"
UTF8 = {"LC_ALL": "C.UTF-8"}


# What keyhex writes to its terminal about key modes, besides its lines:
# the settings keypad transmit mode changes asked (DECRQM), keypad transmit
# mode (smkx and rmkx: xterm's, kitty's, rxvt's) and those settings given
# back, the kitty flags query with win32-input-mode's DECRQM and DA1,
# XTVERSION and DA2, win32-input-mode set and reset, the kitty push and pop,
# modifyOtherKeys asked, set and reset, and metaSendsEscape (mlterm).
KEY_MODES = re.compile(rb"\x1b\[\?1\$p\x1b\[\?66\$p|\x1b\[\?1[hl](?:\x1b[=>])?|\x1b[=>]|\x1b7\x1b\[\?u\x1b8(?:\x1b\[\?9001\$p)?|\x1b\[\?9001(?:\$p|[hl])|\x1b\[c"
                       rb"|\x1b\[>0q|\x1b\[>c|\x1b\[>29u|\x1b\[<u|\x1b\[\?4m|\x1b\[>4;\d+m|\x1b\[>4m"
                       rb"|\x1b\[\?1036(?:\$p|[hl])")


def brief(data, limit=200):
    """Bytes shortened for a message."""
    return repr(data) if len(data) <= limit else f"{data[:limit]!r}... ({len(data)} bytes)"


# Keys with what --verbose shows for each: (bytes sent, the lines they give,
# the first with its arrival beside it); xterm's family, the C locale.
VERBOSE_KEYS = [
    (b"a", [b"0x0061 (a)   A                   byte: a = 61"]),
    # Before any modifyOtherKeys report: after one, BS is Ctrl+Backspace.
    (b"\r", [b"0x000d (CR)  Enter               byte: CR = 0d; also Ctrl+M, Ctrl+Enter, Keypad Enter"]),
    (b"\x7f", [b"0x0008 (BS)  Backspace           byte: DEL = 7f"]),
    (b"\x08", [b"0x0008 (BS)  Ctrl+H              byte: BS = 08; also Ctrl+Backspace"]),
    (b"\x1bOP", [b"0x3b00       F1                  xterm sequence: ESC O P = 1b 4f 50"]),
    (b"\x1b[1;5D", [b"0x00e0 (\xe0)   Ctrl+Left           xterm sequence: ESC [ 1 ; 5 D = 1b 5b 31 3b 35 44",
                    b"0x0073 (s)"]),
    (b"\x1b[1;2P", [b"0x5400       Shift+F1            xterm sequence: ESC [ 1 ; 2 P = 1b 5b 31 3b 32 50"]),
    (b"\x1bx", [b"0x2d00       Alt+X               ESC prefix (Alt): ESC x = 1b 78; also Esc then X"]),
    (b"\x1b[27;5;9~", [b"0x9400       Ctrl+Tab            modifyOtherKeys: ESC [ 27 ; 5 ; 9 ~ = "
                       b"1b 5b 32 37 3b 35 3b 39 7e"]),
    (b"\x1b[57419u", [b"0x4800       Keypad Up           CSI u report: ESC [ 57419 u = 1b 5b 35 37 34 31 39 75"]),
    (b"\x1b[9;15;9;1;8;1_", [b"0x9400       Ctrl+Tab            win32-input-mode record: scan 0f, virtual key 09, "
                            b"state 0008, U+0009, down: ESC [ 9 ; 15 ; 9 ; 1 ; 8 ; 1 _ = "
                            b"1b 5b 39 3b 31 35 3b 39 3b 31 3b 38 3b 31 5f"]),
]


def key_lines(*values):
    """The bytes of the lines that follow the banner, one per value text."""
    return b"".join(b"\r\nKey: " + v for v in values)


def run(input_bytes, stdout=subprocess.PIPE, stdin=None, env=None, timeout=60, args=()):
    """Runs keyhex on input_bytes; returns (status, stdout bytes, stderr bytes).
    With no env, TERM is left out: a pipe with no terminal named."""
    if env is None:
        env = {k: v for k, v in os.environ.items() if k != "TERM"}
    p = subprocess.run([KEYHEX, *args], input=input_bytes if stdin is None else None,
                       stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                       env=env, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def make_controlling_tty():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Pty:
    """A program on a fresh pseudo-terminal as its controlling terminal; the
    test writes keys to the master, reads what the program shows, and keeps the
    slave open to look at the terminal's state. It is a terminal that answers
    no query: what keyhex writes about key modes is kept apart, in modes."""

    def __init__(self, argv=None, env=None, lflag_off=0, iflag_on=0, ctty=True, stdout=None, typed_ahead=b""):
        self.master, self.slave = os.openpty()
        # Non-blocking, so that a write can never wait on a program that is
        # itself waiting for its output to be read: send() reads as it writes.
        os.set_blocking(self.master, False)
        attrs = termios.tcgetattr(self.slave)
        attrs[3] &= ~lflag_off
        attrs[0] |= iflag_on
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        self.before = termios.tcgetattr(self.slave)
        # Keys typed before the program starts wait in the line discipline,
        # echoed by it as a terminal in line mode does.
        os.write(self.master, typed_ahead)
        e = dict(os.environ)
        e.setdefault("TERM", "xterm")
        if env:
            e.update(env)
        e = {name: value for name, value in e.items() if value is not None}  # None: left out
        self.proc = subprocess.Popen(argv or [KEYHEX], stdin=self.slave,
                                     stdout=self.slave if stdout is None else stdout,
                                     stderr=self.slave, env=e,
                                     preexec_fn=make_controlling_tty if ctty else os.setsid)
        self.seen = b""
        self.modes = []

    def state(self):
        return termios.tcgetattr(self.slave)

    def wait_reading(self, timeout=10.0, signal_keys=False):
        """Waits until the program has the terminal in its reading state, so that
        keys sent now are not echoed by a terminal still in line mode; with
        signal_keys, until it also waits with the signal keys on."""
        deadline = time.monotonic() + timeout
        while True:
            lflag = self.state()[3]
            if not lflag & termios.ECHO and (not signal_keys or lflag & termios.ISIG):
                return
            if time.monotonic() > deadline:
                raise AssertionError("the terminal never reached the reading state")
            time.sleep(0.005)

    def send(self, data, timeout=60.0, writes=None):
        """Writes data to the terminal, taking in what the program shows
        meanwhile, so that neither side can wait on the other. With writes (a
        list), each write is added to it as (bytes written up to its end,
        time before it, time after it), for KeyWrites."""
        view = memoryview(data)
        done = writes[-1][0] if writes else 0
        deadline = time.monotonic() + timeout
        while view:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out sending keys, {len(view)} bytes left; seen {self.seen[-400:]!r}")
            readable, writable, _ = select.select([self.master], [self.master], [], left)
            if readable:
                self._take_output()
            if writable:
                try:
                    before = time.monotonic()
                    n = os.write(self.master, view[:4096])
                    if writes is not None:
                        done += n
                        writes.append((done, before, time.monotonic()))
                    view = view[n:]
                except BlockingIOError:
                    pass

    def _take_output(self):
        """Adds what the terminal has to show to self.seen; False at its end."""
        try:
            chunk = os.read(self.master, 65536)
        except BlockingIOError:
            return True
        except OSError as e:
            if e.errno == errno.EIO:
                return False
            raise
        self.seen += chunk
        self.modes += KEY_MODES.findall(self.seen)
        self.seen = KEY_MODES.sub(b"", self.seen)
        return bool(chunk)

    def _read_while(self, waiting, what, timeout):
        """Takes in what the terminal shows while waiting() holds."""
        deadline = time.monotonic() + timeout
        while waiting():
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {what}; seen ...{self.seen[-400:]!r}, modes {self.modes}")
            r, _, _ = select.select([self.master], [], [], left)
            if r and not self._take_output():
                raise AssertionError(f"terminal closed waiting for {what}; seen ...{self.seen[-400:]!r}")

    def read_until(self, pattern, timeout=10.0):
        """Reads until pattern has been seen after what earlier calls took."""
        self._read_while(lambda: pattern not in self.seen, brief(pattern), timeout)
        at = self.seen.index(pattern) + len(pattern)
        taken, self.seen = self.seen[:at], self.seen[at:]
        return taken

    def wait_mode(self, sequence, timeout=10.0):
        """Reads until keyhex has written sequence about key modes, keeping
        what it shows."""
        self._read_while(lambda: sequence not in self.modes, repr(sequence), timeout)

    def drain(self, quiet=0.2):
        """Everything shown until the terminal stays quiet for `quiet` seconds."""
        while True:
            r, _, _ = select.select([self.master], [], [], quiet)
            if not r or not self._take_output():
                break
        out, self.seen = self.seen, b""
        return out

    def wait(self, timeout=10):
        return self.proc.wait(timeout=timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


def stalled_keys(keys, writes, wait=0.04):
    """The indexes of the keys (byte strings sent one after another through
    Pty.send with writes) whose bytes the writer may have left apart for
    keyhex's 50 ms sequence wait: first byte and last in writes that began
    and ended that far apart. A busy machine can stall the writer there, and
    keyhex then rightly takes the key's bytes as they stand."""
    ends = [w[0] for w in writes]
    stalled, at = set(), 0
    for i, key in enumerate(keys):
        first = bisect.bisect_right(ends, at)
        last = bisect.bisect_right(ends, at + len(key) - 1)
        if len(key) > 1 and first < len(writes) and last < len(writes) and writes[last][2] - writes[first][1] >= wait:
            stalled.add(i)
        at += len(key)
    return stalled


def match_key_lines(keys, lines, expected, stalled=(), stalled_forms=()):
    """Checks the value texts in lines (after the banner, through q's) key
    by key against expected (per key, its value texts); a stalled key may
    instead give one of stalled_forms(key). None, or where they first
    differ."""
    at = 0
    for i, key in enumerate(keys):
        forms = [expected[i]] + (list(stalled_forms(key)) if i in stalled else [])
        for form in forms:
            if lines[at:at + len(form)] == form:
                at += len(form)
                break
        else:
            return (f"key {i} of {len(keys)}, {key!r}: expected {forms}, got {lines[at:at + 4]}"
                    f" (line {at}; {len(stalled)} keys stalled by the writer)")
    if lines[at:] != [b"0x0071 (q)"]:
        return f"after the keys: {lines[at:at + 4]}, not q alone"
    return None
