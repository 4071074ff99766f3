"""Drives the real keyhex binary: through pipes and files, on a pseudo-terminal,
and inside tmux as a real terminal emulator."""

import errno
import fcntl
import os
import select
import signal
import subprocess
import termios
import time

KEYHEX = os.environ.get("KEYHEX", os.path.join(os.path.dirname(__file__), "../../build/keyhex"))
BANNER = b"Produces hex scancodes; press any keys, 'q' to exit."
IN_CI = os.environ.get("CI") == "true"


def key_lines(*values):
    """The bytes of the lines that follow the banner, one per value text."""
    return b"".join(b"\r\nKey: " + v for v in values)


def run(input_bytes, stdout=subprocess.PIPE, stdin=None, env=None, timeout=60):
    """Runs keyhex on input_bytes; returns (status, stdout bytes, stderr bytes)."""
    p = subprocess.run([KEYHEX], input=input_bytes if stdin is None else None,
                       stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                       env=env, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def make_controlling_tty():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Pty:
    """A program on a fresh pseudo-terminal as its controlling terminal; the
    test writes keys to the master, reads what the program shows, and keeps the
    slave open to look at the terminal's state."""

    def __init__(self, argv=None, env=None, lflag_off=0, ctty=True, stdout=None):
        self.master, self.slave = os.openpty()
        attrs = termios.tcgetattr(self.slave)
        attrs[3] &= ~lflag_off
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        self.before = termios.tcgetattr(self.slave)
        e = dict(os.environ)
        e.setdefault("TERM", "xterm")
        if env:
            e.update(env)
        self.proc = subprocess.Popen(argv or [KEYHEX], stdin=self.slave,
                                     stdout=self.slave if stdout is None else stdout,
                                     stderr=self.slave, env=e,
                                     preexec_fn=make_controlling_tty if ctty else os.setsid)
        self.seen = b""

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

    def send(self, data):
        os.write(self.master, data)

    def read_until(self, pattern, timeout=10.0):
        """Reads until pattern has been seen after what earlier calls took."""
        deadline = time.monotonic() + timeout
        while pattern not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {pattern!r}; seen {self.seen[-400:]!r}")
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError as e:
                    if e.errno == errno.EIO:
                        raise AssertionError(f"terminal closed waiting for {pattern!r}; seen {self.seen[-400:]!r}")
                    raise
                self.seen += chunk
        at = self.seen.index(pattern) + len(pattern)
        taken, self.seen = self.seen[:at], self.seen[at:]
        return taken

    def drain(self, quiet=0.2):
        """Everything shown until the terminal stays quiet for `quiet` seconds."""
        out = self.seen
        self.seen = b""
        while True:
            r, _, _ = select.select([self.master], [], [], quiet)
            if not r:
                return out
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return out
            if not chunk:
                return out
            out += chunk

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
