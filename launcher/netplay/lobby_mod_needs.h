// What the lobby's mods need from this machine: the file requirements of the
// host's plan that are not met here (a ROM of another game, a folder), read
// through the mod provider table, and the labels of a member's missing mod
// ids. Shared by the room snapshot, the "Mod files needed" modal and the
// Lobby Mods modal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mods/provider.h"

struct NetplayHooks;

struct NetplayFileNeed {
    std::string package_id;
    std::string feature_id;
    std::string mod_name;
    ModResourceRow row;   // the requirement as the provider reported it
};

// Appends the feature's required, unverified resources (one entry per label).
void mods_gather_feature_files(const ModProviderOps* mods, const char* package_id, const char* feature_id,
                               const char* mod_name, std::vector<NetplayFileNeed>* out);
// Every unmet requirement of the installed lobby mods' features.
void netplay_lobby_mod_file_needs(const NetplayHooks* hooks, const ModProviderOps* mods,
                                  std::vector<NetplayFileNeed>* out);
// "package/feature/resource;" per need: what the modal compares frame to frame.
std::string netplay_file_needs_signature(const std::vector<NetplayFileNeed>& needs);
// The labels of the needs, ", "-joined.
std::string netplay_file_need_labels(const std::vector<NetplayFileNeed>& needs);
// The files one "package/feature" id names: the labels of the feature's
// required resources, or the feature id itself when it has none; each is
// added to names unless already there. An id without '/' adds nothing.
void mods_gather_other_game_files(const ModProviderOps* mods, const std::string& id, std::vector<std::string>* names);
// File labels of ";"-separated package/feature ids (ids without '/' add
// nothing; a feature without required resources gives its own id).
std::string netplay_mod_ids_to_names(const ModProviderOps* mods, const char* ids);
// The same in the room snapshot's callback form (ctx: the ModProviderOps).
void netplay_mod_ids_to_names_cb(void* ctx, const char* ids, char* out, size_t out_size);
