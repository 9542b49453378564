// The eleven console profiles and their lookup from the descriptor's system
// name. Static data only: nothing here is written at run time, and nothing
// here draws or reads files.
//
// [SECTION] Button tables
// [SECTION] Section lists, colour modes, patterns
// [SECTION] The profiles
// [SECTION] Lookup
#include "launcher/profiles/console_profile.h"

#include <cstring>

#include "launcher/launcher_descriptor.h"

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Button tables
// ---------------------------------------------------------------------------
const ProfileButton kSnesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
// With 24 entries this table exactly fills PROFILE_MAX_BUTTONS, so another entry would need that
// limit raised too.
const ProfileButton kPsxButtons[] = {
    {"Up", 0},          {"Down", 1},          {"Left", 2},           {"Right", 3},         {"Triangle", 4},
    {"Circle", 5},      {"Cross", 6},         {"Square", 7},         {"L1", 8},            {"L2", 9},
    {"R1", 10},         {"R2", 11},           {"L3", 12},            {"R3", 13},           {"Start", 14},
    {"Select", 15},     {"L-Stick Up", 16},   {"L-Stick Down", 17},  {"L-Stick Left", 18}, {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21}, {"R-Stick Left", 22},  {"R-Stick Right", 23},
};
// Codes only have meaning inside their own table: without X and Y, L is 6 here but 8 in
// kSnesButtons.
const ProfileButton kGbaButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"L", 6}, {"R", 7}, {"Start", 8},
    {"Select", 9},
};
// The face buttons come first here and the D-pad starts at 4, so code 0 is A, not Up as in the
// other tables. kN64Grid puts the directions first again.
const ProfileButton kN64Buttons[] = {
    {"A", 0},         {"B", 1},           {"Z", 2},           {"Start", 3},      {"D-Pad Up", 4},  {"D-Pad Down", 5},
    {"D-Pad Left", 6}, {"D-Pad Right", 7}, {"L", 8},           {"R", 9},          {"C-Up", 10},     {"C-Down", 11},
    {"C-Left", 12},   {"C-Right", 13},    {"Stick Up", 14},   {"Stick Down", 15}, {"Stick Left", 16},
    {"Stick Right", 17},
};
// Shared by the NES, Game Boy and Game Boy Color profiles, so an edit here changes all three.
const ProfileButton kEightButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
// The order carries meaning: the first eight entries make up the 3-button pad, and X, Y, Z and
// Mode follow as the extras of the 6-button one. The counts in kGenesisModes depend on that split.
const ProfileButton kGenesisButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10}, {"Mode", 11},
};
const ProfileButton kNdsButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};

// Each entry is mode, label and button count: 8 covers kGenesisButtons up to Start, 12 the whole
// table.
const ProfileControllerMode kGenesisModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// The grid carries no length of its own. Its 12 entries must equal the columns times rows set in
// the profile (3 x 4), or a reader of the grid would run past the end.
const int32_t kSnesGrid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// D-Pad Up, Down, Left, Right, A, B, Z, Start, Stick Up, Down, Left, Right,
// C-Up, C-Down, C-Left, C-Right, L, R.
const int32_t kN64Grid[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// ---------------------------------------------------------------------------
// [SECTION] Section lists, colour modes, patterns
// ---------------------------------------------------------------------------
const char* const kHomeGameController[] = {"game", "controller", nullptr};
// The closing nullptr is the only end mark of a section list: oui_profile_list_has walks until it
// meets it.
const char* const kHomePsx[] = {"game", "controller", "save", nullptr};
const char* const kHomeN64[] = {"game", "controller", "tpak", nullptr};
const char* const kHomeNds[] = {"game", "controller", "identity", nullptr};

// The profiles that use a list with "hotkeys" are the ones with a non-zero hotkey mask; the others
// pass a mask of 0. Change the list and the mask together.
const char* const kSetVideoAudioHotkeys[] = {"video", "audio", "hotkeys", nullptr};
const char* const kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const kSetVideoAudio[] = {"video", "audio", nullptr};
const char* const kSetNes[] = {"video", "audio", "system", nullptr};
const char* const kSetNds[] = {"video", "audio", "input", nullptr};

const char* const kExtra[] = {"controller_config", nullptr};

// Unlike the section lists, the colour and pattern arrays have no closing nullptr. They have to
// travel with a count taken by N.
const char* const kGbaColours[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char* const kGbColours[] = {"DMG",          "Game Boy Pocket", "Game Boy Light",           "Black & White",
                                  "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)"};

const char* const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
// A pattern does not identify a console: "*.bin" is also in the Game Boy Advance and Genesis
// lists.
const char* const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char* const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
const char* const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
const char* const kNesPatterns[] = {"*.nes"};
const char* const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char* const kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
const char* const kNdsPatterns[] = {"*.nds", "*.srl"};

// Stored without a count, so it must keep exactly two names, as the field in the header expects.
const char* const kNesRenderers[] = {"Accelerated", "Software"};

// Works on true arrays only. Given a pointer, such as a table passed as a parameter, it would
// divide the pointer's size and give a wrong count, which is why make takes its counts as
// arguments.
#define N(a) static_cast<int32_t>(sizeof(a) / sizeof((a)[0]))

// ---------------------------------------------------------------------------
// [SECTION] The profiles
// ---------------------------------------------------------------------------
ConsoleProfile make(const char* id, const ProfileButton* buttons, int32_t count, const char* pad, int32_t players,
                    int32_t per_action, int32_t save_kind, int32_t media, uint32_t hotkeys, const char* const* home,
                    const char* const* settings, const char* const* patterns, int32_t pattern_count,
                    const char* description, const char* brand)
{
    // Zeroing first gives every field without a parameter a defined "absent" value: null hooks,
    // grid, colour and controller modes, and options off. A profile then sets only its exceptions
    // after the call.
    ConsoleProfile p = {};
    p.id = id;
    p.buttons = buttons;
    p.button_count = count;
    p.pad_image = pad;
    p.max_players = players;
    p.bindings_per_action = per_action;
    p.save_kind = save_kind;
    // One slot is the default; the PlayStation raises it to 2, and the profiles with
    // PROFILE_SAVE_NONE lower it to 0.
    p.save_slots = 1;
    p.media_kind = media;
    p.hotkey_mask = hotkeys;
    p.home_sections = home;
    p.settings_sections = settings;
    p.extra_sections = kExtra;
    p.file_patterns = patterns;
    p.file_pattern_count = pattern_count;
    p.file_description = description;
    p.brand_image = brand;
    return p;
}

// These are the indexes into the table, and oui_console_profile_at exposes their order to callers.
// A new console needs its entry here, a larger PROFILE_COUNT and a filled record, since an
// unfilled one has a null id that oui_console_profile_by_id would pass to strcmp.
enum { P_SNES, P_PSX, P_GBA, P_N64, P_NES, P_GENESIS, P_GB, P_GBC, P_NDS, P_SMSGG, P_VB };

const ConsoleProfile* profiles()
{
    // The initialiser runs once, on the first call, and the language makes concurrent first calls
    // wait for it. Later calls just return the kept pointer.
    static const ConsoleProfile* table = [] {
        static ConsoleProfile t[PROFILE_COUNT];
        // The mask 0xC7FF offers hotkeys 0 to 10, which is the default mask 0x7FF, plus 14 and 15.
        t[P_SNES] = make("snes", kSnesButtons, N(kSnesButtons), "pad.tga", 2, 1, PROFILE_SAVE_BATTERY,
                         PROFILE_MEDIA_CARTRIDGE, 0xC7FF, kHomeGameController, kSetVideoAudioHotkeys, kSnesPatterns,
                         N(kSnesPatterns), "SNES ROM (.sfc .smc .fig .swc)", nullptr);
        t[P_SNES].has_pad_bindings = 1;
        t[P_SNES].binding_grid = kSnesGrid;
        t[P_SNES].binding_grid_columns = 3;
        t[P_SNES].binding_grid_rows = 4;

        // The mask 0x2C391 has bits 0, 4, 7, 8, 9, 14, 15 and 17 set, so just those eight hotkeys
        // are offered.
        t[P_PSX] = make("psx", kPsxButtons, N(kPsxButtons), "pad.tga", 8, 2, PROFILE_SAVE_MEMORY_CARDS,
                        PROFILE_MEDIA_DISC, 0x2C391, kHomePsx, kSetPsx, kPsxPatterns, N(kPsxPatterns),
                        "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", "brand_psx.tga");
        t[P_PSX].pad_image_analog = "pad_analog.tga";
        t[P_PSX].pad_image_digital = "pad_digital.tga";
        t[P_PSX].save_slots = 2;

        // The mask 0x3F5 offers hotkeys 0 to 9 except 1 and 3. The 0 before the save kind is
        // bindings per action, which counts as 1.
        t[P_GBA] = make("gba", kGbaButtons, N(kGbaButtons), "pad_gba.tga", 1, 0, PROFILE_SAVE_BATTERY,
                        PROFILE_MEDIA_CARTRIDGE, 0x3F5, kHomeGameController, kSetGba, kGbaPatterns, N(kGbaPatterns),
                        "Game Boy Advance ROM (.gba)", nullptr);
        t[P_GBA].colour_modes = kGbaColours;
        t[P_GBA].colour_mode_count = N(kGbaColours);

        // The empty brand string is deliberate: it means no brand picture, while a null would
        // bring in the default one.
        t[P_N64] = make("n64", kN64Buttons, N(kN64Buttons), "pad_n64.tga", 4, 1, PROFILE_SAVE_BATTERY,
                        PROFILE_MEDIA_CARTRIDGE, 0, kHomeN64, kSetVideoAudio, kN64Patterns, N(kN64Patterns),
                        "N64 ROM (.z64 .n64 .v64)", "");
        t[P_N64].wordmark_image = "wordmark_n64.tga";
        t[P_N64].has_pad_bindings = 1;
        t[P_N64].binding_grid = kN64Grid;
        // 3 columns by 6 rows cover the 18 entries of kN64Grid, which names each N64 button once.
        t[P_N64].binding_grid_columns = 3;
        t[P_N64].binding_grid_rows = 6;
        t[P_N64].ports_follow_players = 1;

        t[P_NES] = make("nes", kEightButtons, N(kEightButtons), "pad_nes.tga", 4, 0, PROFILE_SAVE_BATTERY,
                        PROFILE_MEDIA_CARTRIDGE, 0, kHomeGameController, kSetNes, kNesPatterns, N(kNesPatterns),
                        "NES ROM (.nes)", "brand_nes.tga");
        t[P_NES].renderer_fallback_names = kNesRenderers;
        t[P_NES].system_option = 1;

        t[P_GENESIS] = make("genesis", kGenesisButtons, N(kGenesisButtons), "pad_genesis.tga", 4, 1,
                            PROFILE_SAVE_BATTERY, PROFILE_MEDIA_CARTRIDGE, 0, kHomeGameController, kSetVideoAudio,
                            kGenesisPatterns, N(kGenesisPatterns), "Sega Genesis ROM (.bin/.md/.gen/.smd)",
                            "brand_genesis.tga");
        t[P_GENESIS].controller_modes = kGenesisModes;
        t[P_GENESIS].controller_mode_count = N(kGenesisModes);
        t[P_GENESIS].has_pad_bindings = 1;
        t[P_GENESIS].frame_skip_option = 1;

        // The Game Boy and Game Boy Color records differ only in id, pad picture, description and
        // brand picture. Whatever else changes in one probably belongs in the other as well.
        t[P_GB] = make("gb", kEightButtons, N(kEightButtons), "pad_gb.tga", 1, 2, PROFILE_SAVE_BATTERY,
                       PROFILE_MEDIA_CARTRIDGE, 0, kHomeGameController, kSetVideoAudio, kGbPatterns, N(kGbPatterns),
                       "Game Boy ROM (.gb/.gbc)", "brand_gb.tga");
        t[P_GB].colour_modes = kGbColours;
        t[P_GB].colour_mode_count = N(kGbColours);

        t[P_GBC] = make("gbc", kEightButtons, N(kEightButtons), "pad_gbc.tga", 1, 2, PROFILE_SAVE_BATTERY,
                        PROFILE_MEDIA_CARTRIDGE, 0, kHomeGameController, kSetVideoAudio, kGbPatterns, N(kGbPatterns),
                        "Game Boy Color ROM (.gbc/.gb)", "brand_gbc.tga");
        t[P_GBC].colour_modes = kGbColours;
        t[P_GBC].colour_mode_count = N(kGbColours);

        t[P_NDS] = make("nds", kNdsButtons, N(kNdsButtons), "pad_nds.tga", 1, 0, PROFILE_SAVE_NONE,
                        PROFILE_MEDIA_CARTRIDGE, 0, kHomeNds, kSetNds, kNdsPatterns, N(kNdsPatterns),
                        "Nintendo DS ROM (.nds .srl)", "brand_nds.tga");
        t[P_NDS].save_slots = 0;
        t[P_NDS].system_option = 1;

        // This record and the Virtual Boy one borrow the SNES buttons and pad picture but not its
        // grid or pad bindings. They have no file patterns: the list and the description are null
        // and the count is 0, so a reader must allow for that.
        t[P_SMSGG] = make("smsgg", kSnesButtons, N(kSnesButtons), "pad.tga", 2, 0, PROFILE_SAVE_NONE,
                          PROFILE_MEDIA_CARTRIDGE, 0x7FF, kHomeGameController, kSetVideoAudioHotkeys, nullptr, 0,
                          nullptr, nullptr);
        t[P_SMSGG].save_slots = 0;
        t[P_VB] = make("vb", kSnesButtons, N(kSnesButtons), "pad.tga", 2, 0, PROFILE_SAVE_NONE,
                       PROFILE_MEDIA_CARTRIDGE, 0x7FF, kHomeGameController, kSetVideoAudioHotkeys, nullptr, 0, nullptr,
                       nullptr);
        t[P_VB].save_slots = 0;
        // The array is static inside the lambda, so the pointer stays valid after it returns, and
        // callers may keep it without freeing it.
        return t;
    }();
    return table;
}

// ASCII case-insensitive, equal length.
bool same_name(const char* a, const char* b)
{
    // With equal lengths established, the loop can watch the end of a alone without overrunning b.
    // It also stops a prefix from matching: "GAME BOY" is 8 characters, "GAME BOY COLOR" 14.
    if (std::strlen(a) != std::strlen(b)) return false;
    for (; *a; a++, b++) {
        char x = *a, y = *b;
        // Only a to z are folded, so 'g' (103) becomes 'G' (71) whatever the locale. Other bytes,
        // spaces included, must be identical.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Lookup
// ---------------------------------------------------------------------------
const ConsoleProfile* oui_console_profile_at(int index)
{
    // Both bounds are tested before the table is touched; index 11 gives null.
    return index >= 0 && index < PROFILE_COUNT ? &profiles()[index] : nullptr;
}

const ConsoleProfile* oui_console_profile_by_id(const char* id)
{
    // Unlike the system name lookup, ids are compared with their case, so "SNES" finds nothing.
    if (!id) return nullptr;
    for (int i = 0; i < PROFILE_COUNT; i++)
        if (std::strcmp(profiles()[i].id, id) == 0) return &profiles()[i];
    return nullptr;
}

const ConsoleProfile* oui_console_profile_lookup(const LauncherDescriptor* desc)
{
    const ConsoleProfile* t = profiles();
    if (!desc) return &t[P_SNES];
    // Names match whole, so the order of the rows does not matter: "NINTENDO" cannot catch
    // "NINTENDO 64". Several names may lead to one profile.
    static const struct {
        const char* name;
        int profile;
    } kNames[] = {
        {"PLAYSTATION", P_PSX},
        {"SUPER NINTENDO", P_SNES},
        {"NINTENDO 64", P_N64},
        {"SEGA GENESIS", P_GENESIS},
        {"GENESIS", P_GENESIS},
        {"GAME BOY ADVANCE", P_GBA},
        {"NINTENDO ENTERTAINMENT SYSTEM", P_NES},
        {"NINTENDO", P_NES},
        {"FAMICOM", P_NES},
        {"FAMICOM DISK SYSTEM", P_NES},
        {"GAME BOY COLOR", P_GBC},
        {"GAME BOY", P_GB},
        {"NINTENDO DS", P_NDS},
        {"MASTER SYSTEM", P_SMSGG},
        {"VIRTUAL BOY", P_VB},
    };
    // A null or empty name skips the table, and a name that is not in it falls through too. Both
    // then reach the test of the descriptor's rows below, so an unknown name with bios_required
    // set gives the PlayStation.
    if (desc->system_name && desc->system_name[0])
        for (const auto& n : kNames)
            if (same_name(desc->system_name, n.name)) return &t[n.profile];
    // An unnamed console that asks for PlayStation-only rows is the PlayStation.
    if (desc->per_port_controller_modes || desc->window_size_row || desc->renderer_row ||
        desc->display_multiplier_row || desc->bios_required)
        return &t[P_PSX];
    return &t[P_SNES];
}

bool oui_profile_list_has(const char* const* list, const char* id)
{
    // A missing list counts as an empty one, so callers can pass a profile's list field without
    // checking it.
    if (!list || !id) return false;
    for (; *list; list++)
        if (std::strcmp(*list, id) == 0) return true;
    return false;
}
