// The game media on the launcher state: selection and verification verdicts
// for every console profile from test-made files, SBI routing, the disc set,
// patches through the state to the path PLAY hands the host, battery-save
// import with the host told, memory cards and the BIOS row's rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "desktop/launcher_bridge.h"
#include "launcher/media/builtin_browser.h"
#include "launcher/media/disc_set.h"
#include "launcher/media/picker_request.h"
#include "launcher/media/file_picker.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/media_file.h"
#include "launcher/media/memory_card.h"
#include "launcher/media/selection_files.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/rom_verify.h"
#include "launcher/state/launcher_state.h"
#include "media_test_files.h"
#include "runtime/hash.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

namespace {

std::string sha1_text(const MediaBytes& b)
{
    uint8_t d[20];
    char hex[41];
    sha1_digest(b.data(), b.size(), d);
    sha1_hex(d, hex);
    return hex;
}

MediaBytes iso_image()
{
    MediaBytes img(2352 * 17, 0);
    uint8_t* pvd = img.data() + 16 * 2352 + 24;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    return img;
}

struct MediaState : InFreshTestDir {
    std::unique_ptr<LauncherState> state{new LauncherState};
    LauncherDescriptor desc{};
    DesktopConfig config{};
    void SetUp() override
    {
        launcher_bridge_platform_info("snes", &desc);
        desc.player_count = 2;
        desc.no_selection_files = 1;  // nothing beside the test program
        InFreshTestDir::SetUp();
    }
    LauncherState* build(const char* content = nullptr)
    {
        *state = LauncherState{};
        oui_state_init(state.get(), &config, &desc, content);
        return state.get();
    }
};

TEST_F(MediaState, VerdictsForEveryConsoleProfile)
{
    // One test-made game per profile: the payload the title expects, and the
    // file as the player has it (an iNES or copier header skipped).
    struct Case {
        const char* profile;
        MediaBytes header;
        bool disc;
    } cases[] = {
        {"snes", MediaBytes(512, 0xCC), false}, {"psx", {}, true},       {"gba", {}, false},
        {"n64", {}, false},                     {"nes", {'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"genesis", {}, false},                 {"gb", {}, false},       {"gbc", {}, false},
        {"nds", {}, false},                     {"smsgg", {}, false},    {"vb", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        desc = LauncherDescriptor{};
        launcher_bridge_platform_info(c.profile, &desc);
        desc.no_selection_files = 1;
        LauncherState* s = build();
        ASSERT_STREQ(s->profile->id, c.profile);
        ASSERT_EQ(oui_is_disc_media(s), c.disc);
        if (c.disc) {
            // A disc image and its cue sheet: the launcher checks the ISO
            // header itself and never calls the disc "verified".
            media_write(dir + "/Game.bin", iso_image());
            media_write_text(dir + "/Game.cue", "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n");
            oui_select_game_file(s, (dir + "/Game.cue").c_str());
            EXPECT_EQ(s->media.disc_info.status, DISC_STATUS_WARNINGS);
            EXPECT_EQ(s->media.disc_info.iso_header_ok, 1);
            EXPECT_EQ(s->media.disc_info.track_count, 1);
            EXPECT_TRUE(oui_game_ready_to_play(s));  // OpenBIOS without host hooks
            media_write(dir + "/Game.bin", MediaBytes(2352 * 17, 0));
            oui_select_game_file(s, (dir + "/Game.cue").c_str());
            EXPECT_EQ(s->media.disc_info.status, DISC_STATUS_UNKNOWN);
            EXPECT_FALSE(oui_game_ready_to_play(s));
            continue;
        }
        MediaBytes payload = media_pattern(64 * 1024, (uint8_t)std::strlen(c.profile));
        MediaBytes file = c.header;
        file.insert(file.end(), payload.begin(), payload.end());
        std::string rom = dir + "/game_" + c.profile + ".bin";
        media_write(rom, file);
        std::string sha1 = sha1_text(payload);
        const char* sha1_list[] = {sha1.c_str()};
        desc.expected_crc32 = crc32_compute(payload.data(), payload.size());
        desc.has_expected_crc32 = 1;
        desc.expected_sha1 = sha1_list;
        desc.expected_sha1_count = 1;
        s = build(rom.c_str());
        EXPECT_TRUE(s->media.game.crc_ok);
        EXPECT_TRUE(s->media.game.sha1_ok);
        EXPECT_TRUE(oui_rom_verified(s));
        EXPECT_EQ(std::string(s->media.game.game_sha1_hex), sha1);
        EXPECT_EQ(oui_game_ready_to_play(s), !s->media.bios_hooks.bios_used || s->media.bios.bios_ready);
        // Another file: measured, not verified, not playable.
        media_write(dir + "/other.bin", media_pattern(4096, 99));
        oui_select_game_file(s, (dir + "/other.bin").c_str());
        EXPECT_FALSE(oui_rom_verified(s));
        EXPECT_FALSE(oui_game_ready_to_play(s));
        EXPECT_STRNE(s->media.game.game_size_text, "--");
    }
}

// "ROM not recognized" says why and what to do, in the host's words, and
// the region row shows the picked file's own region.
TEST_F(MediaState, ASnesRomThatIsNotTheTitlesSaysWhy)
{
    const MediaBytes rom = media_read(std::string(KORVANE_TEST_ROM_DIR) + "/hello_lorom.sfc");
    ASSERT_GT(rom.size(), 0x8000u);
    MediaBytes japan = rom;
    japan[0x7FD9] = 0x00;  // another dump: the same game for another region
    MediaBytes cut(rom.begin(), rom.begin() + 40000);
    media_write(dir + "/good.sfc", rom);
    media_write(dir + "/japan.sfc", japan);
    media_write(dir + "/cut.sfc", cut);
    media_write_text(dir + "/notes.txt", "eggs, milk\n");
    // 2 GB that cost nothing to make: said from its size, never read.
    media_write_text(dir + "/huge.sfc", "");
    ASSERT_EQ(truncate((dir + "/huge.sfc").c_str(), (off_t)(2ull << 30)), 0);
    struct Case {
        const char* file;
        bool digests;  // the title names its ROM's digests (else: a setup build)
        const char* reason;
        const char* advice;
        const char* region;
    } cases[] = {
        {"good.sfc", true, "", "", "USA"},
        {"japan.sfc", true,
         "Another dump: its header says \"KORVANE HELLO LOROM\" (Japan), and its SHA-256 is not that of the ROM this "
         "build was made for.",
         "This build plays only Test Title. \"Generate & rebuild\" in a setup build makes a build for another ROM.",
         "Japan"},
        {"cut.sfc", true,
         "Wrong size: at 40,000 bytes it is not a whole number of kilobytes, so it is cut short or damaged.",
         "This build plays only Test Title. \"Generate & rebuild\" in a setup build makes a build for another ROM.", ""},
        {"notes.txt", true, "Not a SNES ROM: at 11 bytes it is shorter than any SNES ROM (32,768 bytes at least).",
         "This build plays only Test Title. \"Generate & rebuild\" in a setup build makes a build for another ROM.", ""},
        {"huge.sfc", true,
         "Not a SNES ROM: at 2,147,483,648 bytes it is larger than any SNES cartridge (16 MiB at most).",
         "This build plays only Test Title. \"Generate & rebuild\" in a setup build makes a build for another ROM.", ""},
        {"japan.sfc", false, "This build has no ROM of its own yet.",
         "\"Generate & rebuild\" makes a build for the ROM picked here.", "Japan"},
        {"notes.txt", false, "Not a SNES ROM: at 11 bytes it is shorter than any SNES ROM (32,768 bytes at least).",
         "Pick a SNES ROM (.sfc or .smc).", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.digests ? " against digests" : " without digests"));
        desc.display_title = "Test Title";
        desc.has_expected_crc32 = c.digests;
        desc.expected_crc32 = crc32_compute(rom.data(), rom.size());
        LauncherState* s = build((dir + "/" + c.file).c_str());
        EXPECT_STREQ(s->media.rom_reason, c.reason);
        EXPECT_STREQ(s->media.rom_advice, c.advice);
        EXPECT_STREQ(s->media.rom_region, c.region);
    }
    // Another console's title says nothing of SNES headers.
    desc = LauncherDescriptor{};
    launcher_bridge_platform_info("gba", &desc);
    desc.no_selection_files = 1;
    LauncherState* s = build((dir + "/notes.txt").c_str());
    EXPECT_STREQ(s->media.rom_reason, "");
    EXPECT_STREQ(s->media.rom_region, "");
}

TEST_F(MediaState, RefusedSelectionsKeepTheCurrentOne)
{
    media_write(dir + "/Game.sfc", media_pattern(4096, 1));
    LauncherState* s = build((dir + "/Game.sfc").c_str());
    ASSERT_TRUE(s->media.game.game_selected);
    std::string too_long = dir + "/" + std::string(520, 'x') + ".sfc";
    oui_select_game_file(s, too_long.c_str());
    EXPECT_EQ(std::string(s->media.game.game_path), dir + "/Game.sfc");
    EXPECT_NE(std::string(s->status_text).find("too long"), std::string::npos);
    // A directory or a FIFO is selected but never measured, so PLAY stays off.
    for (const std::string& p : {dir, media_fifo(dir, "pipe.sfc")}) {
        oui_select_game_file(s, p.c_str());
        EXPECT_STREQ(s->media.game.game_size_text, "--");
        EXPECT_FALSE(oui_game_ready_to_play(s));
    }
}

// A host SBI hook: turns disc + SBI into "<disc>.patched.cue", or, for an SBI
// named "loop.sbi", answers with another SBI file.
int32_t fake_sbi(const char* disc, const char* sbi, char* out, char* error)
{
    if (std::strstr(sbi, "fail")) {
        std::snprintf(error, 256, "The SBI file does not belong to this disc.");
        return 0;
    }
    if (std::strstr(sbi, "loop")) std::snprintf(out, 512, "%s", sbi);
    else std::snprintf(out, 512, "%s.patched.cue", disc);
    return 1;
}

TEST_F(MediaState, SbiFilesGoThroughTheHostOnce)
{
    desc = LauncherDescriptor{};
    launcher_bridge_platform_info("psx", &desc);
    desc.no_selection_files = 1;
    LauncherState* s = build();
    oui_select_game_file(s, (dir + "/Game.SBI").c_str());
    EXPECT_STREQ(s->status_text, "Select a supported disc first, then select its matching SBI file.");
    desc.sbi_hook = fake_sbi;
    s = build();
    std::string cue = dir + "/Game.cue";
    media_write_text(cue, "FILE \"Game.bin\" BINARY\n");
    oui_select_game_file(s, cue.c_str());
    oui_select_game_file(s, (dir + "/Game.SBI").c_str());
    EXPECT_EQ(std::string(s->media.game.game_path), cue + ".patched.cue");
    // The hook answers with an SBI file again: refused, no second round.
    oui_select_game_file(s, (dir + "/loop.sbi").c_str());
    EXPECT_EQ(std::string(s->media.game.game_path), cue + ".patched.cue");
    EXPECT_NE(std::string(s->status_text).find("another SBI file"), std::string::npos);
    oui_select_game_file(s, (dir + "/fail.sbi").c_str());
    EXPECT_STREQ(s->status_text, "The SBI file does not belong to this disc.");
}

TEST_F(MediaState, DiscSetFollowsTheSelection)
{
    static const DiscEntry rows[] = {{1, nullptr, "Game (Disc 1).cue"}, {2, nullptr, "Game (Disc 2).cue"}};
    desc = LauncherDescriptor{};
    launcher_bridge_platform_info("psx", &desc);
    desc.no_selection_files = 1;
    desc.disc_table = rows;
    desc.disc_count = 2;
    config.current_disc = 2;
    LauncherState* s = build();
    EXPECT_EQ(oui_disc_count(s), 2);
    EXPECT_EQ(oui_current_disc(s), 1);  // the settings' disc 2
    std::string d1 = dir + "/Game (Disc 1).cue", d2 = dir + "/Game (Disc 2).cue";
    media_write_text(d1, "x");
    media_write_text(d2, "x");
    oui_set_disc_path(s, 0, d1.c_str());
    EXPECT_EQ(oui_discs_located(s), 2);  // disc 2 is found under its default name here
    oui_select_disc(s, 0);
    EXPECT_EQ(std::string(s->media.game.game_path), d1);
    EXPECT_EQ(s->settings.current_disc, 1);
    oui_select_game_file(s, d2.c_str());
    EXPECT_EQ(oui_current_disc(s), 1);
    EXPECT_EQ(s->settings.current_disc, 2);
}

struct PatchCase {
    const char* name;
    MediaBytes (*make)(const MediaBytes& rom, const MediaBytes& want);
};

void put_be(MediaBytes& b, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i) b.push_back((uint8_t)(v >> (8 * i)));
}

void put_bps_number(MediaBytes& b, uint64_t v)
{
    for (;;) {
        uint8_t x = v & 0x7f;
        v >>= 7;
        if (!v) {
            b.push_back(x | 0x80);
            return;
        }
        b.push_back(x);
        v--;
    }
}

void put_le32(MediaBytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

TEST_F(MediaState, PatchesRunFromTheCacheThroughPlay)
{
    // A headered ROM; each patch writes DE AD at offset 4 of the image.
    MediaBytes image = media_pattern(32 * 1024, 5);
    MediaBytes file(512, 0x11);
    file.insert(file.end(), image.begin(), image.end());
    std::string rom = dir + "/Game.smc";
    media_write(rom, file);
    MediaBytes want = image;
    want[4] = 0xDE;
    want[5] = 0xAD;
    std::string sha1 = sha1_text(image), want_sha1 = sha1_text(want);
    const char* sha1_list[] = {sha1.c_str()};
    fs::create_directories(dir + "/cache");
    std::string cache = dir + "/cache";
    desc.expected_sha1 = sha1_list;
    desc.expected_sha1_count = 1;
    desc.rom_patch_allowed = 1;
    desc.patch_cache_dir = cache.c_str();
    desc.expected_patched_sha1 = want_sha1.c_str();

    PatchCase cases[] = {
        {"ips", [](const MediaBytes&, const MediaBytes&) {
             MediaBytes p = {'P', 'A', 'T', 'C', 'H'};
             put_be(p, 4, 3);
             put_be(p, 2, 2);
             p.push_back(0xDE);
             p.push_back(0xAD);
             for (char c : std::string("EOF")) p.push_back((uint8_t)c);
             return p;
         }},
        {"ips32", [](const MediaBytes&, const MediaBytes&) {
             MediaBytes p = {'I', 'P', 'S', '3', '2'};
             put_be(p, 4, 4);
             put_be(p, 0, 2);  // a run of DE, then one data byte AD
             put_be(p, 1, 2);
             p.push_back(0xDE);
             put_be(p, 5, 4);
             put_be(p, 1, 2);
             p.push_back(0xAD);
             for (char c : std::string("EEOF")) p.push_back((uint8_t)c);
             return p;
         }},
        {"bps", [](const MediaBytes& src, const MediaBytes& dst) {
             MediaBytes p = {'B', 'P', 'S', '1'};
             put_bps_number(p, src.size());
             put_bps_number(p, dst.size());
             put_bps_number(p, 0);
             put_bps_number(p, (4 - 1) << 2 | 0);  // source read 4
             put_bps_number(p, (2 - 1) << 2 | 1);  // target read 2
             p.push_back(0xDE);
             p.push_back(0xAD);
             put_bps_number(p, (src.size() - 6 - 1) << 2 | 0);
             put_le32(p, crc32_compute(src.data(), src.size()));
             put_le32(p, crc32_compute(dst.data(), dst.size()));
             put_le32(p, crc32_compute(p.data(), p.size()));
             return p;
         }},
    };
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string patch = dir + "/fix." + c.name;
        MediaBytes bytes = c.make(image, want);
        media_write(patch, bytes);
        LauncherState* s = build(rom.c_str());
        ASSERT_TRUE(oui_rom_verified(s));  // the copier header is skipped
        EXPECT_STREQ(oui_selected_content_path(s), rom.c_str());
        oui_set_patch_path(s, patch.c_str());
        EXPECT_EQ(s->settings.rom_patch_enabled, 1);
        ASSERT_TRUE(oui_apply_rom_patch(s)) << s->media.patch.patch_status;
        std::string cached = cache + "/" + sha1 + "-" + sha1_text(bytes) + ".smc";
        EXPECT_EQ(std::string(oui_selected_content_path(s)), cached);  // what PLAY hands the host
        EXPECT_EQ(media_read(cached), want);                           // no header in the copy
        EXPECT_STREQ(s->media.patch.patch_status, "Patch prepared and checksum-verified.");
        EXPECT_EQ(media_read(rom), file);
        // A new selection drops the prepared copy.
        oui_select_game_file(s, rom.c_str());
        EXPECT_STREQ(oui_selected_content_path(s), rom.c_str());
    }
}

TEST_F(MediaState, PatchedPlayIsRefusedForAnUnverifiedRom)
{
    std::string rom = dir + "/Game.sfc";
    media_write(rom, media_pattern(4096, 1));
    const char* sha1_list[] = {"0000000000000000000000000000000000000000"};
    desc.expected_sha1 = sha1_list;
    desc.expected_sha1_count = 1;
    desc.rom_patch_allowed = 1;
    desc.patch_cache_dir = dir.c_str();
    media_write(dir + "/fix.ips", {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'});
    LauncherState* s = build(rom.c_str());
    oui_set_patch_path(s, (dir + "/fix.ips").c_str());
    EXPECT_FALSE(oui_apply_rom_patch(s));
    EXPECT_STREQ(s->media.patch.patch_status, "The source ROM must verify before applying a patch.");
    EXPECT_STREQ(oui_selected_content_path(s), rom.c_str());
}

std::string g_replaced;
void note_replaced(void*, const char* path) { g_replaced = path; }

TEST_F(MediaState, BatterySaveImportTellsTheHost)
{
    std::string save = dir + "/save.srm";
    media_write(save, media_pattern(2048, 1));
    media_write(dir + "/other.srm", media_pattern(2048, 2));
    desc.save_path = save.c_str();
    desc.battery_save_replaced = note_replaced;
    LauncherState* s = build();
    ASSERT_TRUE(s->has_save_path);
    g_replaced.clear();
    oui_sram_import(s, save.c_str());  // onto itself: refused, the host not told
    EXPECT_EQ(g_replaced, "");
    EXPECT_EQ(media_read(save), media_pattern(2048, 1));
    EXPECT_STREQ(s->media.save_status, "That file is already the battery save.");
    EXPECT_FALSE(s->media.save_status_ok);
    oui_sram_import(s, (dir + "/other.srm").c_str());
    EXPECT_EQ(g_replaced, save);
    EXPECT_EQ(media_read(save), media_pattern(2048, 2));
    EXPECT_EQ(media_read(save + ".bak"), media_pattern(2048, 1));
    EXPECT_STREQ(s->media.save_status, "Imported other.srm; the old save is kept as save.srm.bak.");
    EXPECT_TRUE(s->media.save_status_ok);
    g_replaced.clear();
    oui_sram_clear(s);
    EXPECT_EQ(g_replaced, save);
    EXPECT_FALSE(fs::exists(save));
    EXPECT_STREQ(s->media.save_status, "Cleared; the old save is kept as save.srm.bak.");
}

int64_t demo_ram(void*, const char*) { return 2048; }

// The files of a save folder as the row's Import lists them in the built-in
// browser.
std::vector<std::string> import_list(LauncherState* s)
{
    oui_open_builtin_picker(oui_sram_import_request(s), "");
    std::vector<BrowserEntry> entries;
    builtin_browser_list(&entries);
    std::vector<std::string> names;
    for (const BrowserEntry& e : entries) names.push_back(e.path.filename().string());
    return names;
}

// Clear keeps the save as its backup and says Import can bring it back:
// the row's Import lists that backup (and no save state, which is a .sav
// too), takes it typed or picked, in the desktop dialog as in the built-in
// browser, and makes it the battery save again.
TEST_F(MediaState, ImportBringsBackTheBackupClearKeptAndOffersNoSaveStates)
{
    fs::create_directories(dir + "/saves");
    const std::string save = dir + "/saves/save.srm";
    media_write(save, media_pattern(2048, 1));
    MediaBytes state = media_pattern(300000, 3);
    std::memcpy(state.data(), "SLTR", 4);
    media_write(dir + "/saves/save1.sav", state);
    media_write(dir + "/saves/notes.txt", media_pattern(2048, 4));
    desc.save_path = save.c_str();
    desc.battery_ram_size = demo_ram;
    LauncherState* s = build();
    builtin_browser_cancel_all();
    EXPECT_EQ(import_list(s), std::vector<std::string>{"save.srm"});
    builtin_browser_cancel_all();
    oui_sram_clear(s);
    ASSERT_FALSE(fs::exists(save));
    EXPECT_EQ(import_list(s), std::vector<std::string>{"save.srm.bak"});
    EXPECT_EQ(std::string(g_builtin_browser.folder), dir + "/saves/");
    // Typed by name, as a player reads it in the question.
    std::snprintf(g_builtin_browser.file, sizeof g_builtin_browser.file, "save.srm.bak");
    ASSERT_TRUE(builtin_browser_confirm()) << g_builtin_browser.message;
    EXPECT_EQ(media_read(save), media_pattern(2048, 1));
    EXPECT_STREQ(s->media.save_status, "Brought the backup back: save.srm is the battery save again.");
    EXPECT_TRUE(s->media.save_status_ok);
    // With a save again, the backup changes places with it.
    media_write(save, media_pattern(2048, 5));
    PickerRequest r = oui_sram_import_request(s);
    r.completion((save + ".bak").c_str());
    EXPECT_EQ(media_read(save), media_pattern(2048, 1));
    EXPECT_EQ(media_read(save + ".bak"), media_pattern(2048, 5));
    EXPECT_STREQ(s->media.save_status, "Brought the backup back; the save it replaced is now save.srm.bak.");
    // The desktop dialog's answer passes the same filter.
    std::vector<const char*> patterns;
    for (const std::string& p : r.patterns) patterns.push_back(p.c_str());
    for (const char* taken : {"/d/save.srm.bak", "/d/SAVE.SRM.BAK", "/d/other.srm", "/d/save3.sav"}) {
        char path[64];
        std::snprintf(path, sizeof path, "%s", taken);
        EXPECT_FALSE(oui_picker_check_filter("Import SRAM save", patterns.data(), (int)patterns.size(), path)) << taken;
    }
}

// The host's answer for these cases: "other.sfc" keeps saves of its own.
int32_t own_save_of_other(void*, const char* rom, char* out)
{
    if (std::strcmp(media_last_component(rom), "other.sfc") != 0) return 0;
    std::snprintf(out, 512, "saves/rom-0123456789abcdef/save.srm");
    return 1;
}

// The save row acts on the battery save a start with the selected ROM uses:
// another ROM's own, in its own folder, and the title's again when the
// title's ROM is selected; what the row said about one goes with it.
TEST_F(MediaState, BatterySaveFollowsTheSelectedRom)
{
    media_write("own.sfc", media_pattern(4096, 1));
    media_write("other.sfc", media_pattern(4096, 2));
    media_write("import.srm", media_pattern(2048, 3));
    desc.save_path = "saves/save.srm";
    desc.battery_ram_size = demo_ram;
    desc.battery_save_for = own_save_of_other;
    LauncherState* s = build("other.sfc");
    EXPECT_STREQ(s->save_path, "saves/rom-0123456789abcdef/save.srm");
    oui_sram_import(s, "import.srm");
    EXPECT_EQ(media_read("saves/rom-0123456789abcdef/save.srm"), media_pattern(2048, 3));
    EXPECT_FALSE(fs::exists("saves/save.srm"));
    EXPECT_TRUE(s->media.save_status[0]);
    oui_select_game_file(s, (dir + "/own.sfc").c_str());
    EXPECT_STREQ(s->save_path, "saves/save.srm");
    EXPECT_STREQ(s->media.save_status, "");
    oui_select_game_file(s, "other.sfc");
    EXPECT_STREQ(s->save_path, "saves/rom-0123456789abcdef/save.srm");
    // Nothing selected: the title's.
    oui_select_game_file(s, "");
    EXPECT_STREQ(s->save_path, "saves/save.srm");
}

TEST_F(MediaState, MemoryCardsShowTheirDirectory)
{
    desc = LauncherDescriptor{};
    launcher_bridge_platform_info("psx", &desc);
    desc.no_selection_files = 1;
    MediaBytes card(MEMCARD_SIZE);
    memcard_format_blank(card.data());
    card[1 * 128] = 0x51;
    card[2 * 128] = 0x53;
    std::string used = dir + "/used.mcd";
    media_write(used, card);
    std::snprintf(config.memory_card_path[0], sizeof config.memory_card_path[0], "%s", used.c_str());
    LauncherState* s = build();
    EXPECT_EQ(oui_memory_card_usage(s, 0), 3);  // blocks 1 and 2, from the card itself
    EXPECT_EQ(oui_memory_card_usage(s, 1), 0);  // no card: nothing invented
    std::string fresh = dir + "/fresh.mcd";
    ASSERT_EQ(oui_create_memory_card(s, 1, fresh.c_str()), 0);
    EXPECT_EQ(std::string(s->settings.memory_card_path[1]), fresh);
    EXPECT_TRUE(s->media.card_created[1]);
    EXPECT_EQ(oui_memory_card_usage(s, 1), 0);
    EXPECT_TRUE(s->media.card_formatted[1]);
    // A card that cannot be written is named, and the slot keeps its card.
    EXPECT_EQ(oui_create_memory_card(s, 1, (dir + "/no/such/dir/x.mcd").c_str()), -1);
    EXPECT_EQ(std::string(s->settings.memory_card_path[1]), fresh);
    EXPECT_EQ(std::string(s->status_text), "Could not create the memory card x.mcd.");
    // A folder is no card.
    oui_set_memory_card(s, 0, dir.c_str());
    EXPECT_EQ(std::string(s->settings.memory_card_path[0]), used);
}

}  // namespace

namespace {

TEST(PointerFiles, WritesReportFailures)
{
    std::string dir = fresh_test_dir();
    ASSERT_TRUE(oui_write_path_file(dir.c_str(), "rom.cfg", "/roms/Game.sfc"));
    EXPECT_EQ(read_whole_file(dir + "/rom.cfg"), "/roms/Game.sfc\n");
    EXPECT_FALSE(fs::exists(dir + "/rom.cfg.tmp"));
    ASSERT_TRUE(oui_write_path_file((dir + "/").c_str(), "rom.cfg", ""));  // empty: removed
    EXPECT_FALSE(fs::exists(dir + "/rom.cfg"));
    EXPECT_TRUE(oui_write_path_file(dir.c_str(), "rom.cfg", ""));  // already gone
    // A location that cannot take the file says so.
    fs::create_directory(dir + "/bios.cfg");
    fs::create_directory(dir + "/bios.cfg/inner");
    EXPECT_FALSE(oui_write_path_file(dir.c_str(), "bios.cfg", "/bios/scph.bin"));
    EXPECT_FALSE(oui_write_path_file(dir.c_str(), "bios.cfg", ""));
    EXPECT_FALSE(oui_write_path_file((dir + "/missing").c_str(), "rom.cfg", "/x"));
}

}  // namespace
