// The interpreter-driven frame: the frame entry of a title whose every guest
// instruction runs in the interpreter floor. One call covers the interval
// from the start of line 225 (where the previous frame's NMI is taken) to
// the next start of line 225: the main program runs in scheduler slices up
// to that deadline, timer IRQs are entered between slices, and the CPU idles
// forward while the program waits.
//
// Interrupts are entered here, not by the core: interp_take_interrupt pushes
// the frame the console pushes (4 bytes in native mode, 3 in emulation
// mode with B clear) and runs the handler in vector mode until its RTI, or
// until the frame's end, where a handler that never returns (a BRK or COP
// loop) becomes the code the next frame resumes.
#include <cstring>

#include "runtime/apu/apu.h"
#include "runtime/bus.h"
#include "runtime/cart/cartridge.h"
#include "runtime/cpu_access.h"
#include "runtime/frame_runner.h"
#include "runtime/interp_bridge.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state_stream.h"

uint32_t g_interp_resume_pc;
static bool s_wai;     // the interpreted program waits in WAI
static uint64_t s_wai_clock; // the CPU clock when its WAI ended
static bool s_stopped; // it executed STP: nothing runs it again until reset
static bool s_running; // interp_run_frame is between its frame start and end
// Starts of line 225 that the machine passed beyond the last frame's end
// while a transfer held the CPU: each closes a frame of its own.
static uint8_t s_frames_held;
enum : uint8_t { FRAMES_HELD_MAX = 15 };

enum : uint32_t { FRAME_PASSES = 1024, FRAME_SCHED_STEPS = 1200 };

void interp_reset_pc()
{
    g_interp_resume_pc = 0;
    s_wai = false;
    s_stopped = false;
    s_running = false;
    s_frames_held = 0;
}

bool interp_frame_waiting() { return s_wai; }
void interp_set_frame_waiting(bool waiting) { s_wai = waiting; }
bool interp_frame_stopped() { return s_stopped; }

void interp_frame_wait_save(InterpWaitState* out)
{
    if (!out) return;
    out->flags = (uint8_t)((s_wai ? 1 : 0) | (s_stopped ? 2 : 0));
    out->wai_clock = s_wai_clock;
}

void interp_frame_wait_load(const InterpWaitState* in)
{
    if (!in) return;
    s_wai = (in->flags & 1) != 0;
    s_stopped = (in->flags & 2) != 0;
    s_wai_clock = in->wai_clock;
}
bool interp_frame_nmi_pending() { return s_running && !s_stopped && snes_nmi_edge_pending(); }

// ---- Title extension --------------------------------------------------------
//
//   offset size  field
//   0      4     tag "QXIF"
//   4      1     layout version (1)
//   5      10    a, x, y, s, d (u16 little-endian each)
//   15     3     db, pb, p
//   18     9     flags m, x, e, n, v, z, c, i, d (0/1 each)
//   27     1     open bus
//   28     4     resume PC (24-bit; 0 = start from the reset vector)
//   32     1     bit 0 waiting in WAI, bit 1 stopped by STP
// 33 bytes. The master clock is not in it: the machine's clock runs on
// across a load.
static const uint8_t k_frame_ext_tag[4] = {'Q', 'X', 'I', 'F'};
enum : uint8_t { FRAME_EXT_LAYOUT = 1 };

struct FrameExt {
    uint8_t tag[4];
    uint8_t layout;
    uint16_t a, x, y, s, d;
    uint8_t db, pb, p;
    uint8_t flag[9];
    uint8_t open_bus;
    uint32_t resume_pc;
    uint8_t wai;
};

static void frame_ext_transfer(StateStream* st, FrameExt& e)
{
    state_bytes(st, e.tag, 4);
    state_u8(st, e.layout);
    state_u16(st, e.a);
    state_u16(st, e.x);
    state_u16(st, e.y);
    state_u16(st, e.s);
    state_u16(st, e.d);
    state_u8(st, e.db);
    state_u8(st, e.pb);
    state_u8(st, e.p);
    state_bytes(st, e.flag, 9);
    state_u8(st, e.open_bus);
    state_u32(st, e.resume_pc);
    state_u8(st, e.wai);
}

void interp_frame_state_write(StateStream* st)
{
    if (!st || !st->transfer) return;
    const CpuContext& c = g_cpu;
    FrameExt e = {};
    std::memcpy(e.tag, k_frame_ext_tag, 4);
    e.layout = FRAME_EXT_LAYOUT;
    e.a = c.a; e.x = c.x; e.y = c.y; e.s = c.s; e.d = c.d;
    e.db = c.db; e.pb = c.pb; e.p = c.p;
    const uint8_t flags[9] = {c.flag_m, c.flag_x, c.flag_e, c.flag_n, c.flag_v,
                              c.flag_z, c.flag_c, c.flag_i, c.flag_d};
    std::memcpy(e.flag, flags, 9);
    e.open_bus = c.open_bus;
    e.resume_pc = g_interp_resume_pc & 0xFFFFFF;
    e.wai = (uint8_t)((s_wai ? 1 : 0) | (s_stopped ? 2 : 0));
    frame_ext_transfer(st, e);
}

void interp_frame_state_read(StateStream* st, uint32_t)
{
    if (!st || !st->transfer) return;
    FrameExt e = {};
    frame_ext_transfer(st, e);
    if (st->error) return;
    bool good = std::memcmp(e.tag, k_frame_ext_tag, 4) == 0 && e.layout == FRAME_EXT_LAYOUT &&
                e.resume_pc <= 0xFFFFFF && e.wai <= 3;
    for (uint8_t f : e.flag) good = good && f <= 1;
    if (!good) {
        st->error = 1;
        return;
    }
    CpuContext& c = g_cpu;
    c.a = e.a; c.x = e.x; c.y = e.y; c.d = e.d;
    c.db = e.db; c.pb = e.pb; c.p = e.p;
    c.flag_m = e.flag[0]; c.flag_x = e.flag[1]; c.flag_e = e.flag[2]; c.flag_n = e.flag[3];
    c.flag_v = e.flag[4]; c.flag_z = e.flag[5]; c.flag_c = e.flag[6]; c.flag_i = e.flag[7];
    c.flag_d = e.flag[8];
    // Emulation mode keeps the stack in page 1 and the registers 8-bit.
    c.s = c.flag_e ? (uint16_t)(0x0100 | (e.s & 0xFF)) : e.s;
    if (c.flag_e) c.flag_m = c.flag_x = 1;
    if (c.flag_x) { c.x &= 0xFF; c.y &= 0xFF; }
    c.open_bus = e.open_bus;
    g_interp_resume_pc = e.resume_pc;
    s_wai = (e.wai & 1) != 0;
    s_stopped = (e.wai & 2) != 0;
    // A state is taken between frames; one taken while a transfer still
    // held the CPU past a frame loses that frame's end (run-ahead keeps it
    // in its own block).
    s_frames_held = 0;
}

uint8_t interp_frames_held() { return s_frames_held; }
void interp_set_frames_held(uint8_t frames) { s_frames_held = frames <= FRAMES_HELD_MAX ? frames : (uint8_t)FRAMES_HELD_MAX; }

bool interp_irq_line_pending()
{
    if (!g_snes) return false;
    if (g_snes->irq_flag) return true;
    return g_snes->cart && cart_irq_pending(g_snes->cart);
}

static uint16_t read_vector(SnesMachine* m, uint16_t at)
{
    return (uint16_t)(snes_read(m, at) | snes_read(m, (uint16_t)(at + 1)) << 8);
}

static void push_byte(uint8_t v)
{
    snes_cpu_write8(&g_cpu, 0x00, g_cpu.s, v);
    // Emulation mode keeps the stack in page 1, as every push does there.
    g_cpu.s = g_cpu.flag_e ? (uint16_t)(0x0100 | ((g_cpu.s - 1) & 0xFF)) : (uint16_t)(g_cpu.s - 1);
}

// When a WAI ends for an IRQ raised at clock point: WAI idles in 6-clock
// cycles after its opcode fetch, sees the IRQ line at the end of the first
// cycle after the point, and takes one cycle more before the interrupt
// sequence. The core charged WAI its fetch and two such cycles.
static uint64_t wai_wake(uint64_t point)
{
    uint64_t base = s_wai_clock > 12 ? s_wai_clock - 12 : 0;
    uint64_t cycles = point + 1 > base ? (point + 1 - base + 5) / 6 : 1;
    if (cycles < 1) cycles = 1;
    uint64_t wake = base + 6 * cycles + 6;
    return wake > point ? wake : point + 1;
}

// The interrupt sequence's own time, as the 65816 spends it: the opcode
// fetch it discards at the resume PC, one internal cycle, the pushes, and the
// two vector bytes from bank 0 (native mode 8 cycles, emulation mode 7).
static uint64_t interrupt_entry_clocks(const CpuContext* c, uint32_t pc)
{
    uint64_t clocks = snes_access_cycles(pc & 0xFFFFFF) + 6;
    int pushes = c->flag_e ? 3 : 4;
    uint16_t s = c->s;
    for (int i = 0; i < pushes; i++) {
        clocks += snes_access_cycles(s);
        s = (uint16_t)(s - 1);
    }
    return clocks + 2 * snes_access_cycles(0xFFEE);
}

void interp_take_interrupt(uint16_t handler, uint64_t deadline)
{
    CpuContext* c = &g_cpu;
    if (g_snes) {
        c->master_clock += interrupt_entry_clocks(c, g_interp_resume_pc);
        snes_catch_up_cpu(g_snes, &c->master_clock, 0);
    }
    c->p = (uint8_t)((c->flag_n ? 0x80 : 0) | (c->flag_v ? 0x40 : 0) | (c->flag_m ? 0x20 : 0) |
                     (c->flag_x ? 0x10 : 0) | (c->flag_d ? 0x08 : 0) | (c->flag_i ? 0x04 : 0) |
                     (c->flag_z ? 0x02 : 0) | (c->flag_c ? 0x01 : 0));
    uint32_t pc = g_interp_resume_pc;
    if (!c->flag_e) {
        push_byte((uint8_t)(pc >> 16));
        push_byte((uint8_t)(pc >> 8));
        push_byte((uint8_t)pc);
        push_byte(c->p);
    } else {
        push_byte((uint8_t)(pc >> 8));
        push_byte((uint8_t)pc);
        push_byte((uint8_t)(c->p & ~0x10)); // a hardware interrupt pushes B clear
    }
    c->flag_i = 1;
    c->flag_d = 0;
    c->p = (uint8_t)((c->p | 0x04) & ~0x08);
    interp_set_deadline(deadline);
    interp_run_vector(c, handler);
    interp_set_deadline(0);
    if (uint32_t r = interp_get_resume_pc()) g_interp_resume_pc = r;
    if (interp_take_stp_flag()) s_stopped = true;
}

// The registers the console has after its reset line: emulation mode with
// 8-bit registers, interrupts off, decimal off, stack in page 1, direct page
// and banks 0.
static void cpu_power_on_registers(CpuContext* c)
{
    c->s = 0x01FF;
    c->d = 0;
    c->db = 0;
    c->pb = 0;
    c->x &= 0xFF;
    c->y &= 0xFF;
    c->flag_e = 1;
    c->flag_m = 1;
    c->flag_x = 1;
    c->flag_i = 1;
    c->flag_d = 0;
    c->p = (uint8_t)(0x34 | (c->flag_n ? 0x80 : 0) | (c->flag_v ? 0x40 : 0) | (c->flag_z ? 0x02 : 0) |
                     (c->flag_c ? 0x01 : 0));
}

// The NMI: entered with nmi_active set, so that $4210 reads the flag inside
// the handler whatever the timeline did.
static void take_nmi(SnesMachine* m, uint64_t end)
{
    snes_clear_nmi_edge();
    m->irq_counters.nmi_taken++;
    m->nmi_active = 1;
    s_wai = false;
    uint16_t handler = read_vector(m, g_cpu.flag_e ? 0xFFFA : 0xFFEA);
    interp_take_interrupt(handler, end);
    m->nmi_active = 0;
}

static void catch_up_all(SnesMachine* m, uint64_t clock)
{
    snes_catch_up(m, clock);
    if (m->cart) cart_catch_up(m->cart, clock);
}

void interp_run_frame()
{
    SnesMachine* m = g_snes;
    if (!m) return;

    uint64_t to_vblank = snes_cycles_to_line(m, 225);
    uint64_t end = m->master_clock + (to_vblank ? to_vblank : 357368);

    // A transfer can hold the CPU across more than one start of line 225 (a
    // 64 KB DMA lasts a frame and a half). The console shows a frame at each
    // vertical blank, so each one passed beyond the last frame's end is a
    // frame of its own, over before it starts: nothing runs in it and it
    // takes no NMI; the one the CPU owes is taken at its present by the
    // frame after it, as the console takes it when the transfer ends.
    if (s_frames_held > 0 && g_interp_resume_pc != 0) {
        s_frames_held--;
        apu_frame_spent_before();
        return;
    }
    s_frames_held = 0;

    bool first = g_interp_resume_pc == 0;
    if (!first) {
        ppu_latch_overscan(g_ppu);
        ppu_reload_oam_address(g_ppu);
    } else {
        cpu_power_on_registers(&g_cpu);
        g_interp_resume_pc = read_vector(m, 0xFFFC);
        s_wai = false;
    }
    // HDMA runs from the machine's clock, where it takes its time from the
    // CPU and reads its tables when the console does; the render pass
    // replays its writes.
    snes_set_render(m, true);
    snes_set_side_effects(true);
    ppu_replay_begin_capture(g_ppu);
    // The vblank NMI of this frame stands for any raised before it. A
    // stopped processor takes no interrupt and runs nothing: the frame only
    // moves time on.
    snes_clear_nmi_edge();
    if (!first && m->nmi_enable && !s_stopped) take_nmi(m, end);
    s_running = true;

    uint32_t pass = 0;
    bool reached = false;
    for (; g_cpu.master_clock < end && pass < FRAME_PASSES; pass++) {
        if (interp_frame_nmi_pending()) {
            take_nmi(m, end);
            continue;
        }
        bool run_main = !s_stopped;
        if (run_main && s_wai) {
            // WAI ends on the IRQ line even with I set, and on an NMI.
            if (interp_irq_line_pending() || interp_frame_nmi_pending()) s_wai = false;
            else run_main = false;
        }
        if (run_main && !(!g_cpu.flag_i && interp_irq_line_pending())) {
            interp_set_deadline(end);
            interp_run_scheduler(&g_cpu, g_interp_resume_pc);
            interp_set_deadline(0);
            if (uint32_t r = interp_get_resume_pc()) g_interp_resume_pc = r;
            if (interp_take_wai_flag()) {
                s_wai = true;
                s_wai_clock = g_cpu.master_clock;
            }
            if (interp_take_stp_flag()) s_stopped = true;
        }
        if (interp_frame_nmi_pending()) {
            take_nmi(m, end);
            continue;
        }
        if (g_cpu.master_clock >= end) {
            reached = true;
            break;
        }
        if (!s_stopped && !g_cpu.flag_i && interp_irq_line_pending()) {
            s_wai = false;
            uint16_t handler = read_vector(m, g_cpu.flag_e ? 0xFFFE : 0xFFEE);
            interp_take_interrupt(handler, end);
        } else if (interp_idle_hint_pending()) {
            // The run stopped at a loop that quiesced: the next run, entered
            // there at once, repeats the loop exactly up to the next event
            // instead of the CPU idling a line without running it.
            continue;
        } else {
            if (g_cpu.master_clock <= m->master_clock) {
                uint64_t to_irq = snes_cycles_to_irq(m);
                uint64_t step = (to_irq == 0 || to_irq > 1364) ? 1364 : to_irq + 1;
                if (s_wai && step == to_irq + 1) step = wai_wake(g_cpu.master_clock + to_irq) - g_cpu.master_clock;
                if (step > end - g_cpu.master_clock) step = end - g_cpu.master_clock;
                g_cpu.master_clock += step;
            }
            catch_up_all(m, g_cpu.master_clock);
        }
    }
    if (!reached && g_cpu.master_clock < end) {
        g_cpu.master_clock = end;
        catch_up_all(m, end);
    }
    s_running = false;
    for (uint32_t i = 0; i < FRAME_SCHED_STEPS && m->master_clock < end; i++) {
        uint64_t before = m->master_clock;
        uint64_t left = end - m->master_clock;
        snes_step_scheduler(m, left > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)left);
        if (m->master_clock == before) break;
    }
    if (m->cart) cart_catch_up(m->cart, g_cpu.master_clock);
    if (m->master_clock >= end + 357368) {
        uint64_t passed = (m->master_clock - end) / 357368;
        s_frames_held = (uint8_t)(passed < FRAMES_HELD_MAX ? passed : (uint64_t)FRAMES_HELD_MAX);
    }
}
