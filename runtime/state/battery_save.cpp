// Battery saves. The save sequence keeps a good file on disk at every moment:
//   1. write save.srm.tmp whole, fflush + fsync, close
//   2. when save.srm is a regular file: replace save.srm.bak by a second link
//      to it (or, where links are not supported, rename it to the backup)
//   3. rename save.srm.tmp over save.srm and commit the directory
// The backup is only dropped when save.srm is there to take its place, so a
// publish that fails still leaves the previous contents in save.srm or in
// save.srm.bak. A save interrupted between 2 and 3 (only possible on the
// rename path) leaves save.srm missing with a complete .tmp and .bak; the
// next start recovers from them.
//
// A missing save.srm is taken back from a complete .tmp or the .bak only
// when it went missing by accident: the launcher's Clear leaves the note
// "save.srm.cleared" beside the backup, and the next start then begins
// without a battery save.
//
// A start whose save.srm could not be read whole marks the file as
// untouchable for the run: the later save goes to "save.srm.session" so that
// neither the file nor its backup is replaced by a half-loaded battery RAM.
#include "runtime/state/battery_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/game_info.h"
#include "runtime/machine.h"
#include "runtime/state/safe_file.h"
#include "runtime/state/savestate.h"

static bool s_load_failed;   // save.srm was there but not read whole
static bool s_replaced;      // the launcher put another file in place since the load
static char s_last_error[320];

static void note_error(const char* what, const char* path, int err)
{
    std::snprintf(s_last_error, sizeof s_last_error, "%s %s (%s)", what, path, std::strerror(err));
}

struct SramPaths {
    char file[128];
    char tmp[160];
    char bak[160];
    char session[160];
};

static void sram_paths(SramPaths* p)
{
    std::snprintf(p->file, sizeof p->file, "%s/save.srm", g_save_dir);
    std::snprintf(p->tmp, sizeof p->tmp, "%s.tmp", p->file);
    std::snprintf(p->bak, sizeof p->bak, "%s.bak", p->file);
    std::snprintf(p->session, sizeof p->session, "%s.session", p->file);
}

static bool have_sram() { return g_sram && g_sram_size > 0; }

static bool is_regular(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Writes the battery RAM to tmp and commits it; prints the failure.
static bool write_tmp(const char* tmp)
{
    FILE* f = std::fopen(tmp, "wb");
    if (!f) {
        note_error("Unable to write", tmp, errno);
        std::fprintf(stderr, "Unable to write %s\n", tmp);
        return false;
    }
    errno = 0;
    bool ok = std::fwrite(g_sram, 1, (size_t)g_sram_size, f) == (size_t)g_sram_size;
    if (!safe_file_commit(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        note_error("Unable to write", tmp, errno ? errno : EIO);
        std::fprintf(stderr, "Unable to write %s\n", tmp);
        std::remove(tmp);
    }
    return ok;
}

// Copies src into dst through dst.tmp, checking every write.
static bool copy_file_safely(FILE* src, const char* dst)
{
    char tmp[200];
    if (!safe_file_tmp_path(dst, tmp, sizeof tmp)) return false;
    FILE* out = std::fopen(tmp, "wb");
    if (!out) return false;
    bool ok = true;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, src)) > 0) {
        if (std::fwrite(buf, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    if (std::ferror(src)) ok = false;
    if (!safe_file_commit(out)) ok = false;
    if (std::fclose(out) != 0) ok = false;
    if (ok) ok = safe_file_publish(tmp, dst);
    if (!ok) std::remove(tmp);
    return ok;
}

static void migrate_legacy(const SramPaths& p)
{
    GameInfo* gi = g_game_info;
    const char* slug = gi ? gi->slug : nullptr;
    if (!slug || !slug[0] || std::strcmp(g_save_dir, "saves") != 0) return;
    if (FILE* f = std::fopen(p.file, "rb")) {
        std::fclose(f);
        return;
    }
    char note[200];
    if (sram_cleared_note_path(p.file, note, sizeof note) && is_regular(note)) return;  // cleared on purpose
    char legacy[64];
    std::snprintf(legacy, sizeof legacy, "saves/%s.srm", slug);
    if (std::strcmp(legacy, p.file) == 0) return;
    FILE* src = std::fopen(legacy, "rb");
    if (!src) return;
    savestate_ensure_dirs();
    bool ok = copy_file_safely(src, p.file);
    std::fclose(src);
    if (ok) std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, p.file);
    else std::fprintf(stderr, "[saves] could not migrate legacy %s -> %s; it stays where it is\n", legacy, p.file);
}

// Reads exactly g_sram_size bytes of path into the battery RAM.
static bool read_into_sram(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "Error reading %s\n", path);
        return false;
    }
    size_t n = std::fread(g_sram, 1, (size_t)g_sram_size, f);
    std::fclose(f);
    if (n != (size_t)g_sram_size) {
        std::fprintf(stderr, "Error reading %s\n", path);
        return false;
    }
    return true;
}

void sram_note_replaced_on_disk() { s_replaced = true; }

bool sram_cleared_note_path(const char* file, char* out, size_t out_size)
{
    if (!file || !file[0] || !out || out_size == 0) return false;
    int n = std::snprintf(out, out_size, "%s.cleared", file);
    return n > 0 && (size_t)n < out_size;
}

bool sram_write_cleared_note(const char* file)
{
    char note[1100];
    if (!sram_cleared_note_path(file, note, sizeof note)) return false;
    static const char k_text[] =
        "The battery save was cleared from the launcher; the one before is kept as save.srm.bak.\n";
    return savestate_write_file_atomic(note, k_text, sizeof k_text - 1);
}

void sram_remove_cleared_note(const char* file)
{
    char note[1100];
    if (sram_cleared_note_path(file, note, sizeof note)) std::remove(note);
}

int sram_load_source(const char* file, long long size, char* out, size_t out_size)
{
    if (!file || !file[0] || !out || out_size == 0) return SRAM_SOURCE_NONE;
    out[0] = 0;
    auto pick = [&](const char* path, int kind) {
        std::snprintf(out, out_size, "%s", path);
        return kind;
    };
    if (FILE* f = std::fopen(file, "rb")) {
        std::fclose(f);
        return pick(file, SRAM_SOURCE_FILE);
    }
    // A folder on the way that is not there, or not a folder, holds no save.
    if (errno != ENOENT && errno != ENOTDIR) return pick(file, SRAM_SOURCE_UNREADABLE);
    char note[1100], tmp[1100], bak[1100];
    if (sram_cleared_note_path(file, note, sizeof note) && is_regular(note)) return SRAM_SOURCE_NONE;
    // save.srm is missing. A complete .tmp is the save that was being put in
    // place (a .tmp is fully written and committed before any rotation
    // starts); failing that, the backup holds the save before it.
    std::snprintf(tmp, sizeof tmp, "%s.tmp", file);
    std::snprintf(bak, sizeof bak, "%s.bak", file);
    int64_t tmp_size = safe_file_size(tmp);
    if (size >= 0 ? tmp_size == size : tmp_size > 0) return pick(tmp, SRAM_SOURCE_TMP);
    if (safe_file_size(bak) > 0) return pick(bak, SRAM_SOURCE_BAK);
    // The save beside a program whose folder cannot be written.
    char fallback[1100];
    const char* there = savestate_read_path(file, fallback, sizeof fallback);
    if (there != file && is_regular(there)) return pick(there, SRAM_SOURCE_FALLBACK);
    return SRAM_SOURCE_NONE;
}

bool sram_load()
{
    s_load_failed = false;
    s_replaced = false;
    if (!have_sram()) return true;
    SramPaths p;
    sram_paths(&p);
    migrate_legacy(p);

    char from[1100];
    switch (sram_load_source(p.file, (long long)g_sram_size, from, sizeof from)) {
    case SRAM_SOURCE_FILE:
        if (read_into_sram(p.file)) return true;
        s_load_failed = true;
        return false;
    case SRAM_SOURCE_UNREADABLE:
        std::fprintf(stderr, "Error reading %s\n", p.file);
        s_load_failed = true;
        return false;
    case SRAM_SOURCE_TMP:
        if (!read_into_sram(p.tmp)) {
            s_load_failed = true;
            return false;
        }
        if (safe_file_publish(p.tmp, p.file))
            std::fprintf(stderr, "[saves] %s was missing; recovered it from %s, left by an interrupted save\n", p.file,
                         p.tmp);
        else
            std::fprintf(stderr, "[saves] %s is missing; loaded %s, left by an interrupted save\n", p.file, p.tmp);
        return true;
    case SRAM_SOURCE_BAK:
        std::fprintf(stderr, "[saves] %s is missing; loaded the backup %s\n", p.file, p.bak);
        if (read_into_sram(p.bak)) return true;
        s_load_failed = true;
        return false;
    case SRAM_SOURCE_FALLBACK:
        // Read from there, written here from now on.
        std::fprintf(stderr, "[saves] read %s; it is saved to %s from now on\n", from, p.file);
        if (read_into_sram(from)) return true;
        s_load_failed = true;
        return false;
    default: {
        char note[200];
        if (sram_cleared_note_path(p.file, note, sizeof note) && is_regular(note))
            std::fprintf(stderr, "[saves] %s was cleared from the launcher; the game starts without a battery save\n",
                         p.file);
        return true;  // no save yet: the battery RAM keeps its power-on contents
    }
    }
}

static bool save_to_session_file(const SramPaths& p)
{
    std::fprintf(stderr, "Battery save %s could not be read at start; keeping it and writing this run's battery RAM to %s\n",
                 p.file, p.session);
    if (!write_tmp(p.tmp)) return false;
    if (!safe_file_publish(p.tmp, p.session)) {
        note_error("Unable to publish", p.session, errno ? errno : EIO);
        std::fprintf(stderr, "Unable to publish %s\n", p.session);
        std::remove(p.tmp);
        return false;
    }
    return true;
}

bool sram_save()
{
    s_last_error[0] = 0;
    if (!have_sram()) return true;
    savestate_ensure_dirs();
    SramPaths p;
    sram_paths(&p);
    if (s_replaced) {
        std::fprintf(stderr, "[saves] %s was replaced from the launcher; this run's battery RAM is not written over it\n",
                     p.file);
        return true;
    }
    if (s_load_failed) return save_to_session_file(p);

    if (!write_tmp(p.tmp)) return false;

    bool moved_away = false;   // save.srm was renamed to the backup
    if (is_regular(p.file)) {
        std::remove(p.bak);
        if (link(p.file, p.bak) != 0) {
            if (std::rename(p.file, p.bak) != 0) {
                note_error("Unable to rotate", p.file, errno);
                std::fprintf(stderr, "Unable to rotate %s to %s\n", p.file, p.bak);
                std::remove(p.tmp);
                return false;
            }
            moved_away = true;
        }
    }
    if (!safe_file_publish(p.tmp, p.file)) {
        note_error("Unable to publish", p.file, errno ? errno : EIO);
        std::fprintf(stderr, "Unable to publish %s\n", p.file);
        if (moved_away) std::rename(p.bak, p.file);
        std::remove(p.tmp);
        return false;
    }
    sram_remove_cleared_note(p.file);
    return true;
}

bool sram_save_thunk() { return sram_save(); }

const char* sram_last_error() { return s_last_error; }
