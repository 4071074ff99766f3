// Console key events to PC codes: each key as a console reports it (scan
// code, gray-key flag, modifiers, Num Lock, character), against the codes a
// PC keyboard gives for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../pc_keys/console_keys.h"

namespace {

// The modifiers as console_key takes them, one flag each for either side of the keyboard, so AltGr
// is written C|A. The one-letter names keep the tables below in columns.
constexpr uint8_t S = console_shift;
constexpr uint8_t A = console_alt;
constexpr uint8_t C = console_ctrl;

// One key press and everything it must give. An empty list means that the press gives no code at
// all; more than one entry means several codes in that order, as for a character sent as UTF-8
// bytes.
struct console_case {
    const char* name;
    console_key key;
    std::vector<uint16_t> codes; // each as scan << 8 | ch
};

// Reads only the first count entries, so what lies in the array after them isn't compared. Scan
// code and character are packed into one number to keep the tables short: Ctrl+Up, scan code 0x8d
// with character 0xe0, becomes 0x8de0.
std::vector<uint16_t> codes_of(const console_key& key)
{
    const console_codes got = console_key_codes(key);
    std::vector<uint16_t> out;
    for (size_t i = 0; i < got.count; ++i)
        out.push_back(static_cast<uint16_t>(got.codes[i].scan << 8 | got.codes[i].ch));
    return out;
}

// Compares whole lists, so a missing, extra or misplaced code fails too. A failed case prints its
// name and the rest still run.
void expect_codes(const std::vector<console_case>& cases)
{
    for (const console_case& c : cases)
        EXPECT_EQ(codes_of(c.key), c.codes) << c.name;
}

// clang-format off
TEST(ConsoleKeys, FunctionKeysWithEachModifier)
{
    // F1 to F10 keep their scan code when pressed alone and move by a fixed step with a modifier:
    // from 0x3b, Shift adds 0x19 (0x54), Ctrl 0x23 (0x5e) and Alt 0x2d (0x68). F11 and F12 don't
    // follow this: F11 arrives as 0x57 and gives 0x85 even without a modifier.
    expect_codes({
        // name             scan  gray   mods  NumLk  char   codes
        {"F1",             {0x3b, false, 0,    true,  0},    {0x3b00}},
        {"Shift+F1",       {0x3b, false, S,    true,  0},    {0x5400}},
        {"Ctrl+F1",        {0x3b, false, C,    true,  0},    {0x5e00}},
        {"Alt+F1",         {0x3b, false, A,    true,  0},    {0x6800}},
        {"F10",            {0x44, false, 0,    true,  0},    {0x4400}},
        {"Alt+F10",        {0x44, false, A,    true,  0},    {0x7100}},
        {"F11",            {0x57, false, 0,    true,  0},    {0x8500}},
        {"Shift+F11",      {0x57, false, S,    true,  0},    {0x8700}},
        {"Ctrl+F12",       {0x58, false, C,    true,  0},    {0x8a00}},
        {"Alt+F12",        {0x58, false, A,    true,  0},    {0x8c00}},
        {"Ctrl+Alt+F1",    {0x3b, false, C|A,  true,  0},    {0x6800}}, // Alt before Ctrl
    });
}

// The gray flag puts 0xe0 in the character byte, and Shift changes nothing. Ctrl swaps the scan
// code but keeps 0xe0, while Alt swaps it and leaves the character 0. Keypad Enter and keypad /
// are the other way round: 0xe0 is their scan code and the character stays, as in 0xe00d. The 0x7f
// reported with Del must be ignored.
TEST(ConsoleKeys, GrayKeysCarryE0)
{
    expect_codes({
        {"Up",             {0x48, true,  0,    true,  0},    {0x48e0}},
        {"Shift+Up",       {0x48, true,  S,    true,  0},    {0x48e0}},
        {"Ctrl+Up",        {0x48, true,  C,    true,  0},    {0x8de0}},
        {"Alt+Up",         {0x48, true,  A,    true,  0},    {0x9800}},
        {"Home",           {0x47, true,  0,    false, 0},    {0x47e0}},
        {"End",            {0x4f, true,  0,    true,  0},    {0x4fe0}},
        {"PgUp",           {0x49, true,  0,    true,  0},    {0x49e0}},
        {"Ctrl+PgDn",      {0x51, true,  C,    true,  0},    {0x76e0}},
        {"Ins",            {0x52, true,  0,    true,  0},    {0x52e0}},
        {"Del",            {0x53, true,  0,    true,  0x7f}, {0x53e0}},
        {"Alt+Del",        {0x53, true,  A,    true,  0},    {0xa300}},
        {"Left",           {0x4b, true,  0,    true,  0},    {0x4be0}},
        {"Ctrl+Right",     {0x4d, true,  C,    true,  0},    {0x74e0}},
        {"keypad Enter",   {0x1c, true,  0,    true,  0x0d}, {0xe00d}},
        {"Ctrl+kp Enter",  {0x1c, true,  C,    true,  0x0a}, {0xe00a}},
        {"Alt+kp Enter",   {0x1c, true,  A,    true,  0},    {0xa600}},
        {"keypad /",       {0x35, true,  0,    true,  '/'},  {0xe02f}},
        {"Ctrl+kp /",      {0x35, true,  C,    true,  0},    {0x9500}},
    });
}

// These share their scan codes with the gray keys, and only the flag separates them: Ctrl with
// 0x48 gives 0x8d00 here and 0x8de0 there. Shift reverses Num Lock, so Shift+8 gives the digit
// when Num Lock is off. Alt with a digit gives nothing in either state, since the digits are
// building a character code, but Alt with the point is still a key.
TEST(ConsoleKeys, KeypadByNumLock)
{
    expect_codes({
        {"kp 8, Num Lock on",        {0x48, false, 0, true,  '8'}, {0x4838}},
        {"kp 8, Num Lock off",       {0x48, false, 0, false, 0},   {0x4800}},
        {"Shift+kp 8, Num Lock off", {0x48, false, S, false, '8'}, {0x4838}},
        {"Shift+kp 8, Num Lock on",  {0x48, false, S, true,  0},   {0x4800}},
        {"Ctrl+kp 8",                {0x48, false, C, true,  0},   {0x8d00}},
        {"kp 5, Num Lock off",       {0x4c, false, 0, false, 0},   {0x4c00}},
        {"kp 5, Num Lock on",        {0x4c, false, 0, true,  '5'}, {0x4c35}},
        {"kp 0, Num Lock on",        {0x52, false, 0, true,  '0'}, {0x5230}},
        {"kp 0, Num Lock off",       {0x52, false, 0, false, 0},   {0x5200}},
        {"kp ., Num Lock on",        {0x53, false, 0, true,  '.'}, {0x532e}},
        {"kp ., Num Lock off",       {0x53, false, 0, false, 0},   {0x5300}},
        {"kp 1, Num Lock off",       {0x4f, false, 0, false, 0},   {0x4f00}},
        {"kp *",                     {0x37, false, 0, true,  '*'}, {0x372a}},
        {"kp -",                     {0x4a, false, 0, true,  '-'}, {0x4a2d}},
        {"Ctrl+kp +",                {0x4e, false, C, true,  0},   {0x9000}},
        // Alt and a character code on the keypad: nothing until Alt goes up.
        {"Alt+kp 1",                 {0x4f, false, A, true,  0},   {}},
        {"Alt+kp 0, Num Lock off",   {0x52, false, A, false, 0},   {}},
        {"Alt+kp .",                 {0x53, false, A, true,  0},   {0x5300}},
        {"Alt+gray Up still a key",  {0x48, true,  A, true,  0},   {0x9800}},
    });
}

// Alt clears the character and keeps the scan code, except on the number row, where it adds 0x76:
// 1 goes from 0x02 to 0x78, and = from 0x0d to 0x83. Ctrl and Alt together depend on the character
// reported: with @ the press counts as AltGr and gives 0x1040, with none it counts as Alt and
// gives 0x1000.
TEST(ConsoleKeys, TypewriterKeys)
{
    expect_codes({
        {"a",              {0x1e, false, 0,    true,  'a'},  {0x1e61}},
        {"Shift+a",        {0x1e, false, S,    true,  'A'},  {0x1e41}},
        {"Ctrl+a",         {0x1e, false, C,    true,  0x01}, {0x1e01}},
        {"Alt+a",          {0x1e, false, A,    true,  'a'},  {0x1e00}},
        {"Alt+Shift+z",    {0x2c, false, A|S,  true,  'Z'},  {0x2c00}},
        {"Alt+1",          {0x02, false, A,    true,  '1'},  {0x7800}},
        {"Alt+0",          {0x0b, false, A,    true,  '0'},  {0x8100}},
        {"Alt+=",          {0x0d, false, A,    true,  '='},  {0x8300}},
        {"Ctrl+2",         {0x03, false, C,    true,  0},    {0x0300}},
        {"Ctrl+[",         {0x1a, false, C,    true,  0x1b}, {0x1a1b}},
        {"Space",          {0x39, false, 0,    true,  ' '},  {0x3920}},
        {"q",              {0x10, false, 0,    true,  'q'},  {0x1071}},
        // A layout's own character keeps its key: AZERTY's a is on Q's key.
        {"AZERTY a",       {0x10, false, 0,    true,  'a'},  {0x1061}},
        // AltGr is right Alt with left Ctrl: the character the layout gives.
        {"AltGr+q (@)",    {0x10, false, C|A,  true,  '@'},  {0x1040}},
        {"Ctrl+Alt+q",     {0x10, false, C|A,  true,  0},    {0x1000}},
    });
}

// The character the console reports can't be passed on as it is: Shift+Tab comes with 0x09 and
// Alt+Enter with 0x0d, yet both must give character 0, or they would look like the plain keys.
// Ctrl and Alt with Tab have scan codes of their own, 0x94 and 0xa5.
TEST(ConsoleKeys, EnterTabEscBackspace)
{
    expect_codes({
        {"Enter",          {0x1c, false, 0,    true,  0x0d}, {0x1c0d}},
        {"Ctrl+Enter",     {0x1c, false, C,    true,  0x0a}, {0x1c0a}},
        {"Alt+Enter",      {0x1c, false, A,    true,  0x0d}, {0x1c00}},
        {"Tab",            {0x0f, false, 0,    true,  0x09}, {0x0f09}},
        {"Shift+Tab",      {0x0f, false, S,    true,  0x09}, {0x0f00}},
        {"Ctrl+Tab",       {0x0f, false, C,    true,  0},    {0x9400}},
        {"Alt+Tab",        {0x0f, false, A,    true,  0},    {0xa500}},
        {"Esc",            {0x01, false, 0,    true,  0x1b}, {0x011b}},
        {"Alt+Esc",        {0x01, false, A,    true,  0x1b}, {0x0100}},
        {"Backspace",      {0x0e, false, 0,    true,  0x08}, {0x0e08}},
        {"Ctrl+Backspace", {0x0e, false, C,    true,  0x7f}, {0x0e7f}},
    });
}

// Having no character isn't enough to give no code, as F1 and Ctrl+2 have none either. The dead
// key shows the difference: on a typewriter key, character 0 without a modifier gives nothing.
// KbdCharIn reports such an event to the watcher as no key and goes on waiting.
TEST(ConsoleKeys, NoKeystroke)
{
    expect_codes({
        {"Shift",          {0x2a, false, S,    true,  0},    {}},
        {"right Shift",    {0x36, false, S,    true,  0},    {}},
        {"Ctrl",           {0x1d, false, C,    true,  0},    {}},
        {"right Ctrl",     {0x1d, true,  C,    true,  0},    {}},
        {"Alt",            {0x38, false, A,    true,  0},    {}},
        {"right Alt",      {0x38, true,  A,    true,  0},    {}},
        {"Caps Lock",      {0x3a, false, 0,    true,  0},    {}},
        {"Num Lock",       {0x45, true,  0,    true,  0},    {}},
        {"Windows key",    {0x5b, true,  0,    true,  0},    {}},
        {"dead key",       {0x1a, false, 0,    true,  0},    {}},
    });
}

// A code page 437 character above 0x7f drops the scan code of the key it came from, so alpha gives
// 0x00e0, which its scan code 0 tells from a gray key. An ASCII character that came without a scan
// code gets that of the key that types it. The euro sign, U+20AC, isn't in the page and becomes e2
// 82 ac. The emoji is given as one code point and needs four codes, so the result must have room
// for four.
TEST(ConsoleKeys, CharactersAsCodePage437)
{
    expect_codes({
        // Upper half of code page 437: its byte, scan code 0.
        {"e acute",        {0x28, false, 0,    true,  0xe9},   {0x0082}},
        {"pound",          {0x2b, false, S,    true,  0xa3},   {0x009c}},
        {"alpha",          {0x1e, false, 0,    true,  0x3b1},  {0x00e0}},
        // From no key (a paste, an input method): as a byte stream gives it.
        {"pasted a",       {0,    false, 0,    true,  'a'},    {0x1e61}},
        {"pasted CR",      {0,    false, 0,    true,  0x0d},   {0x1c0d}},
        // A character the page lacks: its UTF-8 bytes, one key each.
        {"euro",           {0x12, false, C|A,  true,  0x20ac}, {0x00e2, 0x0082, 0x00ac}},
        {"CJK",            {0,    false, 0,    true,  0x4e2d}, {0x00e4, 0x00b8, 0x00ad}},
        {"emoji",          {0,    false, 0,    true,  0x1f600},{0x00f0, 0x009f, 0x0098, 0x0080}},
        {"two-byte",       {0,    false, 0,    true,  0x100},  {0x00c4, 0x0080}},
    });
}
// clang-format on

} // namespace
