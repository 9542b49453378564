// The moderation list and its file.
//
// Owns: g_moderation (the process-wide table), moderation.ini, and what was
// last published to the provider. Never: matches on a label, drops an entry
// it read, or writes the file in place (always through "%s.tmp").
#include "launcher/netplay/moderation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/netplay/netplay_file.h"
#include "launcher/netplay/netplay_hooks.h"
#include "launcher/netplay/netplay_text.h"
#include "runtime/state/safe_file.h"

// ============================================================================
// [SECTION] The table
// ============================================================================

static uint64_t g_id_compares;

// Ids compared, counted: the tests bound the work of a load by it.
struct IdEqual {
    bool operator()(const std::string& a, const std::string& b) const
    {
        g_id_compares++;
        return a == b;
    }
};

struct ModerationTable {
    std::vector<ModerationEntry> entries;  // insertion order; removal moves the last into the hole
    // Each entry's index by its id, so that a file of any length is read in
    // one pass and every query costs the same.
    std::unordered_map<std::string, size_t, std::hash<std::string>, IdEqual> index;
    bool loaded = false;                   // moderation_load ran
    bool untouchable = false;              // the file was too large to load: never overwrite it
    char path[1024] = "";
    uint32_t generation = 0;
};
static ModerationTable g_moderation;

static const char k_header[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n# The key on the left is an opaque account id "
    "from the lobby server.\n# The name on the right is only a LABEL, so this file is readable --\n# it is never "
    "matched on, and it is whatever the player was last\n# called. Renaming does not escape this list, and nobody "
    "inherits an\n# entry by taking a name.\n#\n#   [ignored]  their chat is hidden\n#   [blocked]  hidden "
    "everywhere, and the matchmaker is asked not to\n#              pair you\n#\n# Written by the launcher; safe to "
    "edit by hand while it is closed.\n";

void moderation_trim(char* text)
{
    if (!text) return;
    size_t start = 0;
    while (text[start] == ' ' || text[start] == '\t') start++;
    size_t n = std::strlen(text + start);
    std::memmove(text, text + start, n + 1);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = 0;
}

// A label as the file can carry it: valid UTF-8 cut to 63 bytes, with CR, LF,
// '=' and other control bytes turned into spaces, and trimmed.
static void clean_label(char* out, const char* label)
{
    netplay_copy_peer_text(out, MODERATION_LABEL_SIZE, label);
    for (char* p = out; *p; p++)
        if (*p == '=') *p = ' ';
    moderation_trim(out);
}

// An id must read back as itself: 1..39 bytes, no control byte, no '=', no
// blank at either end, and not starting like a comment or a section line.
static bool id_acceptable(const char* id)
{
    if (!id) return false;
    size_t n = strnlen(id, MODERATION_ID_SIZE);
    if (n == 0 || n >= MODERATION_ID_SIZE) return false;
    if (id[0] == '#' || id[0] == ';' || id[0] == '[') return false;
    if (id[0] == ' ' || id[0] == '\t' || id[n - 1] == ' ' || id[n - 1] == '\t') return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(id[i]);
        if (c < 0x20 || c == 0x7F || c == '=') return false;
    }
    return netplay_utf8_valid(id, n);
}

static int find_index(const char* id)
{
    if (!id || !*id) return -1;
    auto it = g_moderation.index.find(std::string(id, strnlen(id, MODERATION_ID_SIZE)));
    return it == g_moderation.index.end() ? -1 : static_cast<int>(it->second);
}

static void push_entry(const ModerationEntry& e)
{
    g_moderation.index[e.id] = g_moderation.entries.size();
    g_moderation.entries.push_back(e);
}

// Removes entry i; the last entry moves into its place.
static void remove_entry(size_t i)
{
    g_moderation.index.erase(g_moderation.entries[i].id);
    if (i + 1 < g_moderation.entries.size()) {
        g_moderation.entries[i] = g_moderation.entries.back();
        g_moderation.index[g_moderation.entries[i].id] = i;
    }
    g_moderation.entries.pop_back();
}

uint64_t moderation_id_compares_for_tests() { return g_id_compares; }

// ============================================================================
// [SECTION] The file
// ============================================================================

static std::string serialize()
{
    std::string text = k_header;
    static const struct {
        int32_t state;
        const char* name;
    } k_sections[] = {{MODERATION_IGNORED, "ignored"}, {MODERATION_BLOCKED, "blocked"}};
    for (const auto& sec : k_sections) {
        bool any = false;
        for (const ModerationEntry& e : g_moderation.entries) {
            if (e.state != sec.state) continue;
            if (!any) {
                text += "\n[";
                text += sec.name;
                text += "]\n";
                any = true;
            }
            char label[MODERATION_LABEL_SIZE];
            clean_label(label, e.label);
            text += e.id;
            text += " = ";
            text += label;
            text += '\n';
        }
    }
    return text;
}

int32_t moderation_load(const char* dir)
{
    const char* d = dir && *dir ? dir : ".";
    int n = std::snprintf(g_moderation.path, sizeof g_moderation.path, "%s/moderation.ini", d);
    g_moderation.entries.clear();
    g_moderation.index.clear();
    g_moderation.loaded = true;
    g_moderation.untouchable = false;
    g_moderation.generation++;
    if (n < 0 || static_cast<size_t>(n) >= sizeof g_moderation.path) {
        // A folder whose path does not fit cannot hold the file: nothing is
        // read, and nothing will be written to a cut name.
        g_moderation.path[0] = 0;
        g_moderation.untouchable = true;
        return 0;
    }
    int fd = open(g_moderation.path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MODERATION_FILE_MAX) {
        std::fprintf(stderr, "[oui] %s is not a regular file of at most %d bytes; the moderation list is left alone\n",
                     g_moderation.path, MODERATION_FILE_MAX);
        close(fd);
        g_moderation.untouchable = true;
        return 0;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    netplay_read_fd(fd, &text);
    close(fd);

    int32_t section = 0;   // 0 none or unknown, else the state of its entries
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t len = end - pos;
        char line[512];
        bool fits = len < sizeof line;
        if (fits) {
            std::memcpy(line, text.data() + pos, len);
            line[len] = 0;
        }
        pos = end + 1;
        // A line too long for any entry is not one; it is skipped whole
        // rather than read in pieces.
        if (!fits) continue;
        if (std::memchr(line, 0, len)) continue;
        moderation_trim(line);
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            section = !std::strcmp(line, "[ignored]") ? MODERATION_IGNORED
                      : !std::strcmp(line, "[blocked]") ? MODERATION_BLOCKED
                                                        : 0;
            continue;
        }
        if (!section) continue;
        char* eq = std::strchr(line, '=');
        char* label = nullptr;
        if (eq) {
            *eq = 0;
            label = eq + 1;
            moderation_trim(label);
        }
        moderation_trim(line);
        // An id the list could not be given (a control byte, a '[' or
        // comment start, broken UTF-8) is no entry: it would be shown
        // cleaned and could then never be found to be taken off again.
        if (!id_acceptable(line)) continue;
        int existing = find_index(line);
        ModerationEntry e;
        std::memset(&e, 0, sizeof e);
        std::memcpy(e.id, line, std::strlen(line) + 1);
        clean_label(e.label, label ? label : "");
        e.state = section;
        if (existing >= 0)
            g_moderation.entries[static_cast<size_t>(existing)] = e;   // a later line of the same id wins
        else
            push_entry(e);
    }
    return static_cast<int32_t>(g_moderation.entries.size());
}

int32_t moderation_save()
{
    if (!g_moderation.loaded || g_moderation.untouchable || !g_moderation.path[0]) return -1;
    std::string text = serialize();
    if (text.size() > MODERATION_FILE_MAX) return -1;
    char tmp[1100];
    if (!safe_file_tmp_path(g_moderation.path, tmp, sizeof tmp)) return -1;
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        std::remove(tmp);
        return -1;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = safe_file_commit(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || !safe_file_publish(tmp, g_moderation.path)) {
        std::remove(tmp);
        return -1;
    }
    return 0;
}

// ============================================================================
// [SECTION] Edits and queries
// ============================================================================

ModerationResult moderation_set(const char* account_id, const char* label, int32_t state)
{
    if (!account_id || !*account_id) return MODERATION_OK;   // nothing to remember
    if (!id_acceptable(account_id)) return MODERATION_BAD_ID;
    int i = find_index(account_id);
    if (state != MODERATION_NONE) {
        if (state != MODERATION_IGNORED && state != MODERATION_BLOCKED) state = MODERATION_BLOCKED;
        if (i < 0) {
            ModerationEntry e;
            std::memset(&e, 0, sizeof e);
            std::memcpy(e.id, account_id, std::strlen(account_id) + 1);
            push_entry(e);
            // A new entry that the file cannot hold is not taken.
            if (serialize().size() > MODERATION_FILE_MAX) {
                remove_entry(g_moderation.entries.size() - 1);
                return MODERATION_FULL;
            }
            i = static_cast<int>(g_moderation.entries.size()) - 1;
        }
        ModerationEntry& e = g_moderation.entries[static_cast<size_t>(i)];
        if (label && *label) clean_label(e.label, label);
        e.state = state;
    } else if (i >= 0) {
        remove_entry(static_cast<size_t>(i));
    }
    g_moderation.generation++;
    return moderation_save() == 0 ? MODERATION_OK : MODERATION_NOT_SAVED;
}

const char* moderation_result_text(ModerationResult r)
{
    switch (r) {
    case MODERATION_OK: return "";
    case MODERATION_BAD_ID: return "This player's account id cannot be stored in the moderation list.";
    case MODERATION_FULL: return "The moderation list is full. Remove someone from it first.";
    case MODERATION_NOT_SAVED: return "The moderation list could not be saved; the change lasts until you quit.";
    }
    return "";
}

const ModerationEntry* moderation_find(const char* account_id)
{
    int i = find_index(account_id);
    return i < 0 ? nullptr : &g_moderation.entries[static_cast<size_t>(i)];
}

int32_t moderation_state(const char* account_id)
{
    const ModerationEntry* e = moderation_find(account_id);
    return e ? e->state : MODERATION_NONE;
}

bool moderation_is_blocked(const char* account_id) { return moderation_state(account_id) == MODERATION_BLOCKED; }

bool moderation_is_hidden(const char* account_id) { return moderation_state(account_id) != MODERATION_NONE; }

int32_t moderation_count() { return static_cast<int32_t>(g_moderation.entries.size()); }

bool moderation_entry(int32_t index, char* id, size_t id_size, char* label, size_t label_size, int32_t* state)
{
    if (index < 0 || index >= moderation_count()) return false;
    const ModerationEntry& e = g_moderation.entries[static_cast<size_t>(index)];
    if (id && id_size) netplay_copy_peer_text(id, id_size, e.id);
    if (label && label_size) netplay_copy_peer_text(label, label_size, e.label);
    if (state) *state = e.state;
    return true;
}

size_t moderation_blocked_list(char* buf, size_t size)
{
    size_t need = 0;   // length of the whole list
    size_t used = 0;   // bytes written into buf
    if (buf && size) buf[0] = 0;
    for (const ModerationEntry& e : g_moderation.entries) {
        if (e.state != MODERATION_BLOCKED) continue;
        size_t n = std::strlen(e.id);
        size_t sep = need ? 1 : 0;
        need += sep + n;
        if (buf && size) {
            size_t sep_here = used ? 1 : 0;
            if (used + sep_here + n < size) {
                if (sep_here) buf[used++] = ';';
                std::memcpy(buf + used, e.id, n);
                used += n;
                buf[used] = 0;
            }
        }
    }
    return need;
}

uint32_t moderation_generation() { return g_moderation.generation; }

// ============================================================================
// [SECTION] Publishing the blocked accounts
// ============================================================================

struct PublishedBlocked {
    bool published = false;          // sent since the last connection began
    uint32_t generation = 0;         // table generation it was built from
    std::string list;                // what was sent
};
static PublishedBlocked g_published;

void netplay_publish_blocked_reset() { g_published = PublishedBlocked(); }

void netplay_publish_blocked(const NetplayHooks* h)
{
    if (!h || !h->publish_blocked_accounts) return;
    if (!h->is_connected || !h->is_connected(h->context)) {
        g_published.published = false;
        return;
    }
    if (g_published.published && g_published.generation == moderation_generation()) return;
    // The buffer is sized for the whole list, however many accounts it holds.
    std::string list(moderation_blocked_list(nullptr, 0) + 1, '\0');
    moderation_blocked_list(list.data(), list.size());
    list.resize(list.size() - 1);
    g_published.generation = moderation_generation();
    if (g_published.published && list == g_published.list) return;
    g_published.published = true;
    g_published.list = list;
    h->publish_blocked_accounts(h->context, g_published.list.c_str());
}
