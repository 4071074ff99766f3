#!/usr/bin/env python3
"""The README's figures for the whole terminfo database: for every entry
(toe -a), each of its F1-F12 and gray-key strings sent to keyhex after a
key, as typed, with TERM set to the entry; which show their PC key. A string
the entry gives to two keys (one of the keypad's among them) is left out,
as in test_terminfo.

    python3 tests/e2e/measure_terminfo.py [KEYHEX]
"""

import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import test_terminfo as t

NAMES = [f"kf{n}" for n in range(1, 13)] + list(t.GRAY)


def measure(keyhex, entry):
    """(capability, right) for each string of entry that counts."""
    dump = subprocess.run([sys.executable, "-c", t.DUMP, entry, *NAMES, "kf13", *t.KEYPAD], capture_output=True,
                          text=True, timeout=60)
    if dump.returncode != 0:
        return []
    strings = {name: bytes.fromhex(value).replace(b"\x80", b"\x00")
               for name, value in (line.split() for line in dump.stdout.splitlines())}
    want = {name: code for name, code in t.expected(strings, strings.get("kf13") == b"\x1b[25~").items()
            if name in NAMES}
    results = []
    for name, code in sorted(t.counted(want, strings).items()):
        s = strings[name]
        p = subprocess.run([keyhex], input=b"a" + s + b"q", capture_output=True, timeout=60,
                           env=dict(os.environ, TERM=entry, LC_ALL="C"))
        shown = [line[5:11] for line in p.stdout.split(b"\r\n")[1:]]
        results.append((name, shown == [b"0x0061"] + t.lines_of(code) + [b"0x0071"]))
    return results


def main():
    keyhex = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../build/keyhex")
    toe = subprocess.run(["toe", "-a"], capture_output=True, text=True, check=True).stdout
    entries = sorted({line.split()[0] for line in toe.splitlines() if line.strip()})
    with ThreadPoolExecutor(os.cpu_count()) as pool:
        measured = dict(zip(entries, pool.map(lambda e: measure(keyhex, e), entries)))
    counted = {e: r for e, r in measured.items() if r}
    strings = sum(len(r) for r in counted.values())
    right = sum(ok for r in counted.values() for _, ok in r)
    whole = sum(all(ok for _, ok in r) for r in counted.values())
    print(f"{len(entries)} entries, {len(counted)} with F1-F12 or gray-key strings: "
          f"{right} of {strings} strings right ({100 * right / strings:.1f}%), {whole} entries all right")
    for entry, r in sorted(counted.items()):
        wrong = [name for name, ok in r if not ok]
        if wrong:
            print(f"  {entry}: {' '.join(wrong)}")


if __name__ == "__main__":
    main()
