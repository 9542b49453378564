// Disc sets, sibling discs and the launcher's own disc identification (see
// the header). Nothing here touches the launcher state or the host.
#include "launcher/media/disc_set.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/media/media_file.h"
#include "launcher/rom_verify.h"

// ---------------------------------------------------------------------------
// the set
// ---------------------------------------------------------------------------

void disc_set_init(DiscSetBlock* b, const DiscEntry* table, int32_t table_count)
{
    if (!b) return;
    // Empties every player path, so each disc starts out with its row's default.
    std::memset(b, 0, sizeof *b);
    // Only the pointer is kept. The table must outlive the block, since labels, numbers and
    // default paths are read from it later.
    b->disc_table = table;
    int32_t n = 0;
    if (table && table_count > 0) {
        // The cap keeps every valid index inside disc_paths and disc_labels, which have
        // DISC_SET_MAX rows.
        int32_t limit = table_count < DISC_SET_MAX ? table_count : DISC_SET_MAX;
        // The rows end at the first one without a default path.
        while (n < limit && table[n].default_path && table[n].default_path[0]) ++n;
    }
    b->disc_count = n;
    b->selected_disc = n > 0 ? 0 : -1;
}

// Also false for a null block, so callers need no null check of their own.
static bool in_range(const DiscSetBlock* b, int32_t i) { return b && i >= 0 && i < b->disc_count; }

// Clamps without storing: with 3 discs a selection of 7 reads as 2 and -4 as 0. disc_set_match is
// what corrects the stored value.
int32_t disc_set_current(const DiscSetBlock* b)
{
    if (!b || b->disc_count < 1) return -1;
    if (b->selected_disc < 0) return 0;
    if (b->selected_disc >= b->disc_count) return b->disc_count - 1;
    return b->selected_disc;
}

// A row's own number counts when it is at least 1, else its position does: the third row with
// number 0 is disc 3. A valid disc thus never has number 0, which is kept for "out of range".
int32_t disc_set_number(const DiscSetBlock* b, int32_t i)
{
    if (!in_range(b, i)) return 0;
    int32_t n = b->disc_table ? b->disc_table[i].number : 0;
    return n >= 1 ? n : i + 1;
}

// A row without a label gets one written into the block, hence the non-const parameter. The
// pointer belongs to the block or the table and must not be freed.
const char* disc_set_label(DiscSetBlock* b, int32_t i)
{
    if (!in_range(b, i)) return "";
    const char* label = b->disc_table ? b->disc_table[i].label : nullptr;
    if (label && label[0]) return label;
    std::snprintf(b->disc_labels[i], sizeof b->disc_labels[i], "Disc %d", (int)disc_set_number(b, i));
    return b->disc_labels[i];
}

// The player's path wins over the row's default. The result can point into disc_paths, so a caller
// about to change the block copies it first, as oui_select_disc does.
const char* disc_set_path(const DiscSetBlock* b, int32_t i)
{
    if (!in_range(b, i)) return "";
    if (b->disc_paths[i][0]) return b->disc_paths[i];
    if (b->disc_table && b->disc_table[i].default_path) return b->disc_table[i].default_path;
    return "";
}

// Asks the file system on every call, so a disc that is deleted or plugged in later is noticed.
bool disc_set_present(const DiscSetBlock* b, int32_t i)
{
    const char* p = disc_set_path(b, i);
    return p[0] && media_is_regular_file(p);
}

// Comes from the default path even when the player has chosen another file, because it names what
// to look for.
const char* disc_set_expected_name(const DiscSetBlock* b, int32_t i)
{
    if (!in_range(b, i) || !b->disc_table || !b->disc_table[i].default_path) return "";
    return media_last_component(b->disc_table[i].default_path);
}

int32_t disc_set_located(const DiscSetBlock* b)
{
    int32_t n = 0;
    for (int32_t i = 0; b && i < b->disc_count; ++i)
        if (disc_set_present(b, i)) ++n;
    return n;
}

int32_t disc_set_match(DiscSetBlock* b, const char* game_path, bool game_selected)
{
    if (!b) return 0;
    if (b->disc_count < 1) {
        b->selected_disc = -1;
        return 0;
    }
    // From here on selected_disc is a valid index, which the write to disc_paths and the returned
    // number rely on.
    if (b->selected_disc < 0 || b->selected_disc >= b->disc_count) b->selected_disc = 0;
    bool matched = false;
    if (game_path && game_path[0]) {
        char want[128], have[128];
        oui_disc_stem(game_path, want, sizeof want);
        for (int32_t i = 0; i < b->disc_count && !matched; ++i) {
            const char* p = disc_set_path(b, i);
            if (!p[0]) continue;
            oui_disc_stem(p, have, sizeof have);
            // The first row that passes either test wins; the exact path covers a file whose stem
            // alone would not match.
            if (std::strcmp(p, game_path) == 0 || std::strcmp(want, have) == 0) {
                b->selected_disc = i;
                matched = true;
            }
        }
    }
    // An unknown file becomes the current disc's path. The length is checked first, so a path of
    // 512 characters or more is left out instead of being stored cut short.
    if (!matched && game_selected && game_path && std::strlen(game_path) < sizeof b->disc_paths[0])
        std::snprintf(b->disc_paths[b->selected_disc], sizeof b->disc_paths[0], "%s", game_path);
    return disc_set_number(b, b->selected_disc);
}

// ---------------------------------------------------------------------------
// sibling discs
// ---------------------------------------------------------------------------

int oui_derive_disc_names(const char* source, const char* word, bool with_space, int from, int to, char* out,
                          size_t out_size)
{
    // Returns before out is touched; the failures further down leave it as an empty string.
    if (!source || !word || !word[0] || !out || out_size == 0) return 0;
    out[0] = 0;
    char from_digits[16], to_digits[16];
    std::snprintf(from_digits, sizeof from_digits, "%d", from);
    std::snprintf(to_digits, sizeof to_digits, "%d", to);
    const size_t word_len = std::strlen(word);
    const size_t from_len = std::strlen(from_digits);
    const size_t to_len = std::strlen(to_digits);
    // Only the file name is scanned: "Disc 1/Game.cue" keeps its folder.
    const char* name = media_last_component(source);
    size_t o = 0;
    auto put = [&](const char* p, size_t n) {
        // The >= keeps one byte for the terminator: with out_size 10 and 6 bytes written, 3 more
        // fit and 4 do not.
        if (o + n >= out_size) return false;
        std::memcpy(out + o, p, n);
        o += n;
        return true;
    };
    if (!put(source, (size_t)(name - source))) {
        out[0] = 0;
        return 0;
    }
    int replaced = 0;
    // Example with "Game (Disc 1).cue", word "disc", a space and 1 to 2: at "Disc 1" k reaches 5,
    // "Disc " is copied from the source in its own case, "2" follows, and p moves on by 6. The
    // result is "Game (Disc 2).cue". Everything else is copied byte by byte.
    for (const char* p = name; *p;) {
        bool match = true;
        size_t k = 0;
        for (; k < word_len; ++k)
            if (!p[k] || std::tolower((unsigned char)p[k]) != std::tolower((unsigned char)word[k])) {
                match = false;
                break;
            }
        // k counts the space too, so it is copied along with the word.
        if (match && with_space) match = p[k++] == ' ';
        if (match) match = std::strncmp(p + k, from_digits, from_len) == 0;
        // Keeps disc 1 from matching the start of "Disc 10".
        if (match) match = !std::isdigit((unsigned char)p[k + from_len]);
        if (match) {
            if (!put(p, k) || !put(to_digits, to_len)) {
                out[0] = 0;
                return 0;
            }
            p += k + from_len;
            ++replaced;
        } else {
            if (!put(p, 1)) {
                out[0] = 0;
                return 0;
            }
            ++p;
        }
    }
    out[o] = 0;
    // An unchanged copy of the source would look like a found name, so it is withdrawn.
    if (!replaced) out[0] = 0;
    return replaced;
}

int32_t disc_set_find_siblings(const DiscSetBlock* b, DiscSetPathFn set_path, void* ctx)
{
    if (!b || b->disc_count < 2 || !set_path) return 0;
    // The first disc present, in row order, is the sole source of names; the others are not tried
    // if it leads nowhere.
    int32_t located = -1;
    for (int32_t i = 0; i < b->disc_count && located < 0; ++i)
        if (disc_set_present(b, i)) located = i;
    if (located < 0) return 0;
    static const char* const k_words[] = {"disc", "cd"};
    const int32_t from = disc_set_number(b, located);
    // A copy, because set_path may change the block's paths while names are still being derived
    // from this one.
    char source[512];
    std::snprintf(source, sizeof source, "%s", disc_set_path(b, located));
    int32_t found = 0;
    for (int32_t m = 0; m < b->disc_count; ++m) {
        int32_t to = disc_set_number(b, m);
        // With equal numbers the derived name would be the source itself, and the same image would
        // be taken for two discs.
        if (m == located || to == from || disc_set_present(b, m)) continue;
        for (const char* word : k_words) {
            // The break below leaves just the spacing loop. This check stops the next word,
            // provided that set_path has stored the path in the block.
            if (disc_set_present(b, m)) break;
            for (int space = 1; space >= 0; --space) {
                char name[512];
                // For disc 2 the names are tried in the order "disc 2", "disc2", "cd 2", "cd2"; a
                // form that the source does not contain yields 0 and is passed over.
                if (oui_derive_disc_names(source, word, space != 0, from, to, name, sizeof name) < 1) continue;
                if (!media_is_regular_file(name)) continue;
                set_path(ctx, m, name);
                ++found;
                break;
            }
        }
    }
    return found;
}

// ---------------------------------------------------------------------------
// identification without a host hook
// ---------------------------------------------------------------------------

static bool ends_with_nocase(const char* s, const char* suffix)
{
    size_t n = std::strlen(s), m = std::strlen(suffix);
    // Without this n - m would wrap around, both being unsigned.
    if (n < m) return false;
    for (size_t i = 0; i < m; ++i)
        if (std::tolower((unsigned char)s[n - m + i]) != std::tolower((unsigned char)suffix[i])) return false;
    return true;
}

bool disc_image_has_iso_header(const char* image_path)
{
    FILE* f = media_open_regular(image_path);
    if (!f) return false;
    // Sector 16 holds the primary volume descriptor: type 1, "CD001". Its
    // user data starts at 0 (2,048-byte sectors), 16 (raw mode 1) or 24
    // (raw mode 2 form 1, after the subheader).
    static const long k_offsets[] = {16L * 2048, 16L * 2352 + 16, 16L * 2352 + 24};
    bool found = false;
    for (long off : k_offsets) {
        uint8_t head[6];
        // Tries bytes 32,768, 37,648 and 37,656. Seeking past the end can succeed, so the short
        // read is what rules out a layout the file is too small for; the next one is still tried.
        if (std::fseek(f, off, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, f) != sizeof head) continue;
        if (head[0] == 1 && std::memcmp(head + 1, "CD001", 5) == 0) {
            found = true;
            break;
        }
    }
    std::fclose(f);
    return found;
}

// A FILE name from a cue sheet may not leave the sheet's folder: no absolute
// path, no drive, no ".." component.
static bool cue_name_is_local(const char* name)
{
    if (!name[0] || name[0] == '/' || name[0] == '\\') return false;
    // Refuses "C:game.bin" as well as "C:\\game.bin", on every platform.
    if (std::isalpha((unsigned char)name[0]) && name[1] == ':') return false;
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            // Tested at each separator and at the terminator, so "a/.." is caught too. A component
            // such as "..." has length 3 and passes.
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == 0) break;
            part = p + 1;
        }
    }
    return true;
}

bool disc_cue_first_file(const char* cue_path, char* out, size_t out_size, int32_t* track_count)
{
    if (out && out_size) out[0] = 0;
    // Set before anything can fail. An unreadable sheet reports 0 tracks, while one without a
    // usable FILE still reports its count along with false.
    if (track_count) *track_count = 0;
    if (!out || out_size == 0) return false;
    uint8_t* text = nullptr;
    size_t size = 0;
    if (!media_read_whole(cue_path, 64 * 1024, &text, &size)) return false;
    char first[512] = "";
    bool seen_file = false;  // only the first FILE counts, usable or not
    int32_t tracks = 0;
    size_t i = 0;
    while (i < size) {
        char line[600];
        size_t n = 0;
        while (i < size && text[i] != '\n' && text[i] != '\r') {
            // An overlong line is cut at 599 characters, but the rest is still consumed, so it is
            // not read as a line of its own.
            if (n < sizeof line - 1) line[n++] = (char)text[i];
            ++i;
        }
        while (i < size && (text[i] == '\n' || text[i] == '\r')) ++i;
        line[n] = 0;
        const char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        // Counted before the FILE test and to the end of the sheet, which is why the loop does not
        // stop at the first FILE.
        if (std::strncmp(p, "TRACK", 5) == 0 && (p[5] == ' ' || p[5] == '\t')) ++tracks;
        if (seen_file || std::strncmp(p, "FILE", 4) != 0 || (p[4] != ' ' && p[4] != '\t')) continue;
        p += 5;
        while (*p == ' ' || *p == '\t') ++p;
        char name[512];
        size_t k = 0;
        // Quotes allow spaces in the name; an unquoted name ends at the first blank.
        if (*p == '"') {
            ++p;
            while (*p && *p != '"' && k < sizeof name - 1) name[k++] = *p++;
            if (*p != '"') continue;
        } else {
            while (*p && *p != ' ' && *p != '\t' && k < sizeof name - 1) name[k++] = *p++;
        }
        name[k] = 0;
        // Set before the name is judged, so a refused name is not replaced by that of a later FILE
        // line.
        seen_file = true;
        if (cue_name_is_local(name)) std::snprintf(first, sizeof first, "%s", name);
    }
    std::free(text);
    if (track_count) *track_count = tracks;
    if (!first[0]) return false;
    const char* base = media_last_component(cue_path);
    // Puts the sheet's folder before the name: "/games/x.cue" has a prefix of 7 characters, and
    // with "x.bin" that gives "/games/x.bin".
    int n = std::snprintf(out, out_size, "%.*s%s", (int)(base - cue_path), cue_path, first);
    // snprintf returns the length it needed, so a value of out_size or more means the path was cut
    // and would name another file.
    if (n < 0 || (size_t)n >= out_size) {
        out[0] = 0;
        return false;
    }
    return true;
}

void disc_identify_fallback(const char* path, const char* serial, const char* region, DiscInfo* info)
{
    if (!info) return;
    // Fields not set below stay 0, among them sbi_state, track_layout_ok and the messages; an
    // empty path leaves the whole record that way.
    std::memset(info, 0, sizeof *info);
    if (!path || !path[0]) return;
    std::snprintf(info->serial, sizeof info->serial, "%s", serial ? serial : "");
    std::snprintf(info->region, sizeof info->region, "%s", region && region[0] ? region : "NTSC-U");
    char image[1100];
    std::snprintf(image, sizeof image, "%s", path);
    if (ends_with_nocase(path, ".cue")) {
        int32_t tracks = 0;
        // Without a usable first file there is no image to check and the status becomes unknown,
        // but the track count read from the sheet is kept.
        if (!disc_cue_first_file(path, image, sizeof image, &tracks)) image[0] = 0;
        info->track_count = tracks;
    }
    info->iso_header_ok = image[0] && disc_image_has_iso_header(image) ? 1 : 0;
    info->status = info->iso_header_ok ? DISC_STATUS_WARNINGS : DISC_STATUS_UNKNOWN;
}
