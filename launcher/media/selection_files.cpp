// Pointer files: reading at start-up, the exit-time rom.cfg. Nothing here
// keeps state; every read is bounded (first line, 1,023 characters).
#include "launcher/media/selection_files.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>

#include "launcher/media/media_file.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

int oui_exe_dir(char* out, size_t out_size)
{
    if (!out || out_size == 0) return 0;
    out[0] = 0;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    exe[n] = 0;
    char* slash = std::strrchr(exe, '/');
    if (!slash) return 0;
    size_t len = static_cast<size_t>(slash - exe);
    if (len == 0) len = 1;  // the root directory
    if (len >= out_size) return 0;
    std::memcpy(out, exe, len);
    out[len] = 0;
    return 1;
}

static bool file_opens(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The first line of a pointer file without its line end; false when the
// file cannot be read or the line is empty.
static bool first_line(const char* path, char (&line)[1024])
{
    if (!path || !*path || std::strlen(path) >= 1024) return false;
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return false;
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
    return len > 0;
}

static bool read_one(const char* path, char* out, size_t out_size)
{
    char line[1024];
    if (!first_line(path, line) || !file_opens(line)) return false;
    oui_copy_text(out, out_size, line);
    return true;
}

// A pointer file that names a file no longer there.
static bool names_a_lost_file(const char* path)
{
    char line[1024];
    return first_line(path, line) && !file_opens(line);
}

static bool has_separator_or_drive(const char* name)
{
    return std::strchr(name, '/') || std::strchr(name, '\\') || (std::strlen(name) > 2 && name[1] == ':');
}

// The places a pointer file is looked for: name as it stands (from the
// working directory), then, for a bare name, beside the executable. fn
// answers for one place; the first true ends the walk.
template <typename Fn>
static bool at_each_place(const char* name, Fn fn)
{
    if (!name || !*name) return false;
    if (fn(name)) return true;
    char dir[1024];
    if (has_separator_or_drive(name) || !oui_exe_dir(dir, sizeof dir)) return false;
    char path[2100];
    int n = std::snprintf(path, sizeof path, "%s/%s", dir, name);
    return n > 0 && static_cast<size_t>(n) < sizeof path && fn(path);
}

int oui_read_path_file(const char* name, char* out, size_t out_size)
{
    return at_each_place(name, [&](const char* path) { return read_one(path, out, out_size); }) ? 1 : 0;
}

bool oui_write_path_file(const char* directory, const char* name, const char* value)
{
    if (!name || !*name) return true;
    char path[1100];
    int n;
    if (directory && *directory) {
        size_t dl = std::strlen(directory);
        bool ends = directory[dl - 1] == '/' || directory[dl - 1] == '\\';
        n = std::snprintf(path, sizeof path, ends ? "%s%s" : "%s/%s", directory, name);
    } else {
        n = std::snprintf(path, sizeof path, "%s", name);
    }
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return true;
    if (!value || !*value) return std::remove(path) == 0 || errno == ENOENT;
    size_t len = std::strlen(value);
    std::string line(value, len);
    line += '\n';
    return media_replace_file(path, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

// The pointer files a selection is read from, in order: the title's own,
// then rom.cfg and disc.cfg where the title's is not one of them.
static int selection_names(const LauncherDescriptor* desc, const char* names[3])
{
    const char* name = desc && desc->cfg_file_name && desc->cfg_file_name[0] ? desc->cfg_file_name : "rom.cfg";
    int n = 0;
    names[n++] = name;
    if (strcasecmp(media_last_component(name), "rom.cfg") != 0) names[n++] = "rom.cfg";
    if (strcasecmp(media_last_component(name), "disc.cfg") != 0) names[n++] = "disc.cfg";
    return n;
}

int oui_load_selection(const LauncherDescriptor* desc, const char* content_path, char* out, size_t out_size)
{
    // The host's own choice (the ROM it resolved or was given) comes first.
    if (content_path && *content_path && file_opens(content_path)) return 0;
    const char* names[3];
    const int count = selection_names(desc, names);
    for (int i = 0; i < count; i++)
        if (oui_read_path_file(names[i], out, out_size)) return 1;
    return 0;
}

bool oui_selection_lost(const LauncherDescriptor* desc)
{
    const char* names[3];
    const int count = selection_names(desc, names);
    for (int i = 0; i < count; i++)
        if (at_each_place(names[i], names_a_lost_file)) return true;
    return false;
}

void oui_write_rom_pointer(const LauncherState* s)
{
    if (!s) return;
    const LauncherDescriptor& d = s->desc;
    // 1. Not with setup tools' jobs, nor with a disc set.
    bool jobs = d.prepare || d.prepare_with_progress || d.rebuild || d.bios_prepare || d.toolchain_ensure;
    if (jobs || s->media.discs.disc_count >= 2) return;
    // 2. A single-file game that opens.
    if (s->profile && s->profile->media_kind == PROFILE_MEDIA_DISC) return;
    const char* game = s->media.game.game_path;
    if (!s->media.game.game_selected || !game[0] || !file_opens(game)) return;
    // 3. Verified when the title expects a digest.
    if (rom_verify_has_digests(&s->media.expect) && !rom_verify_verified(&s->media.game, &s->media.expect)) return;
    // 4. Its full path.
    char full[PATH_MAX];
    if (!realpath(game, full)) return;
    size_t len = std::strlen(full);
    if (len < 1 || len > 1023) return;
    // 5. Into the working directory, then beside the executable.
    const char* name = s->cfg_file_name && s->cfg_file_name[0] ? s->cfg_file_name : "rom.cfg";
    if (std::strlen(name) > 1099) return;
    oui_write_path_file(nullptr, name, full);
    char dir[1024];
    if (oui_exe_dir(dir, sizeof dir) && dir[0] && !has_separator_or_drive(name)) oui_write_path_file(dir, name, full);
}

// ---------------------------------------------------------------------------
// Committing a selection
// ---------------------------------------------------------------------------
// The disc.cfg value: every disc of a set of two or more (one per line; an
// empty entry stays an empty line) when any disc file of it exists, else the
// selected game.
static std::string disc_value(const LauncherState* s)
{
    const RomGameBlock& g = s->media.game;
    std::string game = g.game_selected ? g.game_path : "";
    const DiscSetBlock& b = s->media.discs;
    if (b.disc_count < 2 || disc_set_located(&b) == 0) return game;
    std::string v;
    for (int32_t i = 0; i < b.disc_count; i++) {
        if (i) v += '\n';
        v += disc_set_path(&b, i);
    }
    return v;
}

void oui_save_selection(LauncherState* s)
{
    if (!s) return;
    const RomGameBlock& g = s->media.game;
    std::string rom = g.game_selected ? g.game_path : "";
    std::string bios = s->media.bios_hooks.bios_used && s->settings.bios_path[0] ? s->settings.bios_path : "";
    std::string disc = disc_value(s);
    if (!s->desc.no_selection_files) {
        char exe[1024] = "";
        char relaunch_dir[1024] = "";
        const char* dirs[3];
        int n = 0;
        dirs[n++] = nullptr;  // the working directory
        if (oui_exe_dir(exe, sizeof exe)) dirs[n++] = exe;
        const char* slash = std::strrchr(s->relaunch_path, '/');
        if (slash && (size_t)(slash - s->relaunch_path) < sizeof relaunch_dir) {
            oui_copy_text_n(relaunch_dir, sizeof relaunch_dir, s->relaunch_path, (size_t)(slash - s->relaunch_path));
            dirs[n++] = relaunch_dir;
        }
        // Failures are shown (the first one) but do not stop the others.
        bool shown = false;
        for (int i = 0; i < n; i++) {
            const char* names[3] = {"rom.cfg", "disc.cfg", "bios.cfg"};
            const std::string* values[3] = {&rom, &disc, &bios};
            for (int k = 0; k < 3; k++) {
                if (oui_write_path_file(dirs[i], names[k], values[k]->c_str()) || shown) continue;
                std::snprintf(s->status_text, sizeof s->status_text, "Could not save the selection to %s%s%s.",
                              dirs[i] ? dirs[i] : "", dirs[i] ? "/" : "", names[k]);
                shown = true;
            }
        }
    }
    const LauncherDescriptor& d = s->desc;
    const DiscSetBlock& b = s->media.discs;
    if (b.disc_count >= 2 && d.disc_set_changed) {
        const char* paths[DISC_SET_MAX];
        for (int32_t i = 0; i < b.disc_count; i++) paths[i] = disc_set_path(&b, i);
        d.disc_set_changed(d.host_context, paths, b.disc_count, bios.c_str());
    } else if (d.selection_changed) {
        d.selection_changed(d.host_context, rom.c_str(), bios.c_str());
    }
}
