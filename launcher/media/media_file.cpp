// File services of the game-media pages (see the header). Nothing here keeps
// state but the test hook; nothing here shows anything to the player.
#include "launcher/media/media_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bounded_read.h"
#include "runtime/state/safe_file.h"

bool (*g_media_fault_before_publish)(const char* tmp_path, const char* final_path);

bool media_path_fits(const char* path, size_t max_len)
{
    if (!path || !path[0]) return false;
    return std::strlen(path) <= max_len;
}

bool media_is_regular_file(const char* path)
{
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool media_is_directory(const char* path)
{
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

FILE* media_open_regular(const char* path)
{
    // The shared open never waits on a FIFO (it would hold the UI thread)
    // and decides on the descriptor's own status, so nothing can be swapped
    // in between.
    return bounded_fopen(path, UINT64_MAX, nullptr);
}

bool media_read_whole(const char* path, size_t max_size, uint8_t** out, size_t* out_size)
{
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
    if (!out || !out_size) return false;
    // Measured before it is read: a file larger than max_size is refused at
    // once, and so is one that grows past it while it is read.
    size_t size = 0;
    uint8_t* buf = bounded_read_file(path, max_size, &size, nullptr);
    if (!buf) return false;
    *out = buf;
    *out_size = size;
    return true;
}

// The shared tail of a replacement: commit the open temporary file, close it,
// let the fault hook stop it, then rename it into place. A failure leaves
// its reason in errno (the clean-up does not change it).
static bool finish_replacement(FILE* f, bool ok, const char* tmp, const char* path)
{
    int err = ok ? 0 : errno;
    if (!safe_file_commit(f) && ok) ok = false, err = errno;
    if (std::fclose(f) != 0 && ok) ok = false, err = errno;
    if (ok && g_media_fault_before_publish && g_media_fault_before_publish(tmp, path)) ok = false, err = EIO;
    if (ok && !safe_file_publish(tmp, path)) ok = false, err = errno;
    if (!ok) {
        std::remove(tmp);
        errno = err ? err : EIO;
    }
    return ok;
}

bool media_replace_file(const char* path, const uint8_t* data, size_t size)
{
    char tmp[1100];
    if (!path || !path[0] || (!data && size) || !safe_file_tmp_path(path, tmp, sizeof tmp)) return false;
    FILE* f = std::fopen(tmp, "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return finish_replacement(f, ok, tmp, path);
}

bool media_copy_file(const char* src, const char* dst)
{
    char tmp[1100];
    if (!dst || !dst[0] || !safe_file_tmp_path(dst, tmp, sizeof tmp)) return false;
    FILE* in = media_open_regular(src);
    if (!in) return false;
    FILE* out = std::fopen(tmp, "wb");
    if (!out) {
        int err = errno;
        std::fclose(in);
        errno = err;
        return false;
    }
    bool ok = true;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        if (std::fwrite(buf, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    // A read error ends the loop like the end of the file does: only the
    // error flag tells them apart.
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    return finish_replacement(out, ok, tmp, dst);
}

bool media_same_file(const char* a, const char* b)
{
    struct stat sa, sb;
    if (!a || !b || !a[0] || !b[0]) return false;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

const char* media_last_component(const char* path)
{
    if (!path) return "";
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

bool oui_backup_file(const char* src)
{
    char bak[1100];
    if (!src || !src[0]) return false;
    int n = std::snprintf(bak, sizeof bak, "%s.bak", src);
    if (n < 0 || (size_t)n >= sizeof bak) return false;
    return media_copy_file(src, bak);
}
