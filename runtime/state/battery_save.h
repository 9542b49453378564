// Battery saves: the cartridge's battery RAM in "%s/save.srm" of the save
// directory. Writes go to save.srm.tmp (flushed to the disk), the previous
// file is kept as save.srm.bak, and the new one replaces save.srm only when
// complete. A save.srm that cannot be read whole is moved aside as
// "save.srm.unreadable" (never written over), and the game goes on from the
// latest progress there is, so that no later session is lost to it.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads save.srm into the battery RAM (migrating a legacy file first, and
// recovering from an interrupted rotation). False when a file was there but
// could not be read whole; sram_load_notice() then says what was done.
bool sram_load();
// What the player must be told about the last sram_load ("" when nothing):
// which file could not be read and why, where it was kept and what the game
// goes on from.
const char* sram_load_notice();

// The battery-save files a battery RAM of ram_size bytes takes: exactly that
// size, or larger when every byte past it is padding (all 0x00, all 0xFF, or
// the first ram_size bytes repeated, as a copier that dumps the whole RAM
// window writes them). Nothing above SRAM_FILE_MAX is read at all.
enum { SRAM_FILE_MAX = 16 * 1024 * 1024 };
enum SramFit : int {
    SRAM_FIT_EXACT = 0,
    SRAM_FIT_PADDED,      // larger, the rest only padding
    SRAM_FIT_SHORT,       // smaller than the battery RAM
    SRAM_FIT_LONG,        // larger, with more than padding past it
    SRAM_FIT_TOO_LARGE,   // above SRAM_FILE_MAX (refused before reading)
    SRAM_FIT_UNREADABLE,  // cannot be opened or read (err holds errno)
};
// Checks path against a battery RAM of ram_size (> 0) bytes and, when it
// fits and out is not null, copies its first ram_size bytes to out (out is
// left alone otherwise). file_size and err may be null.
int sram_read_file(const char* path, uint8_t* out, int64_t ram_size, int64_t* file_size, int* err);
inline bool sram_fit_ok(int fit) { return fit == SRAM_FIT_EXACT || fit == SRAM_FIT_PADDED; }
// Why a file does not fit, in words: "it is 11 bytes; the game's battery
// save is 2,048 bytes" (or the system's reason).
void sram_fit_reason(int fit, int64_t file_size, int64_t ram_size, int err, char* out, size_t out_size);
bool sram_save();
// The battery RAM holds exactly what the last sram_load left in it: a save
// that cannot be written then loses nothing, as the next start reads the
// same. False before any load.
bool sram_unchanged_since_load();
// save.srm was replaced or removed on disk while the game runs (the in-game
// launcher's Import or Clear): this run's battery RAM is stale, so sram_save
// leaves the new file alone until the next sram_load takes it in.
void sram_note_replaced_on_disk();
bool sram_save_thunk();
// Called before each step that changes a file (writing the .tmp, each link,
// rename and removal), with the step's number from 1 in this load or save;
// null in the program. A test ends its process there to show that every
// moment leaves a whole save for the next start.
extern void (*g_sram_step_hook)(int step);
// Why the last sram_save failed ("" after a success): the file and the
// system's reason, for the dialog that says so before the program ends.
const char* sram_last_error();

// Where a start takes the battery save of file from: the file itself, an
// interrupted save's complete .tmp, the .bak it left, or the copy beside a
// program whose folder cannot be written (savestate_read_path). size is the
// battery RAM's (a .tmp counts only when it is whole); below 0 when it is
// not known (any non-empty .tmp counts). The chosen path goes to out.
// SRAM_SOURCE_NONE when the game starts without a battery save: there is
// none, or the launcher's Clear moved it aside (the "<file>.cleared" note).
enum SramSource : int {
    SRAM_SOURCE_NONE = 0,
    SRAM_SOURCE_FILE,
    SRAM_SOURCE_TMP,
    SRAM_SOURCE_BAK,
    SRAM_SOURCE_FALLBACK,
    SRAM_SOURCE_UNREADABLE,  // the file is there but cannot be opened
};
int sram_load_source(const char* file, long long size, char* out, size_t out_size);
// "<file>.cleared": written by Clear (with save.srm moved to the backup), so
// that the next start does not take the backup back as an interrupted save;
// removed by the next save or import.
bool sram_cleared_note_path(const char* file, char* out, size_t out_size);
bool sram_write_cleared_note(const char* file);
void sram_remove_cleared_note(const char* file);
