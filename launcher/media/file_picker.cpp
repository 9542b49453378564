// File picker requests of the launcher's pages (see the header): the state's
// side of picker_request.cpp and builtin_browser.cpp. UI thread only.
#include "launcher/media/file_picker.h"

#include "launcher/media/builtin_browser.h"
#include "launcher/media/game_selection.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/state/launcher_state.h"

// Builds picker requests for the launcher's pages and hands each one, with the path of the current
// game, to the code that runs pickers. The open, save and folder calls share request_kind; the
// game-file pickers build their request with picker_game_file_request and send the chosen file to
// oui_select_game_file. Answers arrive through the request's completion, not as return values.
// Completions made here hold the bare state pointer, so the state must outlive the request.
static const char* game_path_of(const LauncherState* s) { return s ? s->media.game.game_path : ""; }

void oui_run_picker_request(LauncherState* s, PickerRequest request)
{
    picker_run_request(std::move(request), game_path_of(s));
}

void oui_open_builtin_picker(LauncherState* s, PickerRequest request)
{
    // Not a recursion: the arguments pick the overload that takes a request and a path.
    oui_open_builtin_picker(std::move(request), game_path_of(s));
}

static void request_kind(LauncherState* s, int kind, const char* title, std::vector<std::string> patterns,
                         const char* description, std::function<void(const char*)> completion)
{
    PickerRequest r;
    r.kind = kind;
    // A std::string may not be assigned from a null pointer, so a missing title or description
    // leaves the field at its default.
    if (title) r.title = title;
    r.patterns = std::move(patterns);
    if (description) r.filter_description = description;
    r.completion = std::move(completion);
    oui_run_picker_request(s, std::move(r));
}

void oui_request_open_file(LauncherState* s, const char* title, std::vector<std::string> patterns,
                           const char* description, std::function<void(const char*)> completion)
{
    request_kind(s, PICKER_OPEN, title, std::move(patterns), description, std::move(completion));
}

void oui_request_save_file(LauncherState* s, const char* title, std::vector<std::string> patterns,
                           const char* description, std::function<void(const char*)> completion)
{
    request_kind(s, PICKER_SAVE, title, std::move(patterns), description, std::move(completion));
}

void oui_request_folder(LauncherState* s, const char* title, std::function<void(const char*)> completion)
{
    // A folder has no file patterns, hence the empty list and the null description.
    request_kind(s, PICKER_FOLDER, title, {}, nullptr, std::move(completion));
}

void oui_game_file_patterns(const LauncherState* s, const char* const** patterns, int* count,
                            const char** description)
{
    *patterns = nullptr;
    *count = 0;
    *description = nullptr;
    if (!s) return;
    // Patterns, count and description are taken together from one source and never mixed. A list
    // with a count of 0 is treated as no list, and the profile's is used.
    if (s->desc.game_file_patterns && s->desc.game_file_pattern_count > 0) {
        *patterns = s->desc.game_file_patterns;
        *count = s->desc.game_file_pattern_count;
        *description = s->desc.game_file_description;
    } else if (s->profile && s->profile->file_patterns && s->profile->file_pattern_count > 0) {
        *patterns = s->profile->file_patterns;
        *count = s->profile->file_pattern_count;
        *description = s->profile->file_description;
    }
}

void oui_pick_game_file(LauncherState* s, const char* title, const char* const* patterns, int count,
                        const char* description, bool setup_window)
{
    if (!s) return;
    PickerRequest r = picker_game_file_request(s->media.game.game_path, title, patterns, count, description,
                                               setup_window);
    r.completion = [s](const char* path) {
        // A null path means that nothing was chosen, and the current selection stays.
        if (path) oui_select_game_file(s, path);
    };
    oui_run_picker_request(s, std::move(r));
}

void oui_pick_rom_titled(LauncherState* s)
{
    if (!s) return;
    char title[64];
    // The title is cut to 63 characters, which leaves 56 for the noun after "Select ".
    std::snprintf(title, sizeof title, "Select %s", oui_media_noun(s));
    const char* const* patterns;
    int count;
    const char* description;
    // Sets all three outputs in every case, so they need no initial values; with no patterns from
    // either source the count is 0.
    oui_game_file_patterns(s, &patterns, &count, &description);
    oui_pick_game_file(s, title, patterns, count, description, false);
}

bool oui_picker_selftest() { return picker_selftest_run(); }
