// Battery saves: the cartridge's battery RAM in "%s/save.srm" of the save
// directory. Writes go to save.srm.tmp (flushed to the disk), the previous
// file is kept as save.srm.bak, and the new one replaces save.srm only when
// complete. A load that could not read the file whole never lets a later
// save overwrite it.
#pragma once
#include <cstddef>

// Reads save.srm into the battery RAM (migrating a legacy file first, and
// recovering from an interrupted rotation). False when a file was there but
// could not be read whole.
bool sram_load();
bool sram_save();
// save.srm was replaced or removed on disk while the game runs (the in-game
// launcher's Import or Clear): this run's battery RAM is stale, so sram_save
// leaves the new file alone until the next sram_load takes it in.
void sram_note_replaced_on_disk();
bool sram_save_thunk();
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
