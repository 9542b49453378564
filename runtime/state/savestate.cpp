// Save-state files and memory images. Every load first keeps the running
// machine as an image in a reusable buffer, then reads the new state; when
// anything in the image turns out bad (the stream ran short, a section's
// checks failed, the title's reader refused) the kept image is read back, so
// a refused load leaves the machine exactly as it was.
#include "runtime/state/savestate.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/apu/audio_out.h"
#include "runtime/audio_lock.h"
#include "runtime/bounded_read.h"
#include "runtime/dma.h"
#include "runtime/game_info.h"
#include "runtime/machine.h"
#include "runtime/machine_serializer.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state/guard_envelope.h"
#include "runtime/state/host_log.h"
#include "runtime/state/safe_file.h"

// Saves and restores the emulated machine through one serializer, to a file or a memory buffer,
// and keeps the latest failure as shared text. A save writes an eight-byte header, the machine
// body and the title's extension, wrapped in an envelope when the title has a variant id. A load
// checks the header first; load_body then copies the running machine into a reusable backup, reads
// the new state under the audio lock and puts the backup back on failure. After a success,
// post_load_steps resets the state kept around the machine. Slot calls build a path and hand over
// to the file calls.
char g_save_dir[SAVESTATE_DIR_SIZE] = "saves";
char g_quick_slot_dir[SAVESTATE_DIR_SIZE] = "";

static char s_last_error[256];
static uint8_t* s_backup;          // the machine kept during a load; reused
// Bytes allocated at s_backup. It changes only after realloc succeeds, so pointer and size stay in
// step and a failed growth keeps the old buffer usable.
static uint64_t s_backup_cap;

// A whole state file read into memory is capped: nothing the serializer
// writes comes near it, and an absurd file is not worth an allocation.
static const uint64_t k_max_state_file = 256ull << 20;

// Points at the text passed to set_error without copying it, so a reason must outlive the call, as
// a literal does.
static const char* s_last_reason = "";

// reason: a few words for a toast ("cannot write"); fmt: the whole story.
static void set_error(const char* reason, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The message goes into a fixed buffer of 256 bytes, so a longer one is cut to 255 characters and
// the terminator. A later call replaces both texts.
static void set_error(const char* reason, const char* fmt, ...)
{
    s_last_reason = reason;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_last_error, sizeof s_last_error, fmt, ap);
    va_end(ap);
}

static void clear_error()
{
    s_last_error[0] = 0;
    s_last_reason = "";
}

// Hands out the static buffer itself: the text changes under the caller at the next failure or
// success, so copy it to keep it.
const char* savestate_last_error() { return s_last_error; }

static char s_read_fallback[1024];

void savestate_set_read_fallback(const char* dir)
{
    std::snprintf(s_read_fallback, sizeof s_read_fallback, "%s", dir ? dir : "");
}

// The result is either path or out, so both must live as long as it is used. With the fallback
// "/opt/game", a missing "saves/save1.sav" is looked for as "/opt/game/saves/save1.sav"; an
// absolute path is returned untouched.
const char* savestate_read_path(const char* path, char* out, size_t size)
{
    if (!path || !path[0] || path[0] == '/' || !s_read_fallback[0] || !out || size == 0) return path;
    struct stat st;
    if (stat(path, &st) == 0) return path;
    int n = std::snprintf(out, size, "%s/%s", s_read_fallback, path);
    // A name cut short could point at some other file, so truncation counts as not found. The
    // original path goes back, and the caller's open then reports its error for that name.
    if (n < 0 || (size_t)n >= size || stat(out, &st) != 0) return path;
    return out;
}
const char* savestate_last_reason() { return s_last_reason; }

// Assembles the value byte by byte, so the result does not depend on the host's byte order and p
// needs no alignment: 0A 00 00 00 gives 10.
static uint32_t read_u32le(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Low byte first, the mirror of read_u32le: the magic 0x52544C53 comes out as 53 4C 54 52, which
// is "SLTR" in ASCII. p must have room for SAVESTATE_HEADER_SIZE bytes.
static void write_header(uint8_t* p)
{
    const uint32_t words[2] = {SAVESTATE_MAGIC, SNES_STATE_VERSION};
    for (int w = 0; w < 2; w++)
        for (int i = 0; i < 4; i++) p[w * 4 + i] = (uint8_t)(words[w] >> (8 * i));
}

// With no title, or a title without the hook, state files are allowed. On a refusal the error text
// is already set, so callers just return.
static bool io_allowed()
{
    GameInfo* gi = g_game_info;
    if (gi && gi->state_io_allowed && !gi->state_io_allowed()) {
        set_error("not allowed", "the title does not allow state files now");
        return false;
    }
    return true;
}

// Null selects the plain format. An id makes save_mem wrap the image and sends file saves and
// loads through a memory buffer.
static const char* title_variant_id()
{
    GameInfo* gi = g_game_info;
    return (gi && gi->variant_id) ? gi->variant_id() : nullptr;
}

// Header rule shared by files and memory images; fills why on failure.
static bool header_ok(const uint8_t* h, uint32_t* version)
{
    // The magic is tested before the version, because the next four bytes mean nothing in a
    // foreign file.
    if (read_u32le(h) != SAVESTATE_MAGIC) {
        set_error("not a state", "not a save state (no SLTR magic)");
        return false;
    }
    uint32_t v = read_u32le(h + 4);
    if (v < SNES_STATE_VERSION_MIN) {
        set_error("old format", "an older format (version %u), no longer read", v);
        return false;
    }
    if (v > SNES_STATE_VERSION) {
        set_error("too new", "state version %u is too new (up to %u)", v, (unsigned)SNES_STATE_VERSION);
        return false;
    }
    GameInfo* gi = g_game_info;
    // A title can raise the oldest accepted version but not lower it, since the general range has
    // been tested by now.
    if (gi && v < gi->min_state_version) {
        set_error("old format", "state version %u is older than the title accepts (%u)", v, gi->min_state_version);
        return false;
    }
    *version = v;
    return true;
}

// ---------------------------------------------------------------------------
// The kept machine

static bool title_ext_round_trips()
{
    // Both hooks are needed: data without a reader could not be put back, and a reader without a
    // writer would find nothing of its own in the backup.
    GameInfo* gi = g_game_info;
    return gi && gi->state_ext_write && gi->state_ext_read;
}

// Serializes the running machine (and the title's data when it can be read
// back) into the backup buffer. Returns its length, 0 when it could not. The
// buffer is kept between loads, so run-ahead and rewind, which load every
// frame, pay one extra save and no allocation; over_image: the buffer holds
// the machine kept at the last load, so only what changed since is written.
static bool backup_write(uint8_t* base, uint64_t capacity, uint64_t* length, bool over_image)
{
    StateStream s;
    // The version is a shared setting that load_body changes for older images. Setting it here
    // keeps the backup in the current layout, whatever version is about to be loaded.
    snes_set_state_version(SNES_STATE_VERSION);
    state_stream_mem_init(&s, base, capacity, true);
    s.over_image = over_image ? 1 : 0;
    snes_serialize(g_snes, &s);
    if (title_ext_round_trips()) g_game_info->state_ext_write(&s);
    *length = s.pos;
    // An empty result counts as a failure, which lets backup_take use a length of 0 to mean that
    // there is no backup.
    return !s.error && s.pos > 0;
}

// Tries the existing buffer first. If there is none or the image does not fit, a pass without a
// buffer measures the length, the buffer grows if it must, and a full image is written without
// over_image, since the first try may have left old and new bytes mixed. With 1000 bytes held and
// 1200 needed, the measuring pass gives 1200, realloc grows the buffer to that and the last pass
// fills it.
static uint64_t backup_take()
{
    uint64_t len = 0;
    if (s_backup && backup_write(s_backup, s_backup_cap, &len, true)) return len;
    if (!backup_write(nullptr, 0, &len, false)) return 0;
    if (len > s_backup_cap) {
        uint8_t* p = (uint8_t*)std::realloc(s_backup, len);
        // A failed realloc leaves the old block valid and still owned by s_backup. Returning 0
        // stops the load before the machine is touched.
        if (!p) return 0;
        s_backup = p;
        s_backup_cap = len;
    }
    return backup_write(s_backup, s_backup_cap, &len, false) ? len : 0;
}

// Reads back in the order backup_write wrote. The current version must be set first, because
// load_body has just set that of the refused image. An error here can only be logged, as there is
// no second copy to turn to.
static void backup_restore(uint64_t length)
{
    StateStream s;
    snes_set_state_version(SNES_STATE_VERSION);
    state_stream_mem_init(&s, s_backup, length, false);
    snes_serialize(g_snes, &s);
    if (title_ext_round_trips() && !s.error && s.pos < length) g_game_info->state_ext_read(&s, SNES_STATE_VERSION);
    if (s.error) host_log("savestate: the machine kept before a refused load did not read back");
}

typedef bool (*BytesRemainFn)(StateStream* s, uint64_t limit);

static bool mem_bytes_remain(StateStream* s, uint64_t limit) { return s->pos < limit; }

// Finds the end by seeking there and back, because the next read must continue where the last one
// stopped. When a seek or tell fails the answer is false and the title's reader is not called.
static bool file_bytes_remain(StateStream* s, uint64_t)
{
    FILE* f = s->file;
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return false;
    long end = std::ftell(f);
    if (std::fseek(f, here, SEEK_SET) != 0) return false;
    return end >= 0 && here < end;
}

// Runs the body and the title's reader over s under the audio lock. On any
// failure the kept machine is read back and false returned.
static bool load_body(StateStream* s, uint32_t version, BytesRemainFn remain, uint64_t limit)
{
    if (!g_snes) {
        set_error("no game", "no machine to load into");
        return false;
    }
    // Held from the backup to the restore, so code taking the same lock never meets a half-read
    // machine. A return added below has to leave the lock first.
    audio_lock_enter();
    // Noted before the load so that the failure branch can write it back after backup_restore.
    uint8_t e_before = g_snes->cpu ? g_snes->cpu->e : 0;
    // Not in the image, yet cleared by the older DMA layout's loader.
    uint8_t hdma_before = snes_dma_get_hdma_mask(g_snes->dma);
    uint64_t kept = backup_take();
    if (!kept) {
        audio_lock_leave();
        set_error("no memory", "not enough memory to keep the machine during the load");
        return false;
    }
    snes_set_state_version(version);
    snes_serialize(g_snes, s);
    // Fetched now, because backup_restore runs the serializer again and could replace the name of
    // the section that failed.
    const char* section = s->error ? snes_serialize_failed_section() : nullptr;
    GameInfo* gi = g_game_info;
    // The title's reader is called only when bytes remain after the machine body, so an image that
    // ends there is accepted without an extension.
    if (!s->error && version > 4 && gi && gi->state_ext_read && remain(s, limit)) {
        gi->state_ext_read(s, version);
        if (s->error) section = "title extension";
    }
    bool ok = !s->error;
    if (ok) {
        audio_converter_reset();
    } else {
        // The order matters: the image goes back first, then the two values noted beforehand,
        // which reading it may have overwritten.
        backup_restore(kept);
        if (g_snes->cpu) g_snes->cpu->e = e_before;
        snes_dma_set_hdma_mask(g_snes->dma, hdma_before);
        set_error("damaged", "damaged state (%s section); nothing changed", section ? section : "machine");
    }
    // Runs after success and failure alike; otherwise the serializer would stay set to the layout
    // of an older image.
    snes_set_state_version(SNES_STATE_VERSION);
    audio_lock_leave();
    return ok;
}

// Called only after load_body has succeeded and released the audio lock. The title's hook comes
// after the clock copy and the resets, so it works on a settled machine. Memory loads pass
// from_file as false and keep the PPU's replay log.
static void post_load_steps(uint32_t version, bool from_file)
{
    if (g_snes) g_snes->master_clock = g_cpu.master_clock;
    audio_voices_reset();
    if (from_file) ppu_replay_reset();
    if (g_ppu) ppu_reset_sprite_tracking(g_ppu);
    GameInfo* gi = g_game_info;
    if (gi && gi->post_load) gi->post_load(version);
    g_state_load_count++;
    clear_error();
}

// ---------------------------------------------------------------------------
// Memory images

static uint64_t save_mem(uint8_t* buffer, uint64_t capacity, bool over_image)
{
    if (!io_allowed()) return 0;
    const char* id = title_variant_id();
    uint64_t h = 0;
    if (id) {
        if (!savestate_guard_id_ok(id)) {
            set_error("not allowed", "the title's variant id is not usable");
            return 0;
        }
        // Reserves the front of the buffer for the envelope's header. For a plain image h stays 0,
        // and the positions below are counted from it.
        h = GUARD_HEADER_SIZE;
    }
    if (buffer && capacity < h) return 0;
    StateStream s;
    state_stream_mem_init(&s, buffer, capacity, true);
    s.over_image = over_image ? 1 : 0;
    s.pos = h;
    // Without a buffer the position still moves past the header, so the measured size includes it:
    // a plain image with 5000 bytes of body and extension measures 5008.
    if (!buffer) {
        s.pos = h + SAVESTATE_HEADER_SIZE;
    } else if (h + SAVESTATE_HEADER_SIZE > capacity) {
        // Marks the stream as failed instead of writing the header past the end; the error is
        // reported once the lock is released.
        s.error = 1;
    } else {
        write_header(buffer + h);
        s.pos = h + SAVESTATE_HEADER_SIZE;
    }
    audio_lock_enter();
    snes_set_state_version(SNES_STATE_VERSION);
    snes_serialize(g_snes, &s);
    GameInfo* gi = g_game_info;
    if (gi && gi->state_ext_write) gi->state_ext_write(&s);
    audio_lock_leave();
    if (s.error) {
        set_error("too large", "the buffer is too small for the state");
        return 0;
    }
    // The wrap receives the payload length without the reserved front, and its result is returned,
    // also on a measuring call with a null buffer.
    if (id) return savestate_guard_wrap(buffer, capacity, s.pos - h, id);
    return s.pos;
}

uint64_t savestate_save_mem(uint8_t* buffer, uint64_t capacity) { return save_mem(buffer, capacity, false); }

uint64_t savestate_save_mem_over(uint8_t* buffer, uint64_t capacity) { return save_mem(buffer, capacity, true); }

static bool load_mem_payload(const uint8_t* image, uint64_t length, bool from_file)
{
    if (!io_allowed()) return false;
    const char* id = title_variant_id();
    const uint8_t* payload = nullptr;
    uint64_t plen = 0;
    // Unwrapping comes first because the header check needs the inner payload, and the envelope is
    // tied to the title's variant id.
    if (!savestate_guard_unwrap(image, length, id, &payload, &plen)) {
        set_error("other build", id ? "the state's guard envelope is missing, damaged or for another build"
                     : "the state is wrapped for a build this title does not have");
        return false;
    }
    if (!payload || plen < SAVESTATE_HEADER_SIZE) {
        set_error("not a state", "the state is shorter than its header");
        return false;
    }
    uint32_t version = 0;
    if (!header_ok(payload, &version)) return false;
    GameInfo* gi = g_game_info;
    // The validator gets the payload with its header, and it runs before load_body, so a refusal
    // costs no backup and touches nothing in the machine.
    if (gi && gi->state_validator && !gi->state_validator(payload, (size_t)plen)) {
        set_error("refused", "the title's validator refused the state");
        return false;
    }
    StateStream s;
    // The stream type serves both directions and takes a writable pointer; this one is opened for
    // reading.
    state_stream_mem_init(&s, const_cast<uint8_t*>(payload), plen, false);
    s.pos = SAVESTATE_HEADER_SIZE;
    if (!load_body(&s, version, mem_bytes_remain, plen)) return false;
    post_load_steps(version, from_file);
    return true;
}

bool savestate_load_mem(const uint8_t* image, uint64_t length) { return load_mem_payload(image, length, false); }

// ---------------------------------------------------------------------------
// Files

bool savestate_write_file_atomic(const char* path, const void* data, uint64_t length)
{
    char tmp[1100];
    if (!path || !safe_file_tmp_path(path, tmp, sizeof tmp)) return false;
    FILE* f = std::fopen(tmp, "wb");
    if (!f) return false;
    // A length of 0 skips fwrite, so an empty file can be written with null data.
    bool ok = length == 0 || std::fwrite(data, 1, (size_t)length, f) == length;
    // Commit and close run even after a short write, since the handle must be released and a late
    // write error may surface only here. Publishing waits for all of them, so an incomplete file
    // is never renamed over path.
    if (!safe_file_commit(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    if (ok) ok = safe_file_publish(tmp, path);
    if (!ok) std::remove(tmp);
    return ok;
}

bool savestate_save_file(const char* path)
{
    if (!path) return false;
    if (!io_allowed()) return false;
    // The envelope is put around a finished payload, so the image is built in memory: one call
    // measures it, the next fills a buffer of that size.
    if (title_variant_id()) {
        uint64_t size = savestate_save_mem(nullptr, 0);
        if (!size) return false;
        uint8_t* buf = (uint8_t*)std::malloc((size_t)size);
        if (!buf) {
            set_error("no memory", "no memory");
            return false;
        }
        uint64_t len = savestate_save_mem(buf, size);
        errno = 0;
        bool ok = len != 0 && savestate_write_file_atomic(path, buf, len);
        std::free(buf);
        // Only a failed write gets this text; when the length is 0, what savestate_save_mem
        // reported stands.
        if (!ok && len) set_error("cannot write", "cannot write (%s)", errno ? std::strerror(errno) : "write error");
        if (ok) clear_error();
        return ok;
    }

    char tmp[1100];
    if (!safe_file_tmp_path(path, tmp, sizeof tmp)) {
        set_error("long path", "long path");
        return false;
    }
    FILE* f = std::fopen(tmp, "wb");
    if (!f) {
        // Copied at once, because printf may change errno.
        int e = errno;
        std::printf("Failed fopen for save: %s\n", path);
        set_error("cannot write", "cannot write (%s)", std::strerror(e));
        return false;
    }
    uint8_t header[SAVESTATE_HEADER_SIZE];
    write_header(header);
    bool header_written = std::fwrite(header, 1, sizeof header, f) == sizeof header;

    audio_lock_enter();
    StateStream s;
    state_stream_file_init(&s, f, true);
    // A short header write marks the stream as failed, which skips the serializer and leads to the
    // temporary file's removal below.
    s.error = header_written ? 0 : 1;
    if (header_written) {
        snes_set_state_version(SNES_STATE_VERSION);
        snes_serialize(g_snes, &s);
    }
    GameInfo* gi = g_game_info;
    if (gi && gi->state_ext_write) gi->state_ext_write(&s);
    audio_lock_leave();

    // Cleared so that an old value is not blamed for this save. A failure recorded by the stream
    // alone then reads "write error".
    errno = 0;
    bool ok = !s.error;
    if (!safe_file_commit(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    if (ok) ok = safe_file_publish(tmp, path);
    if (!ok) {
        int e = errno;
        std::printf("Save write error: %s\n", path);
        std::remove(tmp);
        set_error("cannot write", "cannot write (%s); the old file is kept", e ? std::strerror(e) : "write error");
        return false;
    }
    clear_error();
    return true;
}

// Takes over f and closes it on each path, so the caller can return the result directly. The file
// is read whole because the envelope and the title's validator work on a complete image.
static bool load_whole_file(FILE* f, const char* path)
{
    bool ok = false;
    uint8_t* data = nullptr;
    // Stays -1 when the seek fails, the same value ftell gives on failure, so one test covers
    // both.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size <= 0 || (uint64_t)size > k_max_state_file || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        if (size == 0) set_error("empty file", "the file is empty");
        else if (size > 0 && (uint64_t)size > k_max_state_file)
            set_error("not a state", "the file is too large to be a save state");
        else set_error("cannot read", "the file cannot be read");
        return false;
    }
    data = (uint8_t*)std::malloc((size_t)size);
    if (!data) {
        std::fclose(f);
        set_error("no memory", "no memory");
        return false;
    }
    size_t n = std::fread(data, 1, (size_t)size, f);
    std::fclose(f);
    // A file, guarded or not: the render pass's log from before it goes.
    if (n == (size_t)size) ok = load_mem_payload(data, (uint64_t)size, true);
    else set_error("cannot read", "the file cannot be read");
    if (!ok) std::printf("Save file %s: %s\n", path, s_last_error);
    std::free(data);
    return ok;
}

bool savestate_load_file(const char* path)
{
    if (!path) return false;
    char fallback[1100];
    // path may point into fallback from here on, so that buffer has to stay in scope until the
    // function returns.
    path = savestate_read_path(path, fallback, sizeof fallback);
    if (!io_allowed()) return false;
    // Measured before anything is read: a file larger than any state is
    // refused at once, and a FIFO without waiting on it.
    BoundedRead info;
    FILE* f = bounded_fopen(path, k_max_state_file, &info);
    if (!f) {
        char size[48];
        bounded_read_grouped(info.size, size, sizeof size);
        if (info.status == BOUNDED_READ_TOO_LARGE)
            set_error("not a state", "at %s bytes the file is too large to be a save state (256 MiB at most)", size);
        else if (info.status == BOUNDED_READ_CANNOT_OPEN || info.status == BOUNDED_READ_FAILED)
            set_error("cannot read", "cannot open (%s)", std::strerror(info.err));
        else set_error("cannot read", "cannot open (%s)", info.status == BOUNDED_READ_DIRECTORY ? "it is a directory"
                                                                                                 : "not a regular file");
        return false;
    }
    uint8_t head[SAVESTATE_HEADER_SIZE];
    // This read only picks a route. The rewind lets both routes start at offset 0, and a file
    // shorter than eight bytes cannot match the guard mark.
    size_t n = std::fread(head, 1, sizeof head, f);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        set_error("cannot read", "the file cannot be read");
        return false;
    }
    static const uint8_t guard_magic[8] = {'K', 'V', 'G', 'U', 'A', 'R', 'D', 0x01};
    GameInfo* gi = g_game_info;
    // A title with a variant id or a validator takes the memory route even for a plain file,
    // because load_mem_payload is where those checks are made.
    if ((n == 8 && std::memcmp(head, guard_magic, 8) == 0) || (gi && (gi->variant_id || gi->state_validator)))
        return load_whole_file(f, path);

    // Only a state of this format in a version no longer read is an earlier
    // recorder's file; an empty, short or foreign file is said to be that.
    uint32_t version = 0;
    // Reading the header again leaves the position at offset 8, where the machine body starts and
    // load_body reads on.
    n = std::fread(head, 1, sizeof head, f);
    if (n != sizeof head || !header_ok(head, &version)) {
        if (n == 0) set_error("empty file", "the file is empty");
        else if (n != sizeof head) set_error("not a state", "too short for a save state (%zu bytes)", n);
        bool legacy = n == sizeof head && read_u32le(head) == SAVESTATE_MAGIC &&
                      read_u32le(head + 4) < SNES_STATE_VERSION_MIN;
        if (legacy)
            std::printf("Save file %s: bad magic/version (legacy StateRecorder format no longer supported)\n", path);
        else
            std::printf("Save file %s: %s\n", path, s_last_error);
        std::fclose(f);
        return false;
    }
    StateStream s;
    state_stream_file_init(&s, f, false);
    // The limit is not used here: file_bytes_remain measures the file itself.
    bool ok = load_body(&s, version, file_bytes_remain, 0);
    std::fclose(f);
    if (!ok) {
        std::printf("Save read error: %s\n", path);
        return false;
    }
    post_load_steps(version, true);
    clear_error();
    return true;
}

// ---------------------------------------------------------------------------
// Slots and directories

static const char* quick_dir() { return g_quick_slot_dir[0] ? g_quick_slot_dir : g_save_dir; }

// A prefix is used as it stands, while a slug gets its own separator. In "saves", slot 3 is
// "abc3.sav" for the prefix "abc", "abc_save3.sav" for the slug "abc" and "save3.sav" with
// neither. The prefix wins when both are set.
void savestate_slot_path(int slot, char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    GameInfo* gi = g_game_info;
    const char* prefix = (gi && gi->save_prefix && gi->save_prefix[0]) ? gi->save_prefix : nullptr;
    const char* slug = (gi && gi->slug && gi->slug[0]) ? gi->slug : nullptr;
    if (slot == (int)SAVESTATE_QUICK_SLOT) {
        if (prefix) std::snprintf(out, out_size, "%s/%squick.sav", quick_dir(), prefix);
        else if (slug) std::snprintf(out, out_size, "%s/%s_quick.sav", quick_dir(), slug);
        else std::snprintf(out, out_size, "%s/quick.sav", quick_dir());
    } else {
        if (prefix) std::snprintf(out, out_size, "%s/%s%d.sav", g_save_dir, prefix, slot);
        else if (slug) std::snprintf(out, out_size, "%s/%s_save%d.sav", g_save_dir, slug, slot);
        else std::snprintf(out, out_size, "%s/save%d.sav", g_save_dir, slot);
    }
}

static void ensure_dir(const char* dir)
{
    // mkdir makes one level at a time, so "saves/abc" needs "saves" first. The results are ignored
    // because the folder usually exists; a real failure shows when the file is opened.
    if (std::strncmp(dir, "saves", 5) == 0 && (dir[5] == '/' || dir[5] == '\\')) mkdir("saves", 0755);
    mkdir(dir, 0755);
}

void savestate_ensure_dirs()
{
    ensure_dir(g_save_dir);
    if (g_quick_slot_dir[0] && std::strcmp(g_quick_slot_dir, g_save_dir) != 0) ensure_dir(g_quick_slot_dir);
}

bool savestate_slot_saveload(int mode, int slot)
{
    // Done before loads too, so both modes start with the folders in place.
    savestate_ensure_dirs();
    char path[128];
    savestate_slot_path(slot, path, sizeof path);
    std::printf("*** %s slot %d: %s\n", mode == 1 ? "Saving" : "Loading", slot, path);
    host_log("savestate %s: %s", mode == 1 ? "save" : "load", path);
    bool ok = mode == 1 ? savestate_save_file(path) : savestate_load_file(path);
    if (!ok && s_last_error[0]) host_log("savestate %s failed: %s", mode == 1 ? "save" : "load", s_last_error);
    return ok;
}
