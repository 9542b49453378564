// Installing the driver into the launcher's descriptor: the project tree
// (named, or the tree this program was built in; one merely found in the
// working directory is not used), how far up it is looked for, the two
// variants with their texts, the options the descriptor decides, when the
// setup is required, and the offer of an already rebuilt program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/codegen_driver/driver_fixture.h"

namespace fs = std::filesystem;

namespace {

// A test adjusts environment variables or fields of cd where it needs to, then calls
// codegen_install or found_root. Results show up in two places: the descriptor that the install
// fills in, and the global g_codegen, which also holds the install directory where the search for
// the tree begins.
class Install : public DriverTest {
protected:
    std::string root;
    LauncherDescriptor desc{};
    CodegenDescriptor cd{};

    void SetUp() override
    {
        DriverTest::SetUp();
        fake_tools();
        fake_dev_files();
        root = make_project();
        setenv("KORVANE_PROJECT_ROOT", root.c_str(), 1);
        // Switches off the offer of a rebuilt program for the whole fixture; the test of that
        // offer sets the variable back to "0" first.
        setenv("KORVANE_NO_HANDOFF", "1", 1);
        cd.title = "Test Game";
        cd.build_target = "game";
        cd.executable_name = "game";
        cd.config_roots = 1;
        old_cwd_ = fs::current_path();
    }
    void TearDown() override
    {
        // TreeInTheWorkingDirectoryIsNotRun moves the process into a folder it made, so the old
        // directory is restored before the base class's TearDown.
        fs::current_path(old_cwd_);
        DriverTest::TearDown();
    }

private:
    fs::path old_cwd_;
};

// Turns "not found" into an empty string, so both outcomes can be compared with one EXPECT_EQ.
std::string found_root()
{
    char buf[1024];
    return codegen_find_project_root(buf, sizeof buf) ? buf : "";
}

}  // namespace

TEST_F(Install, RebuildVariantWithItsHooksAndTexts)
{
    // desc starts zeroed, so the hooks, texts and flags checked below were put there by this call.
    codegen_install(&desc, &cd);
    EXPECT_EQ(desc.setup_tools, 1);
    EXPECT_EQ(desc.toolchain_ready, toolchain_tools_ready);
    EXPECT_EQ(desc.toolchain_ensure, toolchain_ensure);
    EXPECT_EQ(desc.toolchain_status, toolchain_update_check);
    EXPECT_EQ(desc.toolchain_update_query, nullptr);  // update checks are off
    EXPECT_EQ(desc.prepare_with_progress, codegen_generate);
    EXPECT_EQ(desc.rebuild, codegen_rebuild_program);
    EXPECT_EQ(desc.job_log_tail, codegen_build_log_tail);
    EXPECT_EQ(desc.job_cancel, codegen_cancel);
    EXPECT_STREQ(desc.setup_step_title, "Generate C sources & rebuild");
    EXPECT_STREQ(desc.prepare_busy_text, "Generating sources…");
    EXPECT_STREQ(desc.prepare_done_text, "Sources ready — building…");
    EXPECT_STREQ(desc.prepare_label, "Generate & rebuild…");
    EXPECT_STREQ(desc.rebuild_busy_text, "Building the game…");
    EXPECT_EQ(desc.toolchain_check, 1);
    EXPECT_EQ(desc.generate_uses_selection, 1);
    EXPECT_EQ(desc.chain_build_after_prepare, 1);
    EXPECT_EQ(desc.relaunch_after_build, 1);
    EXPECT_EQ(desc.setup_required, 1);  // no generated module yet
    EXPECT_EQ(desc.reopen_setup_after_job, 1);
    EXPECT_EQ(std::string(g_codegen.project_root), root);
    EXPECT_EQ(std::string(g_codegen.build_dir), root + "/build");
    EXPECT_EQ(std::string(g_codegen.rebuilt_exe), root + "/build/game");
    EXPECT_EQ(std::string(g_codegen.cmake), dir + "/tools/bin/cmake");
    EXPECT_STREQ(g_codegen.title, "Test Game");
    EXPECT_TRUE(g_codegen.project_found);
}

TEST_F(Install, GenerateOnlyWhenTheBuildPathsDoNotFit)
{
    // One slash and 1098 letters make 1099 characters, and "/game" brings the program's path to
    // 1104 before its NUL. The setup is still offered, but only for generating.
    std::string deep = "/" + std::string(1098, 'b');
    setenv("KORVANE_BUILD_DIR", deep.c_str(), 1);
    codegen_install(&desc, &cd);
    EXPECT_EQ(desc.setup_tools, 1);
    EXPECT_STREQ(desc.prepare_label, "Generate sources…");
    EXPECT_STREQ(desc.prepare_done_text, "Sources generated. Rebuild manually, then relaunch.");
    // With no rebuild hook there is nothing to chain to and nothing new to relaunch, so both flags
    // must be 0 whenever this pointer is null.
    EXPECT_EQ(desc.rebuild, nullptr);
    EXPECT_EQ(desc.chain_build_after_prepare, 0);
    EXPECT_EQ(desc.relaunch_after_build, 0);
    EXPECT_NE(std::string(desc.prepare_tooltip).find("rebuild manually"), std::string::npos);
}

TEST_F(Install, BuildDirVariablePutsProgramAndLogThere)
{
    setenv("KORVANE_BUILD_DIR", (dir + "/elsewhere").c_str(), 1);
    codegen_install(&desc, &cd);
    EXPECT_EQ(std::string(g_codegen.rebuilt_exe), dir + "/elsewhere/game");
    // log_path is checked only after the log has been opened. The test body creates no "elsewhere"
    // folder, so finding the file there also shows that the folder gets made on the way.
    codegen_log_open_with_header("korvane generate");
    EXPECT_EQ(std::string(g_codegen.log_path), dir + "/elsewhere/korvane_rebuild.log");
    EXPECT_TRUE(fs::exists(dir + "/elsewhere/korvane_rebuild.log"));
}

TEST_F(Install, DescriptorDecidesOptionsAndTooltips)
{
    codegen_install(&desc, &cd);
    // functions_header was left unset, which selects the default ozmar/funcs.h; the empty string
    // set below means no header at all.
    EXPECT_TRUE(g_codegen.use_funcs_h);
    EXPECT_STREQ(g_codegen.funcs_h, "ozmar/funcs.h");
    EXPECT_TRUE(g_codegen.cfg_roots);
    cd.functions_header = "";
    cd.config_roots = 0;
    cd.expected_crc32 = "ABCD1234";
    cd.expected_sha256 = "not hex";
    cd.rebuild_tooltip = "custom";
    cd.output_directory = "out";
    // Installs again over the same descriptor and global state, so flags that were true must be
    // cleared and not merely left alone. The eight hex digits of "ABCD1234" are kept as a
    // checksum, while "not hex" is stored as an empty string.
    codegen_install(&desc, &cd);
    EXPECT_FALSE(g_codegen.use_funcs_h);
    EXPECT_FALSE(g_codegen.cfg_roots);
    EXPECT_STREQ(g_codegen.expected_crc32, "ABCD1234");
    EXPECT_STREQ(g_codegen.expected_sha256, "");
    EXPECT_STREQ(desc.prepare_tooltip, "custom");
    EXPECT_STREQ(g_codegen.out_dir, "out");
    // No target or no name: nothing at all.
    LauncherDescriptor none{};
    // Checked on a fresh descriptor, because desc already has setup_tools at 1 from the installs
    // above.
    cd.build_target = "";
    codegen_install(&none, &cd);
    EXPECT_EQ(none.setup_tools, 0);
}

TEST_F(Install, NothingWithoutTheGeneratorScript)
{
    // KORVANE_PROJECT_ROOT still names the fixture's tree, but a tree without the configured
    // script does not count as one, so the descriptor stays untouched and project_found is false.
    cd.generator_script = "no/such/script.py";
    codegen_install(&desc, &cd);
    EXPECT_EQ(desc.setup_tools, 0);
    EXPECT_EQ(desc.prepare_with_progress, nullptr);
    EXPECT_EQ(desc.prepare_label, nullptr);
    EXPECT_FALSE(g_codegen.project_found);
}

TEST_F(Install, SetupRequiredFollowsTheModuleMarker)
{
    write_file_mode(root + "/src/gen/dispatch_v2.c", "/* marker */\n");
    codegen_install(&desc, &cd);
    EXPECT_EQ(desc.setup_required, 0);
    EXPECT_EQ(desc.reopen_setup_after_job, 0);
    // "0" counts as not forced, so the marker still decides; "1" below overrides a marker that is
    // present.
    setenv("KORVANE_FORCE_SETUP", "0", 1);
    codegen_install(&desc, &cd);
    EXPECT_EQ(desc.setup_required, 0);
    setenv("KORVANE_FORCE_SETUP", "1", 1);
    codegen_install(&desc, &cd);
    EXPECT_EQ(desc.setup_required, 1);
    // Without this, the final check would get its 1 from the variable and prove nothing about the
    // directory.
    unsetenv("KORVANE_FORCE_SETUP");
    // The file has to go first, since a directory cannot be created under a name that a file
    // holds.
    fs::remove(root + "/src/gen/dispatch_v2.c");
    fs::create_directories(root + "/src/gen/dispatch_v2.c");  // a directory is no marker
    codegen_install(&desc, &cd);
    EXPECT_EQ(desc.setup_required, 1);
}

TEST_F(Install, ProjectRootSearchFromTheInstallTree)
{
    unsetenv("KORVANE_PROJECT_ROOT");
    // Eight directories are looked at, the install directory among them.
    std::string deep = root;
    for (int i = 1; i <= 8; i++) deep += "/d" + std::to_string(i);
    fs::create_directories(deep);
    // The path ends in "/." so that its parent is d7 itself. From there d7 to d1 are seven
    // directories and root is the eighth, so it is found; starting from d8, root would be the
    // ninth and the search gives up.
    std::snprintf(g_codegen.install_dir, sizeof g_codegen.install_dir, "%s/d1/d2/d3/d4/d5/d6/d7/.", root.c_str());
    EXPECT_EQ(found_root(), root);
    std::snprintf(g_codegen.install_dir, sizeof g_codegen.install_dir, "%s/.", deep.c_str());
    EXPECT_EQ(found_root(), "");
    std::snprintf(g_codegen.install_dir, sizeof g_codegen.install_dir, "%s/.", root.c_str());
    EXPECT_EQ(found_root(), root);
    // Named explicitly: used wherever it is; a name that is no tree is not.
    std::string other = make_project("other");
    setenv("KORVANE_PROJECT_ROOT", other.c_str(), 1);
    // install_dir still leads to root, so getting other shows that the named tree wins over the
    // search.
    EXPECT_EQ(found_root(), other);
    setenv("KORVANE_PROJECT_ROOT", (dir + "/nothing").c_str(), 1);
    // A name that holds no tree falls back to the search from install_dir, which was set to root
    // above.
    EXPECT_EQ(found_root(), root);
}

TEST_F(Install, TreeInTheWorkingDirectoryIsNotRun)
{
    unsetenv("KORVANE_PROJECT_ROOT");
    std::string stray = make_project("downloads/someone's tree");
    fs::create_directories(stray + "/sub");
    fs::current_path(stray + "/sub");
    // Points the search at a directory outside the stray tree, so only the working directory could
    // lead to it. That directory is sub, one level below the stray root, and the message must
    // still appear.
    std::snprintf(g_codegen.install_dir, sizeof g_codegen.install_dir, "%s/bin/.", dir.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(found_root(), "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("holds a project tree, but this program was not built in it"), std::string::npos) << err;
}

TEST_F(Install, RebuiltProgramIsOfferedNotStarted)
{
    setenv("KORVANE_NO_HANDOFF", "0", 1);  // "0" does not disable it
    // The program is a script that leaves the file "ran" behind, so being started by mistake would
    // be visible.
    write_file_mode(root + "/build/game", "#!/bin/sh\n: >\"" + dir + "/ran\"\n", 0755);
    codegen_install(&desc, &cd);
    ASSERT_NE(desc.rebuilt_program_path, nullptr);
    EXPECT_EQ(std::string(desc.rebuilt_program_path), root + "/build/game");
    // Gives a program started in the background 200 ms to write its file before the absence is
    // checked.
    usleep(200000);
    EXPECT_FALSE(fs::exists(dir + "/ran"));

    struct Case {
        const char* variable;
        const char* value;
    } off[] = {{"KORVANE_NO_HANDOFF", "1"}, {"KORVANE_SETUP_HANDOFF", "yes"}};
    // Each variable must suppress the offer alone, so it goes back to "0" before the next case.
    // After the loop both are "0", and the null path checked at the end can only come from the
    // program's age.
    for (const auto& c : off) {
        LauncherDescriptor d{};
        setenv(c.variable, c.value, 1);
        codegen_install(&d, &cd);
        EXPECT_EQ(d.rebuilt_program_path, nullptr) << c.variable;
        setenv(c.variable, "0", 1);
    }

    // This program being newer than the rebuilt one: a message, no offer.
    struct timespec old_times[2] = {{946684800, 0}, {946684800, 0}};
    // Sets both file times to the start of the year 2000, so the running test program is certainly
    // the newer one.
    utimensat(AT_FDCWD, (root + "/build/game").c_str(), old_times, 0);
    LauncherDescriptor d{};
    testing::internal::CaptureStderr();
    codegen_install(&d, &cd);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.rebuilt_program_path, nullptr);
    EXPECT_NE(err.find("is newer than the rebuilt game in build/"), std::string::npos) << err;
}
