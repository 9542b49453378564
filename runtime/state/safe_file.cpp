/*
 * Helpers for replacing a file through a temporary neighbour, plus two queries on existence and
 * size. A caller writes to the ".tmp" path, commits the stream to disk, then publishes it by
 * renaming. Committing has to come first, or the final name could point at data not yet on disk.
 */
#include "runtime/state/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

bool safe_file_commit(FILE* f)
{
    if (!f) return false;
    // fsync sees only what the kernel already holds, so stdio's buffer has to be emptied first.
    if (std::fflush(f) != 0) return false;
    return fsync(fileno(f)) == 0;
}

bool safe_file_sync_dir(const char* path)
{
    char dir[1024];
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    if (!slash) {
        std::strcpy(dir, ".");
    } else {
        size_t n = (size_t)(slash - path);
        if (n == 0) n = 1;   // "/name": the root
        if (n >= sizeof dir) return false;
        std::memcpy(dir, path, n);
        dir[n] = 0;
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool safe_file_tmp_path(const char* path, char* out, size_t out_size)
{
    if (!path || !out || out_size == 0) return false;
    int n = std::snprintf(out, out_size, "%s.tmp", path);
    // snprintf returns the length it needed, so a result of out_size or more means the path was
    // cut short.
    return n > 0 && (size_t)n < out_size;
}

bool safe_file_publish(const char* tmp, const char* path)
{
    if (std::rename(tmp, path) != 0) return false;
    // The rename is done; a directory that cannot be committed is not a
    // reason to report the save lost.
    safe_file_sync_dir(path);
    return true;
}

bool safe_file_exists(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0;
}

int64_t safe_file_size(const char* path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return (int64_t)st.st_size;
}
