// KbdGetStatus and KbdSetStatus, the same on every system: ASCII mode is the
// device acting on the signal keys itself, binary mode their coming as keys.
// A pipe or file has no signal keys to hand to anyone: it is in ASCII mode,
// and a change of mode changes nothing.
#include <cerrno>

#include "kbd.h"
#include "kbd_device.h"

namespace {

int last_error = 0;

} // namespace

uint16_t kbd_failed(int err)
{
    last_error = err != 0 ? err : EIO;
    return static_cast<uint16_t>(last_error);
}

int kbd_last_error() { return last_error; }

void kbd_take_device()
{
    if (kbd_device_present())
        (void)kbd_device_enter();
}

uint16_t KbdGetStatus(KBDINFO* info, HKBD)
{
    if (info == nullptr || info->cb != sizeof(KBDINFO))
        return kbd_failed(EINVAL);
    if (!kbd_device_present()) {
        info->fsMask = KEYBOARD_ASCII_MODE;
        return NO_ERROR;
    }
    if (const int rc = kbd_device_enter(); rc != 0)
        return kbd_failed(rc);
    bool on = false;
    if (const int rc = kbd_device_signal_keys(&on); rc != 0)
        return kbd_failed(rc);
    info->fsMask = on ? KEYBOARD_ASCII_MODE : KEYBOARD_BINARY_MODE;
    return NO_ERROR;
}

uint16_t KbdSetStatus(KBDINFO* info, HKBD)
{
    if (info == nullptr)
        return kbd_failed(EINVAL);
    const bool ascii = (info->fsMask & KEYBOARD_ASCII_MODE) != 0;
    const bool binary = (info->fsMask & KEYBOARD_BINARY_MODE) != 0;
    if (ascii == binary)
        return ascii ? kbd_failed(EINVAL) : NO_ERROR; // no mode asked for: nothing to change
    if (!kbd_device_present())
        return NO_ERROR;
    if (const int rc = kbd_device_enter(); rc != 0)
        return kbd_failed(rc);
    if (const int rc = kbd_device_set_signal_keys(ascii); rc != 0)
        return kbd_failed(rc);
    return NO_ERROR;
}
