// Shader presets for the host's GLSL chain: the list of presets found under
// the shader folder "assets/shaders" beside the program (subfolders too;
// names or folders beginning with '_' or '.' are left out), their display
// names, matching a stored [Graphics] Shader text against a preset, and the
// choice itself (the settings' shader text; choosing one also switches the
// output to OpenGL).
//
// One process-wide list, rebuilt by every scan; UI thread only.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct LauncherState;

struct ShaderPresetEntry {
    std::string name;  // display name
    std::string path;  // as the folder walk gives it
};

// The shader folder ("assets/shaders" beside the program).
std::string oui_shader_folder();
void oui_shader_preset_scan();
const std::vector<ShaderPresetEntry>& oui_shader_presets();
// The name the preset list shows for entry i: its display name, followed by
// its file inside the shader folder when another entry has the same display
// name (plain.glsl and plain.glslp both read "Plain"). "" out of range.
std::string oui_shader_list_name(size_t index);

// "crt-royale_fast.glslp" -> "Crt Royale Fast"; leading folders stay.
std::string oui_shader_display_name(const std::string& relative_path);
bool oui_is_shader_file(const std::string& path);
bool oui_path_has_hidden_part(const std::string& relative_path);
// The stored text and the preset name the same existing file (directly or
// as an asset path beside the program).
bool oui_shader_preset_matches(const std::string& preset_path, const char* stored);
// The text a chosen preset is stored as: for the SNES title "assets/shaders"
// joined with the preset's path inside the folder (what the host resolves
// beside the program), else the path relative to the working directory; the
// listed path when neither can be formed.
std::string oui_shader_stored_path(const LauncherState* state, const std::string& preset_path);

// Only with the descriptor's shader choice. A non-empty text also selects the
// OpenGL output (OutputMethod 2, renderer 1). A text that does not fit the
// 511-character field is refused (the settings' status says so); null
// stores empty.
void oui_set_shader(LauncherState* state, const char* text);
void oui_clear_shader(LauncherState* state);
