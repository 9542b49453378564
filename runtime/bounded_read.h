// Reading a file a player hands the program (a ROM, a save, a package, a
// configuration) within the size its reader takes.
//
// The size is measured on the opened descriptor before a byte is read or a
// buffer is made, so a file far too large is refused at once and costs
// nothing; the read then stops one byte past the limit, so a file that grows
// while it is read is refused the same way. The open never waits: a FIFO
// (which would wait for a writer) or a device is refused as not a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum BoundedReadStatus : int32_t {
    BOUNDED_READ_OK = 0,
    BOUNDED_READ_CANNOT_OPEN,  // err holds the reason
    BOUNDED_READ_DIRECTORY,
    BOUNDED_READ_NOT_A_FILE,   // a FIFO, socket or device
    BOUNDED_READ_TOO_LARGE,    // size is what was seen: the measured size, or limit + 1 when it grew
    BOUNDED_READ_FAILED,       // a read error (err) or no memory (err ENOMEM)
};

struct BoundedRead {
    int32_t status;  // BoundedReadStatus
    int err;
    uint64_t size;   // the measured size (after a read: the bytes read)
    uint64_t limit;
    int32_t grew;    // TOO_LARGE found while reading, not by the measure
};

// Opens path for reading and measures it: the descriptor, or -1 with the
// reason in info. A regular file larger than limit is refused here.
int bounded_open(const char* path, uint64_t limit, BoundedRead* info);
// The same as a stream, for readers that take a file piece by piece.
FILE* bounded_fopen(const char* path, uint64_t limit, BoundedRead* info);

// The whole file in a new buffer (free with std::free) with a NUL byte after
// its length bytes; null with the reason in info. An empty file gives a
// buffer of length 0.
uint8_t* bounded_read_file(const char* path, uint64_t limit, size_t* length, BoundedRead* info);

// Why a read was refused, as a clause after "the file": "does not exist",
// "is a directory", "is not a regular file", "is 2,147,483,648 bytes, more
// than the 16,777,728 bytes it can be", "cannot be read (Input/output
// error)". Empty for BOUNDED_READ_OK.
void bounded_read_problem(const BoundedRead* info, char* out, size_t size);
// 2147483648 -> "2,147,483,648".
void bounded_read_grouped(uint64_t n, char* out, size_t size);
