// Interpreter core speed on a realistic mix: an indexed 16-bit copy-and-add
// loop, a subroutine with pushes, pulls and a long indirect load, 8-bit
// direct-page read-modify-write and width switches, over a flat 64 KB bus
// reached through the same callbacks the machine uses.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "runtime/cpu65816.h"

namespace {

struct FlatBus {
    uint8_t mem[65536];
};

uint8_t flat_read8(void* ctx, uint32_t a) { return ((FlatBus*)ctx)->mem[a & 0xFFFF]; }
void flat_write8(void* ctx, uint32_t a, uint8_t v) { ((FlatBus*)ctx)->mem[a & 0xFFFF] = v; }

const uint8_t kMain[] = {
    0xC2, 0x30,       // 8000 REP #$30
    0xA2, 0x00, 0x00, // 8002 LDX #$0000
    0xBD, 0x00, 0x10, // 8005 LDA $1000,X
    0x18,             // 8008 CLC
    0x69, 0x03, 0x00, // 8009 ADC #$0003
    0x9D, 0x00, 0x20, // 800C STA $2000,X
    0xE8, 0xE8,       // 800F INX, INX
    0xE0, 0x00, 0x01, // 8011 CPX #$0100
    0xD0, 0xEF,       // 8014 BNE $8005
    0x20, 0x00, 0x90, // 8016 JSR $9000
    0xE2, 0x20,       // 8019 SEP #$20
    0xA5, 0x10,       // 801B LDA $10
    0x1A,             // 801D INC A
    0x85, 0x10,       // 801E STA $10
    0xC2, 0x20,       // 8020 REP #$20
    0x80, 0xDE,       // 8022 BRA $8002
};
const uint8_t kSub[] = {0x48, 0xDA, 0xB7, 0x20, 0xFA, 0x68, 0x60}; // PHA PHX LDA [$20],Y PLX PLA RTS

void BM_Cpu65816InstructionMix(benchmark::State& state)
{
    static FlatBus bus;
    std::memset(bus.mem, 0, sizeof bus.mem);
    std::memcpy(bus.mem + 0x8000, kMain, sizeof kMain);
    std::memcpy(bus.mem + 0x9000, kSub, sizeof kSub);
    bus.mem[0x20] = 0x00;
    bus.mem[0x21] = 0x30;
    bus.mem[0xFFFC] = 0x00;
    bus.mem[0xFFFD] = 0x80;
    Cpu65816 cpu = {};
    cpu.context = &bus;
    cpu.read8 = flat_read8;
    cpu.write8 = flat_write8;
    interp_cpu_reset(&cpu);
    cpu.flag_e = 0;
    cpu.s = 0x01FF;
    const int kBatch = 4096;
    uint64_t instructions = 0, cycles = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) cycles += (uint64_t)runOpcode(&cpu);
        instructions += kBatch;
    }
    benchmark::DoNotOptimize(cycles);
    state.counters["instr/s"] = benchmark::Counter((double)instructions, benchmark::Counter::kIsRate);
    state.counters["cycles/instr"] = instructions ? (double)cycles / (double)instructions : 0.0;
}
BENCHMARK(BM_Cpu65816InstructionMix);

} // namespace
