// Shader presets (see the header): the folder walk, display names, matching
// and the choice. Reads the folder tree; never writes a file (the row's
// "Folder" button creates the folder itself).
#include "launcher/settings/shader_presets.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/settings/snes_config_bridge.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

namespace fs = std::filesystem;

namespace {

std::vector<ShaderPresetEntry> s_presets;

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Taken afresh each time: the program's folder never moves, but tests point
// the asset base elsewhere.
std::string oui_shader_folder() { return oui_asset_path("assets/shaders"); }

const std::vector<ShaderPresetEntry>& oui_shader_presets() { return s_presets; }

std::string oui_shader_list_name(size_t index)
{
    if (index >= s_presets.size()) return "";
    const ShaderPresetEntry& e = s_presets[index];
    bool shared = false;
    for (size_t i = 0; i < s_presets.size() && !shared; i++) shared = i != index && s_presets[i].name == e.name;
    if (!shared) return e.name;
    std::string rel = fs::path(e.path).lexically_relative(oui_shader_folder()).generic_string();
    if (rel.empty() || rel.rfind("..", 0) == 0) rel = fs::path(e.path).filename().string();
    return e.name + " (" + rel + ")";
}

bool oui_is_shader_file(const std::string& path)
{
    std::string ext = lower(fs::path(path).extension().string());
    return ext == ".glsl" || ext == ".glslp";
}

bool oui_path_has_hidden_part(const std::string& rel)
{
    for (const fs::path& part : fs::path(rel)) {
        std::string p = part.string();
        if (p == "." || p == "..") continue;
        if (!p.empty() && (p[0] == '_' || p[0] == '.')) return true;
    }
    return false;
}

std::string oui_shader_display_name(const std::string& rel)
{
    std::string s = rel;
    size_t last = s.find_last_of('/');
    size_t start = last == std::string::npos ? 0 : last + 1;
    std::string leaf = s.substr(start);
    if (leaf != "." && leaf != "..") {
        size_t dot = leaf.find_last_of('.');
        if (dot != std::string::npos) s.resize(start + dot);
    }
    for (char& c : s)
        if (c == '-' || c == '/' || c == '_') c = ' ';
    bool up = true;
    for (char& c : s) {
        if (up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        up = std::isspace(static_cast<unsigned char>(c)) != 0;
    }
    return s;
}

void oui_shader_preset_scan()
{
    s_presets.clear();
    std::error_code ec;
    const fs::path folder = oui_shader_folder();
    if (!fs::is_directory(folder, ec)) return;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (!it->is_regular_file(fe) || !oui_is_shader_file(it->path().string())) continue;
        fs::path canon = fs::weakly_canonical(it->path(), fe);
        if (fe) continue;
        std::string rel = canon.lexically_relative(base).generic_string();
        if (rel.empty() || rel.rfind("..", 0) == 0 || oui_path_has_hidden_part(rel)) continue;
        s_presets.push_back({oui_shader_display_name(rel), it->path().string()});
    }
    // Equal names keep one order from scan to scan (the walk's order is the
    // file system's): their paths decide.
    std::sort(s_presets.begin(), s_presets.end(), [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) {
        return a.name != b.name ? a.name < b.name : a.path < b.path;
    });
}

bool oui_shader_preset_matches(const std::string& preset, const char* stored)
{
    if (!stored || !*stored) return false;
    std::error_code ec;
    if (fs::equivalent(fs::path(stored), fs::path(preset), ec) && !ec) return true;
    ec.clear();
    return fs::equivalent(fs::path(oui_asset_path(stored)), fs::path(preset), ec) && !ec;
}

std::string oui_shader_stored_path(const LauncherState* s, const std::string& preset)
{
    std::error_code ec;
    fs::path canon = fs::weakly_canonical(preset, ec);
    if (ec) return preset;
    if (s && oui_is_snes_title(&s->desc)) {
        fs::path base = fs::weakly_canonical(oui_shader_folder(), ec);
        if (ec) return preset;
        std::string rel = canon.lexically_relative(base).generic_string();
        // A preset outside the folder (or a relative path that climbs out of
        // it) is stored as it stands: "assets/shaders/../x" would name
        // another file once the host resolves it beside the program.
        if (rel.empty() || rel.rfind("..", 0) == 0 || rel[0] == '/') return canon.generic_string();
        return "assets/shaders/" + rel;
    }
    fs::path cwd = fs::weakly_canonical(fs::current_path(ec), ec);
    if (ec) return preset;
    std::string rel = canon.lexically_relative(cwd).generic_string();
    return rel.empty() ? preset : rel;
}

void oui_set_shader(LauncherState* s, const char* text)
{
    if (!s || !s->desc.shader_row) return;
    if (!text) text = "";
    if (std::strlen(text) >= sizeof s->settings.shader) {
        oui_copy(s->settings_ui.status_text, "That shader path is too long to keep (at most 511 characters).");
        return;
    }
    // config.ini keeps the path on one line, and cuts it at a '#'.
    if (std::strpbrk(text, "\r\n#")) {
        oui_copy(s->settings_ui.status_text,
                 "That shader path holds a line break or a '#', which config.ini cannot keep; choose another file.");
        return;
    }
    oui_copy(s->settings.shader, text);
    if (!text[0]) return;
    s->settings.output_method = 2;
    s->settings.renderer_index = 1;
    oui_copy_renderer_name(s);
}

void oui_clear_shader(LauncherState* s)
{
    if (s && s->desc.shader_row) s->settings.shader[0] = 0;
}
