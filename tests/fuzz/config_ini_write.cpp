// The in-place write of config.ini: the input is the file. One known key,
// and one of the writers (the game's exit write of what the player changed,
// the launcher's write of what it changed, the write of given keys that the
// start-up migrations use), are chosen from the input's hash; the key gets
// a value other than the one read. Then, for any file:
//  - Either the write refused the file (it holds a NUL byte) and left it
//    byte for byte, or the next reading takes the new value.
//  - Every line that does not set that key stays as it was: the only new
//    lines are the key's own and, for a file without a section the reader
//    takes for it, a blank line and that section's header.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/config.h"
#include "desktop/title.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A key of the writer: where it stands, what the reader made of it, and a
// value other than that one, with the text the given-keys write sets.
struct Key {
    const char* section;
    const char* key;
    const char* former;  // its name in the former [Video] and [Emulation], or null
    std::string (*get)(const Config& c);
    std::string (*change)(Config* c, uint32_t h);  // returns the value's text
};

std::string num(long v) { return std::to_string(v); }

// A number of [lo, hi] other than now.
long other_than(long now, long lo, long hi, uint32_t h)
{
    long v = lo + static_cast<long>(h % static_cast<uint32_t>(hi - lo + 1));
    return v == now ? (v == hi ? lo : v + 1) : v;
}

const Key kKeys[] = {
    {"Sound", "Volume", nullptr, [](const Config& c) { return num(c.volume); },
     [](Config* c, uint32_t h) { return num(c->volume = static_cast<int32_t>(other_than(c->volume, 0, 100, h))); }},
    {"Sound", "EnableAudio", nullptr, [](const Config& c) { return num(c.enable_audio); },
     [](Config* c, uint32_t) { return num(c->enable_audio = !c->enable_audio); }},
    {"Sound", "AudioFreq", nullptr, [](const Config& c) { return num(c.audio_freq); },
     [](Config* c, uint32_t h) {
         return num(c->audio_freq = static_cast<int32_t>(other_than(c->audio_freq, 22050, 48000, h)));
     }},
    {"Graphics", "Fullscreen", nullptr, [](const Config& c) { return num(c.fullscreen); },
     [](Config* c, uint32_t h) {
         return num(c->fullscreen = static_cast<uint8_t>(other_than(c->fullscreen, 0, 2, h)));
     }},
    {"Graphics", "WindowScale", nullptr, [](const Config& c) { return num(c.window_scale); },
     [](Config* c, uint32_t h) {
         return num(c->window_scale = static_cast<uint8_t>(other_than(c->window_scale, 1, 10, h)));
     }},
    {"Graphics", "VSync", "Vsync", [](const Config& c) { return num(c.vsync); },
     [](Config* c, uint32_t h) {
         c->vsync = static_cast<uint8_t>(other_than(c->vsync, 0, 2, h));
         return std::string(c->vsync == 2 ? "adaptive" : c->vsync ? "1" : "0");
     }},
    {"Graphics", "LinearFiltering", "LinearFilter", [](const Config& c) { return num(c.linear_filtering); },
     [](Config* c, uint32_t) { return num(c->linear_filtering = !c->linear_filtering); }},
    {"Graphics", "FrameBlend", "FrameBlend", [](const Config& c) { return num(c.frame_blend); },
     [](Config* c, uint32_t) { return num(c->frame_blend = !c->frame_blend); }},
    {"Graphics", "Renderer", "Renderer", [](const Config& c) { return std::string(c.renderer); },
     [](Config* c, uint32_t h) {
         const std::string now = c->renderer;
         std::snprintf(c->renderer, sizeof c->renderer, "r%u", static_cast<unsigned>(h % 1000));
         if (now == c->renderer) std::strcat(c->renderer, "x");
         return std::string(c->renderer);
     }},
    {"Graphics", "Shader", nullptr, [](const Config& c) { return std::string(c.shader ? c.shader : ""); },
     [](Config* c, uint32_t h) {
         static char path[32];
         const std::string now = c->shader ? c->shader : "";
         std::snprintf(path, sizeof path, "shaders/s%u.glslp", static_cast<unsigned>(h % 1000));
         if (now == path) std::strcat(path, "x");
         c->shader = path;
         return std::string(path);
     }},
    {"General", "RunAhead", "RunAhead", [](const Config& c) { return num(c.run_ahead); },
     [](Config* c, uint32_t h) { return num(c->run_ahead = static_cast<int32_t>(other_than(c->run_ahead, 0, 4, h))); }},
    {"General", "SkipLauncher", nullptr, [](const Config& c) { return num(c.skip_launcher); },
     [](Config* c, uint32_t) { return num(c->skip_launcher = !c->skip_launcher); }},
    {"Netplay", "PlayerName", nullptr, [](const Config& c) { return std::string(c.player_name); },
     [](Config* c, uint32_t h) {
         const std::string now = c->player_name;
         std::snprintf(c->player_name, sizeof c->player_name, "Player %u", static_cast<unsigned>(h % 1000));
         if (now == c->player_name) std::strcat(c->player_name, "x");
         return std::string(c->player_name);
     }},
    {"Controller", "SourceP1", nullptr, [](const Config& c) { return num(c.source[0]); },
     [](Config* c, uint32_t h) { return num(c->source[0] = static_cast<int32_t>(other_than(c->source[0], 0, 2, h))); }},
    {"GamepadMap", "EnableGamepad2", nullptr, [](const Config& c) { return num(c.gamepad_enabled[1]); },
     [](Config* c, uint32_t) {
         c->gamepad_enabled[1] = !c->gamepad_enabled[1];
         return std::string(c->gamepad_enabled[1] ? "true" : "false");
     }},
};

struct FileLine {
    std::string text;  // without its line feed and a carriage return before it
    std::string end;   // "", "\n" or "\r\n"
    bool last;         // the file's last line
};

std::vector<FileLine> file_lines(const std::string& file)
{
    std::vector<FileLine> lines;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t nl = file.find('\n', pos);
        FileLine l;
        l.text = file.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        l.end = nl == std::string::npos ? "" : "\n";
        if (!l.text.empty() && l.text.back() == '\r' && !l.end.empty()) {
            l.text.pop_back();
            l.end = "\r\n";
        }
        pos = nl == std::string::npos ? file.size() : nl + 1;
        l.last = pos == file.size();
        lines.push_back(l);
    }
    return lines;
}

// Whether the line sets name, live or commented out (blanks, an optional
// '#' and blanks, the name in either case, blanks and '=').
bool sets(const std::string& line, const char* name)
{
    if (!name) return false;
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    if (line[i] == '#') {
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos) return false;
    }
    const size_t n = std::strlen(name);
    if (line.size() - i < n || !text_span_equal_nocase(line.data() + i, n, name)) return false;
    i = line.find_first_not_of(" \t", i + n);
    return i != std::string::npos && line[i] == '=';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_clear_dir();
    const std::string before(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz_path("config.ini");
    fuzz_write(path, before);
    g_title = nullptr;
    config_reset_for_tests();
    config_read(path.c_str());

    const uint32_t h = fuzz_hash(data, size);
    const Key& k = kKeys[h % (sizeof kKeys / sizeof kKeys[0])];
    const int road = static_cast<int>((h / 16) % 3);
    Config expected = g_config;
    const std::string value = k.change(&expected, h / 64);
    bool refused = false;
    if (road == 0) {
        g_config = expected;
        config_mark_changed(k.key);
        WriteConfigFile(path.c_str());
    } else if (road == 1) {
        const Config was = g_config;
        g_config = expected;
        config_write_changed(path.c_str(), &was);
    } else {
        const ConfigKeyEdit edit = {k.section, k.key, value.c_str()};
        char why[1200];
        refused = !config_write_keys(path.c_str(), &edit, 1, why, sizeof why);
    }
    const std::string after = fuzz_read(path);
    const bool has_nul = before.find('\0') != std::string::npos;
    if (after == before) {
        fuzz_check(has_nul, "only a file holding a NUL byte is refused");
        fuzz_check(road != 2 || refused, "the given-keys write says it refused the file");
        config_reset_for_tests();
        return 0;
    }
    fuzz_check(!has_nul && !refused, "a refused file is left as it was");

    config_reset_for_tests();
    config_read(path.c_str());
    fuzz_check(k.get(g_config) == k.get(expected), "the next reading takes the new value");

    // The lines that do not set the key, before and after.
    std::vector<FileLine> was, now;
    for (const FileLine& l : file_lines(before))
        if (!sets(l.text, k.key) && !sets(l.text, k.former)) was.push_back(l);
    for (const FileLine& l : file_lines(after))
        if (!sets(l.text, k.key) && !sets(l.text, k.former)) now.push_back(l);
    const std::string header = std::string("[") + k.section + "]";
    if (now.size() == was.size() + 2 && now[now.size() - 2].text.empty() && now.back().text == header)
        now.resize(was.size());
    fuzz_check(now.size() == was.size(), "no line but the key's and its new section's is added or lost");
    for (size_t i = 0; i < was.size(); i++) {
        // An unended last line gets a line ending when a line follows it
        // now (a carriage return it ended in then stands before the feed).
        if (was[i].last && was[i].end.empty()) {
            const std::string bytes = now[i].text + now[i].end;
            const bool kept = bytes.compare(0, was[i].text.size(), was[i].text) == 0;
            const std::string added = kept ? bytes.substr(was[i].text.size()) : std::string("?");
            fuzz_check(added.empty() || added == "\n" || added == "\r\n", "every other line stays as it was");
            continue;
        }
        fuzz_check(now[i].text == was[i].text, "every other line stays as it was");
        fuzz_check(now[i].end == was[i].end, "every other line keeps its line ending");
    }
    config_reset_for_tests();
    return 0;
}
