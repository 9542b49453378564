// Console profiles and palettes: which system name picks which profile (case,
// exact length, the PlayStation fallback), the eleven profiles' own values
// that other pages rely on, and which console tag picks which palette.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/launcher_descriptor.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/theme/palette.h"

namespace {

// Pins down the tables that turn a console's name into a profile and its tag into a palette. Rows
// of expected values go through the lookups one at a time, and the row's name is put into the
// failure text. The profile lookup reads a launcher descriptor: a known name decides, certain
// option rows turn an unnamed console into psx, and snes is the fallback. The palette lookup fills
// a structure owned by the caller and hands back its address.
TEST(ConsoleProfiles, SystemNamesPickTheirProfile)
{
    struct Case {
        const char* name;
        const char* want;
    } cases[] = {
        {"SUPER NINTENDO", "snes"},  {"super nintendo", "snes"},   {"SUPER NINTENDO ", "snes"},  // unknown: fallback
        {"PLAYSTATION", "psx"},      {"NINTENDO 64", "n64"},       {"SEGA GENESIS", "genesis"},
        {"Genesis", "genesis"},      {"GAME BOY ADVANCE", "gba"},  {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},
        {"NINTENDO", "nes"},         {"FAMICOM", "nes"},           {"FAMICOM DISK SYSTEM", "nes"},
        {"GAME BOY COLOR", "gbc"},   {"GAME BOY", "gb"},           {"NINTENDO DS", "nds"},
        {"MASTER SYSTEM", "smsgg"},  {"VIRTUAL BOY", "vb"},        {"", "snes"},
        {nullptr, "snes"},           {"ATARI", "snes"},
    };
    for (const Case& c : cases) {
        // Zeroed, so none of the option rows that point to psx is set and the name alone decides.
        LauncherDescriptor d{};
        d.system_name = c.name;
        EXPECT_STREQ(oui_console_profile_lookup(&d)->id, c.want) << (c.name ? c.name : "(null)");
    }
    EXPECT_STREQ(oui_console_profile_lookup(nullptr)->id, "snes");
}

TEST(ConsoleProfiles, UnnamedConsoleWithPlayStationRowsIsThePlayStation)
{
    // Pointers to members let the loop set one field at a time in a fresh descriptor, which shows
    // that any one of the five is enough by itself.
    int32_t LauncherDescriptor::*rows[] = {&LauncherDescriptor::per_port_controller_modes,
                                          &LauncherDescriptor::window_size_row, &LauncherDescriptor::renderer_row,
                                          &LauncherDescriptor::display_multiplier_row,
                                          &LauncherDescriptor::bios_required};
    for (auto row : rows) {
        LauncherDescriptor d{};
        d.*row = 1;
        EXPECT_STREQ(oui_console_profile_lookup(&d)->id, "psx");
        // The row stays set while the name is added, so this compares the two rules directly.
        d.system_name = "GAME BOY";
        EXPECT_STREQ(oui_console_profile_lookup(&d)->id, "gb") << "a known name wins";
    }
}

TEST(ConsoleProfiles, TheElevenProfiles)
{
    struct Case {
        const char* id;
        int buttons, players, save_kind, media_kind;
        uint32_t hotkeys;
        const char* first_button;
        const char* brand;  // "-" null
        const char* settings_last;
    } cases[] = {
        {"snes", 12, 2, 1, 0, 0xC7FF, "Up", "-", "hotkeys"},
        {"psx", 24, 8, 2, 1, 0x2C391, "Up", "brand_psx.tga", "hotkeys"},
        {"gba", 10, 1, 1, 0, 0x3F5, "Up", "-", "hotkeys"},
        {"n64", 18, 4, 1, 0, 0, "A", "", "audio"},
        {"nes", 8, 4, 1, 0, 0, "Up", "brand_nes.tga", "system"},
        {"genesis", 12, 4, 1, 0, 0, "Up", "brand_genesis.tga", "audio"},
        {"gb", 8, 1, 1, 0, 0, "Up", "brand_gb.tga", "audio"},
        {"gbc", 8, 1, 1, 0, 0, "Up", "brand_gbc.tga", "audio"},
        {"nds", 12, 1, 0, 0, 0, "Up", "brand_nds.tga", "input"},
        {"smsgg", 12, 2, 0, 0, 0x7FF, "Up", "-", "hotkeys"},
        {"vb", 12, 2, 0, 0, 0x7FF, "Up", "-", "hotkeys"},
    };
    // Rows and profiles are matched by index, so a profile that is added or moved needs its row at
    // the same place. The table must hold at least PROFILE_COUNT rows, or cases[i] reads past its
    // end.
    for (int i = 0; i < PROFILE_COUNT; i++) {
        const Case& c = cases[i];
        const ConsoleProfile* p = oui_console_profile_at(i);
        SCOPED_TRACE(c.id);
        // Stops the test here, because the checks below go through the pointer.
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->id, c.id);
        EXPECT_EQ(p->button_count, c.buttons);
        EXPECT_EQ(p->max_players, c.players);
        EXPECT_EQ(p->save_kind, c.save_kind);
        EXPECT_EQ(p->media_kind, c.media_kind);
        EXPECT_EQ(p->hotkey_mask, c.hotkeys);
        EXPECT_STREQ(p->buttons[0].name, c.first_button);
        // A button's code equals its index, so a code can be used directly to index the buttons:
        // the third button has code 2.
        for (int b = 0; b < p->button_count; b++) EXPECT_EQ(p->buttons[b].code, b);
        // The dash is this table's own mark for a null pointer, not the name of an image.
        if (!std::strcmp(c.brand, "-")) {
            EXPECT_EQ(p->brand_image, nullptr);
        } else {
            EXPECT_STREQ(p->brand_image, c.brand);
        }
        int n = 0;
        while (p->settings_sections[n]) n++;
        // The list ends in a null pointer and n counts the names before it. An empty list would
        // make the next line read index -1.
        ASSERT_GT(n, 0);
        EXPECT_STREQ(p->settings_sections[n - 1], c.settings_last);
        EXPECT_TRUE(oui_profile_list_has(p->extra_sections, "controller_config"));
        if (p->binding_grid) {
            // The grid has to hold the buttons exactly, with no empty cell and none left out: 12
            // buttons fill 3 by 4 or 2 by 6, but not 5 by 3.
            EXPECT_EQ(p->binding_grid_columns * p->binding_grid_rows, p->button_count);
        }
    }
    // The first index past the end gives null, not the last profile.
    EXPECT_EQ(oui_console_profile_at(PROFILE_COUNT), nullptr);
    EXPECT_EQ(oui_console_profile_by_id("genesis")->controller_mode_count, 2);
    EXPECT_STREQ(oui_console_profile_by_id("n64")->wordmark_image, "wordmark_n64.tga");
}

TEST(ConsolePalettes, TagsPickTheirPalette)
{
    ThemePalette def;
    // Checked by itself here, and then used as the reference for the palettes in the loop.
    oui_default_palette(&def);
    EXPECT_EQ(def.scan_lines, 1);
    EXPECT_FLOAT_EQ(def.colours[0][0], 0.039f);
    EXPECT_FLOAT_EQ(def.colours[16][3], 0.18f);
    EXPECT_FLOAT_EQ(def.metrics[7], 18.0f);
    struct Case {
        const char* tag;
        // Expected channels of colour 7, on a scale from 0 to 1: 0.604 is about 154 of 255.
        float r7, g7, b7;
        int scan_lines;
    } cases[] = {
        {nullptr, 0.604f, 0.361f, 1.000f, 1}, {"snes", 0.604f, 0.361f, 1.000f, 1}, {"psx", 0.180f, 0.490f, 1.000f, 0},
        {"PS2", 0.180f, 0.490f, 1.000f, 0},   {"GBA", 0.463f, 0.427f, 0.945f, 0},  {"gbc", 0.859f, 0.239f, 0.616f, 0},
        {"gb", 0.545f, 0.675f, 0.059f, 0},    {"gbx", 0.545f, 0.675f, 0.059f, 0},  {"nds", 0.078f, 0.788f, 0.886f, 0},
        {"n64", 0.878f, 0.227f, 0.184f, 0},   {"nes", 0.898f, 0.196f, 0.153f, 1},  {"genesis", 0.090f, 0.635f, 0.902f, 1},
        {"", 0.604f, 0.361f, 1.000f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag ? c.tag : "(null)");
        ThemePalette p;
        // The returned address is the caller's own structure, which lets the last two checks read
        // a colour straight from the call.
        ASSERT_EQ(oui_console_palette(&p, c.tag), &p);
        EXPECT_FLOAT_EQ(p.colours[7][0], c.r7);
        EXPECT_FLOAT_EQ(p.colours[7][1], c.g7);
        EXPECT_FLOAT_EQ(p.colours[7][2], c.b7);
        EXPECT_EQ(p.scan_lines, c.scan_lines);
        // Colours 13..16 and the metrics are the default palette's in every palette.
        EXPECT_EQ(std::memcmp(p.colours[13], def.colours[13], sizeof(float) * 4 * 4), 0);
        // A comparison of bytes: the metrics have to be the same values, not merely close ones.
        EXPECT_EQ(std::memcmp(p.metrics, def.metrics, sizeof p.metrics), 0);
        // A dark background under light text.
        EXPECT_LT(p.colours[0][0] + p.colours[0][1] + p.colours[0][2], 0.8f);
        EXPECT_GT(p.colours[11][0], 0.85f);
    }
    ThemePalette nds, n64;
    // The loop does not look at colour 10, so it is sampled here by one channel in two palettes.
    EXPECT_FLOAT_EQ(oui_console_palette(&nds, "nds")->colours[10][2], 0.929f);
    EXPECT_FLOAT_EQ(oui_console_palette(&n64, "n64")->colours[10][0], 0.204f);
}

}  // namespace
