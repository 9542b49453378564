// The player's moderation list: accounts they ignore (chat hidden) or block
// (hidden everywhere; the matchmaker is asked not to pair them). Keyed by the
// lobby server's opaque account id; the label is only the name the player
// had when added and is never matched on.
//
// Kept in moderation.ini in the launcher's base folder, loaded once when the
// launcher's frame loop starts and rewritten (through moderation.ini.tmp and
// a rename) after every change.
//
// moderation.ini:
//   - blank lines and lines starting (after blanks) with '#' or ';' are skipped;
//   - "[ignored]" starts state 1, "[blocked]" state 2; any other "[...]"
//     starts a section whose entries are skipped;
//   - "id = label": split at the first '=', both sides trimmed; a line
//     without '=' has an empty label; ids of 1..39 characters;
//   - written form: the fixed header, then "\n[ignored]\n" / "\n[blocked]\n"
//     (only for a state that has entries) with one "%s = %s\n" per entry.
//
// Every entry of the file is kept however many there are (the table grows);
// only the file's size is bounded (MODERATION_FILE_MAX). A file larger than
// that is left alone: nothing is loaded from it and nothing overwrites it.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    MODERATION_ID_SIZE = 40,
    MODERATION_LABEL_SIZE = 64,
    MODERATION_FILE_MAX = 8 * 1024 * 1024,
};

enum ModerationState : int32_t {
    MODERATION_NONE = 0,
    MODERATION_IGNORED = 1,
    MODERATION_BLOCKED = 2,
};

// What moderation_set did.
enum ModerationResult : int32_t {
    MODERATION_OK = 0,
    MODERATION_BAD_ID = 1,        // empty, too long, or holds a byte the file cannot carry
    MODERATION_FULL = 2,          // the file would grow beyond MODERATION_FILE_MAX
    MODERATION_NOT_SAVED = 3,     // changed in memory; the file could not be written
};

struct ModerationEntry {
    char id[MODERATION_ID_SIZE];
    char label[MODERATION_LABEL_SIZE];
    int32_t state;
};

// Loads "<dir>/moderation.ini" ("." for a null or empty dir); the table is
// emptied and marked loaded first. Returns the number of entries read.
int32_t moderation_load(const char* dir);
// Rewrites the file. -1 before a load, when the file was too large to load,
// or when it cannot be written; else 0.
int32_t moderation_save();
// State non-zero: add or update (a non-empty label replaces the stored one);
// state 0: remove (the last entry moves into the freed place). Then save.
ModerationResult moderation_set(const char* account_id, const char* label, int32_t state);
// The text that tells the player what went wrong with a set (empty for OK).
const char* moderation_result_text(ModerationResult r);

const ModerationEntry* moderation_find(const char* account_id);
int32_t moderation_state(const char* account_id);
bool moderation_is_blocked(const char* account_id);
bool moderation_is_hidden(const char* account_id);
int32_t moderation_count();
bool moderation_entry(int32_t index, char* id, size_t id_size, char* label, size_t label_size, int32_t* state);
// Ids of all blocked entries joined by ';' into buf; returns the length the
// whole list needs (without the terminator). Ids that do not fit are left
// out of buf but counted.
size_t moderation_blocked_list(char* buf, size_t size);
// Bumped by every change of the table (load included).
uint32_t moderation_generation();

// Ids compared by lookups since the program started (a load, an edit and a
// query each compare about one id per entry they touch); for tests.
uint64_t moderation_id_compares_for_tests();

// Trims leading spaces and tabs, trailing spaces, tabs, CR and LF, in place.
void moderation_trim(char* text);

// Sends the blocked list to the provider while connected: once per
// connection and again after every change. Called every frame by the lobby
// list page; builds the list only when something changed.
struct NetplayHooks;
void netplay_publish_blocked(const NetplayHooks* hooks);
// Forgets what was published (tests; the launcher's start).
void netplay_publish_blocked_reset();
