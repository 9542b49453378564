// Lobby mod file requirements over the mod provider table.
//
// Owns: nothing. Never: reaches the mod catalog except through the table,
// or trusts a lobby row's id lists to be short.
#include "launcher/netplay/lobby_mod_needs.h"

#include <cstring>

#include "launcher/netplay/netplay_hooks.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_text.h"

// Turns the provider's resource rows into the files the lobby's mods still need here, and into
// readable names for lists of mod ids. The first path walks the installed lobby rows, splits each
// row's feature ids and gathers unmet requirements into one list, from which the signature and
// label text are built. The second splits ids at ';' and collects labels without repeats. Both
// read resources only after has_resources has found a table with both calls set, and nothing is
// kept between calls.
static bool has_resources(const ModProviderOps* m)
{
    return m && m->resource_count && m->resource_row;
}

void mods_gather_feature_files(const ModProviderOps* m, const char* package_id, const char* feature_id,
                               const char* mod_name, std::vector<NetplayFileNeed>* out)
{
    if (!has_resources(m) || !package_id || !feature_id || !out) return;
    const int32_t n = m->resource_count(m->context, package_id, feature_id);
    for (int32_t i = 0; i < n && i < 256; i++) {
        NetplayFileNeed need;
        std::memset(&need.row, 0, sizeof need.row);
        // The row is zeroed first and a failed read skips only this index, so later resources are
        // still gathered.
        if (!m->resource_row(m->context, package_id, feature_id, i, &need.row)) continue;
        NETPLAY_CLEAN(need.row.label);
        NETPLAY_CLEAN(need.row.id);
        if (!need.row.required || need.row.verified) continue;
        bool dup = false;
        // The search covers all of out, not just this feature: when two mods need a file with the
        // same label, only the first is kept, with its package and mod name. Labels are compared
        // after NETPLAY_CLEAN has run on them.
        for (const NetplayFileNeed& e : *out) dup = dup || !std::strcmp(e.row.label, need.row.label);
        if (dup) continue;
        need.package_id = package_id;
        need.feature_id = feature_id;
        need.mod_name = mod_name ? mod_name : "";
        out->push_back(std::move(need));
    }
}

// Calls fn(piece) for each non-empty piece of text split at sep.
template <typename Fn>
static void each_piece(const char* text, char sep, Fn fn)
{
    if (!text) return;
    std::string all = text;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(sep, start);
        // The last piece has no separator after it. Left at npos, end + 1 would wrap to 0 and the
        // loop would start over without end.
        if (end == std::string::npos) end = all.size();
        // Empty pieces are dropped: "a,,b" gives "a" and "b".
        if (end > start) fn(all.substr(start, end - start));
        start = end + 1;
    }
}

void netplay_lobby_mod_file_needs(const NetplayHooks* h, const ModProviderOps* m, std::vector<NetplayFileNeed>* out)
{
    if (!out) return;
    // Cleared before the hook checks, so an early return leaves an empty list rather than old
    // needs.
    out->clear();
    if (!NETPLAY_HAS(h, lobby_mod_count) || !h->get_lobby_mod || !has_resources(m)) return;
    const int32_t n = netplay_count(h, h->lobby_mod_count);
    for (int32_t i = 0; i < n && i < 256; i++) {
        LobbyModRow row;
        if (!netplay_read_lobby_mod(h, i, &row) || !row.installed) continue;
        each_piece(row.feature_ids, ',', [&](const std::string& feature) {
            mods_gather_feature_files(m, row.package_id, feature.c_str(), row.name, out);
        });
    }
}

std::string netplay_file_needs_signature(const std::vector<NetplayFileNeed>& needs)
{
    std::string sig;
    // The order of needs counts: the same needs in another order give a different signature.
    for (const NetplayFileNeed& n : needs) sig += n.package_id + "/" + n.feature_id + "/" + n.row.id + ";";
    return sig;
}

std::string netplay_file_need_labels(const std::vector<NetplayFileNeed>& needs)
{
    std::string out;
    for (const NetplayFileNeed& n : needs) {
        if (!out.empty()) out += ", ";
        out += n.row.label;
    }
    return out;
}

void mods_gather_other_game_files(const ModProviderOps* m, const std::string& id, std::vector<std::string>* names)
{
    // The first '/' splits the id, so "a/b/c" is package "a" and feature "b/c".
    const size_t slash = id.find('/');
    if (!names || slash == std::string::npos) return;
    const std::string package = id.substr(0, slash), feature = id.substr(slash + 1);
    std::vector<std::string> labels;
    if (has_resources(m)) {
        const int32_t n = m->resource_count(m->context, package.c_str(), feature.c_str());
        for (int32_t i = 0; i < n && i < 256; i++) {
            ModResourceRow row;
            std::memset(&row, 0, sizeof row);
            // Unlike mods_gather_feature_files, verified is not tested, so a file already verified
            // here is still named.
            if (!m->resource_row(m->context, package.c_str(), feature.c_str(), i, &row) || !row.required) continue;
            NETPLAY_CLEAN(row.label);
            labels.push_back(row.label);
        }
    }
    // Also reached when the table is null or lacks the resource calls.
    if (labels.empty()) labels.push_back(feature);
    for (const std::string& l : labels) {
        bool dup = false;
        for (const std::string& e : *names) dup = dup || e == l;
        if (!dup) names->push_back(l);
    }
}

std::string netplay_mod_ids_to_names(const ModProviderOps* m, const char* ids)
{
    std::vector<std::string> names;
    each_piece(ids, ';', [&](const std::string& id) { mods_gather_other_game_files(m, id, &names); });
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

void netplay_mod_ids_to_names_cb(void* ctx, const char* ids, char* out, size_t out_size)
{
    const std::string names = netplay_mod_ids_to_names(static_cast<const ModProviderOps*>(ctx), ids);
    netplay_copy_peer_text(out, out_size, names.c_str());
}
