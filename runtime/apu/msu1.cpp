// MSU-1 registers, track and data files, and the track mixer.
//
// Owns g_msu1 and the mixer's block buffer. Register access and mixing both
// hold the audio lock. Files are opened and positioned only on a track
// select, a data seek or the first data read; a block mix does one file read
// in the normal case (two when it wraps at the loop point) and allocates
// only while its buffer grows to the largest block seen.
#include "runtime/apu/msu1.h"

#include <dirent.h>
#include <sys/stat.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "runtime/apu/audio_out.h"
#include "runtime/audio_lock.h"
#include "runtime/bounded_read.h"

MsuState g_msu1;

namespace {

// Frames are read from the file straight into this layout, so it must stay free of padding and
// keep left before right.
struct MsuFrame {
    int16_t left, right;
};
static_assert(sizeof(MsuFrame) == 4, "a track frame is 4 bytes on disk");

// Mixer state: lives apart from MsuState and survives msu1_init.
struct MsuMixer {
    // Grows through mixer_reserve and is released only by msu1_shutdown.
    MsuFrame* frames;                  // block buffer
    uint32_t capacity;                 // frames allocated
    // Interpolation needs a frame beyond the last position used, so a block reads slightly ahead.
    // The file has already moved past those frames, and they are kept here for the next block.
    MsuFrame carry[MSU1_CARRY_MAX];    // unconsumed frames of the last block
    uint32_t carry_count;
    double phase;                      // track frames past the first carried frame
};
MsuMixer s_mix;

// When null, track_select builds the file name itself.
MsuTrackResolver s_resolver;
void* s_resolver_context;

// A block that would need more than this many track frames is refused
// rather than grown into (only a nonsense output rate can ask for it).
constexpr uint32_t kMaxBlockFrames = 1u << 22;

// Folds ASCII letters only, so the result does not depend on the locale. The final comparison
// makes a mere prefix fail: "on" does not equal "one".
bool equals_ignore_case(const char* a, const char* b)
{
    for (; *a && *b; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

// Truncates to size - 1 characters and always terminates. size must be at least 1, or size - 1
// wraps round, and the two buffers must not overlap.
void copy_bounded(char* dst, const char* src, size_t size)
{
    size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

bool is_directory(const char* path)
{
    struct stat st;
    return path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The pointer is cleared so that a second close does nothing and the mixer and the play bit see
// that no track is open.
void close_track()
{
    if (g_msu1.track_file) std::fclose(g_msu1.track_file);
    g_msu1.track_file = nullptr;
}

void close_data()
{
    if (g_msu1.data_file) std::fclose(g_msu1.data_file);
    g_msu1.data_file = nullptr;
}

void swap_frames_if_big_endian(MsuFrame* f, uint32_t n)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (uint32_t i = 0; i < n; i++) {
            f[i].left = (int16_t)(((uint16_t)f[i].left >> 8) | ((uint16_t)f[i].left << 8));
            f[i].right = (int16_t)(((uint16_t)f[i].right >> 8) | ((uint16_t)f[i].right << 8));
        }
    } else {
        (void)f;
        (void)n;
    }
}

// ---- Data file ------------------------------------------------------------------

void data_open_once()
{
    if (g_msu1.data_file_tried) return;
    // Set before the attempt, so a missing file is tried and reported once instead of on each
    // register read. msu1_init clears it.
    g_msu1.data_file_tried = 1;
    char path[MSU1_TRACK_PATH_MAX];
    std::snprintf(path, sizeof path, "%s.msu", g_msu1.base_path);
    // Only a regular file, measured on the opened descriptor (a FIFO would
    // hold the machine in the open); the data file streams, so any size.
    FILE* f = bounded_fopen(path, UINT64_MAX, nullptr);
    if (!f) std::fprintf(stderr, "[MSU-1] data file '%s' unavailable; reads return 0\n", path);
    g_msu1.data_file = f;
}

// Each call advances the file position, so successive reads of the data register walk through the
// file. Past the end, or without a file, they give 0.
uint8_t data_read_byte()
{
    data_open_once();
    if (!g_msu1.data_file) return 0;
    int c = std::fgetc(g_msu1.data_file);
    return c == EOF ? 0 : (uint8_t)c;
}

void data_seek()
{
    data_open_once();
    if (!g_msu1.data_file) return;
    const uint8_t* l = g_msu1.seek_latch;
    // The latch holds the offset low byte first: 00 10 00 00 seeks to 0x1000. The casts keep a
    // high byte of 0x80 or more from being shifted into an int's sign bit.
    uint32_t offset = (uint32_t)l[0] | (uint32_t)l[1] << 8 | (uint32_t)l[2] << 16 | (uint32_t)l[3] << 24;
    std::clearerr(g_msu1.data_file);
    fseeko(g_msu1.data_file, (off_t)offset, SEEK_SET);
}

// ---- Tracks ---------------------------------------------------------------------

void track_select(uint16_t track)
{
    // The old track is fully dropped before the new one is looked up, so each failure path below
    // leaves playback stopped. Even on success the track stays stopped until the play bit is
    // written; repeat and volume carry over.
    close_track();
    g_msu1.playing = 0;
    g_msu1.track_missing = 0;
    g_msu1.loop_point = 0;
    g_msu1.data_offset = 0;
    s_mix.phase = 0;
    // Without this the new track would open with leftover frames of the old one.
    s_mix.carry_count = 0;

    char path[MSU1_TRACK_PATH_MAX];
    if (s_resolver) {
        path[0] = 0;
        bool ok = s_resolver(s_resolver_context, g_msu1.base_path, track, path, sizeof path);
        // A resolver's answer counts only if it reports success and left a non-empty string that
        // ends inside the buffer.
        if (!ok || !std::memchr(path, 0, sizeof path) || !path[0]) {
            std::fprintf(stderr, "[MSU-1] track %u: no path from the resolver\n", (unsigned)track);
            g_msu1.track_missing = 1;
            return;
        }
    } else {
        // Digits only after the base: a guest track number cannot name a
        // file outside the pack's directory.
        std::snprintf(path, sizeof path, "%s-%u.pcm", g_msu1.base_path, (unsigned)track);
    }

    BoundedRead info;
    FILE* f = bounded_fopen(path, UINT64_MAX, &info);
    if (!f) {
        std::fprintf(stderr, "[MSU-1] track %u missing: '%s'\n", (unsigned)track, path);
        g_msu1.track_missing = 1;
        return;
    }

    uint8_t header[8];
    size_t got = std::fread(header, 1, sizeof header, f);
    // A track header is the four characters "MSU1" and a little-endian loop point counted in
    // frames, with samples from byte 8.
    if (got == 8 && std::memcmp(header, "MSU1", 4) == 0) {
        g_msu1.loop_point =
            (uint32_t)header[4] | (uint32_t)header[5] << 8 | (uint32_t)header[6] << 16 | (uint32_t)header[7] << 24;
        g_msu1.data_offset = 8;
    } else {
        // Without the header the file is taken as bare samples, so the eight bytes just read are
        // played too and the loop point stays 0.
        std::rewind(f);
    }
    g_msu1.track_file = f;

    uint64_t size = info.size;
    // The comparison guards the unsigned subtraction for an empty file. A 408-byte file with a
    // header holds (408 - 8) / 4 = 100 frames.
    uint64_t data_frames = size > g_msu1.data_offset ? (size - g_msu1.data_offset) / 4 : 0;
    if (data_frames == 0)
        std::fprintf(stderr, "[MSU-1] track %u ('%s') holds no sample frames; it plays silence\n", (unsigned)track,
                     path);
    else if ((uint64_t)g_msu1.loop_point >= data_frames && g_msu1.data_offset)
        std::fprintf(stderr, "[MSU-1] track %u ('%s'): loop point %u lies past its %llu frames; it will not loop\n",
                     (unsigned)track, path, (unsigned)g_msu1.loop_point, (unsigned long long)data_frames);
}

// Fills dst[0..want) from the track, wrapping at the loop point while repeat
// is on. Returns the frames read; fewer than want means the track ended.
uint32_t track_read(MsuFrame* dst, uint32_t want)
{
    FILE* f = g_msu1.track_file;
    uint32_t have = (uint32_t)std::fread(dst, sizeof(MsuFrame), want, f);
    // A loop shorter than the block wraps several times before dst is full.
    while (have < want && g_msu1.repeat) {
        // The loop point counts frames after the header: 1000 becomes byte 8 + 1000 * 4 = 4008.
        off_t loop_at = (off_t)g_msu1.data_offset + (off_t)g_msu1.loop_point * 4;
        std::clearerr(f);
        if (fseeko(f, loop_at, SEEK_SET) != 0) break;
        uint32_t more = (uint32_t)std::fread(dst + have, sizeof(MsuFrame), want - have, f);
        // A loop that yields nothing (loop point at or past the end) would
        // spin forever: the track ends instead.
        if (more == 0) break;
        have += more;
    }
    swap_frames_if_big_endian(dst, have);
    return have;
}

bool mixer_reserve(uint32_t need)
{
    if (need <= s_mix.capacity) return true;
    if (need > kMaxBlockFrames) return false;
    void* p = std::realloc(s_mix.frames, (size_t)need * sizeof(MsuFrame));
    // A failed realloc leaves the old buffer valid, so the pointer and capacity change only after
    // this test.
    if (!p) return false;
    s_mix.frames = (MsuFrame*)p;
    s_mix.capacity = need;
    return true;
}

inline int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// ---- Pack detection -------------------------------------------------------------

// Length of the stem of a "<stem>-<digits>.pcm" name, or 0 when it does not
// count as a track file.
size_t track_stem_length(const char* name)
{
    size_t n = std::strlen(name);
    // The shortest name that counts has seven characters, such as "a-1.pcm".
    if (n < 7) return 0;
    if (!equals_ignore_case(name + n - 4, ".pcm")) return 0;
    // i walks back over the digits: for "game-12.pcm" it goes from 7 to 5, finds the dash at index
    // 4 and returns 4.
    size_t i = n - 4;
    if (!(name[i - 1] >= '0' && name[i - 1] <= '9')) return 0;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') i--;
    // i below 2 means there is no room for a stem before the dash, so "-12.pcm" does not count.
    if (i < 2 || name[i - 1] != '-') return 0;
    return i - 1;
}

}  // namespace

// ---- Entry points -----------------------------------------------------------------

void msu1_set_track_resolver(MsuTrackResolver resolver, void* context)
{
    // Takes effect at the next track select; a track already open keeps playing.
    s_resolver = resolver;
    s_resolver_context = context;
}

void msu1_init()
{
    // A second init (relaunch) must not leak the files of the first.
    audio_lock_enter();
    close_track();
    close_data();
    // Wipes the file pointers, so both closes have to come first. The resolver lives outside
    // g_msu1 and stays set.
    std::memset(&g_msu1, 0, sizeof g_msu1);
    g_msu1.volume = 255;
    audio_lock_leave();

    const char* v = std::getenv("KORVANE_MSU1");
    if (!v || !v[0]) return;
    g_msu1.enabled = 1;
    // These words ask for a base derived from the ROM path, which msu1_set_rom_path supplies
    // later. Until then msu1_active stays false. Any other text is itself the base.
    if (equals_ignore_case(v, "1") || equals_ignore_case(v, "on") || equals_ignore_case(v, "auto") ||
        equals_ignore_case(v, "true")) {
        g_msu1.auto_base = 1;
    } else {
        copy_bounded(g_msu1.base_path, v, sizeof g_msu1.base_path);
        g_msu1.base_known = 1;
        if (is_directory(g_msu1.base_path)) msu1_detect_pack();
    }
    std::printf("[MSU-1] enabled: base='%s'\n", g_msu1.base_known ? g_msu1.base_path : "(awaiting ROM path)");
    std::fflush(stdout);
}

void msu1_set_rom_path(const char* path)
{
    // Only the first usable path counts, and a base given in the environment is never replaced.
    if (!g_msu1.enabled || !g_msu1.auto_base || g_msu1.base_known || !path || !path[0]) return;
    copy_bounded(g_msu1.base_path, path, sizeof g_msu1.base_path);
    char* dot = std::strrchr(g_msu1.base_path, '.');
    // The dot must belong to the last path component: "/roms/game.sfc" becomes "/roms/game", while
    // "/roms/v1.2/game" stays whole.
    if (dot && !std::strchr(dot, '/') && !std::strchr(dot, '\\')) *dot = 0;
    g_msu1.base_known = 1;
}

bool msu1_active() { return g_msu1.enabled && g_msu1.base_known; }

uint8_t msu1_read(uint16_t address)
{
    if (!msu1_active()) return 0;
    static const char kIdent[] = "S-MSU1";
    audio_lock_enter();
    uint8_t r;
    switch (address & 7) {
    case 0:
        r = (uint8_t)(MSU1_STATUS_ALWAYS | (g_msu1.track_missing ? MSU1_STATUS_TRACK_MISSING : 0) |
                      (g_msu1.playing ? MSU1_STATUS_PLAYING : 0) | (g_msu1.repeat ? MSU1_STATUS_REPEAT : 0));
        break;
    case 1: r = data_read_byte(); break;
    // Registers 2 to 7 spell out the six identification characters, one each.
    default: r = (uint8_t)kIdent[(address & 7) - 2]; break;
    }
    audio_lock_leave();
    return r;
}

void msu1_write(uint16_t address, uint8_t value)
{
    if (!msu1_active()) return;
    audio_lock_enter();
    switch (address & 7) {
    case 0:
    case 1:
    // The first three offset bytes are only stored. Writing the fourth performs the seek, so it
    // has to come last.
    case 2: g_msu1.seek_latch[address & 7] = value; break;
    case 3:
        g_msu1.seek_latch[3] = value;
        data_seek();
        break;
    case 4: g_msu1.track_latch = value; break;
    // The high byte triggers the select, so the low byte must be written first: 0x05 and then 0x01
    // selects track 261.
    case 5: track_select((uint16_t)(g_msu1.track_latch | value << 8)); break;
    case 6: g_msu1.volume = value; break;
    case 7:
        g_msu1.repeat = (value >> 1) & 1;
        // Play is refused while no track is open. Clearing the bit acts as a pause, since the file
        // position, carried frames and phase all stay put and a later 1 resumes there.
        g_msu1.playing = (value & 1) && g_msu1.track_file && !g_msu1.track_missing;
        break;
    }
    audio_lock_leave();
}

void msu1_mix(int16_t* out, int32_t n)
{
    if (!out || n <= 0 || !msu1_active()) return;
    audio_lock_enter();
    if (!g_msu1.playing || !g_msu1.track_file) {
        audio_lock_leave();
        return;
    }
    double rate = snes_get_output_rate();
    // Written as a negation so that NaN also falls back to the track rate.
    if (!(rate >= 1.0)) rate = MSU1_TRACK_RATE;
    const double step = (double)MSU1_TRACK_RATE / rate;
    const double phase = s_mix.phase;

    // This is the position of the last output frame in track frames. It is compared as a double
    // because casting a huge value or NaN to an integer is undefined. A refused block leaves out
    // and the track position as they were.
    double need_f = (double)(n - 1) * step + phase;
    if (!(need_f < (double)kMaxBlockFrames) || !mixer_reserve((uint32_t)need_f + 2)) {
        audio_lock_leave();
        return;
    }
    // One frame for index 0 and one for the right-hand neighbour. With n = 4, step 1 and phase 0,
    // need_f is 3 and five frames are needed.
    uint32_t need = (uint32_t)need_f + 2;
    MsuFrame* buf = s_mix.frames;

    uint32_t have = s_mix.carry_count < need ? s_mix.carry_count : need;
    std::memcpy(buf, s_mix.carry, have * sizeof(MsuFrame));
    if (have < need) {
        uint32_t got = track_read(buf + have, need - have);
        if (got < need - have) {
            // The track ran out, so the rest of this block fades into zeros and later blocks
            // return early.
            g_msu1.playing = 0;
            std::memset(buf + have + got, 0, (size_t)(need - have - got) * sizeof(MsuFrame));
        }
    }

    // At volume 0 only the adding is skipped. The frames are still read and consumed, so a muted
    // track keeps its place in time.
    if (g_msu1.volume != 0) {
        const int vol = g_msu1.volume;
        for (int32_t i = 0; i < n; i++) {
            double p = (double)i * step + phase;
            uint32_t k = (uint32_t)p;
            double f = p - (double)k;
            const MsuFrame& a = buf[k < need - 1 ? k : need - 1];
            const MsuFrame& b = buf[k + 1 < need - 1 ? k + 1 : need - 1];
            int l = (int)(a.left + (b.left - a.left) * f);
            int r = (int)(a.right + (b.right - a.right) * f);
            // The track is added to what out already holds as interleaved stereo. At volume 128 a
            // sample of 10000 contributes 5019, and the sum is clamped because both parts can be
            // near full scale.
            out[2 * i] = (int16_t)clamp16(out[2 * i] + l * vol / 255);
            out[2 * i + 1] = (int16_t)clamp16(out[2 * i + 1] + r * vol / 255);
        }
    }

    double end = (double)n * step + phase;
    // When step is large the next block can start beyond what was read, so consumed stops at need
    // and the phase below carries the remaining distance, which may then exceed 1.
    uint32_t consumed = (uint32_t)end < need ? (uint32_t)end : need;
    // In the example with n = 4 and step 1, four of the five frames are consumed and one is
    // carried. With step below 1, one or two remain.
    uint32_t keep = need - consumed < MSU1_CARRY_MAX ? need - consumed : MSU1_CARRY_MAX;
    std::memcpy(s_mix.carry, buf + consumed, keep * sizeof(MsuFrame));
    s_mix.carry_count = keep;
    s_mix.phase = end - (double)consumed;
    audio_lock_leave();
}

void msu1_detect_pack()
{
    char dir[MSU1_PATH_MAX];
    copy_bounded(dir, g_msu1.base_path, sizeof dir);
    size_t len = std::strlen(dir);
    while (len > 1 && (dir[len - 1] == '/' || dir[len - 1] == '\\')) dir[--len] = 0;
    // Returning here leaves the base as it was, as does each later exit that finds no usable stem.
    if (!is_directory(dir)) return;

    struct dirent** names = nullptr;
    int count = scandir(dir, &names, nullptr, nullptr);
    if (count < 0) {
        std::fprintf(stderr, "[MSU-1] cannot list pack directory '%s'\n", dir);
        return;
    }
    // Listing order decides ties; sort so it does not depend on the file system.
    std::qsort(names, (size_t)count, sizeof *names, [](const void* a, const void* b) {
        return std::strcmp((*(const struct dirent* const*)a)->d_name, (*(const struct dirent* const*)b)->d_name);
    });

    struct Stem {
        char name[MSU1_PATH_MAX];
        int tracks;
    };
    // Static to keep a large table off the stack. Old contents do no harm, because entries count
    // only below stem_count, which starts at 0 on each call.
    static Stem stems[MSU1_MAX_STEMS];
    int stem_count = 0;
    char full[MSU1_PATH_MAX * 2 + 8];
    for (int i = 0; i < count; i++) {
        const char* name = names[i]->d_name;
        size_t stem_len = track_stem_length(name);
        if (stem_len == 0 || stem_len >= MSU1_PATH_MAX) continue;
        std::snprintf(full, sizeof full, "%s/%s", dir, name);
        struct stat st;
        // A directory named like a track must not add to a stem's count.
        if (stat(full, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        int s = 0;
        // The lengths are compared first because name goes on past its stem. "game-1.pcm" and
        // "game-2.pcm" both count for "game", while "Game" is a separate stem.
        while (s < stem_count && !(std::strlen(stems[s].name) == stem_len && std::memcmp(stems[s].name, name, stem_len) == 0))
            s++;
        if (s == stem_count) {
            // With the table full, new stems are skipped but the known ones go on counting.
            if (stem_count == (int)MSU1_MAX_STEMS) continue;
            std::memcpy(stems[s].name, name, stem_len);
            stems[s].name[stem_len] = 0;
            stems[s].tracks = 0;
            stem_count++;
        }
        stems[s].tracks++;
    }
    // scandir allocates each entry and the array separately, so both have to be freed.
    for (int i = 0; i < count; i++) std::free(names[i]);
    std::free(names);
    if (stem_count == 0) return;

    int best = 0;
    // Only a strictly larger count replaces the leader, so on a tie the stem met first in sorted
    // order wins.
    for (int s = 1; s < stem_count; s++)
        if (stems[s].tracks > stems[best].tracks) best = s;
    int n = std::snprintf(full, sizeof full, "%s/%s", dir, stems[best].name);
    // full is larger than the base path buffer, so a path that is too long shows up here instead
    // of being cut short by the copy.
    if (n < 0 || n >= (int)MSU1_PATH_MAX) {
        std::fprintf(stderr, "[MSU-1] pack path '%s' is too long; keeping the directory as the base\n", full);
        return;
    }
    copy_bounded(g_msu1.base_path, full, sizeof g_msu1.base_path);
    std::printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", g_msu1.base_path, stems[best].tracks);
    std::fflush(stdout);
}

void msu1_shutdown()
{
    audio_lock_enter();
    close_track();
    close_data();
    g_msu1.playing = 0;
    // Freed under the audio lock because msu1_mix uses the buffer while holding it. The capacity
    // must drop to 0 with the pointer, or mixer_reserve would accept a block with no buffer behind
    // it.
    std::free(s_mix.frames);
    s_mix.frames = nullptr;
    s_mix.capacity = 0;
    s_mix.carry_count = 0;
    s_mix.phase = 0;
    audio_lock_leave();
}
