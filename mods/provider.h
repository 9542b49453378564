// The launcher's provider table: the only way the launcher reaches the mod
// manager. It asks for counts and fills fixed-size row records one index at
// a time, passes package, feature, option and resource ids back as plain
// texts, and reads the last error after a refused edit. Every edit changes
// the catalog in memory and re-resolves, so the next rows show the new
// status and issues; only install and removal (package folders) and Play
// (state.toml) touch the disk.
//
// Conventions of every function member: the context comes first (null for
// this table); the result is 1 for success and 0 for failure unless said
// otherwise; a row pointer is a record the caller zeroed and the callee
// fills; a null text or row, or a negative index, gives 0 (a count of 0)
// and no error text; an id that names nothing installed gives 0 and no
// error text; refusals of the user's action leave one message in the last
// error, and the launcher shows its own generic text when there is none.
//
// Row texts are NUL-terminated. Every field that carries an id, a version
// or a choice value has room for the longest one a manifest may hold, so the
// launcher can hand it back unchanged; display texts that do not fit are cut
// at a UTF-8 character boundary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "mods/mod_model.h"

enum : uint32_t {
    MOD_ROW_ID_SIZE = 97,       // kModIdMaxBytes + NUL; versions are held to the same length
    MOD_ROW_VALUE_SIZE = 128,   // choice values are held to 127 bytes by the manifest parser
    MOD_ROW_PATH_SIZE = 4096,   // PATH_MAX
    MOD_ROW_AUTHOR_LINKS = 8,
    MOD_ISSUE_SEVERITY_ERROR = 2,
};

struct ModAuthorLink {
    char name[64];
    char url[256];
};

struct ModPackageRow {
    char id[MOD_ROW_ID_SIZE];
    char version[MOD_ROW_ID_SIZE];  // the active version
    char name[128];
    char author[96];
    ModAuthorLink author_links[MOD_ROW_AUTHOR_LINKS];  // left empty
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_label[128];  // left empty
    char source_url[256];    // left empty
    char status[256];        // "Needs attention", "Enabled" or "Installed"
    int32_t enabled;         // some feature is on
    int32_t option_count;    // options of the package's features
    uint32_t removable;      // 0 for the engine-owned package
    uint32_t needs_attention;
};

struct ModVersionRow {
    char version[MOD_ROW_ID_SIZE];
    int32_t active;
    int32_t removable;  // an inactive version, or the active one with every feature off
};

struct ModFeatureRow {
    char feature_id[MOD_ROW_ID_SIZE];
    char package_id[MOD_ROW_ID_SIZE];
    char version[MOD_ROW_ID_SIZE];
    char package_name[128];
    char feature_name[128];
    char author[96];
    ModAuthorLink author_links[MOD_ROW_AUTHOR_LINKS];  // left empty
    int32_t author_link_count;
    char description[512];
    char source_label[128];  // left empty
    char source_url[256];    // left empty
    char group[96];
    char status[256];  // "Needs attention", "Enabled", "Disabled"; "Capturing (<source>)" for coverage
    int32_t enabled;
    int32_t option_count;
    int32_t needs_attention;
    int32_t camera_input;    // 0
    int32_t developer_only;  // the coverage feature while exposure is off
    int32_t maturity;        // 0 normal
};

struct ModOptionRow {
    char id[MOD_ROW_ID_SIZE];
    char label[128];
    char description[512];
    char group[96];
    char value[MOD_ROW_VALUE_SIZE];
    char default_value[MOD_ROW_VALUE_SIZE];
    int32_t type;  // 0 boolean, 1 choice, 2 integer (any other stored type reads as 2)
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t read_only;  // 0
};

struct ModChoiceRow {
    char value[MOD_ROW_VALUE_SIZE];
    char label[128];
};

struct ModIssueRow {
    int32_t severity;  // always 2
    char key[192];
    char message[512];
    char related_package_id[MOD_ROW_ID_SIZE];
    char related_feature_id[MOD_ROW_ID_SIZE];
};

struct ModResourceRow {
    char id[MOD_ROW_ID_SIZE];
    char label[128];
    char description[512];
    char path[MOD_ROW_PATH_SIZE];
    char status[256];  // the verification text, taken when the row is read
    char file_patterns[128];
    char file_description[128];
    uint32_t required;
    uint32_t verified;
    char format[64];
};

// 30 pointer-wide members (the context, the operations, two texts), then
// two 32-bit switches and two more operations.
struct ModProviderOps {
    void* context;                                                                        // 0
    int32_t (*package_count)(void* ctx);                                                  // 1
    int32_t (*package_row)(void* ctx, int32_t index, ModPackageRow* row);                 // 2
    int32_t (*package_option_row)(void* ctx, const char* package_id, int32_t index, ModOptionRow* row);  // 3
    int32_t (*package_choice_row)(void* ctx, const char* package_id, const char* option_id, int32_t index,
                                  ModChoiceRow* row);                                     // 4
    int32_t (*version_count)(void* ctx, const char* package_id);                          // 5
    int32_t (*version_row)(void* ctx, const char* package_id, int32_t index, ModVersionRow* row);  // 6
    int32_t (*install_package)(void* ctx, const char* archive_path);                      // 7
    int32_t (*remove_version)(void* ctx, const char* package_id, const char* version);    // 8
    int32_t (*set_package_enabled)(void* ctx, const char* package_id, int32_t enabled);   // 9
    int32_t (*select_version)(void* ctx, const char* package_id, const char* version);    // 10
    int32_t (*set_package_option)(void* ctx, const char* package_id, const char* option_id,
                                  const char* value);                                     // 11
    int32_t (*check_play)(void* ctx, const char* rom_path);                               // 12
    const char* (*last_error)(void* ctx);                                                 // 13
    int32_t (*feature_count)(void* ctx);                                                  // 14
    int32_t (*feature_row)(void* ctx, int32_t index, ModFeatureRow* row);                 // 15
    int32_t (*option_row)(void* ctx, const char* package_id, const char* feature_id, int32_t index,
                          ModOptionRow* row);                                             // 16
    int32_t (*choice_row)(void* ctx, const char* package_id, const char* feature_id, const char* option_id,
                          int32_t index, ModChoiceRow* row);                              // 17
    int32_t (*set_feature_enabled)(void* ctx, const char* package_id, const char* feature_id,
                                   int32_t enabled);                                      // 18
    int32_t (*set_option_value)(void* ctx, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value);                                       // 19
    int32_t (*issue_count)(void* ctx, const char* package_id, const char* feature_id);   // 20
    int32_t (*issue_row)(void* ctx, const char* package_id, const char* feature_id, int32_t index,
                         ModIssueRow* row);                                               // 21
    const char* file_extension;                                                           // 22
    const char* file_type_label;                                                          // 23
    // Applies (or clears, for "") the mod set of a netplay match for a ROM;
    // non-zero when done. Null: the launcher goes on without it.
    int32_t (*prepare_match)(void* ctx, const char* rom_path);                            // 24
    int32_t (*resource_count)(void* ctx, const char* package_id, const char* feature_id);  // 25
    int32_t (*resource_row)(void* ctx, const char* package_id, const char* feature_id, int32_t index,
                            ModResourceRow* row);                                         // 26
    int32_t (*set_resource_path)(void* ctx, const char* package_id, const char* feature_id,
                                 const char* resource_id, const char* path);              // 27
    // Package versions the store scan could not load (key and message).
    int32_t (*load_failure_count)(void* ctx);                                             // 28
    int32_t (*load_failure_row)(void* ctx, int32_t index, ModIssueRow* row);              // 29
    uint32_t lobby_mode;    // non-zero: the launcher hides developer-only feature rows
    uint32_t async_commit;  // non-zero: check play runs on the launcher's commit worker
    // 1 ready, 0 the commit must run, any other value failure (text in last error).
    int32_t (*quick_launch)(void* ctx, const char* content_path, const char* content_path_2, int32_t launch);
    void* (*prepare_content)(void* ctx);
};

// The value check of set option value: a boolean is "true" or "false", a
// choice one of its values, anything else a whole 64-bit number in
// min..max on the step grid. False with "<label> must be true or false",
// "<label> has an unknown choice" or "<label> is outside its allowed range".
bool mod_validate_option_value(const ModOption& option, const std::string& value, std::string* error);

// Copies a display text into a field: whole when it fits, else cut before
// the first UTF-8 character that would not fit whole. Always terminated.
void mod_row_text(char* field, size_t size, const std::string& text);
