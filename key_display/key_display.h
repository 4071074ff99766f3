// The key display: a banner, then one line per keystroke with its value in
// hexadecimal, until the line for q.
#pragma once

// Shows keystrokes until q (or, without stop_at_q, until the end of input);
// with show_arrivals, beside each key what arrived for it, and what arrived
// that gave no key. The result is that of the last print, or -1 when reads
// kept failing and the display gave up.
int run_key_display(bool show_arrivals = false, bool stop_at_q = true);

// --json: in place of the banner and the lines, each arrival as a JSON
// object on a line of its own (arrival_json), until q or, without
// stop_at_q, the end of input. 0, or -1 when reads kept failing or the
// output failed.
int run_key_json(bool stop_at_q = true);
