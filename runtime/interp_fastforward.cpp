// Idle-loop fast-forwards and progress detection of the interpreter bridge.
//
// Interpreting a busy-wait costs one host loop per guest instruction, so the
// bridge recognises a few waiting patterns before each instruction: two
// fixed-address waits of one title (the $D9 wait and the vblank waits; they
// run only under QUIRK_FIXED_IDLE_FASTFORWARDS) skip machine time without
// interpreting, and three generic checks (quiescence, stable poll, joypad
// wait) end the run so the caller can move on. Nothing here allocates; the
// rings live in the run's BridgeRunFF on the stack.
#include <cstddef>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/bus.h"
#include "runtime/cart/cartridge.h"
#include "runtime/cpu_access.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/machine.h"
#include "runtime/quirks.h"

static constexpr uint64_t kFrameClocks = 357368;
static constexpr uint64_t kVblankStart = 306900; // line 225 into the frame
static constexpr uint64_t kLineClocks = 1364;

static inline uint32_t pbpc(const Cpu65816* c) { return (uint32_t)c->pb << 16 | c->pc; }

static void stop_with(CpuContext* ctx, Cpu65816* cpu, uint32_t resume, uint8_t reason)
{
    ibr_resume_push(g_ibr.resume_pc, resume, cpu->s, reason, IRK_SET);
    g_ibr.resume_pc = resume & 0xFFFFFF;
    interp_copy_regs_back(cpu, ctx);
    interp_apu_catch_up(ctx);
}

static void charge(CpuContext* ctx, uint64_t cycles, uint64_t clocks)
{
    ctx->cycles += cycles;
    ctx->master_clock += clocks;
    ibr_catch_up(ctx);
    ctx->aux = ctx->master_clock;
}

// ---- $D9 wait ------------------------------------------------------------------
// LDA $D9 / BEQ back, at $C0:84B2, while a V-IRQ at line 216 is armed: the
// loop is run arithmetically on work RAM until the byte changes, the IRQ
// arrives or the deadline passes.

static int s_d9_code = -1; // -1 unchecked, 0 absent, 1 present

int ibr_ff_d9(CpuContext* ctx, Cpu65816* cpu)
{
    if (ibr_opt().no_d9ff || !snes_title_quirk(QUIRK_FIXED_IDLE_FASTFORWARDS)) return 0;
    SnesMachine* m = g_snes;
    if (!m || cpu->flag_i || g_ibr.accounting || !cpu->flag_m || cpu->flag_e || cpu->d != 0 || cpu->pb != 0xC0)
        return 0;
    if (cpu->pc != 0x84B2 && cpu->pc != 0x84B4) return 0;
    if (!m->virq_enable || m->vtime != 216) return 0;
    if (s_d9_code < 0) {
        // Looked at once, without touching the bus.
        s_d9_code = ibr_peek_code(0xC084B2) == 0xA5 && ibr_peek_code(0xC084B3) == 0xD9 &&
                    ibr_peek_code(0xC084B4) == 0xF0 && ibr_peek_code(0xC084B5) == 0xFC;
    }
    if (!s_d9_code) return 0;
    const uint8_t* wram = ctx->wram ? ctx->wram : g_ram;
    // Each pass moves the clock forward, so the IRQ or the deadline comes;
    // the bound only guards against a machine whose timer never fires.
    for (uint32_t guard = 0; guard < 4000000; guard++) {
        if (!cpu->flag_i && m->irq_flag) {
            stop_with(ctx, cpu, pbpc(cpu), IRR_D9_IRQ);
            return 2;
        }
        if (g_ibr.deadline && ctx->master_clock >= g_ibr.deadline) {
            stop_with(ctx, cpu, pbpc(cpu), IRR_D9_DEADLINE);
            return 2;
        }
        if (cpu->pc == 0x84B4) {
            if (cpu->flag_z) {
                cpu->pc = 0x84B2;
                charge(ctx, 3, 18);
                continue;
            }
            cpu->pc = 0x84B6;
            charge(ctx, 2, 12);
            return 1;
        }
        // $84B2: LDA $D9
        charge(ctx, 3, 18);
        uint8_t v = wram[0xD9];
        cpu->a = (uint16_t)((cpu->a & 0xFF00) | v);
        cpu->flag_z = v == 0;
        cpu->flag_n = v >> 7;
        if (!cpu->flag_i && m->irq_flag) {
            cpu->pc = 0x84B4;
            stop_with(ctx, cpu, 0xC084B4, IRR_D9_IRQ);
            return 2;
        }
        if (g_ibr.deadline && ctx->master_clock >= g_ibr.deadline) {
            cpu->pc = 0x84B4;
            stop_with(ctx, cpu, 0xC084B4, IRR_D9_DEADLINE);
            return 2;
        }
        if (v == 0) {
            charge(ctx, 3, 18);
            continue; // the branch back: PC stays at $84B2
        }
        cpu->pc = 0x84B6;
        charge(ctx, 2, 12);
        return 1;
    }
    return 1;
}

// ---- Vblank waits ----------------------------------------------------------------

static const uint32_t k_vblank_sites[22] = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87, 0xC2DB39, 0xC2DB3E, 0xC618D1,
    0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A, 0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553,
};

static bool is_vblank_site(uint32_t pc)
{
    for (uint32_t a : k_vblank_sites)
        if (a == pc) return true;
    return false;
}

// Target clock of a vblank wait, or 0 for no skip. Everything is computed
// in signed arithmetic and only a forward move of at most one frame is
// taken, so a machine whose lines disagree with the clock (f already past
// line 225 while vpos says otherwise) skips nothing instead of jumping by a
// wrapped amount.
static uint64_t vblank_target(uint64_t c, bool bpl, int64_t period, const SnesMachine* m)
{
    int64_t f = (int64_t)(c % kFrameClocks);
    int64_t v = m->vpos;
    int64_t skip = 0;
    if (bpl) {
        if (v < 1 || v > 224) return 0;
        if (m->virq_enable && v < m->vtime && m->vtime <= 224) {
            int64_t at = (int64_t)m->vtime * (int64_t)kLineClocks;
            if (f >= at) return 0;
            int64_t k = (at - f - 1) / period;
            skip = k * period;
        } else {
            int64_t r = (int64_t)kVblankStart - f;
            if (r < period) return 0;
            skip = period * ((r + period - 1) / period);
        }
    } else {
        if (v < 225 || v > 261) return 0;
        if (m->virq_enable && v <= m->vtime && m->vtime <= 261) return 0;
        int64_t r = (int64_t)kFrameClocks - f;
        if (r < period) return 0;
        skip = r - (r % period);
    }
    if (skip <= 0 || skip > (int64_t)kFrameClocks) return 0;
    return c + (uint64_t)skip;
}

void ibr_ff_vblank(CpuContext* ctx, Cpu65816* cpu)
{
    if (!snes_title_quirk(QUIRK_FIXED_IDLE_FASTFORWARDS)) return;
    SnesMachine* m = g_snes;
    if (!m || g_ibr.deadline || cpu->flag_i) return;
    uint32_t pc = pbpc(cpu);
    if (!is_vblank_site(pc)) return;
    const BridgeOptions& o = ibr_opt();
    uint64_t c = ctx->master_clock;
    if (o.vff_log)
        std::fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
                     (int)g_guest_frame_counter, pc, (unsigned long long)c, (unsigned long long)(c % kFrameClocks),
                     m->vpos, m->hpos, (unsigned long long)m->master_clock, (unsigned long long)g_ibr.apu_pending);
    if (o.no_vblank_ff || g_guest_frame_counter <= 10 || m->hirq_enable) return;
    uint8_t b0 = ibr_peek_code(pc);
    int64_t period;
    uint32_t next;
    if (b0 == 0xAD && ibr_peek_code(pc + 1) == 0x12 && ibr_peek_code(pc + 2) == 0x42) {
        period = 42;
        next = pc + 3;
    } else if (b0 == 0xAF && ibr_peek_code(pc + 1) == 0x12 && ibr_peek_code(pc + 2) == 0x42) {
        period = 48;
        next = pc + 4;
    } else {
        return;
    }
    uint8_t br = ibr_peek_code(next);
    if (br != 0x10 && br != 0x30) return;
    uint64_t target = vblank_target(c, br == 0x10, period, m);
    if (target <= c) return;
    uint64_t skip = target - c;
    if (o.vff_log)
        std::fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
                     (int)g_guest_frame_counter, pc, (unsigned long long)c, m->vpos, m->hpos,
                     (unsigned long long)skip, (unsigned long long)target, (unsigned long long)skip);
    uint64_t left = skip;
    for (int chunk = 0; left && chunk < 64; chunk++) {
        uint64_t piece = left < 188220 ? left : 188220;
        g_ibr.apu_pending += piece;
        interp_apu_catch_up(ctx);
        left -= piece;
    }
    ctx->master_clock = target;
    snes_catch_up(m, target);
}

// ---- Quiescence --------------------------------------------------------------------

static_assert(offsetof(Cpu65816, flag_e) == offsetof(Cpu65816, flag_c) + 8, "the nine flags lie side by side");

static void quiesce_snap(QuiesceSnap* q, const Cpu65816* c, int32_t step)
{
    q->pc = pbpc(c);
    q->a = c->a;
    q->x = c->x;
    q->y = c->y;
    q->s = c->s;
    q->d = c->d;
    q->db = c->db;
    q->pb = c->pb;
    std::memcpy(q->flags, &c->flag_c, 9);
    q->have_sig = false;
    q->writes = g_interp_bus_writes;
    q->volatile_reads = g_interp_volatile_reads;
    q->step = step;
    q->repeat = 0;
}

static bool quiesce_same(const QuiesceSnap& a, const QuiesceSnap& b)
{
    return a.pc == b.pc && a.a == b.a && a.x == b.x && a.y == b.y && a.s == b.s && a.d == b.d && a.db == b.db &&
           a.pb == b.pb && a.writes == b.writes && a.volatile_reads == b.volatile_reads &&
           std::memcmp(a.flags, b.flags, 9) == 0;
}

// A hash of everything but the PC: equal snapshots have equal signatures.
// Worked out once per snapshot.
static inline uint32_t quiesce_signature(QuiesceSnap& q)
{
    if (q.have_sig) return q.sig;
    uint64_t h = (uint64_t)q.a | (uint64_t)q.x << 16 | (uint64_t)q.y << 32 | (uint64_t)q.s << 48;
    h ^= ((uint64_t)q.d | (uint64_t)q.db << 16 | (uint64_t)q.pb << 24) * 0x9E3779B97F4A7C15ull;
    uint64_t f;
    std::memcpy(&f, q.flags, 8);
    f ^= (uint64_t)q.flags[8] << 3;
    h ^= (f + q.writes * 0xC2B2AE3D27D4EB4Full + q.volatile_reads * 0x165667B19E3779F9ull) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
    q.sig = (uint32_t)(h ^ (h >> 32));
    q.have_sig = true;
    return q.sig;
}

// Bit i set when values[i] == key.
static inline uint64_t slots_with_pc(const uint32_t* pcs, uint32_t pc)
{
#if defined(__SSE2__)
    __m128i key = _mm_set1_epi32((int)pc);
    uint64_t mask = 0;
    for (int i = 0; i < 64; i += 4) {
        __m128i v = _mm_loadu_si128((const __m128i*)(pcs + i));
        uint32_t bits = (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, key)));
        mask |= (uint64_t)bits << i;
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int i = 0; i < 64; i++) mask |= (uint64_t)(pcs[i] == pc) << i;
    return mask;
#endif
}

static void quiesce_commit(BridgeRunFF* ff, QuiesceSnap& q)
{
    int i = q.step & 63;
    ff->quiesce[i] = q;
    ff->quiesce_pc[i] = q.pc;
    ff->quiesce_sig[i] = quiesce_signature(q);
    ff->quiesce_step[i] = q.step;
}

bool ibr_ff_quiescent(BridgeRunFF* ff, CpuContext* ctx, Cpu65816* cpu, int32_t step)
{
    const uint64_t writes = g_interp_bus_writes, vol = g_interp_volatile_reads;
    // A snapshot can equal a later one only when no write and no volatile
    // read came between them. So the previous step's snapshot joins the ring
    // only now, and only if nothing of that kind happened since: one that
    // never can match is never stored (its slot keeps an older snapshot,
    // which cannot match either, the counters having moved on since).
    if (ff->pend_valid) {
        if (ff->pend.writes == writes && ff->pend.volatile_reads == vol) quiesce_commit(ff, ff->pend);
        ff->pend_valid = false;
    }
    if (!ff->q_valid || writes != ff->q_writes || vol != ff->q_volatile) {
        ff->q_valid = true;
        ff->q_writes = writes;
        ff->q_volatile = vol;
        ff->q_from = step;
    }
    QuiesceSnap& now = ff->pend;
    quiesce_snap(&now, cpu, step);
    int32_t repeat = 0;
    int32_t quiet = step - ff->q_from;
    if (quiet > 0) {
        uint32_t sig = quiesce_signature(now);
        if (quiet <= 8) {
            // The few steps since then each sit in their own slot; the lowest
            // matching slot decides, as in the scan below.
            int best = -1;
            for (int32_t s = ff->q_from; s < step; s++) {
                int i = s & 63;
                if (ff->quiesce_step[i] != s || ff->quiesce_pc[i] != now.pc || ff->quiesce_sig[i] != sig) continue;
                if ((best < 0 || i < best) && quiesce_same(ff->quiesce[i], now)) best = i;
            }
            if (best >= 0) repeat = ff->quiesce[best].repeat + 1;
        } else {
            // Slots holding this PC, lowest first (the scan order that decides).
            uint64_t candidates = slots_with_pc(ff->quiesce_pc, now.pc) & slots_with_pc(ff->quiesce_sig, sig);
            for (uint64_t mask = candidates; mask; mask &= mask - 1) {
                int i = __builtin_ctzll(mask);
                if (ff->quiesce_step[i] == 0 || step - ff->quiesce_step[i] > 256) continue;
                const QuiesceSnap& q = ff->quiesce[i];
                if (quiesce_same(q, now)) {
                    repeat = q.repeat + 1;
                    break;
                }
            }
        }
    }
    if (repeat >= 2) {
        stop_with(ctx, cpu, now.pc, IRR_QUIESCENT);
        return true;
    }
    now.repeat = repeat;
    ff->pend_valid = true;
    return false;
}

// ---- Poll gate -----------------------------------------------------------------------

int ibr_poll_gate(BridgeRunFF* ff, Cpu65816* cpu, int32_t step, uint32_t* at)
{
    uint32_t pc = pbpc(cpu);
    uint8_t op = ibr_peek_code(pc);

    // Stable poll: a short backward jump that comes round with nothing
    // changed, neither registers nor what the loop could observe.
    if (ff->have_prev && (ff->prev_pc >> 16) == (pc >> 16) && ff->prev_pc > pc && ff->prev_pc - pc <= 64) {
        PollSnap now;
        now.pc = pc;
        now.a = cpu->a;
        now.x = cpu->x;
        now.y = cpu->y;
        now.s = cpu->s;
        now.d = cpu->d;
        now.db = cpu->db;
        const uint8_t f[9] = {cpu->flag_c, cpu->flag_z, cpu->flag_v, cpu->flag_n, cpu->flag_i,
                              cpu->flag_d, cpu->flag_m, cpu->flag_x, cpu->flag_e};
        for (int i = 0; i < 9; i++) now.flags[i] = f[i];
        now.writes = g_interp_bus_writes;
        now.nonrom_reads = g_interp_nonrom_reads;
        now.step = step;
        int found = -1;
        for (int i = 0; i < 4; i++)
            if (ff->poll[i].step != 0 && ff->poll[i].pc == pc) found = i;
        if (found >= 0) {
            const PollSnap& p = ff->poll[found];
            bool same = step - p.step <= 256 && p.a == now.a && p.x == now.x && p.y == now.y && p.s == now.s &&
                        p.d == now.d && p.db == now.db && p.writes == now.writes &&
                        p.nonrom_reads == now.nonrom_reads;
            for (int i = 0; same && i < 9; i++) same = p.flags[i] == now.flags[i];
            if (same) {
                *at = pc;
                return IRR_STABLE_POLL;
            }
            ff->poll[found] = now;
        } else {
            ff->poll[ff->poll_next] = now;
            ff->poll_next = (ff->poll_next + 1) & 3;
        }
    }

    // Joypad wait: LDA $4218 / BNE +5 / LDA $4219 / BEQ back, with Z set.
    if (op == 0xF0 && cpu->flag_z) {
        static const uint8_t k_pattern[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
        bool match = true;
        for (int i = 0; match && i < 8; i++)
            match = ibr_peek_code((pc & 0xFF0000) | (uint16_t)(cpu->pc - 8 + i)) == k_pattern[i];
        int8_t off = (int8_t)ibr_peek_code((pc & 0xFF0000) | (uint16_t)(cpu->pc + 1));
        if (match && off < 0) {
            *at = (pc & 0xFF0000) | (uint16_t)(cpu->pc + 2 + off);
            return IRR_JOYPAD_WAIT;
        }
    }
    return -1;
}
