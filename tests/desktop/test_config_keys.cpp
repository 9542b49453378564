// The narrow forms of the config.ini rewrite and the scan other components
// read config.ini through: only changed keys reach the file (a value from
// config.local.ini never does), given keys are set in place, values the
// dialect cannot hold are refused whole, a write that changes nothing leaves
// the file alone, and the scan sees exactly what the host's reader sees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "desktop/config.h"
#include "desktop/title.h"
#include "tests/support/child_process.h"

namespace {

class ConfigKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_title = nullptr;
        config_reset_for_tests();
        dir_ = fresh_test_dir();
        path_ = dir_ + "/config.ini";
        // config.local.ini is read from the working directory.
        char cwd[4096];
        old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        if (chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
        config_reset_for_tests();
    }
    void read_layers(const std::string& config, const std::string& local)
    {
        write_whole_file(path_, config);
        if (!local.empty()) write_whole_file(dir_ + "/" CONFIG_LOCAL_FILE, local);
        testing::internal::CaptureStderr();
        config_read(path_.c_str());
        if (!local.empty()) config_read_overlay(CONFIG_LOCAL_FILE);
        testing::internal::GetCapturedStderr();
    }
    static long mtime_ns(const std::string& path)
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return -1;
        return st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec;
    }
    std::string dir_, path_, old_cwd_;
};

TEST_F(ConfigKeysTest, OnlyChangedKeysReachTheFileNotTheLocalLayer)
{
    const std::string config = "[Graphics]\nWindowScale = 3\n[Sound]\nVolume = 100\nAudioFreq = 32000\n";
    read_layers(config, "[Sound]\nVolume = 30\n[Graphics]\nFullscreen = 1\n");
    ASSERT_EQ(g_config.volume, 30);
    Config before = g_config;
    // Nothing changed: nothing written, not even the modification time.
    long t0 = mtime_ns(path_);
    usleep(20000);
    config_write_changed(path_.c_str(), &before);
    EXPECT_EQ(read_whole_file(path_), config);
    EXPECT_EQ(mtime_ns(path_), t0);
    // One change: that key alone; the local layer's Volume and Fullscreen
    // stay out of config.ini.
    g_config.audio_freq = 48000;
    config_write_changed(path_.c_str(), &before);
    EXPECT_EQ(read_whole_file(path_), "[Graphics]\nWindowScale = 3\n[Sound]\nVolume = 100\nAudioFreq = 48000\n");
}

// A window scale the file left unset (the automatic one) and the launcher
// set is written, whatever it is set to.
TEST_F(ConfigKeysTest, AWindowScaleSetWhereTheFileLeftItUnsetIsWritten)
{
    for (int scale : {3, 4}) {
        SCOPED_TRACE(scale);
        read_layers("[Graphics]\nFullscreen = 0\n", "");
        ASSERT_EQ(g_config.window_scale, 0);
        const Config before = g_config;
        g_config.window_scale = static_cast<uint8_t>(scale);
        config_write_changed(path_.c_str(), &before);
        EXPECT_EQ(read_whole_file(path_), "[Graphics]\nFullscreen = 0\nWindowScale = " + std::to_string(scale) + "\n");
    }
}

TEST_F(ConfigKeysTest, GivenKeysAreSetInPlace)
{
    const struct {
        const char* name;
        const char* before;  // null: no file
        std::vector<ConfigKeyEdit> edits;
        const char* after;
    } cases[] = {
        {"replaced, others kept", "; mine\n[Sound]\nVolume=70 # loud\nAudioFreq = 32000\n",
         {{"Sound", "Volume", "40"}}, "; mine\n[Sound]\nVolume = 40\nAudioFreq = 32000\n"},
        {"case of the file's section", "[sound]\nVOLUME = 1\n", {{"Sound", "Volume", "2"}}, "[sound]\nVolume = 2\n"},
        {"commented line activated", "[Sound]\n# Msu1Dir = old\n", {{"Sound", "Msu1Dir", "/m"}}, "[Sound]\nMsu1Dir = /m\n"},
        // After the section's last line, so the blank line still parts it
        // from the next header.
        {"new key where the section ends", "[Sound]\nA = 1\n\n[General]\nB = 2\n", {{"Sound", "Msu1Enabled", "1"}},
         "[Sound]\nA = 1\nMsu1Enabled = 1\n\n[General]\nB = 2\n"},
        {"new section", "[General]\nB = 2\n", {{"Controller", "GuidP1", "03000000"}, {"Controller", "GuidP2", ""}},
         "[General]\nB = 2\n\n[Controller]\nGuidP1 = 03000000\nGuidP2 = \n"},
        {"the key the reader takes", "[Sound]\nVolume = 1\nVolume = 2\n", {{"Sound", "Volume", "3"}},
         "[Sound]\nVolume = 1\nVolume = 3\n"},
        {"a key given twice: the last", "[Sound]\n", {{"Sound", "Volume", "3"}, {"Sound", "Volume", "4"}},
         "[Sound]\nVolume = 4\n"},
        {"a value with blanks and ';'", "[Graphics]\n", {{"Graphics", "Shader", "my shaders/a;b.glslp"}},
         "[Graphics]\nShader = my shaders/a;b.glslp\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path_);
        if (c.before) write_whole_file(path_, c.before);
        char error[512] = "x";
        EXPECT_TRUE(config_write_keys(path_.c_str(), c.edits.data(), static_cast<int>(c.edits.size()), error,
                                      sizeof error));
        EXPECT_STREQ(error, "");
        EXPECT_EQ(read_whole_file(path_), c.after);
        EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
    }
}

TEST_F(ConfigKeysTest, UnkeepableValuesAreRefusedWhole)
{
    const std::string before = "[Sound]\nVolume = 1\n";
    const struct {
        const char* section;
        const char* key;
        const char* value;
        const char* says;
    } cases[] = {
        {"Graphics", "Shader", "a.glsl\n[KeyMap]\nReset = F1", "line break"},
        {"Graphics", "Shader", "a\rb", "line break"},
        {"Graphics", "Shader", "crt#2.glslp", "'#'"},
        {"Graph]ics", "Shader", "a", "cannot be written"},
        {"Graphics", "Sha=der", "a", "cannot be written"},
        // A section the reader does not take would hold the key unread.
        {"Grafics", "Shader", "a", "no section [Grafics]"},
        {"Graphics ", "Shader", "a", "no section [Graphics ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        write_whole_file(path_, before);
        ConfigKeyEdit edits[] = {{"Sound", "Volume", "9"}, {c.section, c.key, c.value}};
        char error[512] = "";
        EXPECT_FALSE(config_write_keys(path_.c_str(), edits, 2, error, sizeof error));
        EXPECT_NE(std::string(error).find(c.says), std::string::npos) << error;
        EXPECT_EQ(read_whole_file(path_), before) << "nothing of the batch is written";
    }
}

TEST_F(ConfigKeysTest, UnchangedOrUnwritableFilesAreLeftAlone)
{
    const std::string text = "[Sound]\nVolume = 40\n";
    write_whole_file(path_, text);
    long t0 = mtime_ns(path_);
    usleep(20000);
    ConfigKeyEdit same[] = {{"Sound", "Volume", "40"}};
    EXPECT_TRUE(config_write_keys(path_.c_str(), same, 1, nullptr, 0));
    EXPECT_EQ(mtime_ns(path_), t0) << "a rewrite to the same bytes does not touch the file";
    // The temporary file cannot be made: the old file stays and the reason
    // names it.
    std::filesystem::create_directories(path_ + ".tmp");
    ConfigKeyEdit change[] = {{"Sound", "Volume", "41"}};
    char error[512] = "";
    EXPECT_FALSE(config_write_keys(path_.c_str(), change, 1, error, sizeof error));
    EXPECT_NE(std::string(error).find(path_ + " could not be written"), std::string::npos) << error;
    EXPECT_EQ(read_whole_file(path_), text);
    std::filesystem::remove(path_ + ".tmp");
    // A path that is a folder is not a config file.
    std::string folder = dir_ + "/folder.ini";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(config_write_keys(folder.c_str(), change, 1, error, sizeof error));
    EXPECT_FALSE(config_write_possible(folder.c_str(), error, sizeof error));
    EXPECT_TRUE(config_write_possible(path_.c_str(), error, sizeof error));
    EXPECT_TRUE(config_write_possible((dir_ + "/missing.ini").c_str(), error, sizeof error));
    EXPECT_FALSE(config_write_possible((dir_ + "/no/such/dir/config.ini").c_str(), error, sizeof error));
}

TEST_F(ConfigKeysTest, TheScanSeesWhatTheReaderSees)
{
    write_whole_file(dir_ + "/more.ini", "[Sound]\nMsu1Dir = /from/include\n");
    write_whole_file(path_,
                     "Orphan = 1\n[Sound]\nMsu1Enabled = 1 # on\n  Msu1Dir=/a;b   \n!include more.ini\n[Bogus]\n"
                     "Msu1Dir = /never\n[controller]\nGuidP1 = abc\n[Controller.03ab]\nName = Pad\nnot a key line\n");
    write_whole_file(dir_ + "/" CONFIG_LOCAL_FILE, "[Sound]\nMsu1Enabled = 0\n");
    std::vector<std::string> seen;
    auto fn = [](const char* section, const char* key, const char* value, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(section) + "|" + key + "|" + value);
    };
    testing::internal::CaptureStderr();
    EXPECT_TRUE(config_scan_layers(path_.c_str(), fn, &seen));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the scan prints nothing";
    const std::vector<std::string> want = {
        "Sound|Msu1Enabled|1",           "Sound|Msu1Dir|/a;b",        "Sound|Msu1Dir|/from/include",
        "controller|GuidP1|abc",         "Controller.03ab|Name|Pad",  "Sound|Msu1Enabled|0",
    };
    EXPECT_EQ(seen, want);
    seen.clear();
    EXPECT_FALSE(config_scan_file((dir_ + "/none.ini").c_str(), fn, &seen));
    EXPECT_TRUE(seen.empty());
}

}  // namespace
