// The modal frame's one-shot PPM dumps (see the header). The variables are
// read on the first modal frame; each kind is then written or refused once.
// Nothing here runs outside a modal screen, so the game's frames pay
// nothing for it.
#include "desktop/overlay_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop/config.h"
#include "desktop/video.h"
#include "runtime/state/safe_file.h"

namespace {

struct OverlayDumpState {
    bool read;                           // the variables were looked up
    const char* path[OVERLAY_DUMP_KINDS];  // null when unset
    bool done[OVERLAY_DUMP_KINDS];       // written, or refused and said
};
OverlayDumpState s_dump;

const char* const k_kind_name[OVERLAY_DUMP_KINDS] = {"save-state browser", "rewind filmstrip"};

// Writes the picture to path through path.tmp; false with errno set.
bool write_ppm_atomic(const char* path, const uint32_t* pixels, int pitch, int w, int h)
{
    char tmp[1100];
    if (!safe_file_tmp_path(path, tmp, sizeof tmp)) {
        errno = ENAMETOOLONG;
        return false;
    }
    FILE* f = std::fopen(tmp, "wb");
    if (!f) return false;
    bool ok = video_ppm_write(f, pixels, pitch, w, h);
    int e = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && !safe_file_publish(tmp, path)) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        std::remove(tmp);
        errno = e ? e : EIO;
    }
    return ok;
}

}  // namespace

void overlay_dump_frame(int kind, const uint32_t* pixels, int pitch, int w, int h)
{
    if (kind < 0 || kind >= OVERLAY_DUMP_KINDS) return;
    if (!s_dump.read) {
        s_dump.read = true;
        s_dump.path[OVERLAY_DUMP_BROWSER] = desktop_getenv("OVERLAY_DUMP");
        s_dump.path[OVERLAY_DUMP_REWIND] = desktop_getenv("REWIND_DUMP");
    }
    const char* path = s_dump.path[kind];
    if (!path || s_dump.done[kind] || !pixels || w < 1 || h < 1 || pitch < w * 4) return;
    s_dump.done[kind] = true;
    if (write_ppm_atomic(path, pixels, pitch, w, h)) {
        std::fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, w, h, k_kind_name[kind]);
    } else {
        int e = errno;
        std::fprintf(stderr, "[overlay_dump] could not write %s (%s); the %s is not dumped\n", path,
                     e ? std::strerror(e) : "write error", k_kind_name[kind]);
    }
}

void overlay_dump_reset_for_tests() { s_dump = OverlayDumpState{}; }
