// Disc media: the disc set a title spans (the descriptor's DiscEntry rows,
// the player's path for each disc), finding the other discs beside a located
// one by their names, and the launcher's own disc identification when the
// host supplies none (an ISO 9660 header check of the image or of the first
// file of its cue sheet).
//
// DiscInfo (272 bytes, filled by the host's disc-identification hook and kept
// field for field in the launcher state):
//   0   char[16] serial           16  char[8] region
//   24  i32 iso_header_ok         28  i32 status (0 not recognised, 1 verified,
//                                       2 verified with warnings, 3 failed)
//   32  i32 track_count           36  i32 track_layout_ok
//   40  char[65] identity         105 char[160] layout_message
//   265 3 bytes reserved          268 i32 sbi_state (0 n/a, 1 missing, 2 present)
//
// Disc images and cue sheets are untrusted: a cue sheet is read up to 64 KiB,
// its first FILE must stay inside the sheet's own folder, and only the few
// bytes of one volume descriptor are read from an image.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/launcher_descriptor.h"

struct DiscInfo {
    char serial[16];
    char region[8];
    int32_t iso_header_ok;
    int32_t status;
    int32_t track_count;
    int32_t track_layout_ok;
    char identity[65];
    char layout_message[160];
    uint8_t reserved[3];
    int32_t sbi_state;
};
static_assert(sizeof(DiscInfo) == 272, "DiscInfo is the host's 272-byte record");

enum { DISC_STATUS_UNKNOWN = 0, DISC_STATUS_VERIFIED = 1, DISC_STATUS_WARNINGS = 2, DISC_STATUS_FAILED = 3 };
enum { DISC_SET_MAX = 8 };

// The disc-set part of the launcher's game block.
struct DiscSetBlock {
    const DiscEntry* disc_table;          // the descriptor's rows
    int32_t disc_count;                   // leading rows with a default path, at most 8
    int32_t selected_disc;                // -1 without a set
    char disc_paths[DISC_SET_MAX][512];   // the player's path; empty = the row's default
    char disc_labels[DISC_SET_MAX][32];   // generated "Disc %d" labels
};

void disc_set_init(DiscSetBlock* b, const DiscEntry* table, int32_t table_count);
int32_t disc_set_current(const DiscSetBlock* b);               // -1 without discs
int32_t disc_set_number(const DiscSetBlock* b, int32_t i);     // 0 out of range
const char* disc_set_label(DiscSetBlock* b, int32_t i);        // "" out of range
const char* disc_set_path(const DiscSetBlock* b, int32_t i);   // effective path, "" out of range
bool disc_set_present(const DiscSetBlock* b, int32_t i);       // effective path is a regular file
const char* disc_set_expected_name(const DiscSetBlock* b, int32_t i);
int32_t disc_set_located(const DiscSetBlock* b);
// Finds which disc the selected game path is (exact path or same stem); when
// none is, the path becomes the current disc's. Returns the current disc's
// number for the settings record (0 without a set).
int32_t disc_set_match(DiscSetBlock* b, const char* game_path, bool game_selected);

// Replaces "<word>[ ]<from>" (word in any case, not followed by a digit) by
// the same word and space and <to>, in the last path component only: folder
// names are never rewritten. Returns the number of replacements; 0 when none
// was made, the result does not fit, or an argument is missing.
int oui_derive_disc_names(const char* source, const char* word, bool with_space, int from, int to, char* out,
                          size_t out_size);
// Looks for every missing disc beside the first located one, trying the
// words "disc" and "cd" with and without a space; set_path(ctx, i, path) is
// called for each one found. Returns how many were found.
typedef void (*DiscSetPathFn)(void* ctx, int32_t index, const char* path);
int32_t disc_set_find_siblings(const DiscSetBlock* b, DiscSetPathFn set_path, void* ctx);

// The launcher's own identification of a disc image (no host hook): the
// ISO 9660 primary volume descriptor is looked for in the image (2,048-byte
// sectors, or raw 2,352-byte sectors of mode 1 or mode 2), or in the first
// file of a cue sheet. A header found gives status 2 (the image is a disc,
// though nothing checked which disc); none gives status 0. serial and region
// are copied from the caller (the region "NTSC-U" when empty).
void disc_identify_fallback(const char* path, const char* serial, const char* region, DiscInfo* info);
// True when the image holds the volume descriptor at any of the layouts.
bool disc_image_has_iso_header(const char* image_path);
// The first FILE of a cue sheet, resolved beside the sheet, and the number of
// TRACK lines. False when the sheet cannot be read or names no usable file.
bool disc_cue_first_file(const char* cue_path, char* out, size_t out_size, int32_t* track_count);
