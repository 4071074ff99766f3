"""The PC keys, as xdotool names them, and the lines keyhex shows for each:
the codes of the PC/AT keyboard service (INT 16h function 10h), a gray key as
its 0xE0 prefix and then its scan code, drawn as a UTF-8 terminal shows them."""

GRAY = "0x00e0 (α)"


def drawn(b):
    """Byte b as keyhex draws it on a UTF-8 terminal: code page 437."""
    if b in (0x07, 0x08, 0x09, 0x0a, 0x0d) or b == 0:
        return chr(b)
    if 0x20 <= b < 0x7f:
        return chr(b)
    symbols = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    if b < 0x20:
        return symbols[b]
    if b == 0x7f:
        return "⌂"
    return bytes([b]).decode("cp437")


def ordinary(b):
    return f"0x{b:04x} ({drawn(b)})"


def extended(scan):
    return f"0x{scan << 8:04x}"


def gray(scan):
    return [GRAY, ordinary(scan)]


FUNCTION = [(f"F{n}", 0x3a + n, 0x53 + n, 0x5d + n, 0x67 + n) for n in range(1, 11)] + [
    ("F11", 0x85, 0x87, 0x89, 0x8b), ("F12", 0x86, 0x88, 0x8a, 0x8c)]
# key: plain scan, Ctrl scan, Alt scan (Shift is plain on a gray key)
GRAY_KEYS = [("Up", 0x48, 0x8d, 0x98), ("Down", 0x50, 0x91, 0xa0), ("Left", 0x4b, 0x73, 0x9b),
             ("Right", 0x4d, 0x74, 0x9d), ("Home", 0x47, 0x77, 0x97), ("End", 0x4f, 0x75, 0x9f),
             ("Prior", 0x49, 0x84, 0x99), ("Next", 0x51, 0x76, 0xa1), ("Insert", 0x52, 0x92, 0xa2),
             ("Delete", 0x53, 0x93, 0xa3)]
LETTER_SCANS = dict(zip("qwertyuiopasdfghjklzxcvbnm",
                        [0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1e, 0x1f, 0x20, 0x21,
                         0x22, 0x23, 0x24, 0x25, 0x26, 0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32]))
DIGIT_ALT = dict(zip("1234567890", range(0x78, 0x82)))
# Ctrl+letters that a terminal acts on, or that end a line early: left out.
CTRL_LEFT_OUT = set("cqszjm")
# The keypad by its X keycode: with Num Lock off the PC gives its own codes
# (keypad 5 too), with Num Lock on the character; its gray keys (/ Enter,
# 0xE0 in the scan code's place) give their characters either way.
KEYPAD = [(79, 0x47, "7"), (80, 0x48, "8"), (81, 0x49, "9"), (83, 0x4b, "4"), (84, 0x4c, "5"), (85, 0x4d, "6"),
          (87, 0x4f, "1"), (88, 0x50, "2"), (89, 0x51, "3"), (90, 0x52, "0"), (91, 0x53, ".")]
KEYPAD_CHARACTERS = [(106, "/"), (63, "*"), (82, "-"), (86, "+")]
# A carriage return sends the cursor back, so its line is cut there; a line
# feed ends the line and leaves the parenthesis to the next.
CR = "0x000d ("


def pc_keys():
    """(xdotool key, lines) for the PC key table."""
    keys = []
    for name, plain, shift, ctrl, alt in FUNCTION:
        keys += [(name, [extended(plain)]), (f"shift+{name}", [extended(shift)]),
                 (f"ctrl+{name}", [extended(ctrl)]), (f"alt+{name}", [extended(alt)])]
    for name, plain, ctrl, alt in GRAY_KEYS:
        keys += [(name, gray(plain)), (f"shift+{name}", gray(plain)), (f"ctrl+{name}", gray(ctrl)),
                 (f"alt+{name}", [extended(alt)])]
    for letter, scan in LETTER_SCANS.items():
        if letter != "q":
            keys.append((f"alt+{letter}", [extended(scan)]))
        if letter not in CTRL_LEFT_OUT:
            keys.append((f"ctrl+{letter}", [ordinary(ord(letter) - 0x60)]))
    for digit, scan in DIGIT_ALT.items():
        keys.append((f"alt+{digit}", [extended(scan)]))
    keys += [("Tab", [ordinary(0x09)]), ("shift+Tab", [extended(0x0f)]), ("ctrl+Tab", [extended(0x94)]),
             ("alt+Tab", [extended(0xa5)]), ("alt+Return", [extended(0x1c)]), ("alt+BackSpace", [extended(0x0e)]),
             ("alt+Escape", [extended(0x01)]), ("ctrl+2", [extended(0x03)]), ("ctrl+space", [ordinary(0x20)]),
             ("ctrl+6", [ordinary(0x1e)]), ("ctrl+minus", [ordinary(0x1f)])]
    return keys


def pc_keys_with_keypad():
    """The PC key table and, as X names them, Backspace, Esc, Enter and Space
    and the keypad by its keycodes, with Num Lock off and on: 187 keys."""
    keys = pc_keys()
    keys += [("BackSpace", [ordinary(0x08)]), ("ctrl+BackSpace", [ordinary(0x7f)]), ("Escape", [ordinary(0x1b)]),
             ("Return", [CR]), ("ctrl+Return", ["0x000a (", ""]), ("space", [ordinary(0x20)])]
    for code, scan, character in KEYPAD:
        keys += [(str(code), [extended(scan)]), (f"Num_Lock {code} Num_Lock", [ordinary(ord(character))])]
    keys += [(str(code), [ordinary(ord(character))]) for code, character in KEYPAD_CHARACTERS]
    keys.append(("104", [CR]))
    return keys


# The names keyhex gives the PC keys (a PC key's legend and the one modifier
# the PC reports: Alt before Ctrl before Shift, and none but Ctrl and Alt on
# a gray key), by the X names the tables above type them by.
X_NAMES = {"Prior": "PgUp", "Next": "PgDn", "Insert": "Ins", "Delete": "Del", "Return": "Enter",
           "BackSpace": "Backspace", "Escape": "Esc", "space": "Space", "minus": "-"}
KEYPAD_NAMES = {79: "Home", 80: "Up", 81: "PgUp", 83: "Left", 84: "Center", 85: "Right", 87: "End", 88: "Down",
                89: "PgDn", 90: "Ins", 91: "Del", 106: "/", 63: "*", 82: "-", 86: "+", 104: "Enter"}
GRAY_NAMES = {X_NAMES.get(name, name) for name, *_ in GRAY_KEYS}


def pc_name(key):
    """The name keyhex gives the PC key an xdotool key of the table is."""
    words = key.split()
    if len(words) == 3:  # Num_Lock code Num_Lock: the keypad's digit
        code = int(words[1])
        return "Keypad " + next(c for k, _, c in KEYPAD if k == code)
    if key.isdigit():
        return "Keypad " + KEYPAD_NAMES[int(key)]
    *mods, name = key.split("+")
    name = X_NAMES.get(name, name.upper() if len(name) == 1 else name)
    mod = "Alt" if "alt" in mods else "Ctrl" if "ctrl" in mods else "Shift" if "shift" in mods else ""
    if mod == "Shift" and name in GRAY_NAMES:
        mod = ""
    return f"{mod}+{name}" if mod else name
