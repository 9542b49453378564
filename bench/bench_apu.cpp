// APU speed: whole APU cycles (SPC700 running a busy loop, timers, one
// S-DSP sample every 32 cycles) and S-DSP samples with all eight voices
// playing, echo and FIR on.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/apu/apu.h"
#include "runtime/apu/dsp.h"
#include "runtime/apu/spc700.h"

namespace {

// Eight looping voices of a noisy BRR block, echo on with a 4-frame buffer
// length, so that every part of the sample path does work.
void setup_busy_dsp(ApuState* apu)
{
    DspState* d = apu->dsp;
    uint8_t* ram = apu->ram;
    ram[0x0200] = 0x00;   // source 0 at $1000, looping there
    ram[0x0201] = 0x10;
    ram[0x0202] = 0x00;
    ram[0x0203] = 0x10;
    ram[0x1000] = 0xB7;   // shift 11, filter 1, end + loop
    for (int i = 0; i < 8; i++) ram[0x1001 + i] = (uint8_t)(0x3C + i * 0x11);
    dsp_write_register(d, 0x5D, 0x02);
    dsp_write_register(d, 0x6D, 0x80);   // echo at $8000
    dsp_write_register(d, 0x7D, 0x04);
    dsp_write_register(d, 0x0D, 0x40);
    for (int k = 0; k < 8; k++) dsp_write_register(d, (uint8_t)(k * 16 + 0x0F), (uint8_t)(k == 0 ? 0x7F : 0x08));
    dsp_write_register(d, 0x0C, 0x7F);
    dsp_write_register(d, 0x1C, 0x7F);
    dsp_write_register(d, 0x2C, 0x40);
    dsp_write_register(d, 0x3C, 0x40);
    for (int v = 0; v < 8; v++) {
        uint8_t b = (uint8_t)(v * 16);
        dsp_write_register(d, b + 0, 0x30);
        dsp_write_register(d, b + 1, 0x30);
        dsp_write_register(d, b + 2, (uint8_t)(0x40 * v));
        dsp_write_register(d, b + 3, (uint8_t)(0x08 + v));
        dsp_write_register(d, b + 4, 0);
        dsp_write_register(d, b + 5, 0xFF);
        dsp_write_register(d, b + 6, 0xE0);
    }
    dsp_write_register(d, 0x2D, 0x02);   // pitch modulation on voice 1
    dsp_write_register(d, 0x4D, 0xFF);
    dsp_write_register(d, 0x6C, 0x00);
    dsp_write_register(d, 0x4C, 0xFF);
}

void BM_ApuCycles(benchmark::State& state)
{
    ApuState* apu = apu_create();
    setup_busy_dsp(apu);
    // SPC700 loop: count down X, bump a direct-page word, read a timer.
    const uint8_t loop[] = {
        0xCD, 0x00,         // 0400 MOV X,#$00
        0x3A, 0x10,         // 0402 INCW $10
        0xE4, 0xFD,         // 0404 MOV A,$FD
        0x84, 0x12,         // 0406 ADC A,$12
        0xC4, 0x12,         // 0408 MOV $12,A
        0x1D,               // 040A DEC X
        0xD0, 0xF5,         // 040B BNE $0402
        0x2F, 0xF1,         // 040D BRA $0400
    };
    std::memcpy(apu->ram + 0x0400, loop, sizeof loop);
    apu->spc->pc = 0x0400;
    apu_bus_write(apu, 0xFA, 0x10);
    apu_bus_write(apu, 0xF1, 0x07);
    for (auto _ : state) {
        for (uint32_t i = 0; i < APU_CYCLES_PER_FRAME; i++) apu_cycle(apu);
        apu->dsp->ring_read = apu->dsp->ring_write;   // keep the ring from filling
    }
    state.counters["apu_cycles_per_s"] =
        benchmark::Counter((double)state.iterations() * (double)APU_CYCLES_PER_FRAME, benchmark::Counter::kIsRate);
    apu_destroy(apu);
}
BENCHMARK(BM_ApuCycles);

void BM_DspSamples(benchmark::State& state)
{
    ApuState* apu = apu_create();
    setup_busy_dsp(apu);
    for (auto _ : state) {
        for (uint32_t i = 0; i < APU_SAMPLES_PER_FRAME; i++) dsp_sample(apu->dsp);
        apu->dsp->ring_read = apu->dsp->ring_write;
    }
    state.counters["dsp_samples_per_s"] =
        benchmark::Counter((double)state.iterations() * (double)APU_SAMPLES_PER_FRAME, benchmark::Counter::kIsRate);
    apu_destroy(apu);
}
BENCHMARK(BM_DspSamples);

}  // namespace
