// File picker requests over the host's dialog layer, with the built-in
// browser as the fallback (see the header). UI thread only.
#include "launcher/media/picker_request.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/paths.h"
#include "launcher/media/builtin_browser.h"
#include "launcher/media/media_file.h"

// Turns a request into one answer, trying the desktop dialog first and handing the request to the
// built-in browser when that cannot run. picker_run_request picks the dialog by kind, and the
// three oui_pick_ functions share run_dialog, whose result drives everything: 1 chosen, 0
// cancelled, negative for no dialog. Only a negative result reaches the browser, so a player who
// cancels is not asked twice. The start folder travels through a file-level variable rather than a
// parameter, which ties the code to one thread.
bool g_native_picker_failed;

bool oui_native_picker_available() { return desktop_file_dialog_available(); }

// The refusal names the file and what the picker takes (".srm, .sav or
// save.srm.bak"), so the player knows what to choose instead.
static std::string filter_refusal(const char* path, const char* const* patterns, int count)
{
    std::vector<std::string> endings;
    for (int i = 0; i < count; ++i) {
        const char* p = patterns[i];
        // Skipping just the star keeps the dot, so "*.srm" is shown as ".srm"; a pattern without a
        // star is listed as the full name it stands for.
        if (p && p[0] == '*' && p[1] == '.' && p[2]) endings.emplace_back(p + 1);
        else if (p && p[0] && !std::strchr(p, '*')) endings.emplace_back(p);
    }
    std::string list;
    for (size_t i = 0; i < endings.size(); ++i)
        list += (i == 0 ? "" : i + 1 == endings.size() ? " or " : ", ") + endings[i];
    const char* name = path && path[0] ? media_last_component(path) : "";
    std::string text = name[0] ? std::string(name) + " is not a file this picker takes" : "No file was chosen";
    text += list.empty() ? "; nothing was changed." : ": choose a " + list + " file; nothing was changed.";
    return text;
}

bool picker_pattern_match(const char* name, const char* pattern)
{
    if (!name || !pattern) return false;
    if (!pattern[0] || std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0) return true;
    if (pattern[0] == '*' && pattern[1]) {
        // The length test keeps the pointer from starting before the name. With "GAME.SFC" and
        // "*.sfc", n is 8 and tail is 4, so the comparison starts at index 4 and ".SFC" matches in
        // any letter case.
        size_t n = std::strlen(name), tail = std::strlen(pattern + 1);
        return n >= tail && strcasecmp(name + n - tail, pattern + 1) == 0;
    }
    return strcasecmp(name, pattern) == 0;
}

bool oui_picker_check_filter(const char* title, const char* const* patterns, int count, char* path)
{
    // Without patterns there is nothing to check, so even an empty path passes. With patterns, an
    // empty or null path is refused.
    if (count < 1 || !patterns) return false;
    if (path && path[0]) {
        // Patterns are matched against the file name alone, so an exact-name pattern works
        // whatever folder the file is in.
        const char* name = media_last_component(path);
        for (int i = 0; i < count; ++i)
            if (patterns[i] && picker_pattern_match(name, patterns[i])) return false;
    }
    desktop_message_box(DESKTOP_MSG_WARNING, title && title[0] ? title : "Select file",
                        filter_refusal(path, patterns, count).c_str());
    if (path) path[0] = 0;
    return true;
}

static const char* s_dialog_start;  // the request's start folder while its desktop dialog runs

static int run_dialog(int kind, const char* title, const char* const* patterns, int count, const char* description,
                      char* out, size_t out_size)
{
    if (!out || out_size == 0) return -1;
    out[0] = 0;
    int r = desktop_file_dialog(kind, title, patterns, count, description, s_dialog_start, out, out_size);
    // Whatever the dialog layer left in the buffer is dropped unless a choice was made, so callers
    // never see a partial path.
    if (r != 1) out[0] = 0;
    return r;
}

int oui_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                  size_t out_size)
{
    int r = run_dialog(PICKER_OPEN, title && title[0] ? title : "Select file", patterns, count, description, out,
                       out_size);
    // A refused file counts as a cancel (0), not as a failed dialog (-1); otherwise the built-in
    // browser would open right after the warning.
    if (r == 1 && oui_picker_check_filter(title, patterns, count, out)) return 0;
    return r;
}

int oui_pick_save_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                       size_t out_size)
{
    // The answer is returned without the pattern check that opening a file gets, so a caller that
    // needs a certain ending has to test it itself.
    return run_dialog(PICKER_SAVE, title && title[0] ? title : "Save file", patterns, count, description, out,
                      out_size);
}

int oui_pick_folder(const char* title, char* out, size_t out_size)
{
    return run_dialog(PICKER_FOLDER, title && title[0] ? title : "Select folder", nullptr, 0, nullptr, out, out_size);
}

void picker_run_request(PickerRequest request, const char* game_path)
{
    if (oui_native_picker_available()) {
        // These pointers borrow the strings inside request, so request must stay unmoved until the
        // dialog has returned.
        std::vector<const char*> patterns;
        for (const std::string& p : request.patterns) patterns.push_back(p.c_str());
        const char* desc = request.filter_description.empty() ? nullptr : request.filter_description.c_str();
        const char* title = request.title.c_str();
        // The completion receives a pointer into this shared buffer. The next request overwrites
        // it, including one started from within the completion, so a path that is to be kept has
        // to be copied.
        static char s_result[512];
        s_dialog_start = request.start_path.empty() ? nullptr : request.start_path.c_str();
        int r;
        if (request.kind == PICKER_SAVE)
            r = oui_pick_save_file(title, patterns.data(), (int)patterns.size(), desc, s_result, sizeof s_result);
        else if (request.kind == PICKER_FOLDER)
            r = oui_pick_folder(title, s_result, sizeof s_result);
        else
            r = oui_pick_file(title, patterns.data(), (int)patterns.size(), desc, s_result, sizeof s_result);
        // Cleared before the completion runs, so that a direct oui_pick_ call made from there does
        // not inherit this request's start folder.
        s_dialog_start = nullptr;
        if (r >= 0) {
            if (request.completion) request.completion(r == 1 ? s_result : nullptr);
            return;
        }
        // Recorded for other code; this function does not consult it and tries the desktop dialog
        // again on the next request.
        g_native_picker_failed = true;
    }
    // The completion has not been called on this path. It moves along with the request, which must
    // not be used here afterwards.
    oui_open_builtin_picker(std::move(request), game_path);
}

PickerRequest picker_game_file_request(const char* game_path, const char* title, const char* const* patterns,
                                       int count, const char* description, bool setup_window)
{
    PickerRequest r;
    r.kind = PICKER_OPEN;
    r.title = title && title[0] ? title : "Select game file";
    // Null entries are dropped here, and a null patterns pointer gives an unfiltered request
    // whatever count says.
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) r.patterns.emplace_back(patterns[i]);
    if (description) r.filter_description = description;
    const char* hint = std::getenv("OZMAR_DISC_HINT");
    if (game_path && media_is_regular_file(game_path)) r.start_path = game_path;
    else if (hint && media_is_regular_file(hint)) r.start_path = hint;
    r.setup_window = setup_window;
    return r;
}

bool picker_selftest_run()
{
    const char* v = std::getenv("OZMAR_UI_PICKER_SELFTEST");
    if (!v || !v[0] || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return false;
    bool available = oui_native_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", available ? 1 : 0);
    char path[4096] = "";
    // Calls the dialog layer directly, without run_dialog's clearing of the buffer, which is why
    // path is printed only when r is 1.
    int r = available ? desktop_file_dialog(PICKER_OPEN, "Select game file", nullptr, 0, nullptr, nullptr, path,
                                            sizeof path)
                      : -1;
    // Cancelled (0) and failed (-1) both print result=0; the fallback line below tells them apart,
    // with "yes" only for the failure.
    std::printf("[picker-selftest] result=%d path=[%s]\n", r == 1 ? 1 : 0, r == 1 ? path : "");
    // Where a request would go next: the built-in browser when no desktop
    // dialog could run.
    std::printf("[picker-selftest] builtin_fallback=%s\n", r < 0 ? "yes" : "no");
    std::fflush(stdout);
    return true;
}
