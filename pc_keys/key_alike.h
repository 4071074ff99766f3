// The PC keys whose bytes are another key's too, under the encoding a
// terminal is in: what the bytes of a key cannot tell apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "key_names.h"
#include "term_keys.h"

// What the terminal sends keys in, as far as keyhex knows it.
struct key_encoding {
    term_family family;
    bool every_key_reported;   // the kitty protocol or win32-input-mode in force
    uint8_t modify_level;      // xterm's modifyOtherKeys known in force: 0 (not known), 1, 2
    bool keypad_transmit;      // smkx sent
    bool backspace_is_del;     // the entry's kbs is DEL
    bool meta_sets_eighth_bit; // a layer between (tmux, screen) whose outer terminal
                               // may send Alt as the eighth bit
    bool keypad_signs_coded;   // the terminal is known to send the keypad's signs and
                               // Enter as SS3 forms in keypad transmit mode (xterm, by its DA2)
};

// One key that sends the same bytes: a key (Alt with a typewriter key sent
// as the character with its eighth bit set, where eighth_bit), or Esc and
// then the key whose PC code is then, typed within the Esc wait.
struct alike_key {
    pc_key key;
    bool eighth_bit;
    bool esc_then;
    byte_code then;
};
constexpr size_t max_alike_keys = 4;
struct alike_keys {
    size_t count;
    alike_key keys[max_alike_keys];
};

// The character codes some rule of the legacy keyboard is about.
extern const std::array<bool, 256> alike_characters;

// Whether any other key may send the bytes of a key read as code by
// protocol: false at once for most (a letter, a report).
inline bool may_be_alike(byte_code code, key_protocol protocol, const key_encoding& e)
{
    return !e.every_key_reported && (alike_characters[code.ch] || protocol == key_protocol::esc_prefix ||
                                     (e.meta_sets_eighth_bit && code.scan == 0));
}

// The other keys that send the bytes[0, n) read as code by protocol, under
// encoding e.
alike_keys keys_alike(byte_code code, key_protocol protocol, const uint8_t* bytes, size_t n, const key_encoding& e);

// Their names, comma-separated ("Ctrl+I, Ctrl+Tab", "Esc then A", "Alt+A
// as 8-bit meta"), written to out[0, room) with a NUL; the length written.
size_t alike_key_text(const alike_key& k, char* out, size_t room);
