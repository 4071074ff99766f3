// win32-input-mode's key event records: CSI and six decimal fields, ended
// by '_', each field one of KEY_EVENT_RECORD's.
#include "term_win32.h"

#include <array>
#include <iterator>

#include "term_keys.h"

namespace {

// The largest value each field may hold, in the record's order.
// clang-format off
constexpr std::array<uint32_t, 6> field_limits = {
    // Vk     Sc     Uc      Kd  Cs       Rc
    0xff,     0xff,  0xffff, 1,  0xffff,  0xffff,
};
// clang-format on

} // namespace

win32_result parse_win32_record(const uint8_t* b, size_t n)
{
    constexpr win32_result not_record{win32_parse::not_sequence, 0, {}};
    if (n < 4 || b[0] != 0x1b || b[1] != '[' || b[2] == '_')
        return not_record; // CSI _ with no field at all is no record
    // Its end first: most sequences that pass here are others' keys.
    size_t end = 2;
    while (end < n && end + 1 < max_record_length && ((b[end] >= '0' && b[end] <= '9') || b[end] == ';'))
        ++end;
    if (end == n)
        return {win32_parse::need_more, 0, {}};
    if (end + 1 >= max_record_length || b[end] != '_')
        return not_record;
    std::array<uint32_t, 6> field{0, 0, 0, 0, 0, 1};
    std::array<bool, 6> given{};
    size_t count = 0;
    bool fits = true;
    for (size_t i = 2; i < end; ++i) {
        if (b[i] == ';') {
            ++count;
            fits = fits && count < field.size();
        } else if (count < field.size()) {
            uint32_t& v = field[count];
            v = given[count] ? v * 10 + (b[i] - '0') : static_cast<uint32_t>(b[i] - '0');
            given[count] = true;
            fits = fits && v <= field_limits[count];
            if (v > field_limits[count])
                v = field_limits[count]; // kept small; the record is malformed all the same
        }
    }
    const auto length = static_cast<uint8_t>(end + 1);
    if (!fits || length > max_sequence_length)
        return {win32_parse::malformed, length, {}};
    return {win32_parse::record,
            length,
            {static_cast<uint16_t>(field[0]), static_cast<uint16_t>(field[1]), static_cast<uint16_t>(field[2]),
             field[3] == 1, field[4], static_cast<uint16_t>(field[5])}};
}
