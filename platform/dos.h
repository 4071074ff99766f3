// Base services of the PC system keyhex first ran on, carried over to POSIX:
// writing a handle, asking what kind of handle it is, ending the process.
#pragma once

#include <cstdint>

using HFILE = uint16_t;

// Handle types that DosQHandType reports.
constexpr uint16_t HANDTYPE_FILE = 0;
constexpr uint16_t HANDTYPE_DEVICE = 1;
constexpr uint16_t HANDTYPE_PIPE = 2;

constexpr uint16_t EXIT_PROCESS = 1;

// Writes cb bytes to hf; *written says how many went. A short write is carried
// on, and EINTR retried, until all are written or the write really fails.
// 0 or an errno.
uint16_t DosWrite(HFILE hf, const void* buffer, uint16_t cb, uint16_t* written);

// The kind of handle hf: a terminal is a device, a FIFO or socket a pipe, and
// anything else a file. 0 or an errno.
uint16_t DosQHandType(HFILE hf, uint16_t* type, uint16_t* attr);

// Gives the terminal back and ends the process with result's low 8 bits.
[[noreturn]] void DosExit(uint16_t action, uint16_t result);
