"""How many keys of the PC table each real terminal delivers to keyhex as
the PC codes, and which not, with what showed: the figures the README gives.
Not part of the suite; needs the terminals named (konsole and
gnome-terminal are not installed by the test set-up).

    python3 tests/e2e/measure_terminals.py xterm,kitty,st,urxvt,mlterm,zutty
    KEYHEX=/path/to/other/keyhex python3 tests/e2e/measure_terminals.py st
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_x11  # noqa: E402
from pc_keys import pc_keys_with_keypad  # noqa: E402

# The suite's terminals as it starts them; gnome-terminal in a D-Bus session of
# its own, with its menu key (F10) and its shortcuts off.
TERMINALS = {
    **test_x11.ARGV,
    "mlterm": None,  # the suite's, with its screen shortcuts unbound
    "konsole": ["konsole", "--separate", "--nofork", "-e"],
    "gnome-terminal": ["dbus-run-session", "--", "sh", "-c",
                       "gsettings set org.gnome.Terminal.Legacy.Settings menu-accelerator-enabled false; "
                       "gsettings set org.gnome.Terminal.Legacy.Settings shortcuts-enabled false; "
                       "exec gnome-terminal --wait -- \"$@\"", "gnome-terminal"],
}
chosen = []


class Measure(test_x11.RealTerminal):
    def xdotool(self, *args):
        # gnome-terminal's window is its server's, not the client's.
        if self.name == "gnome-terminal" and args[:1] == ("search",):
            args = ("search", "--sync", "--onlyvisible", "--class", "gnome-terminal")
        return super().xdotool(*args)

    def test_measure(self):
        for self.name in chosen:
            argv = self.mlterm() if self.name == "mlterm" else TERMINALS[self.name]
            wrong = self.pc_table(argv)
            total = len(pc_keys_with_keypad())
            print(f"{self.name}: {total - len(wrong)} of {total} right", flush=True)
            for key, shown in wrong.items():
                print(f"    {key}: {shown}", flush=True)
            self.stop()


if __name__ == "__main__":
    chosen = sys.argv[1].split(",") if len(sys.argv) > 1 else list(TERMINALS)
    unknown = [name for name in chosen if name not in TERMINALS]
    if unknown:
        sys.exit(f"unknown terminal: {', '.join(unknown)}; known: {', '.join(TERMINALS)}")
    unittest.main(argv=[sys.argv[0], "Measure.test_measure"])
