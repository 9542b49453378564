// The row readers of the mod screens (mod_rows.h).
#include "launcher/mods_ui/mod_rows.h"

#include <cstring>

namespace {

// Turns provider calls into records whose texts can be read as C strings. A reader clears the
// caller's row, tests the provider and the member it needs, and passes the call's result to
// finish, which picks the terminate overload for the row type. That overload closes the text
// fields and pulls the counts into range before the result is returned. The row belongs to the
// caller, must not be null, and holds a usable record only after a true result.
template <size_t N>
void end(char (&field)[N])
{
    // N comes from the array type, so a pointer does not compile here. A 4-byte field filled with
    // abcd becomes abc; a shorter text keeps its own earlier NUL.
    field[N - 1] = 0;
}

void end_links(ModAuthorLink* links)
{
    for (uint32_t i = 0; i < MOD_ROW_AUTHOR_LINKS; i++) {
        end(links[i].name);
        end(links[i].url);
    }
}

void terminate(ModPackageRow* r)
{
    end(r->id), end(r->version), end(r->name), end(r->author), end(r->description), end(r->license);
    end(r->source_label), end(r->source_url), end(r->status);
    end_links(r->author_links);
    // The count bounds later reads of author_links, so it must stay within that array: -2 becomes
    // 0, and a count past the end becomes MOD_ROW_AUTHOR_LINKS.
    if (r->author_link_count < 0) r->author_link_count = 0;
    if (r->author_link_count > static_cast<int32_t>(MOD_ROW_AUTHOR_LINKS)) r->author_link_count = MOD_ROW_AUTHOR_LINKS;
}

void terminate(ModVersionRow* r) { end(r->version); }

void terminate(ModFeatureRow* r)
{
    end(r->feature_id), end(r->package_id), end(r->version), end(r->package_name), end(r->feature_name);
    end(r->author), end(r->description), end(r->source_label), end(r->source_url), end(r->group), end(r->status);
    end_links(r->author_links);
    if (r->author_link_count < 0) r->author_link_count = 0;
    if (r->author_link_count > static_cast<int32_t>(MOD_ROW_AUTHOR_LINKS)) r->author_link_count = MOD_ROW_AUTHOR_LINKS;
}

void terminate(ModOptionRow* r)
{
    end(r->id), end(r->label), end(r->description), end(r->group), end(r->value), end(r->default_value);
    // Only the lower end is fixed: the choices are not stored in this row but read one at a time
    // by index, so there is no array size to hold the count to.
    if (r->choice_count < 0) r->choice_count = 0;
}

void terminate(ModChoiceRow* r) { end(r->value), end(r->label); }

void terminate(ModIssueRow* r)
{
    end(r->key), end(r->message), end(r->related_package_id), end(r->related_feature_id);
}

void terminate(ModResourceRow* r)
{
    end(r->id), end(r->label), end(r->description), end(r->path), end(r->status), end(r->file_patterns);
    end(r->file_description), end(r->format);
}

// The terminate overloads must stand above this template: they are in an unnamed namespace, where
// lookup through the row's type would not find a later one.
template <typename Row>
bool finish(int32_t result, Row* row)
{
    // Runs on a refusal too, so whatever a refusing provider left in the row is still terminated.
    terminate(row);
    return result != 0;
}

}  // namespace

bool mods_read_package(const ModProviderOps* m, int32_t index, ModPackageRow* row)
{
    // Clearing first makes a field the provider does not fill read as empty or 0, and a missing
    // provider or member leaves the whole row zeroed.
    std::memset(row, 0, sizeof *row);
    return m && m->package_row && finish(m->package_row(m->context, index, row), row);
}

bool mods_read_version(const ModProviderOps* m, const char* package_id, int32_t index, ModVersionRow* row)
{
    std::memset(row, 0, sizeof *row);
    return m && m->version_row && finish(m->version_row(m->context, package_id, index, row), row);
}

bool mods_read_feature(const ModProviderOps* m, int32_t index, ModFeatureRow* row)
{
    std::memset(row, 0, sizeof *row);
    return m && m->feature_row && finish(m->feature_row(m->context, index, row), row);
}

bool mods_read_option(const ModProviderOps* m, const char* package_id, const char* feature_id, int32_t index,
                      ModOptionRow* row)
{
    std::memset(row, 0, sizeof *row);
    return m && m->option_row && finish(m->option_row(m->context, package_id, feature_id, index, row), row);
}

bool mods_read_choice(const ModProviderOps* m, const char* package_id, const char* feature_id,
                      const char* option_id, int32_t index, ModChoiceRow* row)
{
    std::memset(row, 0, sizeof *row);
    return m && m->choice_row && finish(m->choice_row(m->context, package_id, feature_id, option_id, index, row), row);
}

bool mods_read_package_option(const ModProviderOps* m, const char* package_id, int32_t index, ModOptionRow* row)
{
    std::memset(row, 0, sizeof *row);
    return m && m->package_option_row && finish(m->package_option_row(m->context, package_id, index, row), row);
}

bool mods_read_package_choice(const ModProviderOps* m, const char* package_id, const char* option_id, int32_t index,
                              ModChoiceRow* row)
{
    std::memset(row, 0, sizeof *row);
    return m && m->package_choice_row &&
           finish(m->package_choice_row(m->context, package_id, option_id, index, row), row);
}

bool mods_read_issue(const ModProviderOps* m, const char* package_id, const char* feature_id, int32_t index,
                     ModIssueRow* row)
{
    std::memset(row, 0, sizeof *row);
    return m && m->issue_row && finish(m->issue_row(m->context, package_id, feature_id, index, row), row);
}

bool mods_read_load_failure(const ModProviderOps* m, int32_t index, ModIssueRow* row)
{
    std::memset(row, 0, sizeof *row);
    return m && m->load_failure_row && finish(m->load_failure_row(m->context, index, row), row);
}

bool mods_read_resource(const ModProviderOps* m, const char* package_id, const char* feature_id, int32_t index,
                        ModResourceRow* row)
{
    std::memset(row, 0, sizeof *row);
    return m && m->resource_row && finish(m->resource_row(m->context, package_id, feature_id, index, row), row);
}

int32_t mods_count_features(const ModProviderOps* m)
{
    const int32_t n = m && m->feature_count ? m->feature_count(m->context) : 0;
    // Callers loop to this count, and mods_disable_all casts it to size_t to size a vector, where
    // -1 would become a huge number.
    return n > 0 ? n : 0;
}

int32_t mods_count_packages(const ModProviderOps* m)
{
    const int32_t n = m && m->package_count ? m->package_count(m->context) : 0;
    return n > 0 ? n : 0;
}
