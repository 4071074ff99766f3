#!/usr/bin/env python3
"""keyhex benchmark: throughput from a file against xxd, od and the floor that
its writes set, peak memory, key latency on a pseudo-terminal against a raw
cat, the Esc delay, and system calls per keystroke. Prints one table;
--markdown prints it for the README.

Needs Debian's xxd, coreutils od, GNU time (/usr/bin/time), strace, and the
write_floor helper that `make bench` builds."""

import argparse
import os
import pty
import random
import re
import resource
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 11


def typed_input(size, seed=1):
    """Realistic typing: words and punctuation, with function, cursor and Alt
    keys as the xterm, Linux console and rxvt families send them."""
    rng = random.Random(seed)
    words = ("the keyboard sends a byte for each key but function and cursor keys send "
             "whole sequences that the terminal made up long ago and every family "
             "spells them its own way so a decoder must know them all").split()
    keys = [b"\x1bOP", b"\x1bOQ", b"\x1b[15~", b"\x1b[24~", b"\x1b[A", b"\x1b[B", b"\x1bOC", b"\x1bOD",
            b"\x1b[1;5D", b"\x1b[1;5C", b"\x1b[H", b"\x1b[F", b"\x1b[5~", b"\x1b[3~", b"\x1ba", b"\x1bx",
            b"\x1b[[A", b"\x1b[11~", b"\x1b[a", b"\x1bOd", b"\x1b[23$", b"\x1b[1;3A", b"\x1b[Z", b"\r", b"\x7f"]
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.2:
            out += rng.choice(keys)
        else:
            out += rng.choice(words).encode() + b" "
    return bytes(out[:size]).replace(b"q", b"k")


def random_input(size):
    return os.urandom(size).replace(b"q", b"r")


def timed(commands, path, env):
    """Each command reading path as standard input, output to /dev/null, in
    alternating runs: per command the median wall, user and system seconds,
    and the fastest wall time (the least disturbed run, on a noisy machine)."""
    samples = {name: [] for name in commands}
    for _ in range(RUNS):
        for name, argv in commands.items():
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            with open(path, "rb") as f, open(os.devnull, "wb") as null:
                subprocess.run(argv, stdin=f, stdout=null, env=env, check=False)
            wall = time.perf_counter() - start
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            samples[name].append((wall, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime))
    return {name: tuple(statistics.median(s[i] for s in runs) for i in range(3)) + (min(s[0] for s in runs),)
            for name, runs in samples.items()}


def write_shape(keyhex, path, env):
    """The number and the average size of keyhex's writes for path: blocks of
    512 characters, each LF written as CR LF."""
    with open(path, "rb") as f:
        out = subprocess.run([keyhex], stdin=f, stdout=subprocess.PIPE, env=env, check=False).stdout
    characters = len(out) - out.count(b"\n")
    writes = (characters + 511) // 512
    return writes, len(out) // writes


def peak_rss_kib(keyhex, path):
    with open(path, "rb") as f:
        p = subprocess.run(["/usr/bin/time", "-f", "%M", keyhex], stdin=f, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    return int(p.stderr.strip().splitlines()[-1])


class Terminal:
    """A program on a pseudo-terminal, for the interactive measurements."""

    def __init__(self, argv):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["TERM"] = "xterm"
            os.execvp(argv[0], argv)
        self.seen = b""

    def read_until(self, pattern, timeout=5.0):
        deadline = time.monotonic() + timeout
        while pattern not in self.seen:
            r, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            if not r:
                raise TimeoutError(pattern)
            self.seen += os.read(self.fd, 65536)
        self.seen = self.seen[self.seen.index(pattern) + len(pattern):]

    def close(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def wait_raw(t):
    import termios
    deadline = time.monotonic() + 5
    while termios.tcgetattr(t.fd)[3] & termios.ECHO and time.monotonic() < deadline:
        time.sleep(0.005)


def latency(argv, key, answer, n):
    t = Terminal(argv)
    try:
        time.sleep(0.3)
        wait_raw(t)
        t.seen = b""
        samples = []
        for _ in range(n):
            start = time.perf_counter()
            os.write(t.fd, key)
            t.read_until(answer)
            samples.append(time.perf_counter() - start)
        samples.sort()
        return statistics.median(samples), samples[int(len(samples) * 0.99) - 1]
    finally:
        t.close()


def gap_sequence_is_one_key(keyhex, gap=0.015):
    t = Terminal([keyhex])
    try:
        t.read_until(b"to exit.")
        wait_raw(t)
        for b in b"\x1b[1;5D":
            os.write(t.fd, bytes([b]))
            time.sleep(gap)
        t.read_until(b"0x0073")  # Ctrl+Left: E0 then 73
        return b"0x001b" not in t.seen
    except TimeoutError:
        return False
    finally:
        t.close()


def syscalls_per_key(keyhex, n=500):
    """strace -c over keyhex on a terminal, less a run that reads only q."""
    def count(keys):
        with tempfile.NamedTemporaryFile() as out:
            t = Terminal(["strace", "-c", "-o", out.name, keyhex])
            try:
                t.read_until(b"to exit.", timeout=10)
                wait_raw(t)
                for _ in range(keys):
                    os.write(t.fd, b"a")
                    t.read_until(b"(a)")
                os.write(t.fd, b"q")
                t.read_until(b"(q)")
                os.waitpid(t.pid, 0)
                t.pid = None
            finally:
                if t.pid:
                    t.close()
                else:
                    os.close(t.fd)
            text = open(out.name).read()
        # The last line: % time, seconds, usecs/call, calls, [errors,] "total"
        total = [line.split() for line in text.splitlines() if line.rstrip().endswith("total")][-1]
        return int(total[3])

    return (count(n) - count(0)) / n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--keyhex", default="build/keyhex")
    ap.add_argument("--write-floor", default="build/write_floor")
    ap.add_argument("--markdown", action="store_true")
    ap.add_argument("--keys", type=int, default=2000, help="keys for the latency rows")
    args = ap.parse_args()
    keyhex = os.path.abspath(args.keyhex)
    args.write_floor = os.path.abspath(args.write_floor)
    for tool in ("xxd", "od", "/usr/bin/time", "strace"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is needed (Debian: xxd, coreutils, time, strace)")

    rows = []
    with tempfile.TemporaryDirectory() as d:
        inputs = {
            "random": random_input(16 << 20),
            "typed": typed_input(16 << 20),
        }
        for name, data in inputs.items():
            path = os.path.join(d, name)
            with open(path, "wb") as f:
                f.write(data)
            for locale in ("C", "C.UTF-8"):
                env = dict(os.environ, LC_ALL=locale)
                writes, size = write_shape(keyhex, path, env)
                t = timed({"keyhex": [keyhex], "xxd": ["xxd"], "od": ["od", "-An", "-tx1", "-v"],
                           "floor": [args.write_floor, str(writes), str(size)]}, path, env)
                k, x, o, w = t["keyhex"][0], t["xxd"][0], t["od"][0], t["floor"][0]
                mib_s = lambda s: f"{len(data) / s / (1 << 20):.1f} MiB/s"
                what = f"16 MiB {name} input, {locale} locale (file)"
                fastest = t["keyhex"][3] / t["xxd"][3]
                rows.append((f"throughput, {what}", f"keyhex {mib_s(k)}, xxd {mib_s(x)}, od {mib_s(o)}",
                             f"time ratio keyhex/xxd {k / x:.2f} (fastest runs {fastest:.2f}), keyhex/od {k / o:.2f}",
                             "<= 1.00 vs xxd"))
                rows.append((f"user and system time, {what}",
                             f"keyhex {t['keyhex'][1]:.3f} s + {t['keyhex'][2]:.3f} s, "
                             f"xxd {t['xxd'][1]:.3f} s + {t['xxd'][2]:.3f} s", "", ""))
                rows.append((f"write floor, {what}", f"{writes} writes of {size} bytes by a plain loop: {w:.3f} s",
                             f"keyhex/floor {k / w:.2f} (fastest runs {t['keyhex'][3] / t['floor'][3]:.2f})",
                             "<= 2.00"))
        rss = {}
        for mib in (1, 64):
            path = os.path.join(d, f"m{mib}")
            with open(path, "wb") as f:
                f.write(typed_input(mib << 20, seed=mib))
            rss[mib] = peak_rss_kib(keyhex, path)
        rows.append(("peak resident memory", f"1 MiB: {rss[1]} KiB, 64 MiB: {rss[64]} KiB",
                     f"ratio {rss[64] / rss[1]:.2f}", "< 4096 KiB, same"))

    km, kp = latency([keyhex], b"a", b"(a)", args.keys)
    cm, cp = latency(["sh", "-c", "stty raw -echo; exec cat"], b"a", b"a", args.keys)
    rows.append((f"key latency on a pty, {args.keys} keys",
                 f"keyhex median {km * 1e6:.0f} us, p99 {kp * 1e6:.0f} us; cat median {cm * 1e6:.0f} us, "
                 f"p99 {cp * 1e6:.0f} us", f"median ratio {km / cm:.2f}", "<= 1.50"))
    esc_median, _ = latency([keyhex], b"\x1b", b"0x001b", 20)
    rows.append(("lone Esc shown after", f"{esc_median * 1e3:.1f} ms", "", "< 100 ms"))
    rows.append(("sequence with 15 ms gaps", "one key" if gap_sequence_is_one_key(keyhex) else "split", "",
                 "one key"))
    rows.append(("system calls per ordinary key (pty)", f"{syscalls_per_key(keyhex):.2f}", "", "<= 4"))

    if args.markdown:
        print("| measure | result | ratio | target |")
        print("|---|---|---|---|")
        for r in rows:
            print("| " + " | ".join(r) + " |")
    else:
        width = max(len(r[0]) for r in rows)
        for r in rows:
            print(f"{r[0]:<{width}}  {r[1]}  {r[2]}  [target {r[3]}]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
