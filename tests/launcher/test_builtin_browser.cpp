// The built-in browser's rules: where it starts, what it lists, what its
// buttons accept, and that every opening answers exactly once.
#include "launcher/media/builtin_browser.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "media_test_files.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

// Drives the launcher's file browser through its global state, without drawing it. Tests open a
// request made by request(), write into the state's character buffers the way a text field would,
// call the button functions, then read back title, message, folder and the collected answers. The
// fixture sets up a fresh roms folder holding two folders and three files. Browser and HOME belong
// to the whole process, so open requests are cancelled before and after a test and HOME is put
// back. A request's completion writes into the fixture, so no request may outlive it.
class Browser : public ::testing::Test {
public:
    std::string dir;
    // Grows by one entry per completion call, so comparing the whole vector catches a request
    // answered twice as well as a wrong path.
    std::vector<std::string> answers;  // "<null>" for a cancel
    std::string saved_home;
    // Tells a HOME that was unset from one set to an empty string, so TearDown can unset it again.
    bool had_home = false;
    void SetUp() override
    {
        dir = fresh_test_dir();
        // A request opened while another is showing has to wait, so anything left over would keep
        // the test's own request off the screen.
        builtin_browser_cancel_all();
        // The comma operator puts both assignments under the if. The value is copied because later
        // setenv and unsetenv calls can invalidate the pointer from getenv.
        if (const char* h = std::getenv("HOME")) had_home = true, saved_home = h;
        fs::create_directories(dir + "/roms/sub");
        // The mixed case matters: GAME.SFC has to match *.sfc, and has to sort after b.smc, where
        // a comparison of bytes would put it first.
        media_write(dir + "/roms/GAME.SFC", {1});
        media_write(dir + "/roms/b.smc", {1});
        media_write(dir + "/roms/README.txt", {1});
        fs::create_directories(dir + "/roms/Alpha");
    }
    void TearDown() override
    {
        // Must run while the members still exist, since pending completions hold this fixture's
        // address.
        builtin_browser_cancel_all();
        if (had_home) setenv("HOME", saved_home.c_str(), 1);
        else unsetenv("HOME");
    }
    PickerRequest request(int kind, const std::string& start = "")
    {
        PickerRequest r;
        r.kind = kind;
        r.patterns = {"*.sfc", "*.smc"};
        r.filter_description = "SNES ROMs (.sfc .smc)";
        r.start_path = start;
        r.completion = [this](const char* p) { answers.push_back(p ? p : "<null>"); };
        return r;
    }
    // Lists the folder shown and reduces each entry to its last path component, marking folders,
    // so one vector compares order, kind and filter together. Listing also sets the browser's
    // message when the folder cannot be opened.
    std::vector<std::string> names()
    {
        std::vector<BrowserEntry> entries;
        builtin_browser_list(&entries);
        std::vector<std::string> out;
        for (const BrowserEntry& e : entries) out.push_back((e.is_directory ? "[Folder] " : "") + e.path.filename().string());
        return out;
    }
};

TEST_F(Browser, ListsFoldersFirstThenMatchingFiles)
{
    oui_open_builtin_picker(request(PICKER_OPEN, dir + "/roms"), "");
    ASSERT_TRUE(g_builtin_browser.open);
    EXPECT_STREQ(g_builtin_browser.title, "Select file");
    EXPECT_EQ(names(), (std::vector<std::string>{"[Folder] Alpha", "[Folder] sub", "b.smc", "GAME.SFC"}));
    // Without this the next request would wait in the queue and the old title would still be
    // showing.
    builtin_browser_cancel();

    oui_open_builtin_picker(request(PICKER_FOLDER, dir + "/roms"), "");
    EXPECT_STREQ(g_builtin_browser.title, "Select folder");
    EXPECT_EQ(names(), (std::vector<std::string>{"[Folder] Alpha", "[Folder] sub"}));
    // Changes the buffer directly; the listing takes its folder from there at the time of the
    // call.
    std::snprintf(g_builtin_browser.folder, sizeof g_builtin_browser.folder, "%s/none", dir.c_str());
    EXPECT_EQ(names(), std::vector<std::string>{});
    EXPECT_STREQ(g_builtin_browser.message, "Unable to open this folder.");
}

TEST_F(Browser, ClicksPickAFile)
{
    oui_open_builtin_picker(request(PICKER_OPEN), (dir + "/roms/b.smc").c_str());
    // Started from the game: its folder, with the game in the file field.
    EXPECT_EQ(std::string(g_builtin_browser.folder), dir + "/roms");
    EXPECT_EQ(std::string(g_builtin_browser.file), dir + "/roms/b.smc");
    // Entering a folder empties the file field, which held the game's path until now.
    builtin_browser_click(BrowserEntry{dir + "/roms/sub", true});
    EXPECT_EQ(std::string(g_builtin_browser.folder), dir + "/roms/sub");
    EXPECT_STREQ(g_builtin_browser.file, "");
    builtin_browser_up();
    EXPECT_EQ(std::string(g_builtin_browser.folder), dir + "/roms");
    // A click on a file only selects it: the single answer at the end comes from confirm.
    builtin_browser_click(BrowserEntry{dir + "/roms/GAME.SFC", false});
    EXPECT_STREQ(builtin_browser_confirm_label(), "Use selected file");
    EXPECT_TRUE(builtin_browser_confirm());
    EXPECT_FALSE(g_builtin_browser.open);
    EXPECT_EQ(answers, std::vector<std::string>{dir + "/roms/GAME.SFC"});
}

TEST_F(Browser, OpenModeNamesResolveAgainstTheFolderShown)
{
    oui_open_builtin_picker(request(PICKER_OPEN, dir + "/roms"), "");
    // A bare name is joined to the folder shown, so the answer is the full path under roms.
    std::snprintf(g_builtin_browser.file, sizeof g_builtin_browser.file, "GAME.SFC");
    EXPECT_TRUE(builtin_browser_confirm());
    EXPECT_EQ(answers, std::vector<std::string>{dir + "/roms/GAME.SFC"});

    oui_open_builtin_picker(request(PICKER_OPEN, dir + "/roms"), "");
    // Three different failures with one message: README.txt exists but fits no pattern,
    // missing.sfc fits but does not exist, and sub exists but is a folder.
    for (const char* bad : {"README.txt", "missing.sfc", "sub"}) {
        std::snprintf(g_builtin_browser.file, sizeof g_builtin_browser.file, "%s", bad);
        EXPECT_FALSE(builtin_browser_confirm()) << bad;
        EXPECT_STREQ(g_builtin_browser.message, "Select an existing file matching: SNES ROMs (.sfc .smc)");
    }
    // With no description to quote, the message falls back to a general wording. The field still
    // holds sub, so confirm refuses as before.
    g_builtin_browser.filter_description.clear();
    EXPECT_FALSE(builtin_browser_confirm());
    EXPECT_STREQ(g_builtin_browser.message, "Select an existing file of the right type.");
}

TEST_F(Browser, SaveModeArmsOverwrite)
{
    oui_open_builtin_picker(request(PICKER_SAVE, dir + "/roms"), "");
    EXPECT_STREQ(g_builtin_browser.title, "Save file");
    EXPECT_STREQ(builtin_browser_confirm_label(), "Save here");
    EXPECT_FALSE(builtin_browser_confirm());
    EXPECT_STREQ(g_builtin_browser.message, "Type a file name to save as.");
    std::snprintf(g_builtin_browser.file, sizeof g_builtin_browser.file, "b.smc");
    // The first press on an existing file only arms the overwrite: it returns false, warns, and
    // changes the button's label.
    EXPECT_FALSE(builtin_browser_confirm());
    EXPECT_STREQ(g_builtin_browser.message, "That file already exists. Press Overwrite to replace it.");
    EXPECT_STREQ(builtin_browser_confirm_label(), "Overwrite");
    // An edit has to disarm the button, or the consent given for b.smc would carry over to the
    // next name typed.
    builtin_browser_file_edited();
    EXPECT_STREQ(builtin_browser_confirm_label(), "Save here");
    std::snprintf(g_builtin_browser.file, sizeof g_builtin_browser.file, "nope/x.mcd");
    EXPECT_FALSE(builtin_browser_confirm());
    EXPECT_STREQ(g_builtin_browser.message, "That folder does not exist.");
    // The .mcd ending fits neither pattern and is still accepted: saving does not hold the name to
    // the filter.
    std::snprintf(g_builtin_browser.file, sizeof g_builtin_browser.file, "new.mcd");
    EXPECT_TRUE(builtin_browser_confirm());  // a bare name lands in the folder shown
    EXPECT_EQ(answers, std::vector<std::string>{dir + "/roms/new.mcd"});
}

TEST_F(Browser, FolderModeAndStartFolders)
{
    oui_open_builtin_picker(request(PICKER_FOLDER, dir + "/roms/GAME.SFC"), "");
    EXPECT_EQ(std::string(g_builtin_browser.folder), dir + "/roms");
    EXPECT_STREQ(g_builtin_browser.file, "");  // a folder request keeps no file
    EXPECT_STREQ(builtin_browser_confirm_label(), "Use this folder");
    // folder_entered reports the bad folder at once, and confirm checks it again with a message of
    // its own, so a folder that does not exist cannot become the answer.
    std::snprintf(g_builtin_browser.folder, sizeof g_builtin_browser.folder, "%s/none", dir.c_str());
    builtin_browser_folder_entered();
    EXPECT_STREQ(g_builtin_browser.message, "That folder does not exist or cannot be opened.");
    EXPECT_FALSE(builtin_browser_confirm());
    EXPECT_STREQ(g_builtin_browser.message, "Open an existing folder first.");
    builtin_browser_home();
    unsetenv("HOME");
    std::string before = g_builtin_browser.folder;
    builtin_browser_home();  // without HOME nothing happens
    EXPECT_EQ(std::string(g_builtin_browser.folder), before);
    builtin_browser_cancel();
    EXPECT_EQ(answers, std::vector<std::string>{"<null>"});

    setenv("HOME", (dir + "/roms/sub").c_str(), 1);
    EXPECT_EQ(oui_default_dialog_folder("", ""), fs::path(dir + "/roms/sub"));
    // The AppImage variable wins over HOME and gives the folder holding the file. App.AppImage is
    // never created here, so it need not exist.
    setenv("OZMAR_APPIMAGE_PATH", (dir + "/roms/App.AppImage").c_str(), 1);
    EXPECT_EQ(oui_default_dialog_folder("", ""), fs::path(dir + "/roms"));
    // TearDown restores HOME only, so this variable has to be removed here.
    unsetenv("OZMAR_APPIMAGE_PATH");
    EXPECT_EQ(oui_default_dialog_folder((dir + "/roms/b.smc").c_str(), ""), fs::path(dir + "/roms/b.smc"));
    EXPECT_EQ(oui_default_dialog_folder("", (dir + "/roms/Alpha").c_str()), fs::path(dir + "/roms/Alpha"));
}

// A path longer than the fields is refused, never cut: the first 1,023
// bytes of a game's path here name another game, G.sfc, which the browser
// would otherwise offer (and confirm) in its place.
TEST_F(Browser, PathsTooLongForTheFieldsAreNotCut)
{
    const size_t field = sizeof g_builtin_browser.file;
    std::string deep = dir;
    while (deep.size() + 1 + 200 + 10 < field - 7) deep += "/" + std::string(200, 'd');
    // The last name fills the path to exactly field - 7 characters. The loop leaves 10 to 210
    // characters for it, which stays below the usual limit of 255 for one name.
    deep += "/" + std::string(field - 7 - deep.size() - 1, 'e');
    ASSERT_EQ(deep.size() + 6, field - 1);  // "<deep>/G.sfc" just fits
    fs::create_directories(deep);
    media_write(deep + "/G.sfc", {1});
    // This is 44 characters more than the field holds, and it ends in .sfc, so only its length can
    // be the reason for a refusal.
    const std::string long_game = deep + "/G.sfc" + std::string(40, 'x') + ".sfc";
    media_write(long_game, {2});

    oui_open_builtin_picker(request(PICKER_OPEN), long_game.c_str());
    EXPECT_EQ(std::string(g_builtin_browser.folder), deep);
    EXPECT_STREQ(g_builtin_browser.file, "");
    EXPECT_FALSE(builtin_browser_confirm());
    builtin_browser_click(BrowserEntry{long_game, false});
    EXPECT_STREQ(g_builtin_browser.message, "That path is too long.");
    EXPECT_STREQ(g_builtin_browser.file, "");
    builtin_browser_cancel();

    // A start folder that does not fit: the working directory instead.
    const std::string long_folder = deep + "/" + std::string(40, 'f');
    fs::create_directories(long_folder);
    oui_open_builtin_picker(request(PICKER_FOLDER, long_folder), "");
    EXPECT_EQ(fs::path(g_builtin_browser.folder), fs::current_path());
    setenv("HOME", long_folder.c_str(), 1);
    builtin_browser_home();
    EXPECT_EQ(fs::path(g_builtin_browser.folder), fs::current_path());
    builtin_browser_cancel();
    EXPECT_EQ(answers, (std::vector<std::string>{"<null>", "<null>"}));
}

TEST_F(Browser, RequestsArrivingWhileOpenWaitTheirTurn)
{
    oui_open_builtin_picker(request(PICKER_OPEN, dir + "/roms"), "");
    PickerRequest second = request(PICKER_FOLDER, dir + "/roms/sub");
    second.title = "Second";
    oui_open_builtin_picker(std::move(second), "");
    // The count covers waiting requests only, not the one on show.
    EXPECT_EQ(builtin_browser_queued(), 1u);
    EXPECT_STREQ(g_builtin_browser.title, "Select file");
    builtin_browser_cancel();
    ASSERT_TRUE(g_builtin_browser.open);  // the second request took over
    EXPECT_STREQ(g_builtin_browser.title, "Second");
    EXPECT_EQ(std::string(g_builtin_browser.folder), dir + "/roms/sub");
    EXPECT_TRUE(builtin_browser_confirm());
    EXPECT_EQ(answers, (std::vector<std::string>{"<null>", dir + "/roms/sub"}));
    EXPECT_FALSE(g_builtin_browser.open);
}

TEST(BrowserFilter, PatternsAndOrder)
{
    // No fixture resets the browser for this test, so it clears the state itself at both ends.
    builtin_browser_cancel_all();
    PickerRequest r;
    r.patterns = {"*.sfc", "", "exact.NAME"};
    oui_open_builtin_picker(std::move(r), "");
    EXPECT_TRUE(oui_browser_filter_match("/x/anything"));  // the empty pattern
    // The filter reads the patterns from the global state at each call, so replacing them works
    // without opening again.
    g_builtin_browser.patterns = {"*.sfc", "exact.NAME"};
    EXPECT_TRUE(oui_browser_filter_match("/x/GAME.SFC"));
    EXPECT_TRUE(oui_browser_filter_match("/x/Exact.name"));
    // The whole name has to match: one extra letter, or a further ending after .sfc, is refused.
    EXPECT_FALSE(oui_browser_filter_match("/x/exact.names"));
    EXPECT_FALSE(oui_browser_filter_match("/x/game.sfc.txt"));
    builtin_browser_cancel_all();
    EXPECT_TRUE(oui_browser_entry_less({"/a/zz", true}, {"/a/AA", false}));
    EXPECT_TRUE(oui_browser_entry_less({"/a/AA", false}, {"/a/b", false}));
}
