// What a ROM file is to this build (see the header), the texts that say it,
// and the start-up road's use of them: the refusal of a file that is not a
// SNES ROM and the save folder of another ROM.
//
// Owns: the verdict of the ROM that runs and whether the player was told.
// Never: shows a refusal itself (the start-up dialogs take the text), or
// changes a file.
#include "desktop/rom_identity.h"

#include <cstdio>
#include <cstring>

#include "desktop/desktop_main.h"
#include "desktop/paths.h"
#include "desktop/title.h"
#include "runtime/bounded_read.h"
#include "runtime/hash.h"
#include "runtime/state/host_log.h"
#include "runtime/state/osd.h"
#include "runtime/state/savestate.h"

// ---------------------------------------------------------------------------
// [SECTION] The verdict
// ---------------------------------------------------------------------------
void rom_identity_examine(const uint8_t* file, size_t file_size, const uint8_t* expected_sha256, RomIdentity* out)
{
    std::memset(out, 0, sizeof *out);
    out->file_size = file_size;
    out->digest_expected = expected_sha256 != nullptr;
    size_t skip = file && file_size % 1024 == 512 ? 512 : 0;
    out->copier_header = skip != 0;
    const uint8_t* image = file ? file + skip : nullptr;
    size_t image_size = file ? file_size - skip : 0;
    sha256_digest(image ? image : (const uint8_t*)"", image_size, out->sha256);
    bool same = !expected_sha256 || std::memcmp(out->sha256, expected_sha256, 32) == 0;
    // The title's own digest settles it, whatever the header looks like.
    bool header_ok = rom_header_read(image, image_size, &out->header);
    if (expected_sha256 && same) {
        out->kind = ROM_IDENTITY_VERIFIED;
        return;
    }
    if (!header_ok) {
        out->kind = out->header.verdict == ROM_HEADER_NONE ? ROM_IDENTITY_NOT_A_ROM : ROM_IDENTITY_WRONG_SIZE;
        return;
    }
    out->kind = same ? ROM_IDENTITY_VERIFIED : ROM_IDENTITY_OTHER_ROM;
}

bool rom_identity_examine_file(const char* path, const uint8_t* expected_sha256, RomIdentity* out, char* why,
                               size_t why_size)
{
    std::memset(out, 0, sizeof *out);
    if (desktop_rom_unreadable(path, why, why_size)) return false;
    DesktopRomFile rom;
    if (!desktop_read_rom_file(path, &rom)) {
        if (rom.too_large) {
            // Larger than any cartridge: that is the verdict, and nothing of
            // it was read to reach it.
            out->file_size = rom.file_size;
            out->digest_expected = expected_sha256 != nullptr;
            out->header.verdict = ROM_HEADER_TOO_LARGE;
            out->header.place = -1;
            out->kind = ROM_IDENTITY_WRONG_SIZE;
            return true;
        }
        std::snprintf(why, why_size, "it could not be read whole");
        return false;
    }
    rom_identity_examine(rom.data, rom.size, expected_sha256, out);
    desktop_free_rom_file(&rom);
    return true;
}

bool rom_identity_refused(const RomIdentity* id)
{
    return id->kind == ROM_IDENTITY_NOT_A_ROM || id->kind == ROM_IDENTITY_WRONG_SIZE;
}

// ---------------------------------------------------------------------------
// [SECTION] Texts
// ---------------------------------------------------------------------------
// 40000 -> "40,000".
static void grouped(uint64_t n, char* out, size_t size) { bounded_read_grouped(n, out, size); }

void rom_identity_problem(const RomIdentity* id, char* out, size_t size)
{
    char bytes[48], declared[48];
    grouped(id->file_size, bytes, sizeof bytes);
    switch (id->header.verdict) {
    case ROM_HEADER_EMPTY: std::snprintf(out, size, "the file is empty"); return;
    case ROM_HEADER_TOO_SHORT:
        std::snprintf(out, size, "at %s bytes it is shorter than any SNES ROM (32,768 bytes at least)", bytes);
        return;
    case ROM_HEADER_TOO_LARGE:
        std::snprintf(out, size, "at %s bytes it is larger than any SNES cartridge (16 MiB at most)", bytes);
        return;
    case ROM_HEADER_ODD_SIZE:
        std::snprintf(out, size, "at %s bytes it is not a whole number of kilobytes, so it is cut short or damaged",
                      bytes);
        return;
    case ROM_HEADER_TRUNCATED:
        grouped(id->header.image_size, bytes, sizeof bytes);
        grouped(id->header.declared_size, declared, sizeof declared);
        std::snprintf(out, size, "it holds %s bytes of ROM but its header declares %s, so it is cut short", bytes,
                      declared);
        return;
    case ROM_HEADER_NONE: std::snprintf(out, size, "it has no SNES cartridge header"); return;
    default: std::snprintf(out, size, "it is a SNES ROM"); return;
    }
}

static const char* game_name(const char* game) { return game && *game ? game : "one game"; }

void rom_identity_refusal_text(const RomIdentity* id, const char* path, const char* game, char* out, size_t size)
{
    char problem[256];
    rom_identity_problem(id, problem, sizeof problem);
    std::snprintf(out, size, "'%s' is not a SNES ROM: %s. This program plays %s; start it with that game's ROM file.",
                  path ? path : "", problem, game_name(game));
}

// "its header says "TITLE" (Japan)" or "its header names no title (Japan)".
static void header_clause(const RomIdentity* id, char* out, size_t size)
{
    const char* region = rom_header_region_name(id->header.region_code);
    if (id->header.title[0]) std::snprintf(out, size, "its header says \"%s\" (%s)", id->header.title, region);
    else std::snprintf(out, size, "its header names no title (%s)", region);
}

void rom_identity_save_dir(const RomIdentity* id, char* out, size_t size)
{
    char hex[65];
    hash_hex_lower(id->sha256, 32, hex);
    std::snprintf(out, size, "saves/rom-%.16s", hex);
}

void rom_identity_other_rom_text(const RomIdentity* id, const char* game, char* out, size_t size)
{
    char header[96], dir[ROM_IDENTITY_SAVE_DIR];
    header_clause(id, header, sizeof header);
    rom_identity_save_dir(id, dir, sizeof dir);
    std::snprintf(out, size,
                  "This is not the ROM this program was built for (%s): %s. It runs anyway, with saves of its own "
                  "in %s; the battery save and save states of %s are not touched.",
                  game_name(game), header, dir, game_name(game));
}

void rom_identity_reason_text(const RomIdentity* id, char* out, size_t size)
{
    char text[320];
    switch (id->kind) {
    case ROM_IDENTITY_NOT_A_ROM:
    case ROM_IDENTITY_WRONG_SIZE:
        rom_identity_problem(id, text, sizeof text);
        // A size no ROM has at all is no ROM; one a few bytes off a
        // cartridge's is a ROM cut short.
        std::snprintf(out, size, "%s: %s.",
                      id->header.verdict == ROM_HEADER_ODD_SIZE || id->header.verdict == ROM_HEADER_TRUNCATED
                          ? "Wrong size"
                          : "Not a SNES ROM",
                      text);
        return;
    case ROM_IDENTITY_OTHER_ROM:
        header_clause(id, text, sizeof text);
        std::snprintf(out, size, "Another dump: %s, and its SHA-256 is not that of the ROM this build was made for.",
                      text);
        return;
    default: out[0] = 0; return;
    }
}

void rom_identity_advice_text(const char* game, char* out, size_t size)
{
    std::snprintf(out, size,
                  "This build plays only %s. \"Generate & rebuild\" in a setup build makes a build for another ROM.",
                  game_name(game));
}

// ---------------------------------------------------------------------------
// [SECTION] The start-up road
// ---------------------------------------------------------------------------
static RomIdentity s_running;       // the ROM that runs
static bool s_running_known;
static char s_told_path[1024];      // the other ROM the ROM choice's box was shown for
static char s_refusal[ROM_IDENTITY_TEXT + 1100];  // why the last start was refused for its ROM

static const uint8_t* expected_digest() { return g_expected_rom_valid ? g_expected_rom_sha256 : nullptr; }
static const char* title_name() { return g_title ? g_title->display_name : nullptr; }

bool desktop_rom_refusal(const char* path, char* text, size_t size)
{
    RomIdentity id;
    char why[256];
    if (!rom_identity_examine_file(path, expected_digest(), &id, why, sizeof why)) {
        std::snprintf(text, size, "Cannot open the ROM '%s': %s.", path ? path : "", why);
        return true;
    }
    if (!rom_identity_refused(&id)) {
        text[0] = 0;
        return false;
    }
    rom_identity_refusal_text(&id, path, title_name(), text, size);
    return true;
}

const char* desktop_rom_last_refusal() { return s_refusal; }

void desktop_rom_set_refusal(const char* text) { std::snprintf(s_refusal, sizeof s_refusal, "%s", text ? text : ""); }

void desktop_rom_note_told(const char* path) { std::snprintf(s_told_path, sizeof s_told_path, "%s", path ? path : ""); }

bool desktop_rom_accept_image(const uint8_t* file, size_t file_size, const char* path)
{
    rom_identity_examine(file, file_size, expected_digest(), &s_running);
    s_running_known = true;
    if (rom_identity_refused(&s_running)) {
        char text[ROM_IDENTITY_TEXT];
        rom_identity_refusal_text(&s_running, path, title_name(), text, sizeof text);
        desktop_rom_set_refusal(text);
        desktop_startup_refusal(text);
        host_log("rom refused: not a SNES ROM");
        return false;
    }
    if (s_running.kind == ROM_IDENTITY_OTHER_ROM && std::strcmp(s_told_path, path ? path : "") != 0) {
        // A road that did not check the ROM (a cached choice under
        // SkipLauncher) still says it once, before the game starts.
        char text[ROM_IDENTITY_TEXT];
        rom_identity_other_rom_text(&s_running, title_name(), text, sizeof text);
        std::fprintf(stderr, "[Launcher] %s\n", text);
        desktop_message_box(DESKTOP_MSG_WARNING, "Wrong ROM", text);
        desktop_rom_note_told(path);
    }
    return true;
}

void desktop_rom_apply_save_dir()
{
    if (!s_running_known || s_running.kind != ROM_IDENTITY_OTHER_ROM) return;
    char dir[ROM_IDENTITY_SAVE_DIR];
    rom_identity_save_dir(&s_running, dir, sizeof dir);
    std::snprintf(g_save_dir, sizeof g_save_dir, "%s", dir);
    g_quick_slot_dir[0] = 0;
    host_log("saves of this ROM: %s (not the ROM this build was made for)", dir);
    // The game window says it too, for a while after the start, and its
    // title bar names the game that plays (its header's title, else its
    // file) rather than the one this build was made for.
    osd_toast_warning("OTHER ROM: SAVES KEPT APART", 8000);
    const char* file = g_current_rom && *g_current_rom ? g_current_rom : "";
    const char* slash = std::strrchr(file, '/');
    const char* name = s_running.header.title[0] ? s_running.header.title : slash ? slash + 1 : file;
    std::snprintf(g_window_title, sizeof g_window_title, "%s (another ROM, %s build)", *name ? name : "Unnamed ROM",
                  game_name(title_name()));
}

bool desktop_rom_own_save_dir(const char* path, char* out, size_t size)
{
    RomIdentity id;
    char why[256];
    if (!rom_identity_examine_file(path, expected_digest(), &id, why, sizeof why)) return false;
    if (id.kind != ROM_IDENTITY_OTHER_ROM) return false;
    rom_identity_save_dir(&id, out, size);
    return true;
}

const RomIdentity* desktop_rom_identity() { return s_running_known ? &s_running : nullptr; }
