// The README's table of default keys against what the program really binds:
// every [KeyMap] line of the config.ini text a new player gets, and the
// keybinds.ini keys of player 1's buttons, and the in-game launcher's key and
// pad gesture, which the demo's title record turns on; and every hotkey that
// Settings -> Hotkeys lists for that title, with the key the page shows for
// it ("none" where it shows no key). A change to any of these defaults that
// the README does not follow fails here.
#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/input.h"
#include "desktop/launcher_bridge.h"
#include "desktop/title.h"
#include "launcher/binding/bind_state.h"
#include "launcher/input/ini_edit.h"
#include "launcher/input/keybinds.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "tests/support/child_process.h"

namespace {

std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, sep)) out.push_back(trim(item));
    return out;
}

// name -> default cell of the README's table.
std::map<std::string, std::string> readme_keys(std::string* problem)
{
    std::string text = read_whole_file(std::string(KORVANE_SOURCE_DIR) + "/README.md");
    size_t begin = text.find("<!-- default keys -->"), end = text.find("<!-- end of default keys -->");
    std::map<std::string, std::string> keys;
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        *problem = "the README has no table of default keys";
        return keys;
    }
    std::istringstream rows(text.substr(begin, end - begin));
    std::string row;
    while (std::getline(rows, row)) {
        if (row.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells = split(row.substr(1), '|');
        if (cells.size() < 3) continue;
        // "`up`, `down`" with "Up, Down": one entry per name.
        std::vector<std::string> names = split(cells[0], ','), values = split(cells[2], ',');
        bool list_row = names.size() > 1;
        for (size_t i = 0; i < names.size(); i++) {
            std::string n = names[i];
            if (n.size() > 2 && n.front() == '`' && n.back() == '`') n = n.substr(1, n.size() - 2);
            keys[n] = list_row ? (i < values.size() ? values[i] : "") : trim(cells[2]);
        }
    }
    return keys;
}

}  // namespace

TEST(ReadmeKeys, TableMatchesTheDefaultConfigAndKeybinds)
{
    std::string problem;
    std::map<std::string, std::string> readme = readme_keys(&problem);
    ASSERT_TRUE(problem.empty()) << problem;
    const std::map<std::string, std::string> in_readme = readme;

    // Every [KeyMap] line of a new config.ini, its keys as a list.
    g_title = nullptr;
    std::istringstream text(config_default_text());
    std::string line, section;
    int checked = 0;
    while (std::getline(text, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        if (section != "[KeyMap]") continue;
        size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        std::string name = trim(line.substr(0, eq));
        std::vector<std::string> want = split(line.substr(eq + 1), ',');
        std::string joined;
        for (const std::string& k : want) joined += (joined.empty() ? "" : ", ") + k;
        ASSERT_TRUE(readme.count(name)) << "the README does not list " << name;
        EXPECT_EQ(readme[name], joined) << name;
        readme.erase(name);
        checked++;
    }
    EXPECT_GE(checked, 15);

    // Player 1's buttons from the keybinds.ini a new player gets.
    std::string dir = fresh_test_dir();
    keybinds_init((dir + "/korvane").c_str());
    for (int row = 0; row < KEYBINDS_ROWS; row++) {
        std::string name = g_keybinds_rows[row].name;
        ASSERT_TRUE(readme.count(name)) << "the README does not list the button " << name;
        EXPECT_EQ(readme[name], SDL_GetScancodeName((SDL_Scancode)g_keybinds_players[0][g_keybinds_rows[row].index]))
            << name;
        readme.erase(name);
    }
    // The in-game launcher: the demo's title record turns it on, which binds
    // OpenLauncher and the pad gesture.
    std::string record = read_whole_file(std::string(KORVANE_SOURCE_DIR) + "/demo/title.ini");
    EXPECT_NE(record.find("\ningame_launcher = 1\n"), std::string::npos) << "the demo does not turn it on";
    config_reset_for_tests();
    config_enable_open_launcher_key();
    char key[64];
    ASSERT_EQ(config_default_key_text("OpenLauncher", key, sizeof key), 1);
    ASSERT_TRUE(readme.count("OpenLauncher")) << "the README does not list OpenLauncher";
    EXPECT_EQ(readme["OpenLauncher"], key);
    readme.erase("OpenLauncher");
    TitleDescriptor title = {};
    title.ingame_launcher = 1;
    g_title = &title;
    input_setup_gestures();
    g_title = nullptr;
    ASSERT_TRUE(readme.count("LauncherGesture")) << "the README does not list LauncherGesture";
    PadGesture listed = {};
    ASSERT_TRUE(input_parse_gesture(&listed, readme["LauncherGesture"].c_str(), "", "readme", "LauncherGesture"));
    EXPECT_TRUE(g_launcher_gesture.enabled);
    EXPECT_EQ(listed.buttons, g_launcher_gesture.buttons);
    EXPECT_EQ(listed.stick_buttons, g_launcher_gesture.stick_buttons);
    readme.erase("LauncherGesture");

    // The hotkeys of Settings -> Hotkeys, as the launcher is built for the
    // demo (its title record turns the in-game launcher on) over the
    // config.ini a new player gets, each with the key the page shows.
    title.display_name = "Korvane Demo";
    title.player_count = 2;
    g_title = &title;
    const std::string config = dir + "/config.ini";
    write_whole_file(config, config_default_text());
    LauncherDescriptor desc{};
    launcher_bridge_build(nullptr, &desc, config.c_str(), 1);
    std::unique_ptr<LauncherState> state(new LauncherState);
    oui_state_init(state.get(), nullptr, &desc, nullptr);
    const std::string keybinds = dir + "/keybinds.ini";
    bind_init(state.get(), desc.config_path, keybinds.c_str());
    g_title = nullptr;
    const uint32_t offered = oui_offered_hotkeys(state.get());
    int hotkeys = 0;
    for (int h = 0; h < BIND_SNES_HOTKEYS; h++) {
        if (!(offered >> h & 1)) continue;
        const std::string name = bind_snes_hotkey_name(h);
        const std::string shown = state->input.bind.hotkey_labels[h];
        ASSERT_TRUE(in_readme.count(name)) << "the README does not list the hotkey " << oui_hotkey_name(h) << " ("
                                           << name << ")";
        // The page shows "(unbound)" for a hotkey without a key.
        EXPECT_EQ(in_readme.at(name), shown.empty() || shown == "(unbound)" ? "none" : shown) << name;
        readme.erase(name);
        hotkeys++;
    }
    EXPECT_GE(hotkeys, 14);
    config_reset_for_tests();

    // Nothing in the table that the program does not bind.
    for (const auto& [name, value] : readme) ADD_FAILURE() << "the README lists " << name << " = " << value;
}
