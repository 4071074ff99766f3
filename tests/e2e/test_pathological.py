"""keyhex on large and hostile byte streams through a pipe: it keeps up, its
memory does not grow with the input, and it ends normally."""

import os
import subprocess
import threading
import time
import unittest

from harness import KEYHEX

NEEDS = ["/usr/bin/time"]
# Each test pipes several 64 MiB streams through keyhex.
TEST_SECONDS = 240

# The sanitizer builds run the same streams at a quarter of the size.
MIB = int(os.environ.get("KEYHEX_STREAM_MIB", "64"))


def run_measured(data):
    """Runs keyhex with data on a pipe and output to /dev/null; returns its
    status, its peak resident memory in KiB and the seconds it took. GNU time
    measures it: a child of this process would count this process's memory,
    which it shares until it starts keyhex."""
    with open(os.devnull, "wb") as null:
        start = time.monotonic()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", KEYHEX], stdin=subprocess.PIPE, stdout=null,
                             stderr=subprocess.PIPE)

        def feed():
            try:
                p.stdin.write(data)
            except BrokenPipeError:
                pass
            p.stdin.close()

        writer = threading.Thread(target=feed)
        writer.start()
        err = p.stderr.read()
        p.stderr.close()
        status = p.wait()
        writer.join()
        err, _, rss = err.rstrip(b"\n").rpartition(b"\n")
        return status, int(rss), time.monotonic() - start, err


def repeated(pattern, size):
    return (pattern * (size // len(pattern) + 1))[:size]


class Pathological(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        _, cls.small_rss, _, _ = run_measured(b"ab" * 512)

    def check(self, name, data):
        status, rss, seconds, err = run_measured(data)
        print(f"\n{name}: {len(data) >> 20} MiB in {seconds:.2f} s, peak RSS {rss} KiB "
              f"({self.small_rss} KiB for 1 KiB of input)")
        self.assertEqual(status, 0, err)
        self.assertEqual(err, b"")
        self.assertLess(rss - self.small_rss, 4096, "memory grew with the input")

    def test_random_bytes(self):
        # Without q, which would end it at once.
        self.check("random", os.urandom(MIB << 20).replace(b"q", b"r"))

    def test_csi_that_never_ends(self):
        self.check("ESC [ digits", repeated(b"\x1b[" + b"1234567890" * 4, MIB << 20))

    def test_one_csi_with_no_end_at_all(self):
        self.check("one ESC [ and digits", b"\x1b[" + repeated(b"0123456789", (MIB << 20) - 2))

    def test_nul_bytes(self):
        self.check("NUL", bytes(MIB << 20))


class WriteErrors(unittest.TestCase):
    """Standard output that takes nothing more: keyhex ends at the first
    failed write with one message and status 1, whatever input is left,
    and what it wrote before stays as it was."""

    def test_each_way_a_write_can_fail(self):
        cases = [
            ("yes | keyhex > /dev/full", "No space left on device"),
            ("keyhex < /dev/zero > /dev/full", "No space left on device"),
            ("yes | keyhex >&-", "Bad file descriptor"),
            ("trap '' PIPE; yes 2>/dev/null | keyhex | head -c 100; exit ${PIPESTATUS[1]}", "Broken pipe"),
        ]
        for command, reason in cases:
            with self.subTest(command=command):
                start = time.monotonic()
                p = subprocess.run(["bash", "-c", command.replace("keyhex", f"'{KEYHEX}'")],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=30)
                print(f"\n{command}: ended in {time.monotonic() - start:.2f} s")
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(p.stderr, f"keyhex: write error on standard output: {reason}\n".encode())
                if "head" in command:
                    want = b"Produces hex scancodes; press any keys, 'q' to exit." + b"\r\nKey: 0x0079 (y)\r\nKey: 0x000a (\r\n)" * 3
                    self.assertEqual(p.stdout, want[:100])


if __name__ == "__main__":
    unittest.main()
