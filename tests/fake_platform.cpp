// The scripted keyboard and standard output behind fake_platform.h.
#include "fake_platform.h"

#include <cstdlib>
#include <cstring>

#include "../console/console_output.h"
#include "../console/key_reader.h"

namespace fake {

namespace {
// The one script that the platform functions below read and change. Their signatures have no room
// for a context, so it is shared by the whole process, and a test must call reset before using it.
platform state;
}

platform& reset(uint16_t stdout_type)
{
    // The object is overwritten in place. A reference kept from an earlier reset therefore shows
    // the new script, not the old results.
    state = platform{};
    state.stdout_type = stdout_type;
    // The reader's own state lies outside the platform object, so it is cleared by hand; otherwise
    // half of a key read in one test could surface in the next.
    pending_scan_code = 0;
    key_reader_detail::input = key_reader_detail::input_kind::unknown;
    // Comes after stdout_type is set, so that a DosQHandType query made from here on gets the type
    // of this script.
    console_start();
    return state;
}

} // namespace fake

using fake::state;

uint16_t KbdGetStatus(KBDINFO* info, HKBD)
{
    // Logged before the checks, so refused calls show in the log too.
    state.calls.emplace_back("KbdGetStatus");
    if (info->cb != sizeof(KBDINFO))
        return 22;
    if (state.get_status_rc != NO_ERROR)
        return state.get_status_rc;
    info->fsMask = state.mode;
    return NO_ERROR;
}

uint16_t KbdSetStatus(KBDINFO* info, HKBD)
{
    // The whole mask is compared, so a mode with any further bit set is logged as "other".
    const bool ascii = info->fsMask == KEYBOARD_ASCII_MODE;
    const bool binary = info->fsMask == KEYBOARD_BINARY_MODE;
    state.calls.emplace_back(ascii ? "KbdSetStatus ascii" : binary ? "KbdSetStatus binary" : "KbdSetStatus other");
    uint16_t rc = NO_ERROR;
    // Each call uses up one scripted result: with NO_ERROR and then 5 queued, just the second call
    // fails. A failed call is logged but leaves the mode as it was.
    if (!state.set_status_rcs.empty()) {
        rc = state.set_status_rcs.front();
        state.set_status_rcs.pop_front();
    }
    if (rc == NO_ERROR)
        state.mode = info->fsMask;
    return rc;
}

uint16_t KbdCharIn(KBDKEYINFO* key, uint16_t wait, HKBD)
{
    state.calls.emplace_back(state.mode == KEYBOARD_ASCII_MODE ? "KbdCharIn in ascii" : "KbdCharIn in binary");
    if (wait != IO_WAIT)
        return 22;
    for (;;) {
        if (state.keys.empty())
            return kbd_input_ended;
        // A copy, because pop_front destroys the queued entry while the watcher still needs its
        // bytes.
        const fake::keystroke k = state.keys.front();
        state.keys.pop_front();
        // A key scripted to fail is kept from the watcher; replies and no_key entries reach it
        // whatever their rc.
        if (state.watcher != nullptr && (k.rc == NO_ERROR || k.kind != arrival_kind::key)) {
            const auto* b = reinterpret_cast<const uint8_t*>(k.bytes.data());
            // What read them, as the decoder finds it.
            const key_protocol protocol = k.kind == arrival_kind::reply || k.bytes.empty()
                                              ? key_protocol::reply
                                              : decode_key(b, k.bytes.size(), term_family::xterm, false).protocol;
            // The byte pointer leads into the local copy k, so it is good only until the watcher
            // returns.
            state.watcher({k.kind,
                           {k.ch, k.scan},
                           true,
                           b,
                           k.bytes.size(),
                           k.bytes.size(),
                           term_family::xterm,
                           protocol,
                           {reply_kind::primary_attributes, 0, 0},
                           {},
                           false,
                           {}});
        }
        // Entries that are not keys are used up without ending the wait, so one logged call may
        // pass over several of them.
        if (k.kind != arrival_kind::key)
            continue;
        key->chChar = k.ch;
        key->chScan = k.scan;
        return k.rc;
    }
}

size_t kbd_take_ordinary_keys(const uint8_t** keys, uint8_t stop)
{
    size_t n = 0;
    while (n < state.run_length && n < sizeof state.run && !state.keys.empty()) {
        const fake::keystroke& k = state.keys.front();
        // 0x00, or 0xe0 with a scan code, marks a key whose code takes two reads; 0xe0 with scan 0
        // is the plain character α.
        const bool holds_a_scan_code = k.ch == 0x00 || (k.ch == 0xe0 && k.scan != 0);
        // The key that ends the run stays queued for KbdCharIn. With a, b, q waiting and q as
        // stop, the run is 2 keys long.
        if (k.rc != NO_ERROR || k.kind != arrival_kind::key || holds_a_scan_code || k.ch == stop)
            break;
        state.run[n++] = k.ch;
        state.keys.pop_front();
    }
    *keys = state.run;
    // The caller's pointer leads into state.run, which the next call or reset overwrites. A run of
    // 0 means that KbdCharIn must be used.
    return n;
}

void kbd_watch_arrivals(kbd_arrival_fn fn) { state.watcher = fn; }

int kbd_last_error() { return 5; }

bool kbd_answers_awaited() { return state.answers_awaited; }

size_t kbd_found(char* out, size_t room)
{
    if (room == 0)
        return 0;
    // Always leaves a place for the NUL: 10 characters into a room of 4 gives 3 and the NUL.
    const size_t n = state.found.size() < room ? state.found.size() : room - 1;
    std::memcpy(out, state.found.data(), n);
    out[n] = '\0';
    return n;
}

uint16_t DosWrite(HFILE hf, const void* buffer, uint16_t cb, uint16_t* written)
{
    const auto* bytes = static_cast<const char*>(buffer);
    state.calls.push_back("DosWrite " + std::string(bytes, cb));
    size_t take = cb;
    if (hf != 1)
        return 6;
    // A negative room means no limit. With 3 left, a write of 6 takes 3, brings the room to 0 and
    // returns write_errno.
    if (state.write_room >= 0 && static_cast<long>(take) > state.write_room)
        take = static_cast<size_t>(state.write_room);
    state.written.append(bytes, take);
    state.write_sizes.push_back(take);
    if (state.write_room >= 0)
        state.write_room -= static_cast<long>(take);
    *written = static_cast<uint16_t>(take);
    return take == cb ? 0 : state.write_errno;
}

// Handles other than 0 and 1 count as files.
uint16_t DosQHandType(HFILE hf, uint16_t* type, uint16_t* attr)
{
    *type = hf == 0 ? state.stdin_type : hf == 1 ? state.stdout_type : HANDTYPE_FILE;
    *attr = 0;
    return 0;
}

// Ends the whole test process, keeping the low 8 bits of the result.
void DosExit(uint16_t, uint16_t result) { std::exit(result & 0xff); }
