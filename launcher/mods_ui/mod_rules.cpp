// The mod screens' rules that need no ImGui context: the texts of a package
// kind, the provider's capabilities, lobby gating, search and order, the
// all-or-nothing "Disable all", the Install completion, the requirement
// pickers' completions, the integer option's arithmetic and the author
// line's runs. Everything goes through the ModProviderOps table; nothing
// here draws or keeps state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "launcher/media/picker_request.h"
#include "launcher/mods_ui/mod_rows.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

// ---------------------------------------------------------------------------
// [SECTION] Package kinds
// ---------------------------------------------------------------------------
namespace {

// Decides what the mod screens say and do, given the launcher state and the provider table. Edits
// report through status_text; a success is also remembered in mods.status_success, and comparing
// the two strings tells it from other messages. File picking runs as a chain: a request carries a
// completion, the completion hands the path to the provider, and for a feature's files a
// continuation then opens the next picker. The integer rules share one normalised range from
// mods_int_range, which their clamping and division rely on.
struct KindRow {
    const char* extension;
    const char* type_label;
    const char* failure_hint;
};

// The kinds whose texts the launcher knows. A provider that names its own
// label keeps it; only the hint and a missing label come from here.
const KindRow kKinds[] = {
    {".cartpak", "Korvane mod package (.cartpak)",
     "These are not installed. Fix each package's manifest.toml (the message says what is wrong) and restart "
     "the launcher."},
    {".discpak", "Halvard mod package (.discpak)",
     "These are not installed. Fix the manifest and restart, or run: discpak validate <path>"},
};

// The kind of a provider that names no extension.
const char* const kFallbackExtension = ".discpak";

}  // namespace

ModKindTexts mods_kind_texts(const ModProviderOps* m)
{
    ModKindTexts t;
    // Settled first, because the lookup below and the neutral label both use it. A null provider
    // therefore gets the texts of the fallback kind.
    t.extension = m && m->file_extension && m->file_extension[0] ? m->file_extension : kFallbackExtension;
    const KindRow* kind = nullptr;
    // The match is exact, dot and letter case included. An unlisted extension such as .zip leaves
    // kind null, and without a provider label the type label becomes "Mod package (.zip)".
    for (const KindRow& k : kKinds)
        if (t.extension == k.extension) kind = &k;
    if (m && m->file_type_label && m->file_type_label[0]) t.type_label = m->file_type_label;
    else if (kind) t.type_label = kind->type_label;
    else t.type_label = "Mod package (" + t.extension + ")";
    t.failure_hint = kind ? kind->failure_hint
                          : "These are not installed. Fix the package's manifest (the message says what is wrong) "
                            "and restart the launcher.";
    return t;
}

// ---------------------------------------------------------------------------
// [SECTION] Capabilities and status
// ---------------------------------------------------------------------------
bool mods_feature_mode(const ModProviderOps* m)
{
    return m && m->feature_count && m->feature_row && m->option_row && m->set_feature_enabled && m->set_option_value;
}

// Folds a missing member, a null and an empty text into one null, so callers test once. The text
// stays the provider's; a caller that makes further provider calls before using it must copy it
// first, as mods_disable_all does.
static const char* provider_error(const ModProviderOps* m)
{
    const char* e = m && m->last_error ? m->last_error(m->context) : nullptr;
    return e && e[0] ? e : nullptr;
}

void mods_set_error_status(LauncherState* s)
{
    const char* e = provider_error(s->mod_provider);
    oui_copy(s->status_text, e ? e : "The mod operation failed.");
}

void mods_set_success_status(LauncherState* s, const char* text)
{
    oui_copy(s->status_text, text);
    // Copied from status_text rather than from text, so that if the first copy had to shorten the
    // message, the remembered one is shortened the same way and mods_status_is_success still finds
    // them equal.
    oui_copy(s->mods.status_success, s->status_text);
}

void mods_set_version_status(LauncherState* s, const char* name, const char* version)
{
    static const char k_middle[] = " now runs version ", k_end[] = ". Changes apply when you press PLAY.";
    name = oui_text_or_empty(name);
    version = oui_text_or_empty(version);
    // The name gets what the fixed parts leave. The two constants hold 18 and 36 characters, so
    // version 1.2.0 makes fixed 59; a status_text of 128 bytes would then leave 127 - 59 = 68
    // bytes for the name. The test on the next line keeps the unsigned subtraction from wrapping
    // when the version alone is too long.
    const size_t fixed = sizeof k_middle - 1 + std::strlen(version) + sizeof k_end - 1;
    const size_t room = fixed < sizeof s->status_text - 1 ? sizeof s->status_text - 1 - fixed : 0;
    const size_t name_len = std::strlen(name);
    const size_t kept = name_len <= room ? name_len : oui_utf8_fit(name, room);
    std::string text(name, kept);
    text += k_middle;
    text += version;
    text += k_end;
    mods_set_success_status(s, text.c_str());
}

bool mods_status_is_success(const LauncherState* s)
{
    // Code that writes another message to status_text ends the success without having to clear a
    // flag. The first test matters after a cancelled install, when both strings are empty and
    // would compare equal.
    return s->status_text[0] && std::strcmp(s->status_text, s->mods.status_success) == 0;
}

// ---------------------------------------------------------------------------
// [SECTION] Lobby gating
// ---------------------------------------------------------------------------
bool mods_feature_hidden_in_lobby(const ModProviderOps* m, const ModFeatureRow* row)
{
    // Narrower than the opposite of mods_feature_listable: outside lobby mode a developer-only row
    // that is off is not listable, yet not hidden by this rule either.
    return m && row && row->developer_only && m->lobby_mode;
}

bool mods_feature_listable(const ModProviderOps* m, const ModFeatureRow* row)
{
    if (!row) return false;
    if (!row->developer_only) return true;
    return !(m && m->lobby_mode) && row->enabled;
}

int32_t mods_listable_feature_count(const ModProviderOps* m)
{
    if (!m || !m->feature_count || !m->feature_row) return 0;
    const int32_t n = mods_count_features(m);
    int32_t listable = 0;
    for (int32_t i = 0; i < n; i++) {
        ModFeatureRow row;
        // A row the provider refuses is left out of the count, so the result can be lower than the
        // provider's own feature count.
        if (mods_read_feature(m, i, &row) && mods_feature_listable(m, &row)) listable++;
    }
    return listable;
}

bool mods_feature_usable(const ModProviderOps* m, const char* package_id)
{
    // Outside lobby mode, or when the rows cannot be asked for, nothing is restricted and the
    // answer is true.
    if (!m || !package_id || !m->lobby_mode || !m->feature_count || !m->feature_row) return true;
    const int32_t n = mods_count_features(m);
    int32_t mine = 0, developer = 0;
    for (int32_t i = 0; i < n; i++) {
        ModFeatureRow row;
        if (!mods_read_feature(m, i, &row) || std::strcmp(row.package_id, package_id) != 0) continue;
        mine++;
        if (row.developer_only) developer++;
    }
    // One ordinary feature is enough: 2 developer rows out of 3 give true, 2 out of 2 give false.
    // A package with no readable feature rows counts as usable.
    return mine == 0 || developer < mine;
}

// ---------------------------------------------------------------------------
// [SECTION] Search and order
// ---------------------------------------------------------------------------
static std::string lower_ascii(std::string text)
{
    // Works on bytes and ignores the locale. The bytes of multi-byte UTF-8 characters lie outside
    // A to Z and pass unchanged, so accented letters match only in the same case.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

static bool haystack_has(const std::string& haystack, const char* query)
{
    // The query is one substring, not a list of words, so the order of its words counts. Since the
    // fields are joined, it may also span two of them: "boot fast" matches a feature named "Fast
    // Boot" whose id is "fastboot".
    return lower_ascii(haystack).find(lower_ascii(query)) != std::string::npos;
}

bool mods_search_match(const char* query, const ModFeatureRow* r)
{
    // Tested before the row, so an empty query accepts even a null row.
    if (!query || !query[0]) return true;
    if (!r) return false;
    std::string h;
    for (const char* part : {r->feature_name, r->feature_id, r->group, r->author, r->description, r->package_name,
                             r->package_id, r->status}) {
        if (!h.empty()) h += ' ';
        h += part;
    }
    // Upper case here is harmless, as haystack_has lowers both sides: typing "exper" finds the
    // rows of maturity 1. Other maturity values add no word.
    if (r->maturity == 1) h += " EXPERIMENTAL";
    if (r->maturity == 2) h += " DEVELOPER";
    return haystack_has(h, query);
}

bool mods_package_search_match(const char* query, const ModPackageRow* r)
{
    if (!query || !query[0]) return true;
    if (!r) return false;
    std::string h = std::string(r->name) + ' ' + r->id + ' ' + r->author + ' ' + r->description;
    return haystack_has(h, query);
}

bool mods_feature_order(const ModFeatureRow& a, const ModFeatureRow& b)
{
    // Byte order puts capitals before small letters, so "Zoom" comes before "audio", and rows with
    // an empty group come first. The two ids at the end give features with equal names a fixed
    // order.
    if (int c = std::strcmp(a.group, b.group)) return c < 0;
    if (int c = std::strcmp(a.feature_name, b.feature_name)) return c < 0;
    if (int c = std::strcmp(a.package_id, b.package_id)) return c < 0;
    return std::strcmp(a.feature_id, b.feature_id) < 0;
}

// ---------------------------------------------------------------------------
// [SECTION] Edits
// ---------------------------------------------------------------------------
bool mods_disable_all(LauncherState* s)
{
    const ModProviderOps* m = s->mod_provider;
    if (!m || !m->feature_count || !m->feature_row || !m->set_feature_enabled) return false;
    // 1. A snapshot first: switching a feature off may change the rows.
    const int32_t n = mods_count_features(m);
    std::vector<ModFeatureRow> rows(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) {
        // An unreadable row ends the action before anything has been switched, so there is nothing
        // to undo at this point.
        if (!mods_read_feature(m, i, &rows[static_cast<size_t>(i)])) {
            mods_set_error_status(s);
            return false;
        }
    }
    // 2. All or nothing.
    std::vector<const ModFeatureRow*> done;
    // Counted only to choose between the two nothing-to-disable texts below. The pointers in done
    // refer into rows, which must not be resized from here on.
    int32_t listable = 0;
    for (const ModFeatureRow& row : rows) {
        listable += mods_feature_listable(m, &row) ? 1 : 0;
        // Rows hidden by the lobby keep their state, since the player cannot see them there.
        // Outside lobby mode an enabled developer-only feature is switched off like the others.
        if (!row.enabled || mods_feature_hidden_in_lobby(m, &row)) continue;
        if (m->set_feature_enabled(m->context, row.package_id, row.feature_id, 0)) {
            done.push_back(&row);
            continue;
        }
        const char* refusal = provider_error(m);
        // Copied before the undo below, because its calls go to the same provider and may replace
        // the last error.
        std::string kept = refusal ? refusal : "";
        // Undone newest first, with the enabled value from the snapshot. If features A, B and C
        // are on and C refuses, B is switched back on, then A.
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            m->set_feature_enabled(m->context, (*it)->package_id, (*it)->feature_id, (*it)->enabled);
        if (!kept.empty()) oui_copy(s->status_text, kept.c_str());
        else mods_set_error_status(s);
        return false;
    }
    // 3. A press that changed nothing says so, rather than claiming it
    // switched features off.
    if (done.empty())
        mods_set_success_status(s, listable == 0 ? "No mod features are installed; there is nothing to disable."
                                                 : "Every mod feature is already off; there is nothing to disable.");
    else
        mods_set_success_status(s, "All mod features disabled. Changes apply on PLAY.");
    return true;
}

void mods_install_completion(LauncherState* s, const char* path)
{
    const ModProviderOps* m = s->mod_provider;
    if (!path) {
        // A cancelled install did nothing: the line of an earlier action
        // would read as its outcome.
        s->status_text[0] = 0;
        s->mods.status_success[0] = 0;
        return;
    }
    // The picker opens where this package came from next time.
    const char* slash = std::strrchr(path, '/');
    // The slash is kept: "/data/mods/a.cartpak" stores the 11 characters "/data/mods/". A path
    // without a slash, or a folder too long for the field, leaves the earlier folder in place,
    // since a cut path would name another place. This comes before the install, so a refused
    // package also moves the folder.
    if (slash && static_cast<size_t>(slash - path) < sizeof s->mods.install_folder)
        oui_copy_text_n(s->mods.install_folder, sizeof s->mods.install_folder, path, static_cast<size_t>(slash - path) + 1);
    if (m && m->install_package && m->install_package(m->context, path))
        mods_set_success_status(s, "Package installed. Changes apply when you press PLAY.");
    else
        mods_set_error_status(s);
}

static std::string mods_install_start_folder(const LauncherState* s)
{
    if (s->mods.install_folder[0]) return s->mods.install_folder;
    const char* home = std::getenv("HOME");
    // Without a home folder the result is empty and the request carries no start path of its own.
    if (!home || !*home) return std::string();
    std::error_code ec;
    const std::string downloads = std::string(home) + "/Downloads/";
    // The overload with an error code returns false instead of throwing, so an absent or
    // unreadable Downloads folder simply falls through to home.
    if (std::filesystem::is_directory(downloads, ec)) return downloads;
    return std::string(home) + "/";
}

void mods_open_install_picker(LauncherState* s)
{
    const ModKindTexts kind = mods_kind_texts(s->mod_provider);
    PickerRequest r;
    r.kind = PICKER_OPEN;
    r.title = "Install Mod Package";
    r.patterns = {"*" + kind.extension};
    r.filter_description = kind.type_label;
    // The closure keeps the bare pointer, so the state must still exist when the picker calls
    // back.
    r.completion = [s](const char* path) { mods_install_completion(s, path); };
    // Packages come from a download, not from beside the ROM: the folder of
    // the last one, else the player's Downloads (or home) folder.
    r.start_path = mods_install_start_folder(s);
    picker_run_request(std::move(r), s->media.game.game_path);
}

bool mods_resource_completion(LauncherState* s, const char* package_id, const char* feature_id,
                              const char* resource_id, const char* label, const char* path)
{
    const ModProviderOps* m = s->mod_provider;
    // A cancelled pick leaves the status alone and returns false, as a refusal does. Callers that
    // must tell the two apart look at path, as feature_files_continuation does.
    if (!path) return false;
    if (m && m->set_resource_path && m->set_resource_path(m->context, package_id, feature_id, resource_id, path)) {
        char text[256];
        std::snprintf(text, sizeof text, "%s verified. Changes apply on PLAY.", label);
        mods_set_success_status(s, text);
        return true;
    }
    mods_set_error_status(s);
    return false;
}

static std::vector<std::string> split_patterns(const char* text)
{
    std::vector<std::string> out;
    std::string piece;
    // The end of the text is handled like a comma, so the last piece is stored before the loop
    // breaks. " *.bin , *.iso," gives "*.bin" and "*.iso": blanks at the ends are trimmed, and the
    // empty piece after the last comma is dropped. The text must not be null.
    for (const char* p = text;; p++) {
        if (*p == ',' || *p == 0) {
            size_t a = piece.find_first_not_of(" \t"), b = piece.find_last_not_of(" \t");
            if (a != std::string::npos) out.push_back(piece.substr(a, b - a + 1));
            piece.clear();
            if (!*p) break;
        } else {
            piece += *p;
        }
    }
    return out;
}

void mods_pick_requirement_file(LauncherState* s, const char* package_id, const char* feature_id,
                                const ModResourceRow* row, ModsPickContinuation continuation, int32_t index)
{
    const ModProviderOps* m = s->mod_provider;
    if (!m || !m->set_resource_path || !row) return;
    // These two spellings, in small letters, ask for a folder; any other format gets a file
    // picker, and only that one takes patterns and a filter description.
    const bool folder = std::strcmp(row->format, "directory") == 0 || std::strcmp(row->format, "folder") == 0;
    PickerRequest r;
    r.kind = folder ? PICKER_FOLDER : PICKER_OPEN;
    r.title = row->label;
    if (!folder) {
        r.patterns = split_patterns(row->file_patterns);
        if (row->file_description[0]) r.filter_description = row->file_description;
    }
    if (row->path[0]) r.start_path = row->path;
    // Copies for the closure to own. The row may be a local of the caller, as in
    // mods_pick_feature_files, and would be gone if the completion ran after that function
    // returned.
    const std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "", id = row->id,
                      label = row->label;
    r.completion = [s, pkg, feat, id, label, continuation, index](const char* path) {
        // Storing comes first, because the continuation is told the outcome and may open the next
        // picker on the strength of it.
        bool stored = mods_resource_completion(s, pkg.c_str(), feat.c_str(), id.c_str(), label.c_str(), path);
        if (continuation) continuation(s, pkg.c_str(), feat.c_str(), index, label.c_str(), path, stored);
    };
    picker_run_request(std::move(r), s->media.game.game_path);
}

// After one pick of the walk: on to the next missing file, or say what is
// still missing when the player cancelled. A refused path keeps the
// refusal's text.
static void feature_files_continuation(LauncherState* s, const char* package_id, const char* feature_id,
                                       int32_t index, const char* label, const char* path, bool stored)
{
    if (stored) {
        // Going on from index + 1 means the walk moves forward even if the row just stored still
        // reports an empty path.
        mods_pick_feature_files(s, package_id, feature_id, index + 1);
    } else if (!path) {
        char text[256];
        std::snprintf(text, sizeof text, "%s not selected. Select it under Files before PLAY.", label);
        // Written straight to status_text, not as a success, because the file still has to be
        // chosen.
        oui_copy(s->status_text, text);
    }
}

void mods_pick_feature_files(LauncherState* s, const char* package_id, const char* feature_id, int32_t first)
{
    const ModProviderOps* m = s->mod_provider;
    if (!m || !m->resource_count || !m->resource_row || !m->set_resource_path) return;
    // Asked again on each step of the walk, so a provider whose resource list changes after a pick
    // is followed. A negative answer simply skips the loop.
    const int32_t n = m->resource_count(m->context, package_id, feature_id);
    for (int32_t i = first < 0 ? 0 : first; i < n; i++) {
        ModResourceRow row;
        if (!mods_read_resource(m, package_id, feature_id, i, &row)) continue;
        if (!row.required || row.path[0]) continue;
        // Opens one picker and returns; the continuation resumes the walk. With row 0 optional,
        // row 1 missing, row 2 already set and row 3 missing, the first call asks for 1, the next
        // starts at 2 and asks for 3, and the last starts at 4 and ends.
        mods_pick_requirement_file(s, package_id, feature_id, &row, feature_files_continuation, i);
        return;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Integer options
// ---------------------------------------------------------------------------
ModIntRange mods_int_range(const ModOptionRow& o)
{
    // Sets up what the functions below depend on: min not above max, and a step of at least 1,
    // since mods_int_commit divides by it. A min of 5 with a max of 2 becomes the single value 5.
    ModIntRange r;
    r.min = o.min;
    r.max = o.max < o.min ? o.min : o.max;
    r.step = o.step < 1 ? 1 : o.step;
    return r;
}

bool mods_parse_i64(const char* text, int64_t* out)
{
    if (!text) return false;
    const char* p = text;
    bool negative = false;
    // Takes at most one sign. The character is compared before p moves on, and the next line then
    // demands a digit, so "-", "+-3" and an empty text fail.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    // Accumulated as a magnitude that may reach 2^63 for INT64_MIN.
    const uint64_t limit = negative ? uint64_t(1) << 63 : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Asks whether v * 10 + digit would pass the limit without computing it. With the positive
        // limit 9223372036854775807 and v at 922337203685477580, digit 7 gives a bound of
        // 922337203685477580 and passes, while digit 8 lowers it to 922337203685477579 and fails.
        if (v > (limit - digit) / 10) return false;
        v = v * 10 + digit;
    }
    // Anything after the digits, even a blank, rejects the whole text. On every failure out is
    // left untouched.
    if (*p) return false;
    *out = negative ? static_cast<int64_t>(uint64_t(0) - v) : static_cast<int64_t>(v);
    return true;
}

static int64_t clamp_range(const ModIntRange& r, int64_t v) { return v < r.min ? r.min : v > r.max ? r.max : v; }

int64_t mods_int_shown(const ModIntRange& r, const char* text)
{
    int64_t v = r.min;
    if (!mods_parse_i64(text, &v)) v = r.min;
    // Clamped but not moved to the step grid: with min 0, max 10 and step 5, a stored "7" is shown
    // as 7, though committing it would give 5.
    return clamp_range(r, v);
}

int64_t mods_int_commit(const ModIntRange& r, int64_t value)
{
    const int64_t v = clamp_range(r, value);
    // Distances in unsigned arithmetic: v - min spans up to 2^64 - 1.
    const uint64_t distance = static_cast<uint64_t>(v) - static_cast<uint64_t>(r.min);
    const uint64_t step = static_cast<uint64_t>(r.step);
    // The division drops the remainder. With min -10, max 10 and step 4, the value 9 has distance
    // 19, which becomes 16 and gives 6. The result is never below min or above the clamped value,
    // so a max that is off the grid cannot be committed.
    return static_cast<int64_t>(static_cast<uint64_t>(r.min) + distance / step * step);
}

int64_t mods_int_step(const ModIntRange& r, int64_t value, int direction)
{
    const int64_t v = clamp_range(r, value);
    int64_t next;
    // The builtin returns true when the sum does not fit in 64 bits, and the range's end is taken
    // instead. A direction of 0 or less steps down.
    if (direction > 0) next = __builtin_add_overflow(v, r.step, &next) ? r.max : next;
    else next = __builtin_sub_overflow(v, r.step, &next) ? r.min : next;
    // Clamps and snaps the new value. In 0..10 with step 4, going up from 8 gives 12, then 10,
    // then 8 again; going down from an off-grid 6 gives 2, then 0.
    return mods_int_commit(r, next);
}

// ---------------------------------------------------------------------------
// [SECTION] Author line
// ---------------------------------------------------------------------------
std::vector<ModAuthorRun> mods_author_runs(const char* author, const ModAuthorLink* links, int32_t count)
{
    std::vector<ModAuthorRun> runs;
    if (!author || !author[0]) return runs;
    if (count > static_cast<int32_t>(MOD_ROW_AUTHOR_LINKS)) count = MOD_ROW_AUTHOR_LINKS;
    const std::string text = author;
    size_t at = 0;
    while (at < text.size()) {
        size_t best = std::string::npos;
        int which = -1;
        for (int32_t i = 0; links && i < count; i++) {
            // The row's fields may arrive unterminated from a careless
            // provider: read them only up to their size.
            const std::string name(links[i].name, strnlen(links[i].name, sizeof links[i].name));
            const size_t url_len = strnlen(links[i].url, sizeof links[i].url);
            // An empty name would be found at every position with length 0, so at would never
            // advance and the outer loop would not end.
            if (name.empty() || url_len == 0) continue;
            size_t pos = text.find(name, at);
            // With links "Team" and "Team Red" in that order, the text "Team Red" becomes the
            // linked "Team" and a plain " Red", because the longer name is not preferred.
            if (pos != std::string::npos && pos < best) {
                best = pos;
                which = i;
            }
        }
        if (which < 0) {
            runs.push_back({text.substr(at), -1});
            break;
        }
        // Skipped when a name starts right at the current position, so no empty run is made. "Blue
        // and Red" with a link named "Red" gives the plain "Blue and " and then the linked "Red".
        if (best > at) runs.push_back({text.substr(at, best - at), -1});
        const size_t len = strnlen(links[which].name, sizeof links[which].name);
        runs.push_back({text.substr(best, len), which});
        // The search resumes after the name, so a name that occurs twice is linked twice, and the
        // runs joined together give back the author text.
        at = best + len;
    }
    return runs;
}
