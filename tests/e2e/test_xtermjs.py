"""keyhex in xterm.js (VS Code's terminal and many web IDEs'), run for real:
@xterm/xterm in Debian's headless Chromium, keyhex on a pty from node-pty,
the PC key table typed as Chromium's own key events, in xterm.js's three
key configurations: its defaults, the kitty keyboard protocol, and
win32-input-mode. The npm packages, pinned in tests/xtermjs, are installed
into the build tree on the first run."""

import base64
import hashlib
import json
import os
import shutil
import subprocess
import unittest

from harness import KEY_MODES, KEYHEX
from pc_keys import CR, KEYPAD, KEYPAD_CHARACTERS, gray, ordinary, pc_keys_with_keypad

NEEDS = ["node", "npm", "chromium"]
TEST_SECONDS = 300

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(HERE, "..", "xtermjs")
WHERE = None  # the packages installed, by setUpModule


def installed():
    """The suite's npm packages, installed once per build tree and again
    whenever the lock file changes."""
    build = os.environ.get("KEYHEX_BUILD", os.path.join(HERE, "..", "..", "build"))
    where = os.path.join(build, "xtermjs")
    with open(os.path.join(PACKAGE, "package-lock.json"), "rb") as f:
        stamp = hashlib.sha256(f.read()).hexdigest()
    done = os.path.join(where, "installed")
    if os.path.exists(done) and open(done).read() == stamp:
        return where
    os.makedirs(where, exist_ok=True)
    for name in ("package.json", "package-lock.json", ".npmrc", "drive.js"):
        shutil.copy(os.path.join(PACKAGE, name), where)
    env = dict(os.environ)
    if os.path.isdir("/usr/include/node"):
        env["npm_config_nodedir"] = "/usr"  # node-pty's build: the headers at hand, none fetched
    subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=where, env=env, check=True, timeout=600,
                   stdout=subprocess.DEVNULL)
    with open(done, "w") as f:
        f.write(stamp)
    return where


# How Chromium names each key of the PC table, by its xdotool name: the DOM
# key, the DOM code (the physical key) and the Windows virtual key code
# (keyCode) that it gives the page.
MODIFIERS = {
    # name      key        code           keyCode  CDP modifier bit
    "shift": ("Shift",   "ShiftLeft",   16,      8),
    "ctrl":  ("Control", "ControlLeft", 17,      2),
    "alt":   ("Alt",     "AltLeft",     18,      1),
}
NAMED = {
    # xdotool      key          code          keyCode
    "Up":        ("ArrowUp",    "ArrowUp",    38),
    "Down":      ("ArrowDown",  "ArrowDown",  40),
    "Left":      ("ArrowLeft",  "ArrowLeft",  37),
    "Right":     ("ArrowRight", "ArrowRight", 39),
    "Home":      ("Home",       "Home",       36),
    "End":       ("End",        "End",        35),
    "Prior":     ("PageUp",     "PageUp",     33),
    "Next":      ("PageDown",   "PageDown",   34),
    "Insert":    ("Insert",     "Insert",     45),
    "Delete":    ("Delete",     "Delete",     46),
    "Tab":       ("Tab",        "Tab",        9),
    "Return":    ("Enter",      "Enter",      13),
    "BackSpace": ("Backspace",  "Backspace",  8),
    "Escape":    ("Escape",     "Escape",     27),
    "space":     (" ",          "Space",      32),
    "minus":     ("-",          "Minus",      189),
    "Num_Lock":  ("NumLock",    "NumLock",    144),
    **{f"F{n}": (f"F{n}", f"F{n}", 111 + n) for n in range(1, 13)},
}
# The keypad by X keycode, as Chrome on Linux sends it: with Num Lock off
# the navigation key's name and keyCode, with it on the digit's; the code
# is the physical key's either way.
KEYPAD_KEYS = {
    # X   code             Num Lock off        on
    79: ("Numpad7",       ("Home", 36),       ("7", 103)),
    80: ("Numpad8",       ("ArrowUp", 38),    ("8", 104)),
    81: ("Numpad9",       ("PageUp", 33),     ("9", 105)),
    83: ("Numpad4",       ("ArrowLeft", 37),  ("4", 100)),
    84: ("Numpad5",       ("Clear", 12),      ("5", 101)),
    85: ("Numpad6",       ("ArrowRight", 39), ("6", 102)),
    87: ("Numpad1",       ("End", 35),        ("1", 97)),
    88: ("Numpad2",       ("ArrowDown", 40),  ("2", 98)),
    89: ("Numpad3",       ("PageDown", 34),   ("3", 99)),
    90: ("Numpad0",       ("Insert", 45),     ("0", 96)),
    91: ("NumpadDecimal", ("Delete", 46),     (".", 110)),
    106: ("NumpadDivide",  ("/", 111),        ("/", 111)),
    63: ("NumpadMultiply", ("*", 106),        ("*", 106)),
    82: ("NumpadSubtract", ("-", 109),        ("-", 109)),
    86: ("NumpadAdd",      ("+", 107),        ("+", 107)),
    104: ("NumpadEnter",   ("Enter", 13),     ("Enter", 13)),
}
assert {code for code, _, _ in KEYPAD} | {code for code, _ in KEYPAD_CHARACTERS} | {104} == set(KEYPAD_KEYS)


def key_events(keys):
    """The CDP key events for keys as xdotool names them: each modifier going down,
    the key down and up, the modifiers up; Num_Lock turns the keypad's
    names over for the keys after it, as Chrome names them."""
    events = []
    num_lock = False
    for chord in keys.split():
        *mods, name = chord.split("+")
        bits = 0
        for mod in mods:
            key, code, vk, bit = MODIFIERS[mod]
            bits |= bit
            events.append({"type": "rawKeyDown", "key": key, "code": code, "windowsVirtualKeyCode": vk,
                           "modifiers": bits, "location": 1})
        location = 0
        if name.isdigit() and int(name) in KEYPAD_KEYS:
            code, off, on = KEYPAD_KEYS[int(name)]
            key, vk = on if num_lock else off
            location = 3
        elif name in NAMED:
            key, code, vk = NAMED[name]
        elif len(name) == 1 and name.isalpha():
            key, code, vk = name, f"Key{name.upper()}", ord(name.upper())
        elif len(name) == 1 and name.isdigit():
            key, code, vk = name, f"Digit{name}", ord(name)
        else:
            raise KeyError(name)
        down = {"type": "rawKeyDown", "key": key, "code": code, "windowsVirtualKeyCode": vk, "modifiers": bits,
                "location": location}
        if len(key) == 1 and not bits & 3:  # a character typed: its text, as a keypress gives it
            down.update(type="keyDown", text=key, unmodifiedText=key)
        up = {k: v for k, v in down.items() if k not in ("text", "unmodifiedText")}
        up["type"] = "keyUp"
        events += [down, up]
        for mod in reversed(mods):
            key, code, vk, bit = MODIFIERS[mod]
            bits &= ~bit
            events.append({"type": "keyUp", "key": key, "code": code, "windowsVirtualKeyCode": vk, "modifiers": bits,
                           "location": 1})
        if name == "Num_Lock":
            num_lock = not num_lock
    return events


def lines_of(output):
    """Key lines as a terminal leaves them: without "Key: ", cut at a
    carriage return, and without the key modes keyhex writes."""
    text = KEY_MODES.sub(b"", output).decode("utf-8", "replace")
    return [line.rstrip("\r")[len("Key: "):].split("\r")[0] for line in text.split("\n")[1:]]


def setUpModule():
    global WHERE
    WHERE = installed()


def typed(config, keys):
    """Runs the key table in xterm.js in config; gives each key's lines."""
    where = WHERE
    table = [{"name": key, "events": key_events(key), "quiet": key == "Escape"} for key, _ in keys]
    env = dict(os.environ, KEYHEX=os.path.abspath(KEYHEX), CHROMIUM=shutil.which("chromium"))
    p = subprocess.run(["node", os.path.join(where, "drive.js"), config], input=json.dumps(table).encode(),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=where, env=env, timeout=TEST_SECONDS - 30)
    if p.returncode != 0:
        raise AssertionError(p.stderr.decode(errors="replace")[-3000:])
    result = json.loads(p.stdout)
    output = base64.b64decode(result["output"])
    shown = {key: lines_of(output[start:end]) for (key, _), (start, end) in zip(keys, result["spans"])}
    return shown, result


# What xterm.js 6.1 sends as another key's bytes, or not at all, measured
# here; keyhex shows what those bytes are. With the kitty protocol, the
# keypad with Num Lock off comes as the gray keys' sequences (its encoder
# takes ArrowUp and the rest by the DOM key before it looks at the numpad's
# code), and keypad 5 with Num Lock off (Clear) as KP_5, as with Num Lock on.
KITTY_KEPT = {**{str(code): gray(scan) for code, scan, _ in KEYPAD if code != 84}, "84": [ordinary(ord("5"))]}
# With its defaults xterm.js has no key protocol to ask for: as kitty's, and
# the legacy losses: Shift+Page Up and Down scroll and Shift+Insert and
# Ctrl+Insert are the browser's (paste, copy); Ctrl+2 and Ctrl+- send
# nothing; Alt with Insert, Page Up and Page Down, Alt+Tab and Ctrl+Tab the
# plain key; Ctrl+Space NUL (Ctrl+2), Ctrl+Backspace BS (Ctrl+H),
# Ctrl+Enter CR (Enter); keypad 5 with Num Lock off nothing.
DEFAULTS_KEPT = {
    **{str(code): gray(scan) for code, scan, _ in KEYPAD if code != 84}, "84": [],
    "shift+Prior": [], "shift+Next": [], "shift+Insert": [], "ctrl+Insert": [], "ctrl+2": [], "ctrl+minus": [],
    "alt+Insert": gray(0x52), "alt+Prior": gray(0x49), "alt+Next": gray(0x51), "alt+Tab": [ordinary(0x09)],
    "ctrl+Tab": [ordinary(0x09)], "ctrl+space": ["0x0300"], "ctrl+BackSpace": [ordinary(0x08)],
    "ctrl+Return": [CR],
}


class XtermJs(unittest.TestCase):
    def check(self, config, kept):
        keys = pc_keys_with_keypad()
        shown, result = typed(config, keys)
        wrong = {key: shown[key] for key, want in keys if shown[key] != want}
        self.maxDiff = None
        self.assertEqual(wrong, kept, f"{len(wrong)} of {len(keys)} keys wrong in xterm.js ({config})")
        self.assertEqual(result["ended"], {"exitCode": 0, "signal": 0})
        # Keypad transmit mode's settings given back as xterm.js had them.
        self.assertFalse(result["modes"]["applicationCursorKeysMode"] or result["modes"]["applicationKeypadMode"])
        return result

    def test_pc_table_win32_input_mode(self):
        # Every key as the console's record, its scan code in it: all 187,
        # the browser keeping none.
        result = self.check("win32", {})
        self.assertFalse(result["modes"]["win32InputMode"], "given back at the end")

    def test_pc_table_kitty_protocol(self):
        self.check("kitty", KITTY_KEPT)

    def test_pc_table_defaults(self):
        self.check("defaults", DEFAULTS_KEPT)


if __name__ == "__main__":
    unittest.main()
