// The built-in browser's state and rules (see the header). The listing is
// read afresh whenever it is asked for; nothing is cached between frames.
#include "launcher/media/builtin_browser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <system_error>

#include "launcher/widgets/text_utils.h"

// Runs one file or folder choice at a time over a single global state, which the functions here
// read and change in place. A request either fills that state through open_now or waits in
// s_queue. Navigation, clicks and typing alter the folder and file fields, and
// builtin_browser_confirm checks them against the kind of request. Confirming and cancelling both
// end in oui_builtin_browser_finish, which resets the state, calls the completion and opens the
// next request. Since that reset wipes the fields, a path taken from them must be copied before
// finishing.
BuiltinBrowserState g_builtin_browser;
// Requests waiting for the browser, each with the game path it came with.
struct QueuedRequest {
    PickerRequest request;
    // An owned copy, so the caller's pointer need not outlive the wait.
    std::string game_path;
};
static std::deque<QueuedRequest> s_queue;

namespace fs = std::filesystem;

// A path goes into its field whole or not at all: a cut path names some
// other file or folder. False (the field unchanged) when it does not fit.
static bool set_path(char* field, size_t field_size, const std::string& path)
{
    // The terminator needs a byte too: a 1024-byte field takes 1023 characters and refuses 1024.
    if (path.size() >= field_size) return false;
    std::memcpy(field, path.c_str(), path.size() + 1);
    return true;
}

// Folds ASCII letters only. Other bytes, such as those of UTF-8 letters, pass through unchanged
// and do not depend on the locale.
static std::string lowercase(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// Follows links, and answers false instead of throwing when the path cannot be examined.
static bool is_file(const fs::path& p)
{
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

static bool is_dir(const fs::path& p)
{
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

// The result may be a file as well as a folder, and HOME is returned without a check. open_now
// deals with both by splitting off the file name and testing the folder.
fs::path oui_default_dialog_folder(const char* game_path, const char* start)
{
    std::error_code ec;
    if (start && start[0]) {
        fs::path p = start;
        if (is_file(p) || is_dir(p)) return p;
    }
    if (game_path && game_path[0] && is_file(game_path)) return fs::path(game_path);
    if (const char* app = std::getenv("OZMAR_APPIMAGE_PATH"); app && app[0]) {
        fs::path parent = fs::path(app).parent_path();
        if (is_dir(parent)) return parent;
    }
    if (const char* home = std::getenv("HOME")) return fs::path(home);
    return fs::current_path(ec);
}

static void open_now(PickerRequest request, const char* game_path)
{
    BuiltinBrowserState& b = g_builtin_browser;
    // A whole new state, so the message, the armed overwrite and the kept answers of an earlier
    // opening cannot leak into this one.
    b = BuiltinBrowserState{};
    b.open = true;
    b.kind = request.kind;
    b.setup_window = request.setup_window;
    b.patterns = std::move(request.patterns);
    b.filter_description = std::move(request.filter_description);
    b.keep_file = std::move(request.keep_file);
    b.completion = std::move(request.completion);
    const char* title = !request.title.empty()           ? request.title.c_str()
                        : request.kind == PICKER_FOLDER ? "Select folder"
                        : request.kind == PICKER_SAVE   ? "Save file"
                                                        : "Select file";
    oui_copy_text(b.title, sizeof b.title, title);
    fs::path start = oui_default_dialog_folder(game_path, request.start_path.c_str());
    // A starting file is split: its path fills the file field, except when a folder is wanted, and
    // its parent becomes the folder shown.
    if (is_file(start)) {
        if (request.kind != PICKER_FOLDER) set_path(b.file, sizeof b.file, start.string());
        start = start.parent_path();
    }
    std::error_code ec;
    // The order matters: set_path runs only for a folder that exists, and its own failure on a
    // long path also leads to the working directory.
    if (start.empty() || !is_dir(start) || !set_path(b.folder, sizeof b.folder, start.string()))
        set_path(b.folder, sizeof b.folder, fs::current_path(ec).string());
    b.focus_file = true;
}

void oui_open_builtin_picker(PickerRequest request, const char* game_path)
{
    if (g_builtin_browser.open) {
        s_queue.push_back(QueuedRequest{std::move(request), game_path ? game_path : ""});
        return;
    }
    open_now(std::move(request), game_path);
}

size_t builtin_browser_queued() { return s_queue.size(); }

void oui_builtin_browser_finish(const char* path)
{
    // Moved out first, because the reset on the next line would destroy it. With the state already
    // closed, the completion may open another picker at once.
    std::function<void(const char*)> done = std::move(g_builtin_browser.completion);
    g_builtin_browser = BuiltinBrowserState{};
    // The path may point into the state just reset.
    std::string chosen = path ? path : "";
    if (done) done(path ? chosen.c_str() : nullptr);
    // A picker opened by the completion goes ahead of the queue, which then waits until that one
    // finishes.
    if (!g_builtin_browser.open && !s_queue.empty()) {
        QueuedRequest next = std::move(s_queue.front());
        s_queue.pop_front();
        open_now(std::move(next.request), next.game_path.c_str());
    }
}

void builtin_browser_cancel_all()
{
    // Finishing the open request brings up the next queued one, so the loop goes on until both are
    // gone. A completion that answered every null by opening a new picker would keep it from
    // ending.
    while (g_builtin_browser.open || !s_queue.empty()) {
        // Reached when a completion calls this: the state is closed by then, but requests may
        // still be queued.
        if (!g_builtin_browser.open) {
            QueuedRequest next = std::move(s_queue.front());
            s_queue.pop_front();
            if (next.request.completion) next.request.completion(nullptr);
            continue;
        }
        oui_builtin_browser_finish(nullptr);
    }
}

bool oui_browser_filter_match(const fs::path& path)
{
    const BuiltinBrowserState& b = g_builtin_browser;
    if (b.patterns.empty()) return true;
    // Patterns see the file name alone, not its folders, and one match is enough.
    std::string name = path.filename().string();
    for (const std::string& pattern : b.patterns)
        if (picker_pattern_match(name.c_str(), pattern.c_str())) return true;
    return false;
}

bool oui_browser_entry_less(const BrowserEntry& a, const BrowserEntry& b)
{
    // Folders sort before files whatever their names: a folder Zeta precedes a file alpha.bin.
    // Names differing only in ASCII case compare as equal, so their order among themselves is not
    // fixed.
    if (a.is_directory != b.is_directory) return a.is_directory;
    return lowercase(a.path.filename().string()) < lowercase(b.path.filename().string());
}

// The request's own test of a file the patterns take, asked again only for
// a file that changed since its last answer.
static bool kept_by_request(BuiltinBrowserState& b, const fs::directory_entry& e)
{
    std::error_code size_ec, time_ec;
    const std::uintmax_t size = e.file_size(size_ec);
    const fs::file_time_type time = e.last_write_time(time_ec);
    // Without both size and time a change could not be noticed, so the request is asked and the
    // answer is not kept.
    if (size_ec || time_ec) return b.keep_file(e.path().c_str());
    auto [at, added] = b.kept.try_emplace(e.path().string());
    BuiltinBrowserState::KeptFile& k = at->second;
    // A new record starts as zeros, which could equal a real size and time, so added forces the
    // first question.
    if (added || k.size != size || k.time != time) k = {size, time, b.keep_file(e.path().c_str())};
    return k.keep;
}

bool builtin_browser_list(std::vector<BrowserEntry>* out)
{
    BuiltinBrowserState& b = g_builtin_browser;
    out->clear();
    std::error_code ec;
    // With this option a folder that denies permission gives an empty list rather than an error.
    fs::directory_iterator it(fs::path(b.folder), fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        // This runs every frame, so a more exact message already shown, such as the one from
        // builtin_browser_folder_entered, is left standing.
        if (!b.message[0]) oui_copy_text(b.message, sizeof b.message, "Unable to open this folder.");
        return false;
    }
    // An entry that fails half-way ends the listing with what was read.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code st_ec;
        fs::file_status st = it->status(st_ec);
        // One entry whose status cannot be read is left out, and the rest are still listed.
        if (st_ec) continue;
        bool dir = fs::is_directory(st);
        // Folders stay in the list for file requests too, since they are the way to move about;
        // patterns apply only to files.
        bool keep = b.kind == PICKER_FOLDER ? dir : (dir || oui_browser_filter_match(it->path()));
        // Only then the request's own test, which may open the file.
        if (keep && !dir && b.keep_file) keep = kept_by_request(b, *it);
        if (keep) out->push_back(BrowserEntry{it->path(), dir});
    }
    std::sort(out->begin(), out->end(), oui_browser_entry_less);
    return true;
}

void builtin_browser_folder_entered()
{
    BuiltinBrowserState& b = g_builtin_browser;
    if (is_dir(b.folder)) b.message[0] = 0;
    else oui_copy_text(b.message, sizeof b.message, "That folder does not exist or cannot be opened.");
}

void builtin_browser_up()
{
    BuiltinBrowserState& b = g_builtin_browser;
    fs::path folder = b.folder;
    // "/a/b/" has the parent "/a/b" as a path: step over a trailing separator.
    if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path()) folder = folder.parent_path();
    fs::path parent = folder.parent_path();
    // At the root the parent is the root itself, and a lone relative name has an empty parent. In
    // both cases nothing changes.
    if (parent.empty() || parent == folder) return;
    if (!set_path(b.folder, sizeof b.folder, parent.string())) return;
    b.file[0] = 0;
    b.message[0] = 0;
}

void builtin_browser_home()
{
    BuiltinBrowserState& b = g_builtin_browser;
    const char* home = std::getenv("HOME");
    // HOME unset or too long leaves the folder, file and message as they were.
    if (!home || !set_path(b.folder, sizeof b.folder, home)) return;
    b.file[0] = 0;
    b.message[0] = 0;
}

void builtin_browser_click(const BrowserEntry& entry)
{
    BuiltinBrowserState& b = g_builtin_browser;
    std::string p = entry.path.string();
    char* field = entry.is_directory ? b.folder : b.file;
    size_t field_size = entry.is_directory ? sizeof b.folder : sizeof b.file;
    if (!set_path(field, field_size, p)) {
        oui_copy_text(b.message, sizeof b.message, "That path is too long.");
        return;
    }
    // Entering a folder drops the file chosen before. Picking a file withdraws the consent to
    // overwrite, which was given for another target.
    if (entry.is_directory) b.file[0] = 0;
    else b.overwrite_armed = false;
    b.message[0] = 0;
}

void builtin_browser_file_edited() { g_builtin_browser.overwrite_armed = false; }

// For saving, the label follows overwrite_armed, so the button names what the next press will do.
const char* builtin_browser_confirm_label()
{
    const BuiltinBrowserState& b = g_builtin_browser;
    if (b.kind == PICKER_FOLDER) return "Use this folder";
    if (b.kind == PICKER_SAVE) return b.overwrite_armed ? "Overwrite" : "Save here";
    return "Use selected file";
}

// A typed name is taken relative to the folder shown, never to the working
// directory the player cannot see.
static fs::path file_target()
{
    const BuiltinBrowserState& b = g_builtin_browser;
    fs::path target = b.file;
    // With /roms shown, a.bin becomes /roms/a.bin, while /tmp/a.bin is kept as typed.
    if (target.is_relative()) target = fs::path(b.folder) / target;
    return target;
}

bool builtin_browser_confirm()
{
    BuiltinBrowserState& b = g_builtin_browser;
    // A closed browser has no completion to call, so confirming it does nothing.
    if (!b.open) return false;
    if (b.kind == PICKER_FOLDER) {
        if (!is_dir(b.folder)) {
            oui_copy_text(b.message, sizeof b.message, "Open an existing folder first.");
            return false;
        }
        // Copied because finishing resets the field that holds it.
        std::string folder = b.folder;
        oui_builtin_browser_finish(folder.c_str());
        return true;
    }
    if (b.kind == PICKER_SAVE) {
        fs::path typed = b.file;
        // A name ending in a separator, such as saves/, has no file name and is refused like an
        // empty field.
        if (!b.file[0] || !typed.has_filename()) {
            oui_copy_text(b.message, sizeof b.message, "Type a file name to save as.");
            return false;
        }
        fs::path target = file_target();
        fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(b.folder);
        if (!is_dir(parent)) {
            oui_copy_text(b.message, sizeof b.message, "That folder does not exist.");
            return false;
        }
        std::error_code ec;
        // The link itself is examined, so a link whose target is gone still counts as existing and
        // asks for the second press.
        bool exists = fs::exists(fs::symlink_status(target, ec)) && !ec;
        if (!exists || b.overwrite_armed) {
            std::string chosen = target.string();
            oui_builtin_browser_finish(chosen.c_str());
            return true;
        }
        // The first press only arms and warns; a second one passes the test above and finishes.
        // builtin_browser_file_edited disarms it when the name changes in between.
        b.overwrite_armed = true;
        oui_copy_text(b.message, sizeof b.message, "That file already exists. Press Overwrite to replace it.");
        return false;
    }
    // An empty field gives an empty path, which is_file refuses.
    fs::path target = b.file[0] ? file_target() : fs::path();
    // The patterns are tested again because a typed name need not come from the list.
    if (is_file(target) && oui_browser_filter_match(target)) {
        std::string chosen = target.string();
        oui_builtin_browser_finish(chosen.c_str());
        return true;
    }
    if (!b.filter_description.empty())
        std::snprintf(b.message, sizeof b.message, "Select an existing file matching: %s", b.filter_description.c_str());
    else
        oui_copy_text(b.message, sizeof b.message, "Select an existing file of the right type.");
    return false;
}

void builtin_browser_cancel()
{
    // The test keeps a late cancel from reaching oui_builtin_browser_finish, which could otherwise
    // open a queued request.
    if (g_builtin_browser.open) oui_builtin_browser_finish(nullptr);
}
