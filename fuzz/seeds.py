#!/usr/bin/env python3
"""Writes a seed corpus for each fuzz target, DIR/decode_fuzz and
DIR/stream_fuzz: the byte strings of the decoder's tables, whole, cut short,
back to back, and with ESC before them; the stream target's behind the bytes
that steer it."""

import os
import sys

SEQUENCES = [
    b"\x1bOP", b"\x1bOQ", b"\x1bOR", b"\x1bOS", b"\x1bO2P", b"\x1b[1;2P", b"\x1b[1;5P", b"\x1b[1;3P",
    b"\x1b[11~", b"\x1b[15~", b"\x1b[17~", b"\x1b[21~", b"\x1b[23~", b"\x1b[24~", b"\x1b[24;5~",
    b"\x1b[25~", b"\x1b[34~", b"\x1b[23$", b"\x1b[11^", b"\x1b[11@",
    b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1b[H", b"\x1b[F", b"\x1b[E", b"\x1b[G", b"\x1b[Z",
    b"\x1bOA", b"\x1bOH", b"\x1bOE", b"\x1b[1;5D", b"\x1b[1;3A", b"\x1b[a", b"\x1bOa",
    b"\x1b[1~", b"\x1b[2~", b"\x1b[3~", b"\x1b[4~", b"\x1b[5~", b"\x1b[6~", b"\x1b[7~", b"\x1b[8~",
    b"\x1b[[A", b"\x1b[[E", b"\x1bOp", b"\x1bOM", b"\x1bOo", b"\x1bOX",
    b"\x1b[97;5u", b"\x1b[97:65;2u", b"\x1b[27;5;9~", b"\x1b[13;3u",
    b"\x1b[OE", b"\x1b[O3P", b"\x1b[_", b"\x01@\r", b"\x9bA",
    b"\x1b[112;59;0;1;0;1_", b"\x1b[0;0;55357;1;0;1_\x1b[0;0;56832;1;0;1_", b"\x1b[65;30;97;1;0;3_",
    b"\x1ba", b"\x1b\x7f", b"\x1b\x1b[A", b"\x1b\x1bOP", b"\x1b", b"\x1b[", b"\x1bO",
    b"\x00", b"\xe0", b"a", b"q", b"\r", b"\x1b[200~", b"\x1b[<0;1;1M",
    # UTF-8: code page 437 characters, one that it lacks, malformed forms
    "é".encode(), "½".encode(), "░".encode(), "€".encode(), "😀".encode(), b"\x1b[233u",
    b"\xc0\xaf", b"\xed\xa0\x80", b"\xe0\x83\xa9", b"\xa9",
    # kitty keyboard protocol reports, and replies to the queries
    b"\x1b[97:65;2;65u", b"\x1b[57441u", b"\x1b[57407;129;56u", b"\x1b[97;1:3u", b"\x1b[113;;64u",
    b"\x1b[?0u", b"\x1b[?62;c", b"\x1b[>41;379;0c", b"\x1bP>|XTerm(379)\x1b\\", b"\x1b[st",
    b"\x1b[?1;1$y", b"\x1b[>4;1m", b"\x1bP>|tmux 3.3a\x9c", b"\x1bP>|x\x07", b"\x1b[?" + b"1;" * 40 + b"c",
    b"\x1b[0u", b"\x1b[97;4294967295u",
    b"\x1b[P", b"\x1b[4h", b"\x1b[2K",
]


def main(directory):
    seeds = {}
    for i, seq in enumerate(SEQUENCES):
        seeds[f"seq{i:03d}"] = seq
        seeds[f"cut{i:03d}"] = seq[:-1] + b"a"
        seeds[f"alt{i:03d}"] = b"\x1b" + seq
        seeds[f"pair{i:03d}"] = seq + SEQUENCES[(i + 7) % len(SEQUENCES)]
    decode = os.path.join(directory, "decode_fuzz")
    stream = os.path.join(directory, "stream_fuzz")
    os.makedirs(decode, exist_ok=True)
    os.makedirs(stream, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(decode, name), "wb") as f:
            f.write(data)
        # The stream target reads steering bytes first: the first byte's low
        # four bits are how many read sizes follow, which cut the stream
        # into reads of a few bytes; bit 0 is a terminal's timing, bit 1
        # replies expected, bit 6 UTF-8; bit 4 of the first read size takes
        # ordinary keys in runs.
        for steer, suffix in ((b"\x05\x03\x81\x01\x02\x07", ""), (b"\x45\x03\x81\x01\x02\x07", "-utf8"),
                              (b"\x07\x03\x81\x01\x02\x07\x03\x81", "-replies"),
                              (b"\x44\x13\x81\x01\x02", "-runs")):
            with open(os.path.join(stream, name + suffix), "wb") as f:
                f.write(steer + data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
