// Battery saves: the cartridge's battery RAM in "%s/save.srm" of the save
// directory. Writes go to save.srm.tmp (flushed to the disk), the previous
// file is kept as save.srm.bak, and the new one replaces save.srm only when
// complete. A load that could not read the file whole never lets a later
// save overwrite it.
#pragma once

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
