// A provider table over rows the test writes, for the cases the catalog's
// own table never produces: refusals half-way through a walk, lobby mode,
// developer-only and experimental rows, quick paths and exceptions. The
// tests of what a real package store shows use the catalog's table.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mods/provider.h"

namespace fake {

struct Mods {
    std::vector<ModFeatureRow> features;
    std::vector<ModPackageRow> packages;
    std::string error;
    int set_calls = 0;
    int refuse_call = -1;  // the set call (0-based) that refuses
    std::vector<std::string> log;
    // The gate's members.
    std::function<int32_t(const char*)> check;
    std::function<int32_t(const char*, int32_t)> quick;
    std::function<void*()> prepare;
};

inline Mods& mods()
{
    static Mods m;
    return m;
}

inline ModFeatureRow feature(const char* package, const char* id, const char* name, const char* group,
                             int32_t enabled = 0, int32_t developer_only = 0, int32_t maturity = 0)
{
    ModFeatureRow r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.package_id, sizeof r.package_id, "%s", package);
    std::snprintf(r.feature_id, sizeof r.feature_id, "%s", id);
    std::snprintf(r.feature_name, sizeof r.feature_name, "%s", name);
    std::snprintf(r.group, sizeof r.group, "%s", group);
    r.enabled = enabled;
    r.developer_only = developer_only;
    r.maturity = maturity;
    return r;
}

inline int32_t feature_count(void*) { return static_cast<int32_t>(mods().features.size()); }
inline int32_t feature_row(void*, int32_t i, ModFeatureRow* row)
{
    if (i < 0 || i >= feature_count(nullptr)) return 0;
    *row = mods().features[static_cast<size_t>(i)];
    return 1;
}
inline int32_t package_count(void*) { return static_cast<int32_t>(mods().packages.size()); }
inline int32_t package_row(void*, int32_t i, ModPackageRow* row)
{
    if (i < 0 || i >= package_count(nullptr)) return 0;
    *row = mods().packages[static_cast<size_t>(i)];
    return 1;
}
inline int32_t set_enabled(void*, const char* package, const char* id, int32_t on)
{
    Mods& m = mods();
    if (m.set_calls++ == m.refuse_call) {
        m.error = std::string("cannot change ") + id;
        return 0;
    }
    m.log.push_back(std::string(on ? "on " : "off ") + id);
    for (ModFeatureRow& r : m.features)
        if (!std::strcmp(r.package_id, package) && !std::strcmp(r.feature_id, id)) r.enabled = on;
    return 1;
}
inline int32_t option_row(void*, const char*, const char*, int32_t, ModOptionRow*) { return 0; }
inline int32_t set_option(void*, const char*, const char*, const char*, const char*) { return 1; }
inline const char* last_error(void*) { return mods().error.c_str(); }
inline int32_t check_play(void*, const char* path)
{
    mods().log.push_back(std::string("check ") + (path ? path : "(null)"));
    return mods().check ? mods().check(path) : 1;
}
inline int32_t quick_launch(void*, const char* path, const char*, int32_t launch)
{
    mods().log.push_back(std::string("quick ") + path + (launch ? " launch" : " prepare"));
    return mods().quick(path, launch);
}
inline void* prepare_content(void*) { return mods().prepare ? mods().prepare() : &mods(); }

// A table in feature mode with the given extras; Reset() clears the rows.
inline ModProviderOps table()
{
    ModProviderOps t;
    std::memset(&t, 0, sizeof t);
    t.feature_count = feature_count;
    t.feature_row = feature_row;
    t.package_count = package_count;
    t.package_row = package_row;
    t.option_row = option_row;
    t.set_feature_enabled = set_enabled;
    t.set_option_value = set_option;
    t.last_error = last_error;
    t.check_play = check_play;
    return t;
}

inline void reset() { mods() = Mods{}; }

}  // namespace fake
