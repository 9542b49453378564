// The "save" card's files for battery-save consoles: the game password that
// a title keeps in its save file (a 22-byte record) or in a one-line text
// file, and the battery save itself, which the player may replace by another
// file ("Import") or move aside ("Clear").
//
// GamePasswordRecord, 22 bytes at the title's offset in its save file:
//   0   8  magic "TKWPASS" and a NUL
//   8   1  version 1
//   9  12  the 12 digits in order, one byte each, each 1..8
//   21  1  check byte: x = d0 ^ 0x9A, then x = (x * 33 mod 256) ^ d for d1..d11
// Bytes of the save file outside the record are never changed (the file only
// grows with zeros to the size the title asks for).
//
// Every write here goes through "%s.tmp" and a rename, so a failure at any
// point leaves the file that was there. An import keeps the previous battery
// save as "%s.bak" (replaced only once the new backup is complete) and never
// reads the file it is about to replace.
#pragma once
#include <cstddef>
#include <cstdint>

enum { GAME_PASSWORD_RECORD_SIZE = 22, GAME_PASSWORD_DIGITS = 12 };

// Where a title keeps its password (descriptor values).
struct GamePasswordPlace {
    const char* save_path;   // save file holding the record, or null
    const char* text_path;   // text file holding the password line, or null
    int32_t min_file_size;   // below 1: 2048
    int32_t offset;          // below 1: 0
};

uint8_t game_password_check_byte(const uint8_t digits[GAME_PASSWORD_DIGITS]);
// Blanks, tabs, CR, LF and '-' are skipped; exactly 12 digits '1'..'8' are
// required. False for anything else.
bool game_password_parse(const char* text, uint8_t digits[GAME_PASSWORD_DIGITS]);
// "%u%u%u%u-%u%u%u%u-%u%u%u%u".
void game_password_format(const uint8_t digits[GAME_PASSWORD_DIGITS], char* out, size_t out_size);
// The password as shown ("" when none or the record is damaged).
void game_password_read(const GamePasswordPlace* place, char* out, size_t out_size);
// Writes the record (save file) or the line (text file). False when nothing
// was written.
bool game_password_write(const GamePasswordPlace* place, const char* text);

// Largest battery save an import reads.
enum { SRAM_IMPORT_MAX = 16 * 1024 * 1024 };

// The battery save is the file a start of the game reads (sram_load_source:
// save_path itself, or the copy beside a program whose folder cannot be
// written, or what an interrupted save left); the writes always go to
// save_path.
//
// Replaces save_path by a copy of chosen. The chosen file is checked and
// read first; the current save (when there is one) is then copied to
// "<save>.bak"; only then is the save replaced. ram_size is the game's
// battery RAM in bytes: the file must fit it (sram_read_file: the exact
// size, or larger with only padding past it, which is left out of the copy).
// Below 1 when it is not known: any size a SNES battery RAM has (a power of
// two from 2 KiB to 1 MiB) is taken whole. Refused: an empty path, a chosen
// file that is the save itself, not a regular file, or of a size the battery
// RAM cannot take (the error names both sizes). False with error set when
// nothing was changed (or, after the backup was made, when the save could
// not be replaced: the save is then as it was).
bool sram_import_file(const char* save_path, const char* chosen, long long ram_size, char* error, size_t error_size);
// Whether path can be a battery save for a battery RAM of ram_size bytes:
// sram_import_file would take it (its size, and for a larger file the bytes
// past the battery RAM's), and it is not a save state (its first bytes). The
// Import list offers only these, so a save state, a .sav too, is not shown
// as a battery save. 0: the game keeps none, so no file is one. A file of
// exactly the battery RAM's size is not opened.
bool sram_import_candidate(const char* path, long long ram_size);
// Moves the battery save aside: copied to "<save>.bak", then save_path
// removed and the note that it was cleared left, so the next start begins
// without one. Nothing to clear: true. False with error set when the backup
// could not be made or the save could not be removed (the save is kept).
bool sram_clear_file(const char* save_path, char* error, size_t error_size);
// The file a start would read (out) and its size; -1 when there is none.
long long sram_shown_file(const char* save_path, char* out, size_t out_size);
