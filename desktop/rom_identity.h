// What a ROM file is to this build, and the words every window uses for it.
//
// A build is made for one ROM. A file started as that ROM is one of:
//   - the build's own ROM (its SHA-256 is the title's, or the title names no
//     digest and the file is a SNES ROM): it plays with the title's saves;
//   - another SNES ROM (a header where a cartridge keeps one, a size a
//     cartridge has, another digest): it runs, but with saves of its own,
//     "saves/rom-<first 16 hex digits of its SHA-256>", so it never reads or
//     writes the battery save or states of the game the build was made for;
//   - not a SNES ROM at all (no usable header, or a size no cartridge has):
//     the start is refused.
// The texts here are the only place these verdicts are put in words: the
// terminal, the start-up dialogs and the launcher's game card all take them
// from these functions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/cart/rom_header.h"

enum RomIdentityKind : int32_t {
    ROM_IDENTITY_VERIFIED = 0,
    ROM_IDENTITY_OTHER_ROM,
    ROM_IDENTITY_NOT_A_ROM,
    ROM_IDENTITY_WRONG_SIZE,
};

struct RomIdentity {
    int32_t kind;            // RomIdentityKind
    RomHeaderInfo header;    // of the image (a copier header taken off)
    uint8_t sha256[32];      // of the image
    uint64_t file_size;      // the file's own size, copier header included
    bool copier_header;
    bool digest_expected;    // the title names a SHA-256
};

enum : size_t { ROM_IDENTITY_TEXT = 768, ROM_IDENTITY_SAVE_DIR = 32 };

// Verdict on a whole file's bytes (a 512-byte copier header is recognised by
// size and skipped). expected_sha256 null: the title names no digest.
void rom_identity_examine(const uint8_t* file, size_t file_size, const uint8_t* expected_sha256, RomIdentity* out);
// The same for a file on disk; false (with why, as desktop_rom_unreadable
// gives it) when it cannot be read whole.
bool rom_identity_examine_file(const char* path, const uint8_t* expected_sha256, RomIdentity* out, char* why,
                               size_t why_size);
// True for the two kinds a start is refused for.
bool rom_identity_refused(const RomIdentity* id);

// What is wrong with a file that is not a SNES ROM, as a clause: "it has no
// SNES cartridge header", "at 40,000 bytes it is not a whole number of
// kilobytes, so it is cut short or damaged", ...
void rom_identity_problem(const RomIdentity* id, char* out, size_t size);
// The refusal of a start: "'<path>' is not a SNES ROM: <problem>. This
// program plays <game>; start it with that game's ROM file."
void rom_identity_refusal_text(const RomIdentity* id, const char* path, const char* game, char* out, size_t size);
// Another SNES ROM started as the build's: that it is not the ROM the build
// was made for, what its header says, and where its saves go.
void rom_identity_other_rom_text(const RomIdentity* id, const char* game, char* out, size_t size);
// The save folder of another ROM: "saves/rom-<16 hex digits>".
void rom_identity_save_dir(const RomIdentity* id, char* out, size_t size);
// The launcher's reason under "ROM not recognized", and what to do about it.
void rom_identity_reason_text(const RomIdentity* id, char* out, size_t size);
void rom_identity_advice_text(const char* game, char* out, size_t size);

// The start-up road (the host's globals).
//
// The message a start with path is refused with: the file cannot be opened
// ("Cannot open the ROM '<path>': <why>.") or it is not a SNES ROM (the
// refusal text above). False when the file can start, as the build's ROM or
// as another one.
bool desktop_rom_refusal(const char* path, char* text, size_t size);
// Why the last start was refused for its ROM (the ROM choice's refusal of a
// named file, or desktop_rom_accept_image's), "" when none was: the text the
// terminal got, for the start-up dialog.
const char* desktop_rom_last_refusal();
void desktop_rom_set_refusal(const char* text);
// The ROM image read for the run, before SnesInit: refuses (the message on
// stderr, false) a file that is not a SNES ROM, whatever road chose it, and
// tells the player once (the "Wrong ROM" box) when another ROM runs.
bool desktop_rom_accept_image(const uint8_t* file, size_t file_size, const char* path);
// After SnesInit (which sets the title's save folder): another ROM's saves go
// to its own folder.
void desktop_rom_apply_save_dir();
// The folder desktop_rom_apply_save_dir would give a start with path: true
// with out set when path is another ROM (it keeps saves of its own); false
// for the build's ROM, a file whose start is refused or one that cannot be
// read (the title's saves, or none).
bool desktop_rom_own_save_dir(const char* path, char* out, size_t size);
// The verdict of the ROM that runs (after desktop_rom_accept_image).
const RomIdentity* desktop_rom_identity();
// Marks that the player was told about another ROM at path (the "Wrong ROM"
// box of the ROM choice), so the load does not say it twice.
void desktop_rom_note_told(const char* path);
