// Picker requests over the host's dialog layer: a fake zenity on PATH plays
// the desktop dialog; without one, or when it fails, the built-in browser
// takes the request.
#include "launcher/media/picker_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "launcher/media/builtin_browser.h"
#include "media_test_files.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

// Sets PATH, DISPLAY and the fake dialog's answer for one test, and puts
// them back afterwards.
class PickerEnv : public ::testing::Test {
public:
    std::string dir, bin;
    std::string saved_path, saved_display, saved_driver;
    // These tell a variable that was unset from one that was set to an empty value, so that
    // TearDown can put back either state.
    bool had_display = false, had_driver = false;
    void SetUp() override
    {
        dir = fresh_test_dir();
        bin = dir + "/bin";
        fs::create_directories(bin);
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The comma joins both assignments under the one condition. The values are copied into
        // strings because a later setenv may make the pointer from getenv invalid.
        if (const char* d = std::getenv("DISPLAY")) had_display = true, saved_display = d;
        if (const char* v = std::getenv("SDL_VIDEODRIVER")) had_driver = true, saved_driver = v;
        // Only the test's own directory is searched, so a zenity installed on the machine is never
        // started. The fake script gets by with what the shell has built in.
        setenv("PATH", bin.c_str(), 1);
        setenv("DISPLAY", ":99", 1);
        unsetenv("SDL_VIDEODRIVER");  // the dummy driver counts as no display
        // This flag and the browser are global, so an earlier test's failure or open request would
        // change how this one is answered.
        g_native_picker_failed = false;
        builtin_browser_cancel_all();
    }
    void TearDown() override
    {
        builtin_browser_cancel_all();
        setenv("PATH", saved_path.c_str(), 1);
        if (had_display) setenv("DISPLAY", saved_display.c_str(), 1);
        else unsetenv("DISPLAY");
        // SetUp removed the variable, so nothing needs doing when it was not there before.
        if (had_driver) setenv("SDL_VIDEODRIVER", saved_driver.c_str(), 1);
        g_native_picker_failed = false;
    }
    // A fake zenity that records its arguments and answers with text and code.
    void fake_zenity(const std::string& answer, int code)
    {
        // Each argument goes on a line of its own, so the tests can check order by looking for
        // neighbouring lines. The file is overwritten on each run and shows the last call only.
        // The answer stands in single quotes and must not contain one.
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir +
                             "/zenity.args\"\nprintf '%s\\n' '" + answer + "'\nexit " + std::to_string(code) + "\n";
        media_write_text(bin + "/zenity", script);
        chmod((bin + "/zenity").c_str(), 0755);
    }
    std::string args() const { return read_whole_file(dir + "/zenity.args"); }
};

// calls adds up over all the requests that share the record, while the other two describe the
// latest answer. got_null keeps a cancelled request apart from an empty path.
struct Answer {
    int calls = 0;
    bool got_null = false;
    std::string path;
};

static PickerRequest request_for(Answer* a, int kind = PICKER_OPEN)
{
    PickerRequest r;
    r.kind = kind;
    r.title = "Select ROM";
    r.patterns = {"*.sfc", "*.smc"};
    r.filter_description = "SNES ROMs";
    // The completion holds a plain pointer, so the Answer must live until the request has been
    // answered. A test that leaves the browser open has to cancel it before returning.
    r.completion = [a](const char* p) {
        a->calls++;
        a->got_null = p == nullptr;
        a->path = p ? p : "";
    };
    return r;
}

TEST_F(PickerEnv, DesktopDialogAnswersAtOnce)
{
    // The upper-case ending also shows that the pattern *.sfc matches without regard to case.
    std::string rom = dir + "/Game.SFC";
    media_write(rom, {1});
    fake_zenity(rom, 0);
    Answer a;
    picker_run_request(request_for(&a), "");
    // The answer is there as soon as the call returns; nothing has to be pumped or waited for.
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.path, rom);
    EXPECT_FALSE(g_builtin_browser.open);
    EXPECT_NE(args().find("--file-selection\n--title=Select ROM\n"), std::string::npos) << args();
    EXPECT_NE(args().find("--file-filter=SNES ROMs | *.sfc *.smc\n"), std::string::npos) << args();

    // Cancelled: the completion gets null, no browser.
    fake_zenity("", 1);
    // Exit code 1 is how zenity reports a cancel. It counts as an answer, so the failure flag
    // stays clear.
    picker_run_request(request_for(&a), "");
    EXPECT_EQ(a.calls, 2);
    EXPECT_TRUE(a.got_null);
    EXPECT_FALSE(g_builtin_browser.open);
    EXPECT_FALSE(g_native_picker_failed);

    // A file of another type is refused and the completion gets null.
    fake_zenity(dir + "/notes.iso", 0);
    picker_run_request(request_for(&a), "");
    EXPECT_EQ(a.calls, 3);
    EXPECT_TRUE(a.got_null);
}

TEST_F(PickerEnv, FailingOrMissingDialogFallsBackToTheBuiltInBrowser)
{
    fake_zenity("", 5);  // zenity's own error code (a time-out, no display)
    Answer a;
    picker_run_request(request_for(&a), "");
    // The request has moved to the browser and is still open, so the completion must not have run
    // yet.
    EXPECT_EQ(a.calls, 0);
    EXPECT_TRUE(g_native_picker_failed);
    ASSERT_TRUE(g_builtin_browser.open);
    EXPECT_STREQ(g_builtin_browser.title, "Select ROM");
    builtin_browser_cancel();
    EXPECT_EQ(a.calls, 1);
    EXPECT_TRUE(a.got_null);

    fs::remove(bin + "/zenity");
    // Cleared so that the next checks see only the effect of the missing program.
    g_native_picker_failed = false;
    EXPECT_FALSE(oui_native_picker_available());
    picker_run_request(request_for(&a), "");
    EXPECT_TRUE(g_builtin_browser.open);
    EXPECT_FALSE(g_native_picker_failed);  // none available is not a failure

    builtin_browser_cancel();  // before the answer record goes
    EXPECT_EQ(a.calls, 2);

    unsetenv("DISPLAY");
    // The script is never run here. It only has to exist, to show that without a display its
    // presence is not enough.
    fake_zenity("/x", 0);
    EXPECT_FALSE(oui_native_picker_available());
}

TEST_F(PickerEnv, SaveAndFolderDialogs)
{
    // The name matches neither *.sfc nor *.smc and is still accepted, so a save request is not
    // held to the patterns.
    fake_zenity(dir + "/new card.mcd", 0);
    Answer a;
    picker_run_request(request_for(&a, PICKER_SAVE), "");
    EXPECT_EQ(a.path, dir + "/new card.mcd");
    EXPECT_NE(args().find("--save\n--confirm-overwrite\n"), std::string::npos);
    fake_zenity(dir, 0);
    picker_run_request(request_for(&a, PICKER_FOLDER), "");
    EXPECT_EQ(a.path, dir);
    EXPECT_NE(args().find("--directory\n"), std::string::npos);
    EXPECT_EQ(args().find("--file-filter"), std::string::npos);

    // A path longer than the result buffer is refused, not cut.
    fake_zenity("/" + std::string(600, 'p'), 0);
    // The path has 601 characters. Cut short, it would name a different file.
    picker_run_request(request_for(&a, PICKER_SAVE), "");
    EXPECT_TRUE(a.got_null);
}

// Patterns are tried against the file name alone, ignoring case: "/d.cue/noext" has its dot in the
// directory and is refused. Both "*" and "*.*" take a name without a dot, a count of 0 takes any
// file, and an empty path is refused.
TEST(PickerFilter, Table)
{
    const char* cue_bin[] = {"*.cue", "*.bin"};
    const char* any[] = {"*"};
    const char* star_dot_star[] = {"*.*"};
    // A whole name among the patterns: the battery save's backup.
    const char* saves[] = {"*.srm", "*.sav", "save.srm.bak"};
    struct Case {
        const char* const* patterns;
        int count;
        const char* path;
        bool refused;
    } cases[] = {
        {cue_bin, 2, "/d/GAME.CUE", false}, {cue_bin, 2, "/d/game.iso", true}, {cue_bin, 2, "/d/cue", true},
        {cue_bin, 2, "/d.cue/noext", true}, {any, 1, "/d/README", false},      {star_dot_star, 1, "/d/README", false},
        {cue_bin, 0, "/d/anything", false}, {cue_bin, 2, "", true},
        {saves, 3, "/d/save.srm.bak", false}, {saves, 3, "/d/SAVE.SRM.BAK", false}, {saves, 3, "/d/game.srm.bak", true},
        {saves, 3, "/d/save.srm.bak.old", true},
    };
    for (const Case& c : cases) {
        // The check empties the path in place when it refuses, so it needs a writable copy and not
        // the literal.
        char path[512];
        std::snprintf(path, sizeof path, "%s", c.path);
        EXPECT_EQ(oui_picker_check_filter("t", c.patterns, c.count, path), c.refused) << c.path;
        if (c.refused) {
            EXPECT_STREQ(path, "");
        }
    }
}

// A refused answer is said with the file's name and the endings the picker
// takes, where it used to speak of PlayStation discs to every console.
TEST(PickerFilter, TheRefusalNamesTheFileAndWhatThePickerTakes)
{
    // The three lists cover the ways the endings are joined: two with "or", three with a comma
    // first, and a whole name that is printed as it stands, while "*.srm" loses its star.
    const char* saves[] = {"*.srm", "*.sav"};
    const char* roms[] = {"*.sfc", "*.smc", "*.fig"};
    const char* saves_and_backup[] = {"*.srm", "*.sav", "save.srm.bak"};
    const struct {
        const char* const* patterns;
        int count;
        const char* path;
        const char* said;
    } cases[] = {
        {saves, 2, "/home/p/eleven.txt", "[Import SRAM save] eleven.txt is not a file this picker takes: choose a .srm "
                                         "or .sav file; nothing was changed.\n"},
        {roms, 3, "/d/notes", "[Import SRAM save] notes is not a file this picker takes: choose a .sfc, .smc or .fig "
                              "file; nothing was changed.\n"},
        {saves_and_backup, 3, "/d/save.srm.bak.old",
         "[Import SRAM save] save.srm.bak.old is not a file this picker takes: choose a .srm, .sav or save.srm.bak "
         "file; nothing was changed.\n"},
    };
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // Copied before setenv replaces the value. Afterwards the old pointer is only tested for null.
    const std::string saved = driver ? driver : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);  // the box's text on standard error
    for (const auto& c : cases) {
        char path[512];
        std::snprintf(path, sizeof path, "%s", c.path);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(oui_picker_check_filter("Import SRAM save", c.patterns, c.count, path));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
    if (driver) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
}

TEST_F(PickerEnv, GameFileRequestStartsAtTheGameOrTheDiscHint)
{
    std::string game = dir + "/Game.sfc", hint = dir + "/hint.cue";
    media_write(game, {1});
    media_write(hint, {1});
    // The null in the middle is skipped and does not end the list, so both real patterns arrive.
    const char* pats[] = {"*.sfc", nullptr, "*.smc"};
    // A null title gives the standard one, and a game file that exists is the starting point.
    PickerRequest r = picker_game_file_request(game.c_str(), nullptr, pats, 3, "ROMs", true);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
    EXPECT_EQ(r.start_path, game);
    EXPECT_TRUE(r.setup_window);
    setenv("OZMAR_DISC_HINT", hint.c_str(), 1);
    // The game file is not there, so the hint from the environment is used in its place.
    r = picker_game_file_request((dir + "/gone.sfc").c_str(), "Pick", pats, 1, nullptr, false);
    EXPECT_EQ(r.start_path, hint);
    setenv("OZMAR_DISC_HINT", dir.c_str(), 1);  // a folder is no hint
    r = picker_game_file_request("", "Pick", pats, 1, nullptr, false);
    EXPECT_EQ(r.start_path, "");
    // The fixture does not restore this variable, so the test has to remove it for the tests after
    // it.
    unsetenv("OZMAR_DISC_HINT");
}
