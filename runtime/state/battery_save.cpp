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
// A start whose save.srm cannot be read whole (a size the battery RAM cannot
// take, or a read error) renames it to "save.srm.unreadable" (".2", ".3"...
// when that name is taken) and goes on from the latest whole file beside
// it: "save.srm.session" (the progress of a run that could not move the bad
// file aside, which is then renamed to save.srm), else the backup. Each step
// is one rename, so a kill at any moment leaves the good file where the next
// start looks for it. Only when the bad file cannot be moved does the run's
// save go to save.srm.session, which the next start then takes.
#include "runtime/state/battery_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/bounded_read.h"
#include "runtime/game_info.h"
#include "runtime/machine.h"
#include "runtime/state/safe_file.h"
#include "runtime/state/savestate.h"

static bool s_load_failed;   // save.srm could not be read whole nor moved aside
static bool s_replaced;      // the launcher put another file in place since the load
// The battery RAM as the last load left it: what the next start reads
// again when this run's save cannot be written.
static std::vector<uint8_t> s_as_loaded;
static char s_last_error[320];
static char s_load_notice[1024];
static int s_step;
void (*g_sram_step_hook)(int step);

static void step()
{
    if (g_sram_step_hook) g_sram_step_hook(++s_step);
}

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
    step();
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
    // Whatever is there, readable or not, is not migrated over.
    struct stat there;
    if (stat(p.file, &there) == 0) return;
    char note[200];
    if (sram_cleared_note_path(p.file, note, sizeof note) && is_regular(note)) return;  // cleared on purpose
    char legacy[64];
    std::snprintf(legacy, sizeof legacy, "saves/%s.srm", slug);
    if (std::strcmp(legacy, p.file) == 0) return;
    FILE* src = bounded_fopen(legacy, UINT64_MAX, nullptr);
    if (!src) return;
    savestate_ensure_dirs();
    bool ok = copy_file_safely(src, p.file);
    std::fclose(src);
    if (ok) std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, p.file);
    else std::fprintf(stderr, "[saves] could not migrate legacy %s -> %s; it stays where it is\n", legacy, p.file);
}

int sram_read_file(const char* path, uint8_t* out, int64_t ram_size, int64_t* file_size, int* err)
{
    if (file_size) *file_size = -1;
    if (err) *err = 0;
    if (!path || !path[0] || ram_size <= 0) {
        if (err) *err = EINVAL;
        return SRAM_FIT_UNREADABLE;
    }
    // The shared open: a FIFO is refused without waiting on it.
    BoundedRead info;
    FILE* f = bounded_fopen(path, UINT64_MAX, &info);
    if (!f) {
        if (err)
            *err = info.status == BOUNDED_READ_DIRECTORY  ? EISDIR
                   : info.status == BOUNDED_READ_NOT_A_FILE ? EINVAL
                   : info.err                              ? info.err
                                                           : EIO;
        return SRAM_FIT_UNREADABLE;
    }
    // Measured on the opened file, which the open found regular.
    const int64_t size = (int64_t)info.size;
    if (file_size) *file_size = size;
    // The size decides before a byte is read.
    if (size < ram_size) {
        std::fclose(f);
        return SRAM_FIT_SHORT;
    }
    if (size > SRAM_FILE_MAX) {
        std::fclose(f);
        return SRAM_FIT_TOO_LARGE;
    }
    uint8_t* head = (uint8_t*)std::malloc((size_t)ram_size);
    if (!head) {
        std::fclose(f);
        if (err) *err = ENOMEM;
        return SRAM_FIT_UNREADABLE;
    }
    int fit = SRAM_FIT_EXACT;
    if (std::fread(head, 1, (size_t)ram_size, f) != (size_t)ram_size) {
        fit = SRAM_FIT_UNREADABLE;
        if (err) *err = std::ferror(f) ? (errno ? errno : EIO) : EIO;
    } else if (size > ram_size) {
        // The bytes past the battery RAM: one padding byte throughout, or the
        // RAM again.
        bool zeros = true, ones = true, mirror = true;
        uint8_t buf[4096];
        int64_t at = ram_size;
        size_t n;
        while ((zeros || ones || mirror) && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            for (size_t i = 0; i < n; i++, at++) {
                zeros = zeros && buf[i] == 0x00;
                ones = ones && buf[i] == 0xFF;
                mirror = mirror && buf[i] == head[at % ram_size];
            }
        }
        if (std::ferror(f)) {
            fit = SRAM_FIT_UNREADABLE;
            if (err) *err = errno ? errno : EIO;
        } else if (zeros || ones || mirror) {
            fit = at == size ? SRAM_FIT_PADDED : SRAM_FIT_UNREADABLE;  // the file shrank while read
            if (fit == SRAM_FIT_UNREADABLE && err) *err = EIO;
        } else {
            fit = SRAM_FIT_LONG;
        }
    }
    std::fclose(f);
    if (sram_fit_ok(fit) && out) std::memcpy(out, head, (size_t)ram_size);
    std::free(head);
    return fit;
}

void sram_fit_reason(int fit, int64_t file_size, int64_t ram_size, int err, char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    char have[32], want[32];
    bounded_read_grouped(file_size < 0 ? 0 : (uint64_t)file_size, have, sizeof have);
    bounded_read_grouped(ram_size < 0 ? 0 : (uint64_t)ram_size, want, sizeof want);
    switch (fit) {
    case SRAM_FIT_SHORT:
    case SRAM_FIT_TOO_LARGE:
        std::snprintf(out, out_size, "it is %s byte%s; the game's battery save is %s bytes", have,
                      file_size == 1 ? "" : "s", want);
        break;
    case SRAM_FIT_LONG:
        std::snprintf(out, out_size,
                      "it is %s bytes; the game's battery save is %s bytes, and the bytes past them are not padding",
                      have, want);
        break;
    case SRAM_FIT_UNREADABLE:
        std::snprintf(out, out_size, "%s", std::strerror(err ? err : EIO));
        break;
    default:
        out[0] = 0;
    }
}

// Reads path into the battery RAM when it fits; prints why not.
static bool read_into_sram(const char* path)
{
    int64_t size = 0;
    int err = 0;
    int fit = sram_read_file(path, g_sram, g_sram_size, &size, &err);
    if (sram_fit_ok(fit)) return true;
    char why[200];
    sram_fit_reason(fit, size, g_sram_size, err, why, sizeof why);
    std::fprintf(stderr, "Error reading %s (%s)\n", path, why);
    return false;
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
    // The shared open: a FIFO (or a folder) in its place is unreadable, said
    // at once instead of waiting on it.
    BoundedRead info;
    if (FILE* f = bounded_fopen(file, UINT64_MAX, &info)) {
        std::fclose(f);
        return pick(file, SRAM_SOURCE_FILE);
    }
    // A folder on the way that is not there, or not a folder, holds no save.
    if (info.status != BOUNDED_READ_CANNOT_OPEN || (info.err != ENOENT && info.err != ENOTDIR))
        return pick(file, SRAM_SOURCE_UNREADABLE);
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

// A free name for the file that could not be read: "save.srm.unreadable",
// else ".unreadable.2" and on.
static bool aside_name(const char* file, char* out, size_t out_size)
{
    for (int i = 1; i < 100; i++) {
        int n = i == 1 ? std::snprintf(out, out_size, "%s.unreadable", file)
                       : std::snprintf(out, out_size, "%s.unreadable.%d", file, i);
        if (n < 0 || (size_t)n >= out_size) return false;
        struct stat st;
        if (lstat(out, &st) != 0 && errno == ENOENT) return true;
    }
    return false;
}

static const char* last_part(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static bool newer(const char* a, const char* b)
{
    struct stat sa, sb;
    if (stat(a, &sa) != 0) return false;
    if (stat(b, &sb) != 0) return true;
    if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec) return sa.st_mtim.tv_sec > sb.st_mtim.tv_sec;
    return sa.st_mtim.tv_nsec >= sb.st_mtim.tv_nsec;
}

// save.srm is there but cannot be read whole: keep it aside and go on from
// the latest whole file (see the top of this file).
static void recover_unreadable(const SramPaths& p, int fit, int64_t size, int err)
{
    char why[200];
    sram_fit_reason(fit, size, g_sram_size, err, why, sizeof why);
    std::fprintf(stderr, "Error reading %s (%s)\n", p.file, why);
    // What the game goes on from: a run that could not move the bad file
    // aside left its progress in the session file; else the backup (the
    // newer of the two when both are whole). The newer is tried first; a
    // file that does not fit leaves the battery RAM as it was.
    const bool session_first = newer(p.session, p.bak);
    const char* const tries[2] = {session_first ? p.session : p.bak, session_first ? p.bak : p.session};
    const char* from = nullptr;
    for (const char* path : tries) {
        if (sram_fit_ok(sram_read_file(path, g_sram, g_sram_size, nullptr, nullptr))) {
            from = path;
            break;
        }
    }

    // The bad file gets its second name first: save.srm is then replaced by
    // the session's file in one rename, or removed, so no moment leaves the
    // next start without the good file.
    char aside[200];
    bool moved = false, kept_aside = false;
    int move_err = 0;
    if (!aside_name(p.file, aside, sizeof aside)) {
        move_err = EEXIST;
    } else if (step(), link(p.file, aside) == 0) {
        kept_aside = true;
        step();
        if (from == p.session && safe_file_publish(p.session, p.file)) {
            moved = true;
            from = p.file;
        } else if (from != p.session && std::remove(p.file) == 0) {
            moved = true;
        } else {
            move_err = errno;
        }
        if (moved) safe_file_sync_dir(p.file);
    } else if (step(), std::rename(p.file, aside) == 0) {
        moved = kept_aside = true;
        safe_file_sync_dir(p.file);
    } else {
        move_err = errno;
    }
    if (!moved && kept_aside) std::remove(aside);  // one bad file, under its own name
    s_load_failed = !moved;

    char goes_on[400];
    if (from == p.file)
        std::snprintf(goes_on, sizeof goes_on, "the game goes on from the last session's progress (%s, now %s)",
                      last_part(p.session), last_part(p.file));
    else if (from)
        std::snprintf(goes_on, sizeof goes_on, "the game goes on from %s", last_part(from));
    else
        std::snprintf(goes_on, sizeof goes_on, "the game starts without a battery save");
    if (moved)
        std::snprintf(s_load_notice, sizeof s_load_notice,
                      "The battery save %s could not be read (%s). It is kept as %s, and %s.", p.file, why,
                      last_part(aside), goes_on);
    else
        std::snprintf(s_load_notice, sizeof s_load_notice,
                      "The battery save %s could not be read (%s), nor moved aside (%s); %s. What this session saves "
                      "is written to %s, which the next start reads.",
                      p.file, why, std::strerror(move_err ? move_err : EIO), goes_on, last_part(p.session));
    std::fprintf(stderr, "[saves] %s\n", s_load_notice);
}

static bool missing_source_unreadable(const SramPaths& p, const char* source)
{
    std::snprintf(s_load_notice, sizeof s_load_notice,
                  "The battery save %s is missing and %s, which would take its place, could not be read; the game "
                  "starts without a battery save, and %s is kept as it is.",
                  p.file, source, last_part(source));
    std::fprintf(stderr, "[saves] %s\n", s_load_notice);
    return false;
}

static bool load_into_sram()
{
    s_load_failed = false;
    s_replaced = false;
    s_load_notice[0] = 0;
    s_step = 0;
    if (!have_sram()) return true;
    SramPaths p;
    sram_paths(&p);
    migrate_legacy(p);

    char from[1100];
    switch (sram_load_source(p.file, (long long)g_sram_size, from, sizeof from)) {
    case SRAM_SOURCE_FILE:
    case SRAM_SOURCE_UNREADABLE: {
        int64_t size = -1;
        int err = 0;
        int fit = sram_read_file(p.file, g_sram, g_sram_size, &size, &err);
        if (sram_fit_ok(fit)) return true;
        recover_unreadable(p, fit, size, err);
        return false;
    }
    // save.srm is missing: the run's save creates it and rotates nothing, so
    // a file here that cannot be read is only said, never written over.
    case SRAM_SOURCE_TMP:
        if (!read_into_sram(p.tmp)) return missing_source_unreadable(p, p.tmp);
        if (safe_file_publish(p.tmp, p.file))
            std::fprintf(stderr, "[saves] %s was missing; recovered it from %s, left by an interrupted save\n", p.file,
                         p.tmp);
        else
            std::fprintf(stderr, "[saves] %s is missing; loaded %s, left by an interrupted save\n", p.file, p.tmp);
        return true;
    case SRAM_SOURCE_BAK:
        std::fprintf(stderr, "[saves] %s is missing; loaded the backup %s\n", p.file, p.bak);
        if (read_into_sram(p.bak)) return true;
        return missing_source_unreadable(p, p.bak);
    case SRAM_SOURCE_FALLBACK:
        // Read from there, written here from now on.
        std::fprintf(stderr, "[saves] read %s; it is saved to %s from now on\n", from, p.file);
        if (read_into_sram(from)) return true;
        return missing_source_unreadable(p, from);
    default: {
        char note[200];
        if (sram_cleared_note_path(p.file, note, sizeof note) && is_regular(note))
            std::fprintf(stderr, "[saves] %s was cleared from the launcher; the game starts without a battery save\n",
                         p.file);
        return true;  // no save yet: the battery RAM keeps its power-on contents
    }
    }
}

bool sram_load()
{
    const bool ok = load_into_sram();
    if (have_sram()) s_as_loaded.assign(g_sram, g_sram + g_sram_size);
    else
        s_as_loaded.clear();
    return ok;
}

bool sram_unchanged_since_load()
{
    return have_sram() && s_as_loaded.size() == static_cast<size_t>(g_sram_size) &&
           std::memcmp(s_as_loaded.data(), g_sram, s_as_loaded.size()) == 0;
}

static bool save_to_session_file(const SramPaths& p)
{
    std::fprintf(stderr, "Battery save %s could not be read at start nor moved aside; writing this run's battery RAM to %s\n",
                 p.file, p.session);
    if (!write_tmp(p.tmp)) return false;
    step();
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
    s_step = 0;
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
        step();
        std::remove(p.bak);
        step();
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
    step();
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

const char* sram_load_notice() { return s_load_notice; }
