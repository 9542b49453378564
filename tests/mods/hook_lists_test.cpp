// The hook lists on the machine's real APU-port write path, and the game
// start that empties them and installs the applied plugins.
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "mods/mod_catalog.h"
#include "runtime/apu/apu.h"
#include "runtime/cpu_access.h"
#include "runtime/game_module.h"
#include "runtime/machine.h"

namespace {

using namespace modtest;

// The hooks take no context argument, so they record into these globals, which SetUp empties
// before each test.
std::vector<std::string> g_calls;
std::vector<std::pair<uint16_t, uint8_t>> g_apu_seen;

// Returning true consumes the write. Numbers are logged in decimal, so $2140 with 0x5A reads "eat
// 8512=90".
bool eat_2140(uint16_t address, uint8_t value) {
    g_calls.push_back("eat " + std::to_string(address) + "=" + std::to_string(value));
    return address == 0x2140;
}
bool watch(uint16_t address, uint8_t) {
    g_calls.push_back("watch " + std::to_string(address));
    return false;
}
// Sits behind the mod hooks as the machine's own port hook, so it records just the writes they let
// pass.
int apu_side(uint16_t address, uint8_t value) {
    g_apu_seen.emplace_back(address, value);
    return 1;  // the test needs no SPC700 behind the port
}
void frame_one() { g_calls.push_back("frame one"); }
void frame_two() { g_calls.push_back("frame two"); }
// Logs the counter at the moment it runs, which shows whether the reset came before the start
// hooks.
void start_hook() { g_calls.push_back("start counter=" + std::to_string(g_mod_hook_counter)); }
void install_alpha() {
    g_calls.push_back("install alpha");
    mod_apu_port_hook_list().push_back(eat_2140);
    // A null entry between two real hooks: the runner must step over it and still reach the next
    // one.
    mod_apu_port_hook_list().push_back(nullptr);
    mod_apu_port_hook_list().push_back(watch);
    mod_frame_hook_list().push_back(frame_one);
}
void install_beta() {
    g_calls.push_back("install beta");
    mod_frame_hook_list().push_back(nullptr);
    mod_frame_hook_list().push_back(frame_two);
}

class HookLists : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        g_calls.clear();
        g_apu_seen.clear();
    }
    void TearDown() override {
        // The port hook table is global and outlives the machine, so its count is cleared here to
        // keep apu_side out of later tests.
        g_apu_port_write_hook_count = 0;
        snes_module_destroy_machine();
        CatalogTest::TearDown();
    }
};

// The catalog is never opened here, so installing must neither empty the lists nor run the start
// hook. With no port hooks present, a write counts as not consumed.
TEST_F(HookLists, InactiveCatalogLeavesTheListsAlone) {
    mod_frame_hook_list().push_back(frame_one);
    mod_start_hook_list().push_back(start_hook);
    mod_install_plugins();
    EXPECT_EQ(mod_frame_hook_list().size(), 1u);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(mod_run_apu_port_hooks(0x2141, 1), 0);
}

TEST_F(HookLists, GameStartInstallsTheAppliedPluginsAndTheMachineRunsTheirHooks) {
    // Registered out of order: installation follows the plugin ids.
    ASSERT_TRUE(mod_register_builtin_plugin("zz.beta", install_beta));
    ASSERT_TRUE(mod_register_builtin_plugin("aa.alpha", install_alpha));
    install(manifest("pkg", "1.0",
                     feature("taps", true) + "[[plugin]]\nfeature = \"taps\"\nid = \"zz.beta\"\n"
                                             "[[plugin]]\nfeature = \"taps\"\nid = \"aa.alpha\"\n"));
    ASSERT_TRUE(open());
    mod_install_plugins();
    EXPECT_TRUE(g_calls.empty()) << "nothing is applied before Play";

    ASSERT_EQ(mod_prepare_play(rom.c_str()), 1) << mod_last_error();
    mod_frame_hook_list().push_back(frame_one);  // left over from an earlier start
    // Any value but zero would do; the start hook must log 0, so the reset has to happen before it
    // runs.
    g_mod_hook_counter = 7;
    // Unlike the leftover frame hook, this one still takes effect: it runs ahead of both plugin
    // installs.
    mod_start_hook_list().push_back(start_hook);
    mod_install_plugins();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start counter=0", "install alpha", "install beta"}));
    // One hook from alpha plus a null and a hook from beta. A fourth entry would mean the leftover
    // was kept.
    EXPECT_EQ(mod_frame_hook_list().size(), 3u);

    // The real write path: $2140 is consumed before the APU sees it, and
    // the hook after the consumer is not called; $2141 goes through.
    std::vector<uint8_t> image(128 * 1024, 0xEA);
    SnesModuleConfig cfg = {};
    cfg.map_type = CART_MAP_LOROM;
    ASSERT_NE(snes_module_create_machine(image.data(), (uint32_t)image.size(), &cfg), nullptr);
    g_apu_port_write_hooks[0] = apu_side;
    g_apu_port_write_hook_count = 1;
    g_calls.clear();
    snes_cpu_write8(&g_cpu, 0x00, 0x2140, 0x5A);
    // Bank $80 reaches the same ports as bank $00, so the hooks must see this write as well.
    snes_cpu_write8(&g_cpu, 0x80, 0x2141, 0x33);
    snes_cpu_write8(&g_cpu, 0x00, 0x217D, 0x44);  // $217D mirrors port 1
    // No watch entry follows 8512, because the first hook consumed it. The mirrored write arrives
    // as 8573, so mod hooks get the address as written, not folded down to port 1.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"eat 8512=90", "eat 8513=51", "watch 8513", "eat 8573=68",
                                                 "watch 8573"}));
    ASSERT_EQ(g_apu_seen.size(), 2u);
    EXPECT_EQ(g_apu_seen[0], (std::pair<uint16_t, uint8_t>(0x2141, 0x33)));

    g_calls.clear();
    // Also passes over the null in beta's part of the list.
    mod_run_frame_hooks();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"frame one", "frame two"}));
}

}  // namespace
