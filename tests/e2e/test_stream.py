"""keyhex on bytes from a pipe or a file: the exact output, its end and exit
status, and what it does when input or output fail."""

import json
import os
import re
import signal
import subprocess
import tempfile
import unittest

from harness import BANNER, KEYHEX, UTF8, VERBOSE_KEYS, key_lines, run


class Output(unittest.TestCase):
    def test_keys_through_a_pipe(self):
        rows = [
            # input                    lines after the banner
            (b"a\x1bOPq",             [b"0x0061 (a)", b"0x3b00", b"0x0071 (q)"]),
            (b"\xe0Hq",                [b"0x00e0 (\xe0)", b"0x0048 (H)", b"0x0071 (q)"]),
            (b"\x1b[Aq",               [b"0x00e0 (\xe0)", b"0x0048 (H)", b"0x0071 (q)"]),
            (b"Qq",                    [b"0x0051 (Q)", b"0x0071 (q)"]),
            (b"\rq",                   [b"0x000d (\r)", b"0x0071 (q)"]),
            (b"\nq",                   [b"0x000a (\r\n)", b"0x0071 (q)"]),
            (b"\x08\x07q",             [b"0x0008 (\x08)", b"0x0007 (\x07)", b"0x0071 (q)"]),
            (b"\x00q",                 [b"0x0300", b"0x0071 (q)"]),
            (b"\x1bq",                 [b"0x1000"]),  # Alt+Q, not q: the input just ends
            (b"\x1b",                  [b"0x001b (\x1b)"]),  # a lone ESC at the end is the Esc key
            (b"\x1b[99~q",             [b"0x001b (\x1b)", b"0x005b ([)", b"0x0039 (9)", b"0x0039 (9)",
                                        b"0x007e (~)", b"0x0071 (q)"]),
            (b"q trailing bytes",     [b"0x0071 (q)"]),
        ]
        for data, values in rows:
            with self.subTest(data=data):
                status, out, err = run(data)
                self.assertEqual(out, BANNER + key_lines(*values))
                self.assertEqual(status, 0)
                self.assertEqual(err, b"")

    def test_utf8_through_a_pipe_is_one_key_and_its_byte_goes_out_unchanged(self):
        rows = [
            # input             lines in a UTF-8 locale                  lines in the C locale
            ("éü£½".encode(),   [b"0x0082 (\x82)", b"0x0081 (\x81)", b"0x009c (\x9c)", b"0x00ab (\xab)"],
             [b"0x00c3 (\xc3)", b"0x00a9 (\xa9)", b"0x00c3 (\xc3)", b"0x00bc (\xbc)", b"0x00c2 (\xc2)",
              b"0x00a3 (\xa3)", b"0x00c2 (\xc2)", b"0x00bd (\xbd)"]),
            ("€".encode(),      [b"0x00e2 (\xe2)", b"0x0082 (\x82)", b"0x00ac (\xac)"],
             [b"0x00e2 (\xe2)", b"0x0082 (\x82)", b"0x00ac (\xac)"]),
            (b"\xc3",           [b"0x00c3 (\xc3)"], [b"0x00c3 (\xc3)"]),  # cut short by the end
            (b"\x1b\x1b",       [b"0x001b (\x1b)", b"0x001b (\x1b)"], [b"0x001b (\x1b)", b"0x001b (\x1b)"]),
        ]
        for data, utf8_values, c_values in rows:
            for env, values in ((dict(os.environ, **UTF8), utf8_values), (None, c_values)):
                with self.subTest(data=data, utf8=env is not None):
                    status, out, _ = run(data, env=env)
                    self.assertEqual(out, BANNER + key_lines(*values))
                    self.assertEqual(status, 0)

    def test_every_upper_half_character_of_code_page_437(self):
        chars = bytes(range(0x80, 0x100)).decode("cp437")
        status, out, _ = run(chars.encode() + b"q", env=dict(os.environ, **UTF8))
        self.assertEqual(status, 0)
        self.assertEqual(out, BANNER + key_lines(*[b"0x%04x (%c)" % (b, b) for b in range(0x80, 0x100)],
                                                 b"0x0071 (q)"))

    def test_a_then_q_into_a_file_is_86_bytes(self):
        for env in (None, dict(os.environ, **UTF8)):
            with self.subTest(utf8=env is not None), tempfile.TemporaryFile() as f:
                status, _, err = run(b"aq", stdout=f, env=env)
                f.seek(0)
                data = f.read()
                self.assertEqual(status, 0, err)
                self.assertEqual(len(data), 86)
                self.assertEqual(data, BANNER + b"\r\nKey: 0x0061 (a)\r\nKey: 0x0071 (q)")

    def test_input_from_a_file(self):
        with tempfile.TemporaryFile() as f:
            f.write(b"z\x1b[1;5Dq")
            f.seek(0)
            status, out, _ = run(None, stdin=f)
        self.assertEqual(status, 0)
        self.assertEqual(out, BANNER + key_lines(b"0x007a (z)", b"0x00e0 (\xe0)", b"0x0073 (s)", b"0x0071 (q)"))

    def test_end_of_input_without_q(self):
        status, out, _ = run(b"ab")
        self.assertEqual(status, 0)
        self.assertEqual(out, BANNER + key_lines(b"0x0061 (a)", b"0x0062 (b)"))
        self.assertNotIn(b"0xffff", out)

    def test_large_input_keeps_every_key(self):
        data = bytes(range(256)).replace(b"\x1b", b"").replace(b"q", b"") * 400 + b"q"
        status, out, _ = run(data)
        self.assertEqual(status, 0)
        lines = out.split(b"\r\nKey: ")[1:]
        # NUL is an extended key, so it takes one line like any other byte.
        self.assertEqual(len(lines), len(data))


class Faults(unittest.TestCase):
    def test_full_disk(self):
        with open("/dev/full", "wb") as full:
            status, _, err = run(b"a" * 2000 + b"q", stdout=full)
        self.assertNotEqual(status, 0)
        self.assertEqual(err, b"keyhex: write error on standard output: No space left on device\n")

    def test_full_disk_at_the_end(self):
        with open("/dev/full", "wb") as full:
            status, _, err = run(b"aq", stdout=full)
        self.assertEqual(status, 1)
        self.assertIn(b"No space left on device", err)

    def test_standard_output_closed(self):
        p = subprocess.run(f"'{KEYHEX}' >&-", shell=True, input=b"aq", stderr=subprocess.PIPE)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr, b"keyhex: write error on standard output: Bad file descriptor\n")

    def test_standard_input_closed(self):
        p = subprocess.run(f"'{KEYHEX}' <&-", shell=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr, b"keyhex: read error on standard input: Bad file descriptor\n")
        self.assertEqual(p.stdout, BANNER + key_lines(*[b"0xffff"] * 10))

    def test_standard_input_a_directory(self):
        d = os.open("/", os.O_RDONLY)
        try:
            status, out, err = run(None, stdin=d)
        finally:
            os.close(d)
        self.assertEqual(status, 1)
        self.assertEqual(err, b"keyhex: read error on standard input: Is a directory\n")

    def test_standard_input_dev_null(self):
        with open("/dev/null", "rb") as null:
            status, out, err = run(None, stdin=null)
        self.assertEqual((status, out, err), (0, BANNER, b""))

    def test_pipe_reader_going_away(self):
        # The shell's pipe: keyhex dies of SIGPIPE, as cat would, and what went
        # through is exactly the start of the output.
        data = b"a" * 100000 + b"q"
        p = subprocess.run(f"'{KEYHEX}' | head -c 100", shell=True, input=data, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, executable="/bin/bash")
        self.assertEqual(p.stdout, (BANNER + key_lines(*[b"0x0061 (a)"] * 10))[:100])
        status = subprocess.run(f"'{KEYHEX}' < /dev/zero | head -c 1 >/dev/null; echo ${{PIPESTATUS[0]}}",
                                shell=True, stdout=subprocess.PIPE, executable="/bin/bash").stdout
        self.assertEqual(status.strip(), str(128 + signal.SIGPIPE).encode())

    def test_pipe_reader_going_away_with_sigpipe_ignored(self):
        r, w = os.pipe()
        p = subprocess.Popen([KEYHEX], stdin=subprocess.PIPE, stdout=w, stderr=subprocess.PIPE,
                             preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
        os.close(w)
        os.close(r)
        _, err = p.communicate(b"a" * 10000 + b"q")
        self.assertEqual(p.returncode, 1)
        self.assertEqual(err, b"keyhex: write error on standard output: Broken pipe\n")


class CommandLine(unittest.TestCase):
    """The options a command line tool has; with no argument, or only --,
    the keys as ever."""

    def test_options_and_arguments(self):
        keys = BANNER + key_lines(b"0x0061 (a)", b"0x0071 (q)")
        see_help = b"' (keyhex --help shows the options)\n"
        verbose = BANNER + key_lines(b"0x0061 (a)   A                   byte: a = 61",
                                     b"0x0071 (q)   Q                   byte: q = 71")
        rows = [
            # arguments                 status  standard output    standard error
            ([],                        0,      keys,              b""),
            (["--"],                    0,      keys,              b""),
            (["-ve"],                   0,      verbose,           b""),  # bundled, POSIX
            (["--verb", "--to"],        0,      verbose,           b""),  # abbreviated, GNU
            (["-v", "--"],              0,      verbose,           b""),
            (["--ver"],                 2,      b"",               b"keyhex: ambiguous option '--ver" + see_help),
            (["--verbose=1"],           2,      b"",               b"keyhex: option takes no argument '--verbose=1"
                                                                   + see_help),
            (["--bogus"],               2,      b"",               b"keyhex: unknown option '--bogus" + see_help),
            (["-x"],                    2,      b"",               b"keyhex: unknown option '-x" + see_help),
            (["-vx"],                   2,      b"",               b"keyhex: unknown option '-x" + see_help),
            (["keys.txt"],              2,      b"",               b"keyhex: unexpected argument 'keys.txt" + see_help),
            (["--", "-h"],              2,      b"",               b"keyhex: unexpected argument '-h" + see_help),
            (["-"],                     2,      b"",               b"keyhex: unexpected argument '-" + see_help),
            (["--ask=none"],            0,      keys,              b""),  # a pipe is asked nothing anyway
            (["-a", "kitty", "-v"],     0,      verbose,           b""),
            (["-akitty"],               0,      keys,              b""),
            (["--as", "win32"],         0,      keys,              b""),
            (["--ask=foo"],             2,      b"",               b"keyhex: --ask takes all, none, kitty, win32 or "
                                                                   b"xterm, not 'foo" + see_help),
            (["--ask"],                 2,      b"",               b"keyhex: option requires an argument '--ask"
                                                                   + see_help),
            (["-va"],                   2,      b"",               b"keyhex: option requires an argument '-a"
                                                                   + see_help),
        ]
        for args, status, out, err in rows:
            with self.subTest(args=args):
                p = subprocess.run([KEYHEX, *args], input=b"aq", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=30)
                self.assertEqual((p.returncode, p.stdout, p.stderr), (status, out, err))
        p = subprocess.run([KEYHEX, "--version"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=30)
        self.assertEqual(p.returncode, 0)
        self.assertRegex(p.stdout, rb"^keyhex \d+\.\d+\.\d+\nCopyright \(C\) \d{4} The keyhex developers\n"
                                   rb"License MIT: <https://opensource.org/licenses/MIT>\n(?s:.*)NO WARRANTY.*\n$")
        for args in (["-h"], ["--help"], ["--version", "--help"]):
            with self.subTest(args=args):
                p = subprocess.run([KEYHEX, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=30)
                self.assertEqual(p.returncode, 0)
                self.assertTrue(p.stdout.startswith(b"Usage: keyhex [OPTION]...\n"), p.stdout)
                self.assertIn(b"--version", p.stdout)
                self.assertEqual(p.stderr, b"")

    def test_probe_of_a_pipe(self):
        status, out, err = run(b"aq", args=["--probe"], env=dict(os.environ, TERM="xterm"))
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.split(b"\n")[2:4], [b"asked: nothing: standard input is not a terminal",
                                                   b"granted: nothing"])

    def test_to_end_and_the_note_on_a_file_cut_short(self):
        # By default q ends it: a regular file with bytes after it says so on
        # standard error, once; a pipe or a file that ends at q says
        # nothing. --to-end reads it all, q a key like any other.
        note = b"keyhex: stopped at q with input left (keyhex --to-end reads it all)\n"
        abq = BANNER + key_lines(b"0x0061 (a)", b"0x0071 (q)")
        with tempfile.TemporaryDirectory() as d:
            for data, args, out, err in [
                (b"aqz", [], abq, note),
                (b"aq" + b"z" * 100000, [], abq, note),  # left in the file, not in what was read
                (b"aq", [], abq, b""),
                (b"aqzq", ["--to-end"], abq + key_lines(b"0x007a (z)", b"0x0071 (q)"), b""),
                (b"a\x1bOPq\x1b", ["-e"], BANNER + key_lines(b"0x0061 (a)", b"0x3b00", b"0x0071 (q)", b"0x001b (\x1b)"),
                 b""),
            ]:
                with self.subTest(data=data[:8], args=args):
                    path = os.path.join(d, "keys")
                    with open(path, "wb") as f:
                        f.write(data)
                    with open(path, "rb") as f:
                        status, got, stderr = run(None, stdin=f, args=args)
                    self.assertEqual((status, got, stderr), (0, out, err))
        self.assertEqual(run(b"aqz")[2], b"", "a pipe: nothing to say")

    def test_help_that_cannot_be_written_fails(self):
        with open("/dev/full", "wb") as full:
            p = subprocess.run([KEYHEX, "--help"], stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                               timeout=30)
        self.assertEqual((p.returncode, p.stderr), (1, b"keyhex: write error on standard output: No space left on device\n"))


class Verbose(unittest.TestCase):
    """--verbose: beside each key what arrived for it; what gave no key on a
    line of its own."""

    def test_each_key_with_what_arrived(self):
        data = b"".join(sent for sent, _ in VERBOSE_KEYS) + b"\x1b[57441;2u" + b"q"
        lines = [line for _, key in VERBOSE_KEYS for line in key]
        for args in (["-v"], ["--verbose"]):
            with self.subTest(args=args):
                status, out, err = run(data, args=args, env=dict(os.environ, LC_ALL="C", TERM="xterm"))
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out, BANNER + key_lines(*lines) + b"\r\n                  (no PC key)         "
                                 b"CSI u report: ESC [ 57441 ; 2 u = 1b 5b 35 37 34 34 31 3b 32 75"
                                 + key_lines(b"0x0071 (q)   Q                   byte: q = 71"))

    def test_an_overlong_record_is_no_key(self):
        # Zeros before a win32-input-mode record's fields: longer than a
        # record is, no key; the record after it whole.
        record = b"\x1b[" + b"0" * 30 + b"65;30;97;1;0;1_"
        status, out, _ = run(record + b"\x1b[112;59;0;1;0;1_q", args=["-v"], env=dict(os.environ, LC_ALL="C"))
        lines = out.decode("latin-1").split("\r\n")[1:]
        self.assertEqual(status, 0)
        self.assertEqual(len(lines), 3, lines)
        self.assertTrue(lines[0].startswith(" " * 18 + "(no PC key)         win32-input-mode: ESC [ 0000"), lines[0])
        self.assertTrue(lines[1].startswith("Key: 0x3b00       F1"), lines[1])

    def test_the_family_that_read_a_sequence_and_utf8(self):
        rows = [
            # TERM      locale      input            its line
            ("linux",   "C",        b"\x1b[25~",     b"0x5600       Shift+F3            linux sequence: ESC [ 25 ~ = 1b 5b 32 35 7e"),
            ("screen.linux", "C",   b"\x1b[25~",     b"0x5600       Shift+F3            vt220 sequence: ESC [ 25 ~ = 1b 5b 32 35 7e"),
            ("xterm",   "C",        b"\x1b[25~",     b"0x001b (\x1b)   Esc                 byte: ESC = 1b"),
            ("st-256color", "C",    b"\x1b[P",       b"0x00e0 (\xe0)   Del                 st sequence: ESC [ P = 1b 5b 50"),
            ("xterm",   "C.UTF-8",  "é".encode(),    b"0x0082 (\x82)   character           UTF-8: c3 a9"),
            ("cons25",  "C",        b"\x1b[M",       b"0x3b00       F1                  terminfo sequence: ESC [ M = 1b 5b 4d"),
        ]
        for term, locale, data, line in rows:
            with self.subTest(term=term, data=data):
                status, out, _ = run(data + b"q", args=["-v"], env=dict(os.environ, LC_ALL=locale, TERM=term))
                self.assertEqual(status, 0)
                self.assertTrue(out.startswith(BANNER + key_lines(line)), out)

    def test_into_a_file_in_whole_blocks(self):
        # The same text as through a pipe, written 512 characters at a time.
        data = b"\x1bOP" * 200 + b"q"
        with tempfile.NamedTemporaryFile() as f:
            traced = subprocess.run(["strace", "-f", "-e", "trace=write", "-o", f.name + ".trace", KEYHEX, "-v"],
                                    input=data, stdout=f, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(traced.returncode, 0, traced.stderr)
            f.seek(0)
            out = f.read()
            with open(f.name + ".trace") as t:
                sizes = [int(line.rsplit("= ", 1)[1]) for line in t if "write(1," in line]
            os.unlink(f.name + ".trace")
        self.assertEqual(out, run(data, args=["-v"])[1])
        self.assertEqual(out.count(b"F1                  xterm sequence: ESC O P = 1b 4f 50"), 200)
        self.assertGreater(len(sizes), 2)
        self.assertTrue(all(n >= 512 for n in sizes[:-1]), sizes)


if __name__ == "__main__":
    unittest.main()


class JsonLines(unittest.TestCase):
    """--json: each arrival a JSON object on a line of its own, its bytes and
    codes what -v shows for it."""

    # Keys of every protocol, a report with no PC key, win32-input-mode
    # records (F1 down and up, a character in two halves), then q.
    DATA = (b"".join(sent for sent, _ in VERBOSE_KEYS) + b"\x1b[57441;2u" + "é".encode()
            + b"\x1b[112;59;0;1;0;1_\x1b[112;59;0;0;0;1_\x1b[0;0;55357;1;0;1_\x1b[0;0;56832;1;0;1_q")
    ENV = dict(os.environ, LC_ALL="C.UTF-8", TERM="xterm")

    def objects(self, args=("--json",)):
        status, out, err = run(self.DATA, args=list(args), env=self.ENV)
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(out.endswith(b"\r\n"), "each object a line of its own, CR LF as every line")
        return [json.loads(line) for line in out.decode("ascii").split("\r\n")[:-1]]

    def test_every_line_parses_and_says_what_v_shows(self):
        objects = self.objects()
        _, shown, _ = run(self.DATA, args=["-v"], env=self.ENV)
        # -v's lines: each key's code, and the hex bytes of what arrived.
        verbose = [line for line in shown.decode("latin-1").split("\r\n")[1:]]
        keys = [o for o in objects if o["kind"] == "key"]
        codes = [line[5:11] for line in verbose if line.startswith("Key: ")]
        self.assertEqual([c for o in keys for c in o["lines"]], codes)
        hex_shown = [m.group(1).replace(" ", "") for line in verbose
                     for m in [re.search(r"(?: = |: )([0-9a-f]{2}(?: [0-9a-f]{2})*)(?:; also .*)?$", line)] if m]
        hex_json = [o["bytes"] for o in objects if "bytes" in o and o["kind"] != "event"]
        self.assertEqual(hex_json, hex_shown)
        # Each key's first line names the keys alike, as its object does.
        key_lines = iter(line for line in verbose if line.startswith("Key: "))
        for o in keys:
            first = [next(key_lines) for _ in o["lines"]][0]
            self.assertEqual(first.split("; also ")[1].split(", ") if "; also " in first else [], o["alike"] or [], first)
        self.assertEqual(keys[-1]["name"], "Q")
        self.assertTrue(all(a["us"] <= b["us"] for a, b in zip(objects, objects[1:])), "times in order")

    def test_what_each_protocol_says(self):
        by_bytes = {o.get("bytes"): o for o in self.objects()}
        rows = [
            # bytes sent         kind      protocol             name          char  scan
            (b"\x1bOP",          "key",    "xterm sequence",    "F1",         0,    0x3b),
            (b"\x1b[1;5D",       "key",    "xterm sequence",    "Ctrl+Left",  0xe0, 0x73),
            (b"\x1b[27;5;9~",    "key",    "modifyOtherKeys",   "Ctrl+Tab",   0,    0x94),
            (b"\x1b[57441;2u",   "no key", "CSI u report",      None,         None, None),
            ("é".encode(),       "key",    "UTF-8",             None,         0x82, 0),
        ]
        for sent, kind, protocol, name, ch, scan in rows:
            with self.subTest(sent=sent):
                o = by_bytes[sent.hex()]
                self.assertEqual((o["kind"], o["protocol"]), (kind, protocol))
                if kind == "key":
                    self.assertEqual((o["name"], o["char"], o["scan"]), (name, ch, scan))
        down = by_bytes[b"\x1b[112;59;0;1;0;1_".hex()]
        up = by_bytes[b"\x1b[112;59;0;0;0;1_".hex()]
        self.assertEqual((down["kind"], down["event"]["down"], down["event"]["scan"]), ("key", True, 0x3b))
        self.assertEqual((up["kind"], up["event"]["down"]), ("event", False), "a release, for programs")
        half = by_bytes[b"\x1b[0;0;55357;1;0;1_".hex()]
        self.assertEqual((half["kind"], half["event"]["character"]), ("event", 0xd83d))

    def test_to_a_file_and_to_the_end(self):
        with tempfile.TemporaryFile() as f:
            status, _, _ = run(self.DATA + b"after", stdout=f, args=["-je"], env=self.ENV)
            f.seek(0)
            objects = [json.loads(line) for line in f.read().decode().split("\r\n")[:-1]]
        self.assertEqual(status, 0)
        self.assertEqual([o["char"] for o in objects if o["kind"] == "key"][-6:], [ord(c) for c in "qafter"])
