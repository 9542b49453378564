// Size-limited reads of the files a player hands the program (see the
// header).
//
// Owns: the open that never waits, the size check on the opened descriptor
// and the read that stops past the limit. Never: prints, decides what a
// reader's limit is, or keeps a descriptor or buffer past a call.
#include "runtime/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

static void set_status(BoundedRead* info, int32_t status, int err, uint64_t size)
{
    info->status = status;
    info->err = err;
    info->size = size;
}

int bounded_open(const char* path, uint64_t limit, BoundedRead* info)
{
    BoundedRead local;
    if (!info) info = &local;
    std::memset(info, 0, sizeof *info);
    info->limit = limit;
    if (!path || !*path) {
        set_status(info, BOUNDED_READ_CANNOT_OPEN, ENOENT, 0);
        return -1;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait until
    // something opens it for writing.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_status(info, BOUNDED_READ_CANNOT_OPEN, errno, 0);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        set_status(info, BOUNDED_READ_FAILED, errno, 0);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        set_status(info, S_ISDIR(st.st_mode) ? BOUNDED_READ_DIRECTORY : BOUNDED_READ_NOT_A_FILE, 0, 0);
        ::close(fd);
        return -1;
    }
    uint64_t size = st.st_size > 0 ? (uint64_t)st.st_size : 0;
    if (size > limit) {
        set_status(info, BOUNDED_READ_TOO_LARGE, 0, size);
        ::close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    set_status(info, BOUNDED_READ_OK, 0, size);
    return fd;
}

FILE* bounded_fopen(const char* path, uint64_t limit, BoundedRead* info)
{
    int fd = bounded_open(path, limit, info);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        if (info) set_status(info, BOUNDED_READ_FAILED, errno, 0);
        ::close(fd);
    }
    return f;
}

uint8_t* bounded_read_file(const char* path, uint64_t limit, size_t* length, BoundedRead* info)
{
    BoundedRead local;
    if (!info) info = &local;
    if (length) *length = 0;
    if (limit > (uint64_t)SIZE_MAX - 2) limit = (uint64_t)SIZE_MAX - 2;
    int fd = bounded_open(path, limit, info);
    if (fd < 0) return nullptr;
    // Room for the measured size, one byte more to see a file that grew,
    // and the NUL. A file that reports no size (some of /proc) still reads,
    // growing the buffer as it comes, never past the limit.
    size_t capacity = (size_t)info->size + 2;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(capacity));
    size_t have = 0;
    bool failed = buf == nullptr;
    int err = failed ? ENOMEM : 0;
    while (!failed) {
        if (have + 1 >= capacity) {
            size_t grown = capacity <= ((size_t)limit + 2) / 2 ? capacity * 2 : (size_t)limit + 2;
            uint8_t* bigger = static_cast<uint8_t*>(std::realloc(buf, grown));
            if (!bigger) {
                failed = true;
                err = ENOMEM;
                break;
            }
            buf = bigger;
            capacity = grown;
        }
        ssize_t n = ::read(fd, buf + have, capacity - 1 - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            err = errno;
            break;
        }
        if (n == 0) break;
        have += (size_t)n;
        if (have > limit) break;
    }
    ::close(fd);
    if (failed || have > limit) {
        std::free(buf);
        if (failed) set_status(info, BOUNDED_READ_FAILED, err, have);
        else {
            set_status(info, BOUNDED_READ_TOO_LARGE, 0, have);
            info->grew = 1;
        }
        return nullptr;
    }
    buf[have] = 0;
    info->size = have;
    if (length) *length = have;
    return buf;
}

void bounded_read_grouped(uint64_t n, char* out, size_t size)
{
    char digits[32];
    int len = std::snprintf(digits, sizeof digits, "%llu", (unsigned long long)n);
    char buf[48];
    int o = 0;
    for (int i = 0; i < len; i++) {
        if (i > 0 && (len - i) % 3 == 0) buf[o++] = ',';
        buf[o++] = digits[i];
    }
    buf[o] = 0;
    std::snprintf(out, size, "%s", buf);
}

void bounded_read_problem(const BoundedRead* info, char* out, size_t size)
{
    if (!out || !size) return;
    out[0] = 0;
    if (!info) return;
    char seen[48], limit[48];
    switch (info->status) {
    case BOUNDED_READ_CANNOT_OPEN:
        if (info->err == ENOENT) std::snprintf(out, size, "does not exist");
        else std::snprintf(out, size, "cannot be opened (%s)", std::strerror(info->err));
        return;
    case BOUNDED_READ_DIRECTORY: std::snprintf(out, size, "is a directory"); return;
    case BOUNDED_READ_NOT_A_FILE: std::snprintf(out, size, "is not a regular file"); return;
    case BOUNDED_READ_TOO_LARGE:
        bounded_read_grouped(info->size, seen, sizeof seen);
        bounded_read_grouped(info->limit, limit, sizeof limit);
        if (info->grew) std::snprintf(out, size, "grew past the %s bytes it can be while it was read", limit);
        else std::snprintf(out, size, "is %s bytes, more than the %s bytes it can be", seen, limit);
        return;
    case BOUNDED_READ_FAILED:
        std::snprintf(out, size, "cannot be read (%s)", std::strerror(info->err ? info->err : EIO));
        return;
    default: return;
    }
}
