// The lobby mods' file requirements, read through the mod provider table.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher/netplay/lobby_mod_needs.h"
#include "tests/support/fake_netplay.h"

namespace {
// A provider table whose features have resources: "pkg/feat" -> rows.
struct FakeResource {
    // The label is what the needs are compared by, and the id is what the signature is built from,
    // so two rows can share a label and differ in id.
    std::string id, label;
    bool required, verified;
};
std::map<std::string, std::vector<FakeResource>> g_resources;

// Builds a table with the two resource callbacks; its other members stay null. The lambdas capture
// nothing and read g_resources when called, so a test fills that map first. Lookups use find, so
// asking for an unknown feature adds no entry to it.
ModProviderOps resource_ops()
{
    ModProviderOps m = {};
    m.resource_count = [](void*, const char* p, const char* f) -> int32_t {
        auto it = g_resources.find(std::string(p) + "/" + f);
        return it == g_resources.end() ? 0 : static_cast<int32_t>(it->second.size());
    };
    m.resource_row = [](void*, const char* p, const char* f, int32_t i, ModResourceRow* row) -> int32_t {
        auto it = g_resources.find(std::string(p) + "/" + f);
        // Both bounds are checked before the cast, because a negative index would turn into a huge
        // size_t. The 0 returned here means no row.
        if (it == g_resources.end() || i < 0 || i >= static_cast<int32_t>(it->second.size())) return 0;
        const FakeResource& r = it->second[static_cast<size_t>(i)];
        std::snprintf(row->id, sizeof row->id, "%s", r.id.c_str());
        std::snprintf(row->label, sizeof row->label, "%s", r.label.c_str());
        row->required = r.required;
        row->verified = r.verified;
        return 1;
    };
    return m;
}

// Features is one comma-separated string, and empty parts are allowed in it, as in "a,,b".
LobbyModRow lobby_mod(const char* id, const char* name, const char* features, bool installed = true)
{
    LobbyModRow r = {};
    std::snprintf(r.package_id, sizeof r.package_id, "%s", id);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.feature_ids, sizeof r.feature_ids, "%s", features);
    r.installed = installed;
    return r;
}
}   // namespace

TEST(LobbyModNeeds, UnmetRequirementsOfInstalledLobbyMods)
{
    g_resources = {
        {"pkgA/a", {{"rom", "Other Game ROM", true, false}, {"opt", "Optional", false, false}}},
        {"pkgA/b", {{"dir", "Music folder", true, false}}},
        {"pkgB/c", {{"rom2", "Other Game ROM", true, false}, {"ok", "Verified file", true, true}}},
        {"pkgC/d", {{"x", "Not installed here", true, false}}},
    };
    ModProviderOps mods = resource_ops();
    FakeNetplay f;
    NetplayHooks h = fake_netplay_hooks(&f);
    f.lobby_mods = {lobby_mod("pkgA", "Mod A", "a,,b"), lobby_mod("pkgB", "Mod B", "c"),
                    lobby_mod("pkgC", "Mod C", "d", false)};
    std::vector<NetplayFileNeed> needs;
    netplay_lobby_mod_file_needs(&h, &mods, &needs);
    // a,,b is two features; the same label from two mods is one need; an
    // optional, verified or not-installed requirement is none.
    ASSERT_EQ(needs.size(), 2u);
    EXPECT_STREQ(needs[0].row.label, "Other Game ROM");
    EXPECT_EQ(needs[0].mod_name, "Mod A");
    EXPECT_STREQ(needs[1].row.label, "Music folder");
    // Each need adds "package/feature/resource;". pkgB/c/rom2 is absent because its label was
    // already taken from pkgA.
    EXPECT_EQ(netplay_file_needs_signature(needs), "pkgA/a/rom;pkgA/b/dir;");
    EXPECT_EQ(netplay_file_need_labels(needs), "Other Game ROM, Music folder");

    // Without the provider's resource members there is nothing to ask for.
    ModProviderOps bare = {};
    // The list still holds the two needs from the call above, so an empty result also shows that
    // the call clears what it is given.
    netplay_lobby_mod_file_needs(&h, &bare, &needs);
    EXPECT_TRUE(needs.empty());
}

TEST(LobbyModNeeds, MissingModIdsToNames)
{
    g_resources = {
        {"pkgA/feat1", {{"rom", "Other Game ROM", true, false}, {"opt", "Optional", false, false}}},
        {"pkgA/feat2", {}},
    };
    ModProviderOps mods = resource_ops();
    EXPECT_EQ(netplay_mod_ids_to_names(&mods, "pkgA/feat1;pkgB"), "Other Game ROM");
    // feat1 gives its one required, unverified label. The empty id gives nothing, feat2 has no
    // rows and falls back to the part after the slash, and the repeated feat1 adds nothing new.
    EXPECT_EQ(netplay_mod_ids_to_names(&mods, "pkgA/feat1;;pkgA/feat2;pkgA/feat1"), "Other Game ROM, feat2");
    EXPECT_EQ(netplay_mod_ids_to_names(&mods, ""), "");
    // With no table at all, the part after the slash still serves as the name.
    EXPECT_EQ(netplay_mod_ids_to_names(nullptr, "p/f"), "f");
}

// One id at a time into a list the caller keeps: what is already there is
// not added twice, whichever id named it first.
TEST(LobbyModNeeds, OtherGameFilesAddToTheCallersList)
{
    g_resources = {
        {"pkgA/feat1", {{"rom", "Other Game ROM", true, false}, {"dir", "Music folder", true, true}}},
        {"pkgB/feat9", {{"rom", "Other Game ROM", true, false}}},
    };
    ModProviderOps mods = resource_ops();
    std::vector<std::string> names = {"Music folder"};
    mods_gather_other_game_files(&mods, "pkgA/feat1", &names);
    mods_gather_other_game_files(&mods, "pkgB/feat9", &names);
    // An id without a slash names no feature and adds nothing, while "pkgC/plain" below has no
    // rows and adds "plain".
    mods_gather_other_game_files(&mods, "pkgB", &names);
    mods_gather_other_game_files(&mods, "pkgC/plain", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"Music folder", "Other Game ROM", "plain"}));
}
