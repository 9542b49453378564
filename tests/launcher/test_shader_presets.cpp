// Shader presets: the folder walk with its hidden names, the display names
// and their order, the stored path and its match, the choice switching the
// output to OpenGL, and every preset that ships loading in the host's GLSL
// chain through the host's own preset parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/shader_preset.h"
#include "launcher/settings/shader_presets.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"
#include "tests/support/child_process.h"

namespace {

struct ShaderFixture : ::testing::Test {
    std::string dir, old_cwd;
    std::unique_ptr<LauncherState> s{new LauncherState};
    void SetUp() override
    {
        char buf[4096];
        old_cwd = getcwd(buf, sizeof buf) ? buf : ".";
        dir = fresh_test_dir();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        oui_set_asset_base_for_tests(dir.c_str());
    }
    void TearDown() override
    {
        oui_set_asset_base_for_tests(nullptr);
        (void)!chdir(old_cwd.c_str());
    }
    void file(const std::string& rel)
    {
        std::filesystem::create_directories(std::filesystem::path(dir + "/assets/shaders/" + rel).parent_path());
        write_whole_file(dir + "/assets/shaders/" + rel, "shaders = 1\nshader0 = x.glsl\n");
    }
    void snes_state(bool shader_row = true)
    {
        LauncherDescriptor d{};
        d.system_name = "SUPER NINTENDO";
        d.shader_row = shader_row ? 1 : 0;
        d.renderer_row = 1;
        static const char* const kNames[] = {"Auto", "OpenGL", "Software"};
        d.renderer_names = kNames;
        d.renderer_count = 3;
        oui_state_init(s.get(), nullptr, &d, nullptr);
    }
};

std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (const ShaderPresetEntry& e : oui_shader_presets()) out.push_back(e.name);
    return out;
}

TEST_F(ShaderFixture, TheWalkListsPresetsByDisplayName)
{
    for (const char* f : {"_base.glsl", ".hidden.glslp", "notes.txt", "_common/inner.glsl", ".git/x.glslp", "CRT.GLSLP",
                          "crt/royale-fast.glslp", "zeta.glsl", "Alpha.glsl", "Crt-lite.glsl", "crt-royale_fast.glslp"})
        file(f);
    oui_shader_preset_scan();
    const std::vector<std::string> want = {"Alpha", "CRT", "Crt Lite", "Crt Royale Fast", "Crt Royale Fast", "Zeta"};
    EXPECT_EQ(names(), want);
    // Two presets of one name are told apart in the list by their files; a
    // name of its own stays as it is.
    std::vector<std::string> listed;
    for (size_t i = 0; i < oui_shader_presets().size(); i++) listed.push_back(oui_shader_list_name(i));
    const std::vector<std::string> want_listed = {"Alpha", "CRT", "Crt Lite", "Crt Royale Fast (crt-royale_fast.glslp)",
                                                  "Crt Royale Fast (crt/royale-fast.glslp)", "Zeta"};
    EXPECT_EQ(listed, want_listed);
    EXPECT_EQ(oui_shader_list_name(6), "");
    // A missing folder gives no list.
    std::filesystem::remove_all(dir + "/assets/shaders");
    oui_shader_preset_scan();
    EXPECT_TRUE(oui_shader_presets().empty());
}

TEST(ShaderNames, DisplayNamesAndFileKinds)
{
    const struct {
        const char* rel;
        const char* name;
    } cases[] = {
        {"crt-royale_fast.glslp", "Crt Royale Fast"}, {"crt/royale-fast.glslp", "Crt Royale Fast"},
        {"CRT.GLSLP", "CRT"},                          {"a.b.glsl", "A.b"},
        {"plain", "Plain"},                            {"dir.v2/plain.glsl", "Dir.v2 Plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(oui_shader_display_name(c.rel), c.name) << c.rel;
    EXPECT_TRUE(oui_is_shader_file("x/Y.GLSL"));
    EXPECT_TRUE(oui_is_shader_file("a.glslp"));
    EXPECT_FALSE(oui_is_shader_file("a.glsl.txt"));
    EXPECT_TRUE(oui_path_has_hidden_part("_common/a.glsl"));
    EXPECT_TRUE(oui_path_has_hidden_part("a/.b.glsl"));
    EXPECT_FALSE(oui_path_has_hidden_part("a/b_c.glsl"));
}

TEST_F(ShaderFixture, AChosenPresetIsStoredBesideTheProgramAndSelectsOpenGl)
{
    file("crt/royale-fast.glslp");
    snes_state();
    oui_shader_preset_scan();
    ASSERT_EQ(oui_shader_presets().size(), 1u);
    const std::string path = oui_shader_presets()[0].path;
    const std::string stored = oui_shader_stored_path(s.get(), path);
    EXPECT_EQ(stored, "assets/shaders/crt/royale-fast.glslp");
    EXPECT_TRUE(oui_shader_preset_matches(path, stored.c_str()));
    EXPECT_FALSE(oui_shader_preset_matches(path, ""));
    EXPECT_FALSE(oui_shader_preset_matches(path, "assets/shaders/other.glslp"));
    // Choosing it selects the OpenGL output even over a chosen renderer 0.
    s->settings.renderer_index = 0;
    s->settings.output_method = 0;
    oui_set_shader(s.get(), stored.c_str());
    EXPECT_STREQ(s->settings.shader, stored.c_str());
    EXPECT_EQ(s->settings.output_method, 2);
    EXPECT_EQ(s->settings.renderer_index, 1);
    // Clearing leaves the output as it is.
    oui_clear_shader(s.get());
    EXPECT_STREQ(s->settings.shader, "");
    EXPECT_EQ(s->settings.output_method, 2);
    // A path too long for the field is refused, not cut.
    oui_set_shader(s.get(), std::string(600, 'a').c_str());
    EXPECT_STREQ(s->settings.shader, "");
    EXPECT_NE(std::string(s->settings_ui.status_text).find("too long"), std::string::npos);
    // A path config.ini would cut or split is refused, and said.
    s->settings_ui.status_text[0] = 0;
    oui_set_shader(s.get(), "/shaders/crt#2.glslp");
    EXPECT_STREQ(s->settings.shader, "");
    EXPECT_NE(std::string(s->settings_ui.status_text).find("'#'"), std::string::npos);
    oui_set_shader(s.get(), "/shaders/a\nb.glslp");
    EXPECT_STREQ(s->settings.shader, "");
    // Without the shader choice nothing changes.
    snes_state(false);
    oui_set_shader(s.get(), stored.c_str());
    EXPECT_STREQ(s->settings.shader, "");
}

TEST_F(ShaderFixture, EveryShippedPresetLoadsInTheHostsChain)
{
    oui_set_asset_base_for_tests(KORVANE_SOURCE_DIR);
    snes_state();
    oui_shader_preset_scan();
    ASSERT_GE(oui_shader_presets().size(), 3u);
    for (const ShaderPresetEntry& e : oui_shader_presets()) {
        SCOPED_TRACE(e.path);
        // What the host is given, resolved beside the program as the host
        // resolves it, through the host's own parser.
        std::string stored = oui_shader_stored_path(s.get(), e.path);
        std::string resolved = oui_asset_path(stored.c_str());
        ShaderPreset* p = shader_preset_create();
        ASSERT_NE(p, nullptr);
        if (resolved.size() > 6 && resolved.substr(resolved.size() - 6) == ".glslp") {
            shader_dir_of(resolved.c_str(), p->base_dir, sizeof p->base_dir);
            EXPECT_TRUE(shader_parse_preset(p, resolved.c_str()));
        } else {
            shader_preset_single_pass(p, resolved.c_str());
        }
        EXPECT_GE(p->pass_count, 1);
        // Every pass names a source the chain can read.
        for (int i = 1; i <= p->pass_count; i++) {
            char full[2 * SHADER_PATH_MAX];
            ASSERT_TRUE(shader_join_path(p->base_dir, p->passes[i].shader_path, full, sizeof full));
            ShaderSourceText src = {};
            EXPECT_TRUE(shader_read_source(p, full, &src)) << full;
            shader_source_free(&src);
        }
        shader_preset_destroy(p);
    }
}

}  // namespace
