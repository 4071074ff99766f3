"""The blocks keyhex writes to a file, as strace sees its write calls."""

import os
import re
import subprocess
import tempfile
import unittest

from harness import KEYHEX

NEEDS = ["strace"]


class Blocks(unittest.TestCase):
    def test_output_leaves_in_blocks_of_512_characters(self):
        data = b"ab" * 100 + b"q"
        with tempfile.TemporaryDirectory() as d:
            trace = os.path.join(d, "trace")
            out_path = os.path.join(d, "out")
            with open(out_path, "wb") as out:
                p = subprocess.run(["strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-o", trace, KEYHEX],
                                   input=data, stdout=out, stderr=subprocess.PIPE)
            self.assertEqual(p.returncode, 0, p.stderr)
            sizes = [int(m) for m in re.findall(r"^write\(1, .*\) = (\d+)$", open(trace).read(), re.M)]
            written = open(out_path, "rb").read()
        text = written.replace(b"\r\n", b"\n")
        blocks = [text[i:i + 512] for i in range(0, len(text), 512)]
        self.assertEqual(sizes, [len(b) + b.count(b"\n") for b in blocks])
        self.assertGreater(len(sizes), 2)


if __name__ == "__main__":
    unittest.main()
