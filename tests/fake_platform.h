// A scripted keyboard and standard output in place of the POSIX stand-in, so
// that the reader, the output stream and the loop can be watched call by call.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "../platform/dos.h"
#include "../platform/kbd.h"
#include "../platform/kbd_arrival.h"

namespace fake {

struct keystroke {
    uint16_t rc; // what KbdCharIn returns
    uint8_t ch;
    uint8_t scan;
    std::string bytes{};                   // what arrived for it, handed to a watcher
    arrival_kind kind = arrival_kind::key; // no_key, reply: no keystroke, only the watcher sees it
};

struct platform {
    std::vector<std::string> calls;      // "KbdGetStatus", "KbdSetStatus ascii", "KbdCharIn", "DosWrite <bytes>"
    uint16_t mode = KEYBOARD_ASCII_MODE; // the keyboard's fsMask
    uint16_t get_status_rc = NO_ERROR;
    std::deque<uint16_t> set_status_rcs;   // one per KbdSetStatus; NO_ERROR once used up
    std::deque<keystroke> keys;            // used up: kbd_input_ended
    uint16_t stdin_type = HANDTYPE_DEVICE; // a keyboard: its mode asked before each wait
    uint16_t stdout_type = HANDTYPE_FILE;
    std::string written; // every byte DosWrite took
    std::vector<size_t> write_sizes;
    long write_room = -1;      // bytes DosWrite still takes; -1 for no end
    uint16_t write_errno = 28; // ENOSPC once the room is used up
    kbd_arrival_fn watcher = nullptr;
    bool answers_awaited = false; // a terminal's answers still to come
    std::string found;            // what its answers said: the report -v shows
    // A pipe's or file's ordinary keys are handed in runs of up to this
    // many, as a read of the real stream brings them; 0: one at a time.
    size_t run_length = 0;
    uint8_t run[256];
};

// Starts a new script: a fresh keyboard and output, and the reader's and the
// output stream's process-wide state as at process start.
platform& reset(uint16_t stdout_type = HANDTYPE_FILE);

} // namespace fake
