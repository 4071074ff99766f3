// The key display: a banner, then one line per keystroke with its value in
// hexadecimal, until the line for q.
#pragma once

// Shows keystrokes until q (or, without stop_at_q, until the end of input);
// with show_arrivals, beside each key what arrived for it, and what arrived
// that gave no key. The result is that of the last print, or -1 when reads
// kept failing and the display gave up.
int run_key_display(bool show_arrivals = false, bool stop_at_q = true);
