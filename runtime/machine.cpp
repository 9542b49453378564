// Machine globals, the GameInfo installation, console reset and the small
// host-facing setters (pads, hidden frame, state-load counter).
#include "runtime/machine.h"

#include <cstring>

#include "runtime/apu/apu.h"
#include "runtime/apu/audio_out.h"
#include "runtime/apu/msu1.h"
#include "runtime/audio_lock.h"
#include "runtime/bus.h"
#include "runtime/coverage.h"
#include "runtime/frame_runner.h"
#include "runtime/game_info.h"
#include "runtime/multitap.h"
#include "runtime/quirks.h"

CpuContext g_cpu;
uint8_t g_ram[SNES_WRAM_SIZE];
// Null until snes_module_create_machine fills it, as are the CPU, PPU, DMA and SRAM pointers
// below, and null again once the machine is destroyed.
SnesMachine* g_snes;
MachineCpuState* g_cpu_state_ptr;
PpuState* g_ppu;
DmaController* g_dma;
uint8_t* g_sram;
int32_t g_sram_size;
GameInfo* g_game_info;
uint32_t g_guest_frame_counter;
uint64_t g_state_load_count;
void (*g_frame_hook)(uint32_t frame, uint8_t* wram);
jmp_buf g_frame_jmpbuf;
uint8_t* g_offrails_fallback;
SpcPlayerRecord* g_spc_player;
uint32_t g_title_quirks;

void snes_set_title_quirks(uint32_t flags) { g_title_quirks = flags; }

// A null info is accepted: the tier2 default is then passed as false.
void snes_set_game_info(GameInfo* info)
{
    g_game_info = info;
    tier2_set_title_default(info && info->tier2_default != 0);
    msu1_init();
}

const char* snes_game_name()
{
    if (g_game_info && g_game_info->slug) return g_game_info->slug;
    return "unknown";
}

void snes_reset_cpu_regs()
{
    MachineCpuState* c = g_cpu_state_ptr;
    if (!c) return;
    // Native mode with 16-bit accumulator and index registers, interrupts masked. A, X, Y, PC, the
    // banks and the other flags keep their values.
    c->s = 0x01FF;
    c->d = 0x0000;
    c->e = 0;
    c->m = 0;
    c->x_flag = 0;
    c->d_flag = 0;
    c->i = 1;
}

// Unlike snes_reset_cpu_regs, this leaves the block in emulation mode with 8-bit registers and
// also zeroes A, X, Y and PC; irq_line is left alone.
void snes_cpu_block_reset(MachineCpuState* cpu)
{
    if (!cpu) return;
    cpu->a = cpu->x = cpu->y = 0;
    cpu->s = 0x0100;
    cpu->pc = 0;
    cpu->d = 0;
    cpu->pb = cpu->db = 0;
    cpu->c = cpu->z = cpu->v = cpu->n = cpu->d_flag = 0;
    cpu->i = 1;
    cpu->x_flag = cpu->m = 1;
    cpu->e = 1;
}

// Bit 0 of flags keeps the SRAM; with it clear, the SRAM is zeroed.
void snes_console_reset(uint32_t flags)
{
    // 1. A reset counts as a state load for the host; frame bookkeeping and
    //    the CPU-to-APU catch-up restart from the CPU's clock.
    g_state_load_count++;
    g_guest_frame_counter = 0;
    snes_runner_console_reset(g_cpu.master_clock);
    apu_catchup_reset(g_cpu.master_clock);
    // 2.
    audio_voices_reset();
    // 3. (DRAM refresh follows the machine's line: nothing to re-base.)
    // 4.
    if (g_snes) {
        snes_reset(g_snes, true);
        // The reset does not rewind g_cpu.master_clock here, so the machine's position is set
        // level with it.
        g_snes->master_clock = g_cpu.master_clock;
    } else {
        std::memset(g_ram, 0, sizeof g_ram);
    }
    // 5.
    snes_reset_cpu_regs();
    // 6.
    if (!(flags & 1) && g_sram && g_sram_size > 0) std::memset(g_sram, 0, (size_t)g_sram_size);
    // 7.
    audio_lock_enter();
    audio_output_console_reset();
    // Runs with the audio lock still held, unlike reset_hook below.
    if (g_spc_player && g_spc_player->on_console_reset) g_spc_player->on_console_reset(g_spc_player);
    audio_lock_leave();
    // 8. Outside the lock.
    if (g_game_info && g_game_info->reset_hook) g_game_info->reset_hook();
}

int snes_multitap_seat_count() { return snes_multitap_seats(); }

void snes_set_pad(int seat, uint16_t bits)
{
    // Opposite directions held together cancel out: 0x0031 (B, Up, Down) becomes 0x0001.
    if ((bits & (SNES_BTN_UP | SNES_BTN_DOWN)) == (SNES_BTN_UP | SNES_BTN_DOWN))
        bits &= (uint16_t)~(SNES_BTN_UP | SNES_BTN_DOWN);
    if ((bits & (SNES_BTN_LEFT | SNES_BTN_RIGHT)) == (SNES_BTN_LEFT | SNES_BTN_RIGHT))
        bits &= (uint16_t)~(SNES_BTN_LEFT | SNES_BTN_RIGHT);
    bits &= 0x0FFF;
    snes_multitap_set_pad(seat, bits);
    // Without a multitap the port code latches seats 0 and 1 from pad1 and pad2, so both copies
    // must be written.
    if (g_snes) {
        if (seat == 0) g_snes->pad1 = bits;
        else if (seat == 1) g_snes->pad2 = bits;
    }
}

uint64_t snes_get_state_load_count() { return g_state_load_count; }
