// Cx4: life cycle, the S-CPU's register window, the Cx4's own bus, the
// program cache, DMA and the catch-up to the master clock.
//
// The per-cycle paths here allocate nothing and lock nothing; the only log
// lines are the one-time warnings (sync guard, data ROM), kept out of line.
#include "runtime/cart/cx4.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/cart/chip_clock.h"
#include "runtime/cart/cx4_internal.h"

// The Cx4 runs at 20 MHz against the 21.477272 MHz master clock.
static const uint64_t kCx4Hz = 20000000;
// CHIP_CLOCK_CATCH_UP_MAX is the same number, so the longest gap that cx4_run accepts yields
// exactly 20,000,000 Cx4 cycles.
static const uint64_t kMasterHz = 21477272;

// ---- Life cycle ----------------------------------------------------------------

// The cartridge set-up creates the record and hands it the cartridge's
// memories (cx4_attach_memory); the machine set-up then loads the module's
// firmware image into it (cx4_load_firmware).
Cx4State* cx4_create()
{
    Cx4State* x = new (std::nothrow) Cx4State{};
    if (!x) {
        std::fprintf(stderr, "[cx4] out of memory\n");
        return nullptr;
    }
    // The record is already zeroed; the reset adds the start values that are not zero, namely the
    // halt flag, rom_config and the two wait counts.
    cx4_reset(x);
    return x;
}

// Only the record is freed. The ROM and RAM it points to belong to whoever attached them.
void cx4_destroy(Cx4State* x) { delete x; }

void cx4_attach_memory(Cx4State* x, const uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size,
                       uint8_t mapping)
{
    if (!x) return;
    // Pointer and size are cleared together: a null pointer or a zero size makes the memory
    // absent, and reads from it give 0.
    x->rom = rom_size ? rom : nullptr;
    x->rom_size = rom ? rom_size : 0;
    x->ram = ram_size ? ram : nullptr;
    x->ram_size = ram ? ram_size : 0;
    // Any value other than 1 selects mapping 0, so the bus code has just two cases to tell apart.
    x->mapping = mapping == 1 ? 1 : 0;
}

bool cx4_load_firmware(Cx4State* x, const uint8_t* image, size_t size)
{
    if (!x) return false;
    // 3072 bytes are 1024 words of three bytes. A longer image is accepted and its tail ignored; a
    // refused one leaves the data ROM as it was.
    if (!image || size < 3072) {
        if (!image || size == 0)
            std::fprintf(stderr, "[cx4] no HG51B S169 data ROM image: RDROM will read zeros\n");
        else
            std::fprintf(stderr, "[cx4] HG51B S169 data ROM image too short (%zu of 3072 bytes): not used, RDROM will read zeros\n",
                         size);
        return false;
    }
    // Words are stored low byte first: the bytes $34 $12 $AB become $AB1234.
    for (int i = 0; i < 1024; i++)
        x->data_rom[i] = (uint32_t)image[3 * i] | (uint32_t)image[3 * i + 1] << 8 | (uint32_t)image[3 * i + 2] << 16;
    x->data_rom_loaded = 1;
    return true;
}

// The attached memories, the mapping, the data ROM, the start log and the one-time warning flags
// are kept, so nothing has to be attached or loaded again after a reset.
void cx4_reset(Cx4State* x)
{
    if (!x) return;
    std::memset(x->program_cache, 0, sizeof x->program_cache);
    std::memset(x->data_ram, 0, sizeof x->data_ram);
    x->pb = 0;
    x->pc = 0;
    x->flag_n = x->flag_z = x->flag_c = x->flag_v = x->flag_i = 0;
    x->a = 0;
    x->p = 0;
    x->mul = 0;
    x->mdr = x->rom_buffer = x->ram_buffer = x->mar = x->dpr = 0;
    std::memset(x->gpr, 0, sizeof x->gpr);
    x->lock = 0;
    // The chip comes up stopped and runs nothing until the S-CPU writes $7F4F.
    x->halt = 1;
    x->irq_disable = 0;
    x->rom_config = 1;
    std::memset(x->vectors, 0, sizeof x->vectors);
    x->wait_rom = 3;
    x->wait_ram = 3;
    x->suspend_enable = x->suspend_duration = 0;
    x->cache_enable = x->cache_page = 0;
    x->cache_lock[0] = x->cache_lock[1] = 0;
    x->cache_address[0] = x->cache_address[1] = 0;
    x->cache_base = 0;
    x->cache_pb = 0;
    x->cache_pc = 0;
    x->dma_enable = 0;
    x->dma_source = x->dma_target = 0;
    x->dma_length = 0;
    x->bus_enable = x->bus_reading = x->bus_writing = 0;
    x->bus_pending = 0;
    x->bus_address = 0;
    std::memset(x->stack, 0, sizeof x->stack);
    x->irq_line = 0;
    x->last_clock = 0;
    x->budget = 0;
    x->remainder = 0;
    x->busy = 0;
}

// ---- The Cx4's bus ---------------------------------------------------------------

static inline bool is_system_bank(uint32_t bank) { return (bank & 0x40) == 0; }

// Banks $C0 and up are ROM throughout, and system banks in their upper halves, under both
// mappings. Banks $40-$7F are never ROM on this bus.
static inline bool bus_is_rom(uint32_t address)
{
    uint32_t bank = address >> 16;
    if (bank >= 0xC0) return true;
    return is_system_bank(bank) && (address & 0x8000);
}

// Cartridge-RAM index of a bus address, or -1.
static inline int64_t bus_ram_index(const Cx4State* x, uint32_t address)
{
    uint32_t bank = address >> 16;
    uint16_t off = (uint16_t)address;
    if (x->mapping == 0) {
        // Eight banks of 32 KB: for $71:0010 the shifted address masked with $38000 is $8000, and
        // the offset adds $10, giving $8010.
        if (bank >= 0x70 && bank <= 0x77 && off < 0x8000) return ((address >> 1) & 0x38000) | (off & 0x7FFF);
        return -1;
    }
    // Mapping 1 puts 8 KB in each of banks $30-$3F, repeated at $B0-$BF: $31:6005 gives $2000 | 5
    // = $2005.
    if ((bank & 0x70) == 0x30 && (bank & 0x40) == 0 && (off & 0xE000) == 0x6000)
        return ((address >> 3) & 0x1E000) | (off & 0x1FFF);
    return -1;
}

// The window the Cx4 shares with the S-CPU; mapping 1 gives banks $30-$3F
// and $B0-$BF to cartridge RAM instead.
static inline bool bus_is_window(const Cx4State* x, uint32_t address)
{
    uint32_t bank = address >> 16;
    if (!is_system_bank(bank) || (address & 0xE000) != 0x6000) return false;
    return !(x->mapping == 1 && (bank & 0x30) == 0x30);
}

// With the wait count of 3 set at reset, a ROM or cartridge RAM access costs 4 cycles; anything
// else costs 1. The tests run in the same order as in cx4_bus_read, so the cost matches the memory
// reached.
uint32_t cx4_bus_wait(const Cx4State* x, uint32_t address)
{
    address &= CX4_MASK24;
    if (bus_is_rom(address)) return 1u + x->wait_rom;
    if (bus_ram_index(x, address) >= 0) return 1u + x->wait_ram;
    return 1;
}

uint8_t cx4_bus_read(Cx4State* x, uint32_t address)
{
    address &= CX4_MASK24;
    if (bus_is_rom(address)) {
        if (!x->rom || x->rom_size == 0) return 0;
        // Mapping 0 drops bit 15 to pack 32 KB banks: $01:8000 becomes $8000. Mapping 1 keeps the
        // low 22 bits, so $C1:2345 becomes $12345.
        uint32_t off = x->mapping == 0 ? (((address >> 1) & 0x1F8000) | (address & 0x7FFF)) : (address & 0x3FFFFF);
        return x->rom[off % x->rom_size];
    }
    int64_t ri = bus_ram_index(x, address);
    if (ri >= 0) return x->ram && x->ram_size ? x->ram[(uint64_t)ri % x->ram_size] : 0;
    // The Cx4 reaches its own data RAM and registers through the same function as the S-CPU, so a
    // bus access or a DMA byte there has the same effect.
    if (bus_is_window(x, address)) return cx4_read(x, (uint16_t)address);
    return 0;
}

void cx4_bus_write(Cx4State* x, uint32_t address, uint8_t value)
{
    address &= CX4_MASK24;
    if (bus_is_rom(address)) return;
    int64_t ri = bus_ram_index(x, address);
    if (ri >= 0) {
        if (x->ram && x->ram_size) x->ram[(uint64_t)ri % x->ram_size] = value;
        // An address in the RAM range ends here even with no RAM attached; the byte is then lost.
        return;
    }
    if (bus_is_window(x, address)) cx4_write(x, (uint16_t)address, value);
}

// ---- Cycles, halt, cache -----------------------------------------------------------

void cx4_step(Cx4State* x, uint32_t n)
{
    // The budget may go below zero, since a step is never split. The debt stays and is paid out of
    // the next catch-up's gain.
    x->budget -= n;
    if (!x->bus_enable) return;
    // A delayed access takes place in the step that uses up its wait. A step of 3 with 2 cycles
    // pending performs it; with 5 pending it leaves 2.
    if (n >= x->bus_pending) {
        // The pending state is cleared before the access itself, so a read of the chip's own
        // status register does not count this access as still pending.
        x->bus_enable = 0;
        x->bus_pending = 0;
        if (x->bus_reading) x->mdr = cx4_bus_read(x, x->bus_address);
        else if (x->bus_writing) cx4_bus_write(x, x->bus_address, (uint8_t)x->mdr);
        x->bus_reading = x->bus_writing = 0;
    } else {
        x->bus_pending -= n;
    }
}

void cx4_halt(Cx4State* x)
{
    x->halt = 1;
    // The interrupt raises two things: flag_i, which $7F5E clears alone, and the line to the
    // S-CPU, which stays up until $7F51 disables it or the chip is reset.
    if (!x->irq_disable) {
        x->flag_i = 1;
        x->irq_line = 1;
    }
}

// Makes program page pb, 512 bytes at cache_base + pb * 512, present in one of the two cache pages
// and leaves cache_page pointing at it. It looks in the current page, then in the other, and fills
// one only if both miss. False means both pages are locked and the wanted code is in neither.
bool cx4_cache_load(Cx4State* x)
{
    uint32_t address = (x->cache_base + (uint32_t)x->pb * 512) & CX4_MASK24;
    x->cache_page &= 1;
    if (x->cache_address[x->cache_page] == address) {
        x->cache_enable = 0;
        return true;
    }
    x->cache_page ^= 1;
    if (x->cache_address[x->cache_page] == address) {
        x->cache_enable = 0;
        return true;
    }
    // The search has already moved to the other page, so that one is replaced first. If it is
    // locked the current page is taken, and if both are locked cache_page is back where it
    // started.
    if (x->cache_lock[x->cache_page]) {
        x->cache_page ^= 1;
        if (x->cache_lock[x->cache_page]) {
            x->cache_enable = 0;
            return false;
        }
    }
    uint8_t page = x->cache_page;
    x->cache_address[page] = address;
    for (int i = 0; i < 256; i++) {
        // One bus wait is charged per 16-bit word, though two bytes are read: a fill from ROM with
        // a wait count of 3 costs 256 * 4 = 1024 cycles. These steps can also complete a pending
        // bus access.
        cx4_step(x, cx4_bus_wait(x, address));
        uint8_t lo = cx4_bus_read(x, address);
        uint8_t hi = cx4_bus_read(x, address + 1);
        x->program_cache[page][i] = (uint16_t)(lo | hi << 8);
        address = (address + 2) & CX4_MASK24;
    }
    x->cache_enable = 0;
    return true;
}

void cx4_advance(Cx4State* x)
{
    // The counter is 8 bits wide, one page of 256 words, so reaching 0 means the program ran off
    // the end of its page.
    x->pc = (uint8_t)(x->pc + 1);
    if (x->pc != 0) return;
    // Running off cache page 1 stops the chip. Running off page 0 goes on in page 1, unless that
    // page is locked.
    if (x->cache_page & 1) {
        cx4_halt(x);
        return;
    }
    x->cache_page = 1;
    if (x->cache_lock[1]) {
        cx4_halt(x);
        return;
    }
    // The program page to continue with comes from the low 15 bits of p, so the program must have
    // set p before its last word in page 0.
    x->pb = x->p & 0x7FFF;
    if (!cx4_cache_load(x)) cx4_halt(x);
}

// ---- DMA -----------------------------------------------------------------------------

static void cx4_dma(Cx4State* x)
{
    // The whole transfer runs in one call, whatever the budget. With wait counts of 3, copying 100
    // bytes from ROM to data RAM costs 100 * (4 + 1) = 500 cycles, and any overdraft carries into
    // later catch-ups.
    for (uint32_t i = 0; i < x->dma_length; i++) {
        uint32_t source = (x->dma_source + i) & CX4_MASK24;
        uint32_t target = (x->dma_target + i) & CX4_MASK24;
        // The pair is tested for each byte, because a long transfer can cross into another memory
        // part way through.
        bool rom_pair = bus_is_rom(source) && bus_is_rom(target);
        bool ram_pair = bus_ram_index(x, source) >= 0 && bus_ram_index(x, target) >= 0;
        if (rom_pair || ram_pair) {
            // The chip hangs on a transfer within one memory; only $7F53 frees it.
            x->lock = 1;
            // dma_enable stays set on this path, so cx4_busy keeps reporting true until the lock
            // is released.
            return;
        }
        cx4_step(x, cx4_bus_wait(x, source));
        uint8_t v = cx4_bus_read(x, source);
        cx4_step(x, cx4_bus_wait(x, target));
        cx4_bus_write(x, target, v);
    }
    x->dma_enable = 0;
}

// ---- S-CPU window ----------------------------------------------------------------------

bool cx4_busy(const Cx4State* x) { return x && (x->cache_enable || x->dma_enable || x->bus_enable); }

// Bit 0 is the suspend flag, bit 1 flag_i, bit 6 running or pending, bit 7 pending. A halted chip
// with its interrupt flag set and nothing pending gives $02.
static uint8_t cx4_status(const Cx4State* x)
{
    bool pending = cx4_busy(x);
    uint8_t s = (uint8_t)((x->suspend_enable & 1) | (x->flag_i & 1) << 1);
    if (!(x->halt && !pending)) s |= 0x40;
    if (pending) s |= 0x80;
    return s;
}

uint8_t cx4_register_read(Cx4State* x, uint16_t addr)
{
    uint16_t r = addr & 0x3FF;
    // Sixteen registers of three bytes each, low byte first: $7F85 has o = 5, which is register 1,
    // byte 2. The same 48 bytes show again from $7FC0.
    if (r >= 0x380 && r < 0x3F0 && (r & 0x3F) < 0x30) {
        uint32_t o = r & 0x3F;
        return (uint8_t)(x->gpr[(o / 3) & 15] >> (8 * (o % 3)));
    }
    if (r >= 0x360 && r < 0x380) return x->vectors[r & 0x1F];
    switch (r) {
    case 0x340: return (uint8_t)x->dma_source;
    case 0x341: return (uint8_t)(x->dma_source >> 8);
    case 0x342: return (uint8_t)(x->dma_source >> 16);
    case 0x343: return (uint8_t)x->dma_length;
    case 0x344: return (uint8_t)(x->dma_length >> 8);
    case 0x345: return (uint8_t)x->dma_target;
    case 0x346: return (uint8_t)(x->dma_target >> 8);
    case 0x347: return (uint8_t)(x->dma_target >> 16);
    case 0x348: return x->cache_page;
    case 0x349: return (uint8_t)x->cache_base;
    case 0x34A: return (uint8_t)(x->cache_base >> 8);
    case 0x34B: return (uint8_t)(x->cache_base >> 16);
    case 0x34C: return (uint8_t)((x->cache_lock[1] & 1) << 1 | (x->cache_lock[0] & 1));
    case 0x34D: return (uint8_t)x->cache_pb;
    case 0x34E: return (uint8_t)(x->cache_pb >> 8);
    case 0x34F: return x->cache_pc;
    case 0x350: return (uint8_t)(x->wait_rom << 4 | x->wait_ram);
    case 0x351: return x->irq_disable;
    case 0x352: return x->rom_config;
    // Both lie inside the status range tested below, so without these cases they would return the
    // status byte.
    case 0x358:
    case 0x35A: return 0;
    default: break;
    }
    if (r >= 0x353 && r <= 0x35F) return cx4_status(x);
    return 0;
}

// Replaces byte n and keeps the others: $112233 with n = 1 and b = $AA becomes $11AA33.
static void set_byte(uint32_t& v, int n, uint8_t b) { v = (v & ~(0xFFu << (8 * n))) | (uint32_t)b << (8 * n); }

static void cx4_register_write(Cx4State* x, uint16_t addr, uint8_t v)
{
    uint16_t r = addr & 0x3FF;
    if (r >= 0x380 && r < 0x3F0 && (r & 0x3F) < 0x30) {
        uint32_t o = r & 0x3F;
        set_byte(x->gpr[(o / 3) & 15], (int)(o % 3), v);
        return;
    }
    if (r >= 0x360 && r < 0x380) {
        x->vectors[r & 0x1F] = v;
        return;
    }
    if (r >= 0x355 && r <= 0x35C) {
        x->suspend_enable = 1;
        // $7F56 suspends for 32 cycles and $7F5C for 224. $7F55 gives 0, which cx4_run treats as
        // no limit: the chip then waits until $7F5D is written.
        x->suspend_duration = (uint8_t)((r - 0x355) * 32);
        return;
    }
    switch (r) {
    case 0x340: set_byte(x->dma_source, 0, v); break;
    case 0x341: set_byte(x->dma_source, 1, v); break;
    case 0x342: set_byte(x->dma_source, 2, v); break;
    case 0x343: x->dma_length = (uint16_t)((x->dma_length & 0xFF00) | v); break;
    case 0x344: x->dma_length = (uint16_t)((x->dma_length & 0x00FF) | v << 8); break;
    case 0x345: set_byte(x->dma_target, 0, v); break;
    case 0x346: set_byte(x->dma_target, 1, v); break;
    case 0x347:
        set_byte(x->dma_target, 2, v);
        // Writing the last byte of the target starts the transfer, so source, length and the lower
        // target bytes must be written first. While the chip runs, the byte is stored but nothing
        // starts.
        if (x->halt) x->dma_enable = 1;
        break;
    case 0x348:
        x->cache_page = v & 1;
        // On a halted chip this write also asks for a cache load, which the next cx4_run carries
        // out with the current cache_base and pb.
        if (x->halt) x->cache_enable = 1;
        break;
    case 0x349: set_byte(x->cache_base, 0, v); break;
    case 0x34A: set_byte(x->cache_base, 1, v); break;
    case 0x34B: set_byte(x->cache_base, 2, v); break;
    case 0x34C:
        x->cache_lock[0] = v & 1;
        x->cache_lock[1] = (v >> 1) & 1;
        break;
    // cache_pb holds 15 bits; these two writes replace one half each and keep the other.
    case 0x34D: x->cache_pb = (uint16_t)((x->cache_pb & 0x7F00) | v); break;
    case 0x34E: x->cache_pb = (uint16_t)(((v & 0x7F) << 8) | (x->cache_pb & 0xFF)); break;
    case 0x34F:
        x->cache_pc = v;
        // This write starts a halted chip, so the program page in $7F4D and $7F4E must be in place
        // before it. On a running chip only the stored value changes.
        if (x->halt) {
            x->pb = x->cache_pb & 0x7FFF;
            x->pc = v;
            x->halt = 0;
            // The log keeps the first CX4_START_LOG_SIZE starts, while start_count goes on
            // counting past them.
            if (x->start_count < CX4_START_LOG_SIZE)
                x->start_log[x->start_count] = Cx4StartRecord{x->start_count, x->pb, x->pc, x->cache_base};
            x->start_count++;
            if (!x->rom && !x->no_rom_reported) {
                x->no_rom_reported = 1;
                std::fprintf(stderr, "[cx4] started with no cartridge ROM attached: its program reads zeros\n");
            }
        }
        break;
    case 0x350:
        x->wait_rom = (v >> 4) & 7;
        x->wait_ram = v & 7;
        break;
    case 0x351:
        x->irq_disable = v & 1;
        // Disabling also withdraws an interrupt already raised, which is how the S-CPU drops the
        // line.
        if (x->irq_disable) {
            x->flag_i = 0;
            x->irq_line = 0;
        }
        break;
    case 0x352: x->rom_config = v & 1; break;
    case 0x353:
        // A DMA that locked the chip would lock it again at once and keep
        // the vectors window open for good: releasing the lock ends it.
        if (x->lock) x->dma_enable = 0;
        x->lock = 0;
        // The flag is set directly and not through cx4_halt, so stopping the chip this way raises
        // no interrupt.
        x->halt = 1;
        break;
    case 0x35D: x->suspend_enable = 0; break;
    case 0x35E: x->flag_i = 0; break;  // the line to the S-CPU stays until $7F51
    default: break;
    }
}

uint8_t cx4_read(Cx4State* x, uint16_t addr)
{
    if (!x || (addr & 0xE000) != 0x6000) return 0;
    // The data RAM is 3 KB, at $6000-$6BFF and again at $7000-$7BFF because the index keeps 12
    // bits. The last 1 KB of each half is registers.
    if ((addr & 0xC00) != 0xC00) return x->data_ram[addr & 0xFFF];
    return cx4_register_read(x, addr);
}

void cx4_write(Cx4State* x, uint16_t addr, uint8_t value)
{
    if (!x || (addr & 0xE000) != 0x6000) return;
    if ((addr & 0xC00) != 0xC00) {
        x->data_ram[addr & 0xFFF] = value;
        return;
    }
    cx4_register_write(x, addr, value);
}

// Registers get null because reading them computes a value and writing them can start work. The
// memory behind a result ends at offset $BFF, so a caller must not run on past it.
uint8_t* cx4_ram_pointer(Cx4State* x, uint16_t addr)
{
    if (!x || (addr & 0xE000) != 0x6000 || (addr & 0xC00) == 0xC00) return nullptr;
    return &x->data_ram[addr & 0xFFF];
}

// cart_read has already moved the vector address into $7F40-$7F7F, so it is decoded like any other
// register.
uint8_t cx4_vector_read(Cx4State* x, uint16_t addr) { return x ? cx4_register_read(x, addr) : 0; }

uint8_t cx4_irq_pending(const Cx4State* x) { return x ? x->irq_line : 0; }

// ---- Catch-up --------------------------------------------------------------------------

static bool cx4_idle(const Cx4State* x)
{
    // A locked or suspended chip does not count as idle, although it executes nothing: cx4_run
    // lets it spend its cycles instead of discarding them.
    return x->halt && !cx4_busy(x) && !x->lock && !x->suspend_enable;
}

__attribute__((noinline, cold)) static void cx4_report_guard(Cx4State* x)
{
    if (x->guard_reported) return;
    x->guard_reported = 1;
    std::fprintf(stderr, "[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n");
}

void cx4_run(Cx4State* x, uint64_t clock)
{
    // busy marks a run in progress, so a call made from inside one returns at once without
    // touching the clock or the budget.
    if (!x || x->busy) return;
    uint64_t old = x->last_clock;
    // The clock is taken over even when it went backwards. That call gains nothing, and the next
    // gap is measured from the new value.
    x->last_clock = clock;
    if (clock <= old) return;

    // One catch-up banks at most a second of Cx4 time. Catch-ups come many
    // times a frame, so only a jump of the clock reaches this; without it a
    // running Cx4 would spin through the whole gap before the S-CPU went on.
    // (delta * 20 MHz + remainder) / master Hz: delta is at most a second,
    // so the product stays far inside 64 bits.
    uint64_t delta = chip_clock_catch_up_gap(old, clock);
    // A gap of 1000 master clocks with no remainder gives 20,000,000,000 / 21,477,272 = 931 cycles
    // and leaves 4,659,768. Carrying that remainder keeps many short catch-ups from losing time to
    // rounding.
    uint64_t part = delta * kCx4Hz + x->remainder;
    uint64_t gain = part / kMasterHz;
    x->remainder = (uint32_t)(part % kMasterHz);
    x->budget += (int64_t)gain;
    if (x->budget <= 0) return;

    // An idle Cx4 banks no time: a later start begins from an empty budget.
    if (cx4_idle(x)) {
        x->budget = 0;
        return;
    }

    x->busy = 1;
    // A pass normally spends at least one cycle, so the budget itself bounds the count. The extra
    // 4096 leaves room for passes that spend none, such as a cache load that hits.
    int64_t bound = x->budget + 4096;
    for (int64_t n = 0; n < bound && x->budget > 0; n++) {
        // The order of the tests is the order of precedence: a lock stops everything, then a
        // suspend, then cache loads and DMA, and only a chip free of all these executes
        // instructions.
        if (x->lock) {
            // Spinning one cycle at a time until the budget is gone is the
            // same as spending it at once.
            cx4_step(x, (uint32_t)(x->budget > 0xFFFFFFFF ? 0xFFFFFFFF : x->budget));
        } else if (x->suspend_enable) {
            // A timed suspend is spent in one step and ends itself; one with duration 0 uses up
            // this whole budget and is still in force at the next catch-up.
            if (x->suspend_duration) {
                cx4_step(x, x->suspend_duration);
                x->suspend_duration = 0;
                x->suspend_enable = 0;
            } else {
                cx4_step(x, (uint32_t)(x->budget > 0xFFFFFFFF ? 0xFFFFFFFF : x->budget));
            }
        } else if (x->cache_enable) {
            cx4_cache_load(x);
        } else if (x->dma_enable) {
            cx4_dma(x);
        } else if (x->halt) {
            // A halted chip still finishes a pending bus access, cycle by cycle, before the rest
            // of its budget is dropped.
            if (x->bus_enable) cx4_step(x, 1);
            else x->budget = 0;
        } else if (!cx4_cache_load(x)) {
            cx4_halt(x);
        } else {
            // The word is fetched after the cache check, which may switch cache_page, and before
            // cx4_advance, which may move to another page or refill one. cx4_execute thus finds pc
            // already past its instruction.
            uint16_t op = x->program_cache[x->cache_page & 1][x->pc];
            cx4_advance(x);
            cx4_step(x, 1);
            x->instructions++;
            cx4_execute(x, op);
        }
    }
    // Budget is left only if the pass limit ran out first. Dropping it keeps the excess from
    // piling up in later catch-ups.
    if (x->budget > 0) {
        cx4_report_guard(x);
        x->budget = 0;
    }
    x->busy = 0;
}
