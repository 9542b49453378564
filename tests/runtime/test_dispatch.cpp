// Dispatch to translated bodies: the body chosen by m/x, the mirror of the
// two system-bank halves, the work-RAM digest guard with its rate-limited
// refusal lines, and the bridge's bounce into a body.
#include <gtest/gtest.h>

#include <string>

#include "runtime/dispatch.h"
#include "test_frame_runner_fixture.h"

namespace {

// Keeps the high byte of A and replaces the low one, so a later 8-bit store of A shows whether
// this body ran.
uint32_t body_a55(CpuContext* ctx)
{
    // Stands for translated code: does its work and its own RTS.
    ctx->a = (uint16_t)((ctx->a & 0xFF00) | 0x55);
    // The caller's JSR pushed a two-byte return address; adding 2 to S drops it, as an RTS would.
    // Without this the interpreter would carry on with S two bytes too low.
    ctx->s = (uint16_t)(ctx->s + 2);
    return 0;
}
// The two stubs differ in address and result, so a lookup can be checked by pointer and a bounce
// by the value it returns.
uint32_t body_one(CpuContext*) { return 1; }
uint32_t body_two(CpuContext*) { return 2; }

struct Dispatch : InterpFrameFixture {
    // The tables are global pointers to rows owned by single tests, so they are detached here
    // before the next test runs. The refusal counters are global too, and the tests that count
    // refusals need them to start at zero.
    void TearDown() override
    {
        g_aot_table = nullptr;
        g_aot_table_count = 0;
        g_ram_guard_table = nullptr;
        g_ram_guard_table_count = 0;
        snes_ram_guard_sites_reset();
        InterpFrameFixture::TearDown();
    }
    static size_t count(const std::string& s, const char* what)
    {
        size_t n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
        return n;
    }
};

TEST_F(Dispatch, NoTableFindsNothing)
{
    for (uint32_t a : {0u, 0x008000u, 0x7E2000u, 0xFFFFFFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(snes_aot_lookup(a), nullptr);
        EXPECT_EQ(snes_ram_guard_lookup(a & 0xFFFFFF), nullptr) << std::hex << a;
        EXPECT_FALSE(snes_aot_has_body(&g_cpu, a));
    }
}

TEST_F(Dispatch, BodyIsChosenByMAndX)
{
    // The four slots are indexed by m * 2 + x: m1 x1 takes slot 3, m1 x0 slot 2. An empty slot
    // gives null even though the address has a row, and $8050, between the two rows, must not
    // match a neighbour.
    static const AotFunctionEntry rows[] = {
        {0x008000, {nullptr, nullptr, nullptr, body_one}, 0},
        {0x008100, {body_one, nullptr, body_two, nullptr}, 0},
    };
    g_aot_table = rows;
    g_aot_table_count = 2;
    struct Case {
        uint32_t address;
        uint8_t m, x;
        AotBody want;
    } cases[] = {
        {0x008000, 1, 1, body_one}, {0x008000, 0, 1, nullptr}, {0x008000, 1, 0, nullptr},
        {0x008100, 0, 0, body_one}, {0x008100, 1, 0, body_two}, {0x008100, 0, 1, nullptr},
        {0x008050, 1, 1, nullptr},
    };
    for (const Case& k : cases) {
        g_cpu.flag_m = k.m;
        g_cpu.flag_x = k.x;
        EXPECT_EQ(snes_aot_entry_for_mx(&g_cpu, k.address), k.want)
            << std::hex << k.address << " m" << (int)k.m << " x" << (int)k.x;
    }
}

TEST_F(Dispatch, MirrorIsTriedOnlyForRomAddressesWithTheSameByte)
{
    ASSERT_TRUE(make_machine());
    // The row at $00:7123 is there so that the refusal of $80:7123 below comes from the address
    // rule and not from a missing row.
    static const AotFunctionEntry rows[] = {
        {0x007123, {nullptr, nullptr, nullptr, body_one}, 0},
        {0x008123, {nullptr, nullptr, nullptr, body_one}, 3},
    };
    g_aot_table = rows;
    g_aot_table_count = 2;
    g_cpu.flag_m = 1;
    g_cpu.flag_x = 1;
    EXPECT_TRUE(snes_rom_mirrors_equal(0x808123));
    EXPECT_TRUE(snes_aot_has_body(&g_cpu, 0x808123));
    // The 3 comes from the $00:8123 row, reached through the mirror, since no row names bank $80.
    EXPECT_EQ(snes_aot_bounce_flag(0x808123), 3);
    EXPECT_EQ(snes_aot_bounce(&g_cpu, 0x808123, 2), 1u);
    EXPECT_EQ(g_cpu.call_kind, 2);
    EXPECT_FALSE(snes_rom_mirrors_equal(0x807123)) << "below $8000 there is no ROM mirror";
    EXPECT_FALSE(snes_aot_has_body(&g_cpu, 0x807123));
    EXPECT_FALSE(snes_aot_has_body(&g_cpu, 0xC08123)) << "bank $C0 is not a system bank";
}

TEST_F(Dispatch, WorkRamBodyRunsOnlyWhileItsDigestMatches)
{
    ASSERT_TRUE(make_machine());
    for (int i = 0; i < 16; i++) g_ram[0x2000 + i] = (uint8_t)(0xA0 + i);
    static AotFunctionEntry rows[] = {
        {0x7E2000, {nullptr, nullptr, nullptr, body_one}, 0},
        {0x7E3000, {nullptr, nullptr, nullptr, body_one}, 0},
    };
    static RamGuardEntry guard[1];
    // The digest is taken after the fill above, so it describes the bytes $A0-$AF. $7E:3000 has a
    // body but deliberately gets no record.
    guard[0] = {0x7E2000, 16, snes_wram_fnv1a(0x7E2000, 16)};
    g_aot_table = rows;
    g_aot_table_count = 2;
    g_ram_guard_table = guard;
    g_ram_guard_table_count = 1;
    g_cpu.flag_m = 1;
    g_cpu.flag_x = 1;
    uint8_t open_bus = g_cpu.open_bus;

    EXPECT_TRUE(snes_aot_has_body(&g_cpu, 0x7E2000));
    // XOR with $FF turns $A5 into $5A; the same XOR at the end of the test restores it exactly.
    g_ram[0x2005] ^= 0xFF; // the game rewrote its routine
    testing::internal::CaptureStderr();
    for (int i = 0; i < 8; i++) EXPECT_FALSE(snes_aot_has_body(&g_cpu, 0x7E2000));
    std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(lines, "no longer match"), 4u) << "refusals 1, 2, 4 and 8 print:\n" << lines;
    EXPECT_NE(lines.find("[x8]"), std::string::npos);
    EXPECT_EQ(lines.find("[x3]"), std::string::npos);
    EXPECT_EQ(g_cpu.open_bus, open_bus) << "the guard reads work RAM without the bus";

    testing::internal::CaptureStderr();
    // This address has its own counter, so its refusals are numbers 1 and 2 and both print.
    // Sharing the count of 8 reached above would make them 9 and 10, which stay silent.
    EXPECT_FALSE(snes_aot_has_body(&g_cpu, 0x7E3000));
    EXPECT_FALSE(snes_aot_has_body(&g_cpu, 0x7E3000));
    lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(lines, "no guard record"), 2u) << lines;

    g_ram[0x2005] ^= 0xFF;
    EXPECT_TRUE(snes_aot_has_body(&g_cpu, 0x7E2000)) << "trusted again once the bytes match";
}

TEST_F(Dispatch, TheThirtyThirdRefusedAddressSharesTheFirstCounter)
{
    // Fills 32 counters with one hit each. The next new address then raises the first counter from
    // 1 to 2, and $7E:0000 itself finds it at 3, while $7E:0001 still counts alone.
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(snes_ram_guard_site_hits(0x7E0000 + i), 1u);
    EXPECT_EQ(snes_ram_guard_site_hits(0x7E1000), 2u);
    EXPECT_EQ(snes_ram_guard_site_hits(0x7E0000), 3u);
    EXPECT_EQ(snes_ram_guard_site_hits(0x7E0001), 2u);
}

TEST_F(Dispatch, JsrIntoATranslatedBodyContinuesAfterItsInlineBytes)
{
    LoRomImage img;
    // $8100: JSR $9000 / .byte $AA,$BB / STA $7E0106 / RTS
    img.put(0x008100, {0x20, 0x00, 0x90, 0xAA, 0xBB, 0x8F, 0x06, 0x01, 0x7E, 0x60});
    ASSERT_TRUE(boot_image(img.bytes));
    // The last field, 2, is the number of inline bytes after the JSR: execution resumes at $8105,
    // the STA, instead of $8103. The image puts no code at $9000, so the $55 has to come from the
    // body.
    static const AotFunctionEntry rows[] = {{0x009000, {nullptr, nullptr, nullptr, body_a55}, 2}};
    g_aot_table = rows;
    g_aot_table_count = 1;
    g_cpu.flag_e = 0;
    // Both flags at 1 select slot 3, where the body sits, and m = 1 also makes the STA write a
    // single byte.
    g_cpu.flag_m = 1;
    g_cpu.flag_x = 1;
    g_cpu.s = 0x1FF0;
    uint32_t ret = 0;
    EXPECT_EQ(interp_bridge_enter(&g_cpu, 0x008100, g_cpu.s, nullptr, &ret, INTERP_MODE_CALL, 0, 0, false, nullptr,
                                  0, false),
              1);
    EXPECT_EQ(g_ram[0x0106], 0x55) << "the body's A reached the code after the call";
    EXPECT_EQ(g_cpu.call_kind, 2) << "JSR";
}

} // namespace
