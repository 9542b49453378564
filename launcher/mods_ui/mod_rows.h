// Reading the provider's rows: each reader zeroes the record, calls the
// member (false when it is null or refuses) and terminates every text field
// at its last byte, so a provider that fills a field to the brim cannot make
// the screens read past it.
#pragma once
#include <cstdint>

#include "mods/provider.h"

bool mods_read_package(const ModProviderOps* m, int32_t index, ModPackageRow* row);
bool mods_read_version(const ModProviderOps* m, const char* package_id, int32_t index, ModVersionRow* row);
bool mods_read_feature(const ModProviderOps* m, int32_t index, ModFeatureRow* row);
bool mods_read_option(const ModProviderOps* m, const char* package_id, const char* feature_id, int32_t index,
                      ModOptionRow* row);
bool mods_read_choice(const ModProviderOps* m, const char* package_id, const char* feature_id,
                      const char* option_id, int32_t index, ModChoiceRow* row);
bool mods_read_package_option(const ModProviderOps* m, const char* package_id, int32_t index, ModOptionRow* row);
bool mods_read_package_choice(const ModProviderOps* m, const char* package_id, const char* option_id, int32_t index,
                              ModChoiceRow* row);
bool mods_read_issue(const ModProviderOps* m, const char* package_id, const char* feature_id, int32_t index,
                     ModIssueRow* row);
bool mods_read_load_failure(const ModProviderOps* m, int32_t index, ModIssueRow* row);
bool mods_read_resource(const ModProviderOps* m, const char* package_id, const char* feature_id, int32_t index,
                        ModResourceRow* row);
// Counts (0 when the member is null or answers below 0).
int32_t mods_count_features(const ModProviderOps* m);
int32_t mods_count_packages(const ModProviderOps* m);
