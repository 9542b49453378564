// Game password record and battery-save import (see the header). State-free:
// the launcher state calls these with its descriptor values. Never writes a
// save in place: each file is replaced whole through media_replace_file, so
// a failed write leaves the old one.
#include "launcher/media/battery_import.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "launcher/media/media_file.h"
#include "runtime/state/battery_save.h"
#include "runtime/state/safe_file.h"
#include "runtime/state/savestate.h"

// Eight bytes with the closing NUL counted, matching the length 8 used by both the memcmp in
// game_password_read and the memcpy in game_password_write.
static const uint8_t k_password_magic[8] = {'T', 'K', 'W', 'P', 'A', 'S', 'S', 0};
enum { PASSWORD_VERSION = 1, PASSWORD_DEFAULT_FILE_SIZE = 2048 };
// A password save file is small; anything larger is not the title's file.
enum { PASSWORD_SAVE_MAX = 16 * 1024 * 1024 };

static void set_error(char* error, size_t error_size, const char* fmt, ...)
{
    // Callers may pass no error buffer at all; the message is then dropped and the result is told
    // by the return value alone.
    if (!error || error_size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(error, error_size, fmt, ap);
    va_end(ap);
}

uint8_t game_password_check_byte(const uint8_t digits[GAME_PASSWORD_DIGITS])
{
    // Multiplying by 33, an odd number, loses nothing modulo 256, so changing one digit changes
    // the final byte too, and the running product makes the order of the digits count. With digits
    // 1, 1 the first step gives 0x01 ^ 0x9A = 0x9B; then 155 * 33 = 5115, whose low byte is 0xFB,
    // and 0xFB ^ 1 = 0xFA.
    uint8_t x = (uint8_t)(digits[0] ^ 0x9A);
    for (int i = 1; i < GAME_PASSWORD_DIGITS; ++i) x = (uint8_t)((uint8_t)(x * 33) ^ digits[i]);
    return x;
}

// The digits are stored as they are met, so a false return may leave the array partly filled;
// callers must use it only after true. They are stored as numbers 1 to 8, not as characters, which
// is the form the record and the check byte work on.
bool game_password_parse(const char* text, uint8_t digits[GAME_PASSWORD_DIGITS])
{
    if (!text) return false;
    int n = 0;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-') continue;
        // The count is tested before the store, so a thirteenth digit is refused instead of being
        // written past the array.
        if (c < '1' || c > '8' || n >= GAME_PASSWORD_DIGITS) return false;
        digits[n++] = (uint8_t)(c - '0');
    }
    return n == GAME_PASSWORD_DIGITS;
}

// Twelve one-character digits and two dashes need 15 bytes with the NUL; a smaller buffer gets a
// cut but terminated string. The digits are not range-checked here, which is why
// game_password_read does so before calling.
void game_password_format(const uint8_t d[GAME_PASSWORD_DIGITS], char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    std::snprintf(out, out_size, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8],
                  d[9], d[10], d[11]);
}

// Shared by the reader and the writer so that both put a negative offset at the start of the file.
static int32_t record_offset(const GamePasswordPlace* place) { return place->offset > 0 ? place->offset : 0; }

void game_password_read(const GamePasswordPlace* place, char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    // Cleared first, so that each early return below leaves the empty string that means no
    // password.
    out[0] = 0;
    if (!place) return;
    // A save path takes precedence: when its file is missing or its record is damaged the result
    // stays empty, and the text file is not tried.
    if (place->save_path && place->save_path[0]) {
        FILE* f = media_open_regular(place->save_path);
        if (!f) return;
        uint8_t rec[GAME_PASSWORD_RECORD_SIZE];
        // A file that ends inside the record gives a short read and counts as having no password.
        bool got = std::fseek(f, record_offset(place), SEEK_SET) == 0 && std::fread(rec, 1, sizeof rec, f) == sizeof rec;
        std::fclose(f);
        if (!got || std::memcmp(rec, k_password_magic, 8) != 0 || rec[8] != PASSWORD_VERSION) return;
        const uint8_t* digits = rec + 9;
        // The range is tested apart from the check byte, which has just 256 values and could match
        // by chance on bytes that are no digits.
        for (int i = 0; i < GAME_PASSWORD_DIGITS; ++i)
            if (digits[i] < 1 || digits[i] > 8) return;
        if (game_password_check_byte(digits) != rec[21]) return;
        game_password_format(digits, out, out_size);
        return;
    }
    if (place->text_path && place->text_path[0]) {
        FILE* f = media_open_regular(place->text_path);
        if (!f) return;
        // Holds up to 127 characters of the first line; later lines are ignored. The line is shown
        // as it stands, without the digit checks made on a record.
        char line[128];
        bool got = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        if (!got) return;
        // Strips CR and LF in any mix, so a file with Windows line endings reads the same:
        // "1234\r\n" goes from length 6 to 4.
        size_t len = std::strlen(line);
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
        std::snprintf(out, out_size, "%s", line);
    }
}

// Uses the same precedence as game_password_read, so a password is written where it will be looked
// for. A save path demands twelve valid digits; a text path stores the text as given.
bool game_password_write(const GamePasswordPlace* place, const char* text)
{
    if (!place) return false;
    // Null becomes an empty text, which the record branch refuses and the text branch stores as an
    // empty line.
    if (!text) text = "";
    if (place->save_path && place->save_path[0]) {
        uint8_t digits[GAME_PASSWORD_DIGITS];
        if (!game_password_parse(text, digits)) return false;
        // The file must reach both the title's minimum size and the end of the record. At offset 0
        // with no minimum that is 2048 bytes; at offset 2040 the record ends at 2062, which wins.
        // The sum is made in 64 bits so that a large offset cannot overflow.
        int64_t min_size = place->min_file_size >= 1 ? place->min_file_size : PASSWORD_DEFAULT_FILE_SIZE;
        int64_t need = (int64_t)record_offset(place) + GAME_PASSWORD_RECORD_SIZE;
        if (need < min_size) need = min_size;
        if (need > PASSWORD_SAVE_MAX) return false;
        // The save is rewritten whole through a temporary file: a failed
        // write leaves the save as it was, never half a record.
        uint8_t* old = nullptr;
        size_t old_size = 0;
        // An existing save that cannot be read stops the write; going on as if it were empty would
        // replace the title's other data with zeros. With no file there, old stays null and
        // old_size 0.
        if (media_is_regular_file(place->save_path)) {
            if (!media_read_whole(place->save_path, PASSWORD_SAVE_MAX, &old, &old_size)) return false;
        } else if (media_is_directory(place->save_path)) {
            return false;
        }
        // Never shrinks the file: an old save of 8192 bytes stays 8192 when 2048 are needed. If
        // the file grows, calloc has already zeroed the added part.
        size_t size = old_size > (size_t)need ? old_size : (size_t)need;
        uint8_t* buf = (uint8_t*)std::calloc(size, 1);
        if (!buf) {
            std::free(old);
            return false;
        }
        // The test keeps a null old out of memcpy, which may not be given a null pointer even for
        // zero bytes.
        if (old_size) std::memcpy(buf, old, old_size);
        std::free(old);
        uint8_t* rec = buf + record_offset(place);
        std::memcpy(rec, k_password_magic, 8);
        rec[8] = PASSWORD_VERSION;
        std::memcpy(rec + 9, digits, GAME_PASSWORD_DIGITS);
        rec[21] = game_password_check_byte(digits);
        bool ok = media_replace_file(place->save_path, buf, size);
        std::free(buf);
        return ok;
    }
    if (place->text_path && place->text_path[0]) {
        if (media_is_directory(place->text_path)) return false;
        size_t len = std::strlen(text);
        char* line = (char*)std::malloc(len + 2);
        if (!line) return false;
        std::memcpy(line, text, len);
        line[len] = '\n';
        // The length covers the text and its newline; no NUL goes into the file.
        bool ok = media_replace_file(place->text_path, (const uint8_t*)line, len + 1);
        std::free(line);
        return ok;
    }
    return false;
}

// On return out holds a path exactly when the result is 0 or more. sram_import_file ignores the
// size and relies on this by testing current[0], as does backup_current.
long long sram_shown_file(const char* save_path, char* out, size_t out_size)
{
    if (out && out_size) out[0] = 0;
    if (!save_path || !save_path[0] || !out || out_size == 0) return -1;
    int kind = sram_load_source(save_path, -1, out, out_size);
    if (kind == SRAM_SOURCE_NONE || kind == SRAM_SOURCE_UNREADABLE) {
        out[0] = 0;
        return -1;
    }
    int64_t size = safe_file_size(out);
    if (size < 0) out[0] = 0;
    return size;
}

// The backup of what a start would read, as "<save>.bak"; true when there
// was nothing to back up. The save's folder is made when it is missing (the
// save a start reads may lie beside a program whose folder is read-only).
static bool backup_current(const char* save_path, const char* current)
{
    std::error_code ec;
    // A bare file name has no parent path, and then there is no folder to create.
    std::filesystem::path parent = std::filesystem::path(save_path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) {
        // The folder's own reason says more than the file's inside it.
        errno = ec.value();
        return false;
    }
    // Tested after the folder is made, because a first import has nothing to back up but still
    // needs the folder for its write.
    if (!current[0]) return true;
    char bak[1100];
    int n = std::snprintf(bak, sizeof bak, "%s.bak", save_path);
    // A cut name would send the backup to some other file, so it counts as a failure. No system
    // error belongs to it; the callers, who cleared errno beforehand, then report EIO.
    if (n < 0 || (size_t)n >= sizeof bak) return false;
    if (!std::strcmp(current, bak)) return true;  // the backup is what a start reads: it stays
    return media_copy_file(current, bak);
}

// What to do when the save's folder refuses: the folder as the player finds
// it, or the nearest one above it that is there when it could not be made.
static void fix_hint(const char* save_path, char* out, size_t out_size)
{
    std::error_code ec;
    // Made absolute so that the message names a full folder even when the save path is relative.
    std::filesystem::path folder = std::filesystem::absolute(save_path, ec).parent_path().lexically_normal();
    if (ec) {
        std::snprintf(out, out_size, "Make the save folder writable (or start the game from a folder you can write "
                                     "to) and try again.");
        return;
    }
    std::filesystem::path there = folder;
    // Climbs until a folder exists. The root is its own parent, so the root test is what ends the
    // loop there. If /games exists but /games/saves does not, the player is told to make /games
    // writable so that saves can be made in it.
    while (!std::filesystem::is_directory(there, ec) && there.has_parent_path() && there != there.root_path())
        there = there.parent_path();
    if (there == folder)
        std::snprintf(out, out_size, "Make %s writable (or start the game from a folder you can write to) and try again.",
                      folder.c_str());
    else
        std::snprintf(out, out_size,
                      "Make %s writable, so that %s can be made there (or start the game from a folder you can write "
                      "to), and try again.",
                      there.c_str(), folder.filename().c_str());
}

// A size some SNES battery RAM has: a power of two from 2 KiB to 1 MiB.
static bool any_battery_ram_size(int64_t size)
{
    // A power of two has a single bit set, so clearing its lowest bit leaves 0: 8192 & 8191 is 0,
    // while 3072 & 3071 is 2048. Zero would pass that test too, but the lower bound keeps it out.
    return size >= 2048 && size <= 1024 * 1024 && (size & (size - 1)) == 0;
}

// Works in a fixed order: compare the paths, load and check the chosen file in memory, back up the
// current save, then replace it. Up to the backup nothing on disk has been touched, so the earlier
// errors can say that nothing was changed.
bool sram_import_file(const char* save_path, const char* chosen, long long ram_size, char* error, size_t error_size)
{
    if (error && error_size) error[0] = 0;
    if (!save_path || !save_path[0] || !chosen || !chosen[0]) {
        set_error(error, error_size, "No battery save to import into.");
        return false;
    }
    // The limit of 1000 leaves room in the 1100-byte path buffers for endings such as ".bak".
    if (!media_path_fits(save_path, 1000) || !media_path_fits(chosen, 1000)) {
        set_error(error, error_size, "That path is too long.");
        return false;
    }
    char current[1100];
    sram_shown_file(save_path, current, sizeof current);
    // Both names are compared because the file a start reads need not be save_path itself.
    if (media_same_file(save_path, chosen) || (current[0] && media_same_file(current, chosen))) {
        set_error(error, error_size, "That file is already the battery save.");
        return false;
    }
    // Read the import first: it may be the very backup that the next step
    // replaces.
    uint8_t* data = nullptr;
    size_t size = 0;
    const char* name = media_last_component(chosen);
    if (!media_is_regular_file(chosen)) {
        set_error(error, error_size, "Could not read the chosen battery save.");
        return false;
    }
    if (ram_size > 0) {
        // The buffer has the size of the battery RAM, not of the file, so what is written later is
        // exactly ram_size bytes even when the chosen file is longer.
        data = (uint8_t*)std::malloc((size_t)ram_size);
        int64_t file_size = -1;
        int err = 0;
        // A failed allocation is handled as an unreadable file, and the read is not attempted.
        int fit = data ? sram_read_file(chosen, data, ram_size, &file_size, &err) : SRAM_FIT_UNREADABLE;
        if (!sram_fit_ok(fit)) {
            std::free(data);
            char why[200];
            sram_fit_reason(fit, file_size, ram_size, err, why, sizeof why);
            if (fit == SRAM_FIT_UNREADABLE)
                set_error(error, error_size, "Could not read %s (%s); nothing was changed.", name, why);
            else
                set_error(error, error_size, "%s is not this game's battery save: %s. Nothing was changed.", name,
                          why);
            return false;
        }
        size = (size_t)ram_size;
    } else {
        // With no known RAM size the file's own size is the one thing to judge by, so it is loaded
        // whole and then tested.
        if (!media_read_whole(chosen, SRAM_IMPORT_MAX, &data, &size)) {
            set_error(error, error_size, "Could not read the chosen battery save.");
            return false;
        }
        if (!any_battery_ram_size((int64_t)size)) {
            std::free(data);
            set_error(error, error_size,
                      "%s is not a battery save: it is %zu bytes, and a SNES battery save is a power of two from "
                      "2,048 bytes to 1 MiB. Nothing was changed.",
                      name, size);
            return false;
        }
    }
    char hint[1200];
    // Cleared so that a step failing without setting errno is reported as EIO and not with a stale
    // reason from an earlier call.
    errno = 0;
    if (!backup_current(save_path, current)) {
        // Saved at once, since free and the file system calls in fix_hint may change errno before
        // the message is built.
        int err = errno ? errno : EIO;
        std::free(data);
        fix_hint(save_path, hint, sizeof hint);
        set_error(error, error_size, "Could not back up the current battery save (%s); nothing was imported. %s",
                  std::strerror(err), hint);
        return false;
    }
    errno = 0;
    // A directory at save_path is refused before the write and reported as EISDIR.
    if (media_is_directory(save_path) || !media_replace_file(save_path, data, size)) {
        int err = media_is_directory(save_path) ? EISDIR : errno ? errno : EIO;
        std::free(data);
        fix_hint(save_path, hint, sizeof hint);
        set_error(error, error_size, "Could not write the battery save (%s); the previous one was kept. %s",
                  std::strerror(err), hint);
        return false;
    }
    std::free(data);
    // A note left by sram_clear_file would make the next start begin without a save. It goes only
    // after the new save is in place, so a failed import leaves the cleared state as it was.
    sram_remove_cleared_note(save_path);
    return true;
}

// A save state, by the first bytes of its file: a bare image ("SLTR") or
// one in the guarded envelope ("KVGUARD"). Either may share a battery save's
// ending (.sav) and, where the game's battery RAM is not known, its size.
static bool save_state_file(const char* path)
{
    FILE* f = media_open_regular(path);
    if (!f) return false;
    uint8_t head[8] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // Spells the magic out from its lowest byte up, so the comparison does not depend on the byte
    // order of the machine.
    const uint8_t bare[4] = {(SAVESTATE_MAGIC & 0xFF), ((SAVESTATE_MAGIC >> 8) & 0xFF), ((SAVESTATE_MAGIC >> 16) & 0xFF),
                             (SAVESTATE_MAGIC >> 24)};
    // The byte count is tested with each magic, so a file too short to hold it cannot match.
    return (n >= 4 && std::memcmp(head, bare, 4) == 0) || (n >= 7 && std::memcmp(head, "KVGUARD", 7) == 0);
}

bool sram_import_candidate(const char* path, long long ram_size)
{
    // A negative size means there is no usable file to measure. The tests run from cheap to
    // costly: size first, then the first bytes, then the full fit check.
    int64_t size = safe_file_size(path);
    if (size < 0 || ram_size == 0) return false;
    if (ram_size < 0) return any_battery_ram_size(size) && !save_state_file(path);
    if (size < ram_size || size > SRAM_FILE_MAX) return false;
    if (size == ram_size) return true;
    // Called without a buffer, sram_read_file serves here purely as a check. For 8192 bytes of
    // RAM, a file of 4096 is already out and one of 8192 already in; one of 8704 gets this far and
    // must pass both tests.
    return !save_state_file(path) && sram_fit_ok(sram_read_file(path, nullptr, ram_size, nullptr, nullptr));
}

bool sram_clear_file(const char* save_path, char* error, size_t error_size)
{
    if (error && error_size) error[0] = 0;
    if (!save_path || !save_path[0]) return true;
    char current[1100];
    // No current save means no backup, no note and no removal.
    if (sram_shown_file(save_path, current, sizeof current) < 0) return true;
    char hint[1200];
    const char* name = media_last_component(save_path);
    errno = 0;
    if (!backup_current(save_path, current)) {
        int err = errno ? errno : EIO;
        fix_hint(save_path, hint, sizeof hint);
        set_error(error, error_size, "Could not back up the battery save as %s.bak (%s); it was kept. %s", name,
                  std::strerror(err), hint);
        return false;
    }
    // The note first: without it a start would take the backup back as an
    // interrupted save.
    errno = 0;
    if (!sram_write_cleared_note(save_path)) {
        int err = errno ? errno : EIO;
        fix_hint(save_path, hint, sizeof hint);
        set_error(error, error_size, "Could not clear the battery save (%s); it was kept. %s", std::strerror(err), hint);
        return false;
    }
    // The save that was read may lie elsewhere, leaving no file at save_path; the backup and the
    // note are then the whole of the clearing.
    if (media_is_regular_file(save_path) && std::remove(save_path) != 0) {
        int err = errno;
        // The note is taken back because the save is still there, and a start would otherwise
        // ignore it. The errno of the failed removal was kept first, as this call may change it.
        sram_remove_cleared_note(save_path);
        fix_hint(save_path, hint, sizeof hint);
        set_error(error, error_size, "Could not remove the battery save (%s); it was kept. %s", std::strerror(err),
                  hint);
        return false;
    }
    return true;
}
