// The S-DSP: eight BRR voices with Gaussian interpolation, ADSR/GAIN
// envelopes, noise, pitch modulation and an echo unit with an 8-tap FIR,
// modelled one 32 kHz output sample at a time. Produced stereo frames go to
// an 8,192-frame ring that the host audio path drains.
#pragma once
#include <cstdint>

struct StateStream;
struct DspShadow;

enum : uint32_t {
    DSP_RING_FRAMES = 8192,
    DSP_CHUNK_SIZE = 33664,
    DSP_RING_SAVE_SIZE = 32776,
    DSP_VOICE_CHUNK_SIZE = 86,
};

enum : uint8_t {
    DSP_ENV_ATTACK = 0,
    DSP_ENV_DECAY = 1,
    DSP_ENV_SUSTAIN = 2,
    DSP_ENV_RELEASE = 4,
};

struct DspVoice {
    uint16_t pitch;            // 14 bits
    uint16_t pitch_counter;    // bits 12-15 sample index, 4-11 interpolation fraction
    uint8_t pitch_mod;
    int16_t buffer[19];        // 0-2 tail of the previous block, 3-18 current block
    uint8_t srcn;
    uint16_t brr_address;
    uint8_t end_loop;          // low two bits of the playing block's header
    int16_t prev[2];           // [0] last, [1] second-to-last decoded sample
    uint8_t noise_on;
    uint16_t attack_period, decay_period, sustain_period, gain_period;
    uint16_t env_counter;
    uint8_t env_state;         // DSP_ENV_*
    uint16_t sustain_boundary;
    uint8_t gain_mode;         // ADSR1 bit 7 clear
    uint8_t gain_kind;         // 0 lin dec, 1 exp dec, 2 lin inc, 3 bent inc
    uint8_t direct_gain;
    uint16_t direct_gain_level;
    uint16_t envelope;         // 0-$7FF
    uint8_t key_on;
    uint8_t key_off;
    int16_t output;
    int8_t vol_left, vol_right;
    uint8_t echo_on;
};

struct DspFrame {
    int16_t left, right;
};

struct DspState {
    uint8_t* ram;              // the APU's audio RAM
    DspShadow* shadow;         // optional self-check; null here
    uint8_t regs[128];
    DspVoice voice[8];
    uint16_t dir_base;
    uint8_t even_toggle;
    uint8_t mute;
    uint8_t soft_reset;
    int8_t mvol_left, mvol_right;
    uint16_t noise;            // 15-bit LFSR, sign-extended to 16 bits
    uint16_t noise_period;
    uint16_t noise_counter;
    uint8_t echo_write;
    int8_t evol_left, evol_right;
    int8_t efb;
    uint16_t echo_base;
    uint16_t echo_length;
    uint16_t echo_countdown;
    uint16_t echo_offset;
    uint8_t fir_pos;           // 0-7
    int8_t fir_coef[8];
    int16_t fir_left[8], fir_right[8];
    DspFrame ring[DSP_RING_FRAMES];
    uint32_t ring_write, ring_read;   // free-running
};

void dsp_sample(DspState* dsp);
void dsp_write_register(DspState* dsp, uint8_t address, uint8_t value);
uint8_t dsp_read_register(const DspState* dsp, uint8_t address);
// Power-on state; leaves the RAM and shadow pointers alone.
void dsp_reset(DspState* dsp);
// The 33,664-byte chunk. A load is read into a scratch copy and checked
// (FIR position, envelope states, ring level, ...); a bad or short chunk
// returns false, marks the stream's error flag and changes nothing.
bool dsp_serialize(DspState* dsp, StateStream* s);

uint32_t dsp_ring_level(const DspState* dsp);
void dsp_ring_sample_at(const DspState* dsp, uint32_t offset, int16_t* left, int16_t* right);
void dsp_ring_consume(DspState* dsp, uint32_t n);
uint32_t dsp_ring_write_index(const DspState* dsp);
void dsp_ring_set_write_index(DspState* dsp, uint32_t index);
// 32,768 ring bytes, then u32 write index, u32 read index (32,776 bytes).
void dsp_ring_save(const DspState* dsp, uint8_t* out);
// False (and nothing changed) when the stored indices hold more than 8,192
// pending frames.
bool dsp_ring_restore(DspState* dsp, const uint8_t* in);
// The free-running write and read indices alone, the samples left as they
// are. Setting them is refused (nothing changed) when they hold more than
// 8,192 pending frames.
void dsp_ring_get_indices(const DspState* dsp, uint32_t* write, uint32_t* read);
bool dsp_ring_set_indices(DspState* dsp, uint32_t write, uint32_t read);

// ---- Chunk pieces the APU uses to load all three chunks as one ----------
// Transfers the chunk into/out of dsp without checks or side effects.
void dsp_chunk_transfer(DspState* dsp, StateStream* s);
// True when every index of a loaded chunk is in range.
bool dsp_chunk_valid(const DspState* dsp);
// Copies the loaded fields of src into dsp (keeps dsp's RAM and shadow).
void dsp_chunk_commit(DspState* dsp, const DspState* src);

// Tables.
extern const uint16_t g_dsp_rate_table[32];   // periods in samples, 0 = never
extern const int16_t g_dsp_gauss_table[512];
