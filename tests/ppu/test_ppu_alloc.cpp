// The per-line and per-pixel paths allocate nothing: global operator new is
// counted in this test program, and a busy frame through both renderers and
// the replay must not move the count.
#include <atomic>
#include <cstdlib>
#include <new>

#include "ppu_fixture.h"
#include "runtime/machine.h"

namespace {
// Both the throwing and the nothrow forms add to this and no delete takes away, so a block
// allocated and freed again within the frame still shows.
std::atomic<uint64_t> g_new_calls{0};
}

void* operator new(std::size_t n)
{
    g_new_calls.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the next line would take for a failure, so an empty request
    // asks for one byte.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    g_new_calls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Every replaced new gets its block from malloc, so every delete here has to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct AllocTest : PpuMachineFixture {};

TEST_F(AllocTest, BusyFramesThroughBothRenderersAllocateNothing)
{
    uint32_t s = 12345;
    // The fixed seed gives the same memory contents on each run; the shift drops the generator's
    // low bits, which repeat after short periods.
    auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 9; };
    for (int i = 0; i < PPU_VRAM_WORDS; i++) ppu->vram[i] = (uint16_t)next();
    for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)next();
    for (int i = 0; i < 256; i++) ppu->oam[i] = (uint16_t)next();
    w(0x00, 0x0F);
    w(0x2C, 0x1F);
    w(0x2D, 0x1F);
    w(0x30, 0x02);
    w(0x31, 0x43);
    w(0x23, 0x22);
    w(0x26, 30);
    w(0x27, 200);
    w(0x18, 0x00); // builds the VRAM-watch record before counting
    for (uint8_t mode : {0x01, 0x02, 0x05, 0x07}) {
        w(0x05, mode);
        machine.vpos = 225;
        ppu_replay_begin_capture(ppu);
        for (uint16_t line = 0; line < 224; line += 8) {
            machine.vpos = line;
            // The scroll register takes two writes, low byte then high, so the 28 lines visited
            // put 56 writes before the replay.
            w(0x0D, (uint8_t)line);
            w(0x0D, 0);
        }
        machine.vpos = 225;
        ppu_replay_swap_at_vblank();
        // Read after the capture and the swap, and anew for each mode, so only the replay and the
        // drawing count.
        uint64_t before = g_new_calls.load();
        for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
            ppu->render_flags = flags;
            ppu_replay_begin(ppu);
            for (int line = 1; line <= 224; line++) {
                ppu_replay_to_line(ppu, line - 1);
                uint8_t v;
                ppu_replay_take_hdmaen(&v);
                ppu_render_scanline(ppu, line);
            }
            ppu_replay_end(ppu);
        }
        EXPECT_EQ(g_new_calls.load(), before) << "mode " << (int)mode;
        ppu_replay_reset();
    }
}

} // namespace
