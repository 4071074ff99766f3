// The Windows layer against real handles: the kind of each standard handle,
// writes carried on to the end and their failures, and standard input read
// through a pipe as the bytes a terminal sends.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "../../platform/dos.h"
#include "../../platform/kbd.h"
#include "../../platform/windows/console.h"

namespace {

// A pipe as one standard handle for the length of a test.
struct swapped_handle {
    DWORD which;
    HANDLE saved;
    swapped_handle(DWORD std_handle, HANDLE h) : which(std_handle), saved(GetStdHandle(std_handle))
    {
        SetStdHandle(which, h);
    }
    ~swapped_handle() { SetStdHandle(which, saved); }
};

struct pipe_ends {
    HANDLE read = INVALID_HANDLE_VALUE;
    HANDLE write = INVALID_HANDLE_VALUE;
};

pipe_ends make_pipe()
{
    pipe_ends p;
    EXPECT_NE(CreatePipe(&p.read, &p.write, nullptr, 1 << 20), 0);
    return p;
}

std::string read_all(HANDLE h)
{
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) != 0 && got > 0)
        out.append(buf, got);
    return out;
}

TEST(WindowsDos, HandleKinds)
{
    pipe_ends p = make_pipe();
    char path[MAX_PATH];
    GetTempPathA(sizeof path, path);
    const std::string file = std::string(path) + "keyhex_kinds.txt";
    const HANDLE f =
        CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    struct {
        const char* name;
        HANDLE h;
        uint16_t type;
    } cases[] = {
        {"pipe", p.write, HANDTYPE_PIPE},
        {"file", f, HANDTYPE_FILE},
        {"NUL, a character device but no console", nul, HANDTYPE_FILE},
    };
    for (const auto& c : cases) {
        swapped_handle out(STD_OUTPUT_HANDLE, c.h);
        uint16_t type = 0xffff;
        uint16_t attr = 0xffff;
        EXPECT_EQ(DosQHandType(1, &type, &attr), 0) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    CloseHandle(f);
    CloseHandle(nul);
    CloseHandle(p.read);
    CloseHandle(p.write);
    DeleteFileA(file.c_str());
}

TEST(WindowsDos, WritesEveryByteUnchanged)
{
    pipe_ends p = make_pipe();
    std::string sent;
    for (int i = 0; i < 65535; ++i)
        sent += static_cast<char>(i * 7 % 256);
    std::string got;
    std::thread reader([&] { got = read_all(p.read); });
    {
        swapped_handle out(STD_OUTPUT_HANDLE, p.write);
        uint16_t type = 0;
        uint16_t attr = 0;
        ASSERT_EQ(DosQHandType(1, &type, &attr), 0);
        uint16_t written = 0;
        EXPECT_EQ(DosWrite(1, sent.data(), static_cast<uint16_t>(sent.size()), &written), 0);
        EXPECT_EQ(written, sent.size());
    }
    CloseHandle(p.write);
    reader.join();
    CloseHandle(p.read);
    EXPECT_EQ(got, sent); // no code page, no CR added: the bytes as given
}

TEST(WindowsDos, WriteToAClosedPipeFails)
{
    pipe_ends p = make_pipe();
    CloseHandle(p.read);
    swapped_handle out(STD_OUTPUT_HANDLE, p.write);
    uint16_t written = 7;
    EXPECT_EQ(DosWrite(1, "abc", 3, &written), EPIPE);
    EXPECT_EQ(written, 0);
    CloseHandle(p.write);
}

TEST(WindowsDos, Win32ErrorsAsErrno)
{
    EXPECT_EQ(errno_of_win32(ERROR_BROKEN_PIPE), EPIPE);
    EXPECT_EQ(errno_of_win32(ERROR_NO_DATA), EPIPE);
    EXPECT_EQ(errno_of_win32(ERROR_DISK_FULL), ENOSPC);
    EXPECT_EQ(errno_of_win32(ERROR_INVALID_HANDLE), EBADF);
    EXPECT_EQ(errno_of_win32(ERROR_GEN_FAILURE), EIO);
}

// Standard input is asked about once, at the first keyboard call: the pipe
// is put in place before it.
TEST(WindowsKbd, PipeIsReadAsATerminalsBytes)
{
    pipe_ends p = make_pipe();
    const std::string bytes = "a\x1bOP\x1b[1;5D\xe0";
    DWORD went = 0;
    ASSERT_NE(WriteFile(p.write, bytes.data(), static_cast<DWORD>(bytes.size()), &went, nullptr), 0);
    CloseHandle(p.write);
    swapped_handle in(STD_INPUT_HANDLE, p.read);

    KBDINFO info{};
    info.cb = sizeof info;
    ASSERT_EQ(KbdGetStatus(&info, 0), NO_ERROR);
    EXPECT_EQ(info.fsMask, KEYBOARD_ASCII_MODE); // a pipe has no Ctrl+C to act on
    info.fsMask = KEYBOARD_BINARY_MODE;
    EXPECT_EQ(KbdSetStatus(&info, 0), NO_ERROR);

    const struct {
        uint8_t ch, scan;
    } want[] = {{'a', 0x1e}, {0x00, 0x3b}, {0xe0, 0x73}, {0xe0, 0x00}};
    for (const auto& w : want) {
        KBDKEYINFO key{};
        ASSERT_EQ(KbdCharIn(&key, IO_WAIT, 0), NO_ERROR);
        EXPECT_EQ(key.chChar, w.ch);
        EXPECT_EQ(key.chScan, w.scan);
    }
    KBDKEYINFO key{};
    EXPECT_EQ(KbdCharIn(&key, IO_WAIT, 0), kbd_input_ended);
    EXPECT_EQ(KbdCharIn(&key, 1, 0), EINVAL); // only a waiting read
    CloseHandle(p.read);
}

} // namespace
