// The S-DSP, one output sample per call: voices, dry mix, echo with FIR,
// noise, and the output ring.
#include "runtime/apu/dsp.h"

#include <cstddef>
#include <cstring>

#include "runtime/apu/audio_stats.h"
#include "runtime/apu/dsp_shadow.h"
#include "runtime/state_stream.h"

// clang-format off
const uint16_t g_dsp_rate_table[32] = {
       0, 2048, 1536, 1280, 1024, 768, 640, 512,
     384,  320,  256,  192,  160, 128,  96,  80,
      64,   48,   40,   32,   24,  20,  16,  12,
      10,    8,    6,    5,    4,   3,   2,   1,
};

// Weights for the four-sample interpolation in voice_step, read at 255-f, 511-f, 256+f and f for a
// fraction f of 0 to 255. At f = 0 they are 370, 1305, 374 and 0, which sum to 2049, so the shifts
// by 10 and then by 1 give a gain of about one.
const int16_t g_dsp_gauss_table[512] = {
       0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
       1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,
       2,    2,    3,    3,    3,    3,    3,    4,    4,    4,    4,    4,    5,    5,    5,    5,
       6,    6,    6,    6,    7,    7,    7,    8,    8,    8,    9,    9,    9,   10,   10,   10,
      11,   11,   11,   12,   12,   13,   13,   14,   14,   15,   15,   15,   16,   16,   17,   17,
      18,   19,   19,   20,   20,   21,   21,   22,   23,   23,   24,   24,   25,   26,   27,   27,
      28,   29,   29,   30,   31,   32,   32,   33,   34,   35,   36,   36,   37,   38,   39,   40,
      41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   52,   53,   54,   55,   56,
      58,   59,   60,   61,   62,   64,   65,   66,   67,   69,   70,   71,   73,   74,   76,   77,
      78,   80,   81,   83,   84,   86,   87,   89,   90,   92,   94,   95,   97,   99,  100,  102,
     104,  106,  107,  109,  111,  113,  115,  117,  118,  120,  122,  124,  126,  128,  130,  132,
     134,  137,  139,  141,  143,  145,  147,  150,  152,  154,  156,  159,  161,  163,  166,  168,
     171,  173,  175,  178,  180,  183,  186,  188,  191,  193,  196,  199,  201,  204,  207,  210,
     212,  215,  218,  221,  224,  227,  230,  233,  236,  239,  242,  245,  248,  251,  254,  257,
     260,  263,  267,  270,  273,  276,  280,  283,  286,  290,  293,  297,  300,  304,  307,  311,
     314,  318,  321,  325,  328,  332,  336,  339,  343,  347,  351,  354,  358,  362,  366,  370,
     374,  378,  381,  385,  389,  393,  397,  401,  405,  410,  414,  418,  422,  426,  430,  434,
     439,  443,  447,  451,  456,  460,  464,  469,  473,  477,  482,  486,  491,  495,  499,  504,
     508,  513,  517,  522,  527,  531,  536,  540,  545,  550,  554,  559,  563,  568,  573,  577,
     582,  587,  592,  596,  601,  606,  611,  615,  620,  625,  630,  635,  640,  644,  649,  654,
     659,  664,  669,  674,  678,  683,  688,  693,  698,  703,  708,  713,  718,  723,  728,  732,
     737,  742,  747,  752,  757,  762,  767,  772,  777,  782,  787,  792,  797,  802,  806,  811,
     816,  821,  826,  831,  836,  841,  846,  851,  855,  860,  865,  870,  875,  880,  884,  889,
     894,  899,  904,  908,  913,  918,  923,  927,  932,  937,  941,  946,  951,  955,  960,  965,
     969,  974,  978,  983,  988,  992,  997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};
// clang-format on

enum : uint8_t {
    // Registers outside the per-voice layout. In a voice register the high nibble is the voice and
    // the low nibble the field, so voice 3's pitch low byte is at 0x32.
    R_MVOLL = 0x0C, R_MVOLR = 0x1C, R_EVOLL = 0x2C, R_EVOLR = 0x3C, R_KON = 0x4C, R_KOFF = 0x5C,
    R_FLG = 0x6C, R_ENDX = 0x7C, R_EFB = 0x0D, R_PMON = 0x2D, R_NON = 0x3D, R_EON = 0x4D,
    R_DIR = 0x5D, R_ESA = 0x6D, R_EDL = 0x7D,
};

static inline int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
static inline uint16_t ram_word(const uint8_t* ram, uint32_t a)
{
    // Both byte addresses wrap at 64 KB, so a word at 0xFFFF takes its high byte from address 0.
    return (uint16_t)(ram[a & 0xFFFF] | ram[(a + 1) & 0xFFFF] << 8);
}

// ---- Voices ---------------------------------------------------------------------

static void brr_decode(DspState* d, int v)
{
    DspVoice& vc = d->voice[v];
    const uint8_t* ram = d->ram;
    // The last three samples of the old block move to the front, so an interpolation starting near
    // the end of one block can run on into the next. The 16 new samples go to indexes 3 to 18.
    vc.buffer[0] = vc.buffer[16];
    vc.buffer[1] = vc.buffer[17];
    vc.buffer[2] = vc.buffer[18];
    // end_loop still holds the flags of the block that has just been played out, so its end takes
    // effect only now. Both 1 and 3 jump to the second word of the directory entry and set the
    // voice's ENDX bit, but 1 also silences the voice. With 0 or 2 the stream simply runs on.
    if (vc.end_loop == 1 || vc.end_loop == 3) {
        vc.brr_address = ram_word(ram, (uint32_t)d->dir_base + vc.srcn * 4u + 2);
        if (vc.end_loop == 1) {
            vc.env_state = DSP_ENV_RELEASE;
            vc.envelope = 0;
        }
        d->regs[R_ENDX] |= (uint8_t)(1u << v);
    }
    uint8_t header = ram[vc.brr_address];
    vc.brr_address++;
    int shift = header >> 4, filter = (header >> 2) & 3;
    vc.end_loop = header & 3;
    int p1 = vc.prev[0], p2 = vc.prev[1];
    uint8_t byte = 0;
    for (int k = 0; k < 16; k++) {
        if (!(k & 1)) {
            byte = ram[vc.brr_address];
            vc.brr_address++;
        }
        // The high nibble of each byte is the earlier sample. Values 8 to 15 stand for -8 to -1.
        int n = (k & 1) ? (byte & 0x0F) : (byte >> 4);
        if (n >= 8) n -= 16;
        // The multiplication avoids shifting a negative value left. With n = -3 and shift 4 the
        // result is -48 >> 1 = -24. Shifts 13 to 15 keep only the sign, giving -2048 or 0.
        int s = shift <= 12 ? (n * (1 << shift)) >> 1 : (n < 0 ? -2048 : 0);
        switch (filter) {
        // The filters predict from the last two decoded samples: about 15/16 p1 for 1, 61/32 p1 -
        // 15/16 p2 for 2, and 115/64 p1 - 13/16 p2 for 3. The separate shifts fix the rounding, so
        // merging the terms would change the output.
        case 1: s += p1 + ((-p1) >> 4); break;
        case 2: s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4); break;
        case 3: s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4); break;
        default: break;
        }
        s = clamp16(s);
        // After the clamp the sample wraps to 15 bits: 16384 doubles to 32768, turns into -32768
        // as a 16-bit value and ends as -16384. The wrapped value is also what the filter sees as
        // p1 next time.
        s = (int16_t)(uint16_t)(s * 2) >> 1;
        vc.buffer[3 + k] = (int16_t)s;
        p2 = p1;
        p1 = s;
    }
    vc.prev[0] = (int16_t)p1;
    vc.prev[1] = (int16_t)p2;
}

// Moves the envelope by one step and keeps it within 0 to 0x7FF. voice_step decides when a step is
// due; in release that is every sample, and the gain settings are then ignored.
static void envelope_step(DspVoice& vc)
{
    int env = vc.envelope;
    if (vc.env_state == DSP_ENV_RELEASE) {
        env -= 8;
        if (env < 0) env = 0;
        vc.envelope = (uint16_t)env;
        return;
    }
    if (!vc.gain_mode) {
        if (vc.env_state == DSP_ENV_ATTACK) {
            // Period 1, the fastest attack, takes big steps: 0, 1024, then 2048 clamped to 0x7FF,
            // which is already past the threshold for decay below.
            env += vc.attack_period == 1 ? 1024 : 32;
            if (env > 0x7FF) env = 0x7FF;
        } else {
            // An exponential fall: the step is 8 at 2047 and shrinks to 1 at 256 and below. At 0
            // the shift yields -1, so the step is 0 and the envelope stays put.
            env -= ((env - 1) >> 8) + 1;
        }
    } else {
        switch (vc.gain_kind) {
        case 0:
            env -= 32;
            if (env < 0) env = 0;
            break;
        case 1: env -= ((env - 1) >> 8) + 1; break;
        case 2:
            env += 32;
            if (env > 0x7FF) env = 0x7FF;
            break;
        default:
            // The rise slows from 32 to 8 per step once the envelope reaches 0x600.
            env += env < 0x600 ? 32 : 8;
            if (env > 0x7FF) env = 0x7FF;
            break;
        }
    }
    if (env < 0) env = 0;
    // These transitions run in gain mode too, so the state keeps following the envelope there. The
    // else lets one step change the state only once: a voice leaving attack is tested against the
    // sustain boundary at its next step.
    if (vc.env_state == DSP_ENV_ATTACK && env > 0x7DF) vc.env_state = DSP_ENV_DECAY;
    else if (vc.env_state == DSP_ENV_DECAY && env < vc.sustain_boundary) vc.env_state = DSP_ENV_SUSTAIN;
    vc.envelope = (uint16_t)env;
}

// Produces one sample of voice v in vc.output and refreshes the voice's registers 8 and 9. Voices
// must run in ascending order, because pitch modulation reads the output that voice v - 1 produced
// for this same sample.
static void voice_step(DspState* d, int v)
{
    DspVoice& vc = d->voice[v];
    int step = vc.pitch;
    // The previous voice's output scales the pitch by (output / 16 + 1024) / 1024. An output of
    // 8192 gives 1536 / 1024, so pitch 0x1000 becomes 0x1800. Voice 0 has no predecessor and
    // ignores the flag.
    if (v > 0 && vc.pitch_mod) {
        step = (vc.pitch * ((d->voice[v - 1].output >> 4) + 1024)) >> 10;
        if (step < 0) step = 0;
        if (step > 0x3FFF) step = 0x3FFF;
    }
    // The top four bits of the counter pick one of 16 samples in the block and the lower twelve
    // are the fraction, so pitch 0x1000 advances one sample per call. A carry out of 16 bits means
    // the block is used up. A step is at most 0x3FFF, under four samples, so one decode per call
    // is enough.
    if ((uint32_t)vc.pitch_counter + (uint32_t)step > 0xFFFF) brr_decode(d, v);
    vc.pitch_counter = (uint16_t)(vc.pitch_counter + step);

    if (vc.env_state == DSP_ENV_RELEASE && vc.envelope == 0 && !(d->even_toggle && vc.key_on && !vc.key_off)) {
        // Silent and staying so: no key-on to take, the release keeps the
        // envelope at 0 and the output is 0 (the BRR stream above runs on).
        d->regs[v * 16 + 8] = 0;
        vc.output = 0;
        d->regs[v * 16 + 9] = 0;
        return;
    }
    // The samples the interpolation below reads, taken before a key-on
    // clears the buffer.
    const int gi = vc.pitch_counter >> 12, gf = (vc.pitch_counter >> 4) & 0xFF;
    // gi is at most 15, so gi + 3 reaches at most 18, the last entry of the buffer.
    const int16_t g0 = vc.buffer[gi], g1 = vc.buffer[gi + 1], g2 = vc.buffer[gi + 2], g3 = vc.buffer[gi + 3];
    const int16_t noise = (int16_t)d->noise;

    // Key flags are looked at on every second sample only. Key-off wins and leaves key_on set, so
    // a pending key-on starts the voice once key_off is cleared.
    if (d->even_toggle) {
        if (vc.key_off) {
            vc.env_state = DSP_ENV_RELEASE;
        } else if (vc.key_on) {
            vc.key_on = 0;
            // Without this, the flags of the block played before would send the next brr_decode to
            // the loop address instead of the sample's start.
            vc.end_loop = 0;
            vc.brr_address = ram_word(d->ram, (uint32_t)d->dir_base + vc.srcn * 4u);
            // The pitch counter is not reset, so the first block is decoded when the counter next
            // overflows. Until then the zeroed buffer makes the voice interpolate silence.
            std::memset(vc.buffer, 0, sizeof vc.buffer);
            vc.envelope = 0;
            vc.env_state = DSP_ENV_ATTACK;
        }
    }
    // This comes after the key-on handling, so a key-on taken while soft reset is set is used up
    // without sounding.
    if (d->soft_reset) {
        vc.env_state = DSP_ENV_RELEASE;
        vc.envelope = 0;
    }

    // A direct level replaces the envelope at once, with no counter involved. A voice in release
    // is excluded, or it would never fade out.
    if (vc.env_state != DSP_ENV_RELEASE && vc.gain_mode && vc.direct_gain) {
        vc.envelope = vc.direct_gain_level;
    } else if (vc.env_state == DSP_ENV_RELEASE) {
        // No counter here: 8 is taken off on every sample, so a full envelope of 0x7FF reaches 0
        // in 256 samples.
        envelope_step(vc);
    } else {
        uint16_t period = vc.gain_mode ? vc.gain_period
                          : vc.env_state == DSP_ENV_ATTACK ? vc.attack_period
                          : vc.env_state == DSP_ENV_DECAY  ? vc.decay_period
                                                           : vc.sustain_period;
        // Period 0 freezes the envelope. The counter survives changes of state and period, and the
        // >= test below makes a newly shortened period take effect even if the counter is already
        // beyond it.
        if (period != 0) {
            vc.env_counter++;
            if (vc.env_counter >= period) {
                vc.env_counter = 0;
                envelope_step(vc);
            }
        }
    }

    // The sample at the pitch position (interpolated from the decoded BRR
    // samples, or the noise); a voice at envelope 0 outputs 0 whatever it is.
    int sample = 0;
    if (vc.envelope) {
        if (vc.noise_on) {
            sample = noise;
        } else {
            const int f = gf;
            int t0 = (g0 * g_dsp_gauss_table[255 - f]) >> 10;
            int t1 = (g1 * g_dsp_gauss_table[511 - f]) >> 10;
            int t2 = (g2 * g_dsp_gauss_table[256 + f]) >> 10;
            int t3 = (g3 * g_dsp_gauss_table[f]) >> 10;
            // The first three terms wrap at 16 bits and only the addition of the last one
            // saturates. Clamping earlier would change the result for loud samples.
            int s = (int16_t)(uint16_t)(t0 + t1);
            s = (int16_t)(uint16_t)(s + t2);
            s += t3;
            sample = clamp16(s) >> 1;
        }
    }

    d->regs[v * 16 + 8] = (uint8_t)(vc.envelope >> 4);
    // The envelope acts as a fraction of 2048, so even at 0x7FF the output stays slightly below
    // the sample.
    vc.output = (int16_t)((vc.envelope * sample) >> 11);
    d->regs[v * 16 + 9] = (uint8_t)((vc.output >> 7) & 0xFF);
}

// ---- Sample ---------------------------------------------------------------------

void dsp_sample(DspState* d)
{
    int left = 0, right = 0;
    for (int v = 0; v < 8; v++) {
        voice_step(d, v);
        const DspVoice& vc = d->voice[v];
        // The sum is clamped after each voice, not once at the end, so the order of the voices
        // matters when the mix saturates. An output of 8000 at volume 127 adds 15875.
        left = clamp16(left + ((vc.output * vc.vol_left) >> 6));
        right = clamp16(right + ((vc.output * vc.vol_right) >> 6));
    }
    left = clamp16((left * d->mvol_left) >> 7);
    right = clamp16((right * d->mvol_right) >> 7);
    // The filter replaces the dry mix before any echo is added. sl and sr have no initial value,
    // so it has to set both on every path.
    if (d->shadow) {
        int32_t sl, sr;
        dsp_shadow_filter(d->shadow, d, left, right, &sl, &sr);
        left = sl;
        right = sr;
    }

    // Echo.
    uint8_t* ram = d->ram;
    // Each echo frame takes four bytes, left word first, and the address wraps at 64 KB. The frame
    // is read here before the write further down replaces it.
    uint32_t a = ((uint32_t)d->echo_offset * 4u + d->echo_base) & 0xFFFF;
    int16_t in_l = (int16_t)ram_word(ram, a), in_r = (int16_t)ram_word(ram, a + 2);
    // The history is filled even when the filter is skipped below, so that echo switched on later
    // finds the latest eight samples in place.
    d->fir_left[d->fir_pos] = (int16_t)(in_l >> 1);
    d->fir_right[d->fir_pos] = (int16_t)(in_r >> 1);
    int fir[2] = {0, 0};
    // The filter's result feeds the echo volume and the echo write only.
    const bool fir_used = d->evol_left || d->evol_right || d->echo_write;
    for (int ch = 0; fir_used && ch < 2; ch++) {
        const int16_t* h = ch ? d->fir_right : d->fir_left;
        int sum = 0;
        for (int k = 1; k < 8; k++) {
            // fir_pos holds the newest sample and fir_pos + 1 the oldest, so coefficient 0 weighs
            // the oldest. The seven older terms wrap at 16 bits; only the newest, added after the
            // loop, is followed by a clamp.
            int term = (int16_t)(uint16_t)((h[(d->fir_pos + k) & 7] * d->fir_coef[k - 1]) >> 6);
            sum = (int16_t)(uint16_t)(sum + term);
        }
        sum += (h[d->fir_pos] * d->fir_coef[7]) >> 6;
        fir[ch] = clamp16(sum);
    }
    // Echo is added after the main volume, so mvol_left and mvol_right do not scale it.
    left = clamp16(left + ((d->evol_left * (fir[0] & ~1)) >> 7));
    right = clamp16(right + ((d->evol_right * (fir[1] & ~1)) >> 7));
    // The echo input is built from the voices with echo_on, at their own volume but before the
    // main volume, plus the filtered echo scaled by efb.
    int ein_l = 0, ein_r = 0;
    for (int v = 0; v < 8; v++) {
        const DspVoice& vc = d->voice[v];
        if (!vc.echo_on) continue;
        ein_l = clamp16(ein_l + ((vc.output * vc.vol_left) >> 6));
        ein_r = clamp16(ein_r + ((vc.output * vc.vol_right) >> 6));
    }
    ein_l = clamp16(ein_l + ((d->efb * (fir[0] & ~1)) >> 7));
    ein_r = clamp16(ein_r + ((d->efb * (fir[1] & ~1)) >> 7));
    // With writes off the RAM stays untouched, but the position still advances and the old
    // contents go on being read as echo.
    if (d->echo_write) {
        uint16_t wl = (uint16_t)(ein_l & ~1), wr = (uint16_t)(ein_r & ~1);
        ram[a] = (uint8_t)wl;
        ram[(a + 1) & 0xFFFF] = (uint8_t)(wl >> 8);
        ram[(a + 2) & 0xFFFF] = (uint8_t)wr;
        ram[(a + 3) & 0xFFFF] = (uint8_t)(wr >> 8);
    }
    d->echo_offset++;
    d->fir_pos = (d->fir_pos + 1) & 7;
    // The length is picked up only when a pass ends, so a change through R_EDL waits for the
    // current pass. The countdown must never be 0 on entry, since the decrement would wrap it to
    // 65535; dsp_reset and dsp_chunk_valid see to that.
    if (--d->echo_countdown == 0) {
        d->echo_countdown = d->echo_length;
        d->echo_offset = 0;
    }

    // Mute acts on the final output only: voices and echo have already advanced, and silent frames
    // still enter the ring.
    if (d->mute) left = right = 0;

    if (d->noise_period != 0) {
        d->noise_counter++;
        if (d->noise_counter >= d->noise_period) {
            d->noise_counter = 0;
            uint16_t n = d->noise;
            // A shift register fed by the XOR of its two lowest bits, with the new bit copied into
            // bits 14 and 15 as sign. From 0xC000 the next value is 0x2000. Zero would stay zero
            // for good, so dsp_reset seeds it.
            bool fb = ((n ^ (n >> 1)) & 1) != 0;
            d->noise = (uint16_t)((fb ? 0xC000 : 0) | ((n >> 1) & 0x3FFF));
        }
    }

    // The indices run freely and are masked only on access; their unsigned difference stays right
    // when they wrap at 32 bits. A full ring drops the new frame and keeps the pending ones.
    uint32_t level = d->ring_write - d->ring_read;
    bool dropped = level >= DSP_RING_FRAMES;
    if (!dropped) {
        DspFrame& f = d->ring[d->ring_write & (DSP_RING_FRAMES - 1)];
        f.left = (int16_t)left;
        f.right = (int16_t)right;
        d->ring_write++;
        level++;
    }
    audio_stats_sink((int16_t)left, (int16_t)right, dropped, level);
    d->even_toggle ^= 1;
}

// ---- Registers ------------------------------------------------------------------

void dsp_write_register(DspState* d, uint8_t address, uint8_t value)
{
    // The mask also keeps address >> 4 within the eight voices.
    address &= 0x7F;
    audio_stats_dsp_write(address, value);
    // A write of whatever value clears all the end flags.
    if (address == R_ENDX) {
        d->regs[R_ENDX] = 0;
        return;
    }
    d->regs[address] = value;
    uint8_t lo = address & 0x0F;
    DspVoice& vc = d->voice[address >> 4];
    // Low nibbles 0 to 7 belong to a voice and 0xF to the echo filter. The rest goes on to the
    // switch on the full address, where unlisted registers are merely stored.
    switch (lo) {
    case 0x0: vc.vol_left = (int8_t)value; return;
    case 0x1: vc.vol_right = (int8_t)value; return;
    case 0x2: vc.pitch = (uint16_t)((vc.pitch & 0x3F00) | value); return;
    case 0x3: vc.pitch = (uint16_t)(((value & 0x3F) << 8) | (vc.pitch & 0xFF)); return;
    case 0x4: vc.srcn = value; return;
    case 0x5:
        // Attack uses the odd table entries 1 to 31 and decay the even ones 16 to 30. The value
        // 0x8F gives attack period 1 and decay period 64, and its bit 7 turns gain mode off.
        vc.attack_period = g_dsp_rate_table[(value & 0x0F) * 2 + 1];
        vc.decay_period = g_dsp_rate_table[((value >> 4) & 7) * 2 + 16];
        vc.gain_mode = !(value & 0x80);
        return;
    case 0x6:
        vc.sustain_period = g_dsp_rate_table[value & 0x1F];
        // The top three bits give a boundary of 256 to 2048. At 2048 the envelope is always below
        // it, so decay lasts a single step.
        vc.sustain_boundary = (uint16_t)((((value >> 5) & 7) + 1) * 256);
        return;
    case 0x7:
        vc.direct_gain = !(value & 0x80);
        if (value & 0x80) {
            vc.gain_kind = (value >> 5) & 3;
            vc.gain_period = g_dsp_rate_table[value & 0x1F];
        } else {
            vc.direct_gain_level = (uint16_t)((value & 0x7F) * 16);
        }
        return;
    case 0xF: d->fir_coef[address >> 4] = (int8_t)value; return;
    default: break;
    }
    switch (address) {
    case R_MVOLL: d->mvol_left = (int8_t)value; break;
    case R_MVOLR: d->mvol_right = (int8_t)value; break;
    case R_EVOLL: d->evol_left = (int8_t)value; break;
    case R_EVOLR: d->evol_right = (int8_t)value; break;
    case R_EFB: d->efb = (int8_t)value; break;
    case R_PMON:
    case R_NON:
    case R_EON:
    case R_KON:
    case R_KOFF:
        // Each write replaces the bits of all eight voices. A second R_KON write with a 0 bit
        // therefore cancels a key-on that voice_step has not yet taken.
        for (int v = 0; v < 8; v++) {
            uint8_t bit = (value >> v) & 1;
            DspVoice& t = d->voice[v];
            if (address == R_PMON) t.pitch_mod = bit;
            else if (address == R_NON) t.noise_on = bit;
            else if (address == R_EON) t.echo_on = bit;
            else if (address == R_KON) t.key_on = bit;
            else t.key_off = bit;
        }
        break;
    case R_DIR: d->dir_base = (uint16_t)(value << 8); break;
    case R_FLG:
        d->soft_reset = value >> 7;
        d->mute = (value >> 6) & 1;
        // Bit 5 set turns echo writes off, so the flag is stored inverted.
        d->echo_write = !(value & 0x20);
        d->noise_period = g_dsp_rate_table[value & 0x1F];
        break;
    case R_ESA: d->echo_base = (uint16_t)(value << 8); break;
    // The length is in samples: 5 gives 2560, or 10240 bytes of RAM. 0 gives a length of one,
    // where the same four bytes are reused for every sample.
    case R_EDL: d->echo_length = (value & 0x0F) ? (uint16_t)((value & 0x0F) * 512) : 1; break;
    default: break;
    }
}

uint8_t dsp_read_register(const DspState* d, uint8_t address) { return d->regs[address & 0x7F]; }

// Clears everything, the output ring and its indices included, except the RAM and shadow pointers.
// Soft reset is set, so the first sample puts all voices into release.
void dsp_reset(DspState* d)
{
    uint8_t* ram = d->ram;
    DspShadow* shadow = d->shadow;
    std::memset(d, 0, sizeof *d);
    d->ram = ram;
    d->shadow = shadow;
    d->regs[R_ENDX] = 0xFF;
    d->mute = 1;
    d->soft_reset = 1;
    d->noise = 0xC000;
    d->echo_length = 1;
    d->echo_countdown = 1;
}

// ---- Ring -----------------------------------------------------------------------

uint32_t dsp_ring_level(const DspState* d) { return d ? d->ring_write - d->ring_read : 0; }

// Peeks at a pending frame without consuming it. offset is not checked: at or beyond
// dsp_ring_level it yields a stale frame.
void dsp_ring_sample_at(const DspState* d, uint32_t offset, int16_t* left, int16_t* right)
{
    const DspFrame& f = d->ring[(d->ring_read + offset) & (DSP_RING_FRAMES - 1)];
    *left = f.left;
    *right = f.right;
}

// Discards up to n of the oldest frames without copying them, so read them with dsp_ring_sample_at
// first. Since it reports to audio_stats, the audio lock must be held.
void dsp_ring_consume(DspState* d, uint32_t n)
{
    if (!d) return;
    uint32_t pending = d->ring_write - d->ring_read;
    uint32_t k = n < pending ? n : pending;
    if (k == 0) return;
    uint32_t old = d->ring_read;
    d->ring_read += k;
    audio_stats_consume(old, k, pending - k);
}

uint32_t dsp_ring_write_index(const DspState* d) { return d ? d->ring_write : 0; }

void dsp_ring_set_write_index(DspState* d, uint32_t index)
{
    if (!d) return;
    // The signed difference recognises an index behind the read position even across a 32-bit
    // wrap. With read at 100, an index of 90 becomes 100, an empty ring.
    if ((int32_t)(index - d->ring_read) < 0) index = d->ring_read;
    // Never more than a full ring pending.
    if (index - d->ring_read > DSP_RING_FRAMES) index = d->ring_read + DSP_RING_FRAMES;
    d->ring_write = index;
}

static void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
// The top byte is widened before its shift, because shifting 0x80 or more by 24 would not fit an
// int.
static uint32_t get_u32(const uint8_t* p) { return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }

// The ring as bytes: per frame the left and then the right sample, each
// little-endian. A little-endian host keeps its frames in exactly that
// layout, so there the ring is copied whole.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
static_assert(sizeof(DspFrame) == 4 && offsetof(DspFrame, right) == 2, "a ring frame is two 16-bit samples");
// A constant tested with a plain if, so both byte paths are compiled on every host.
enum : bool { RING_IS_BYTES = true };
#else
enum : bool { RING_IS_BYTES = false };
#endif

static void ring_to_bytes(const DspState* d, uint8_t* out)
{
    if (RING_IS_BYTES) {
        std::memcpy(out, d->ring, sizeof d->ring);
        return;
    }
    for (uint32_t i = 0; i < DSP_RING_FRAMES; i++) {
        uint16_t l = (uint16_t)d->ring[i].left, r = (uint16_t)d->ring[i].right;
        out[i * 4] = (uint8_t)l;
        out[i * 4 + 1] = (uint8_t)(l >> 8);
        out[i * 4 + 2] = (uint8_t)r;
        out[i * 4 + 3] = (uint8_t)(r >> 8);
    }
}
static void ring_from_bytes(DspState* d, const uint8_t* in)
{
    if (RING_IS_BYTES) {
        std::memcpy(d->ring, in, sizeof d->ring);
        return;
    }
    for (uint32_t i = 0; i < DSP_RING_FRAMES; i++) {
        d->ring[i].left = (int16_t)(uint16_t)(in[i * 4] | in[i * 4 + 1] << 8);
        d->ring[i].right = (int16_t)(uint16_t)(in[i * 4 + 2] | in[i * 4 + 3] << 8);
    }
}

// out must hold 32776 bytes: 32768 of frames, then the write and the read index.
void dsp_ring_save(const DspState* d, uint8_t* out)
{
    if (!d || !out) return;
    ring_to_bytes(d, out);
    put_u32(out + 32768, d->ring_write);
    put_u32(out + 32772, d->ring_read);
}

// The indices are checked before anything is stored, so a refused buffer leaves the ring as it
// was.
bool dsp_ring_restore(DspState* d, const uint8_t* in)
{
    if (!d || !in) return false;
    uint32_t w = get_u32(in + 32768), r = get_u32(in + 32772);
    if (w - r > DSP_RING_FRAMES) return false;
    ring_from_bytes(d, in);
    d->ring_write = w;
    d->ring_read = r;
    return true;
}

void dsp_ring_get_indices(const DspState* d, uint32_t* write, uint32_t* read)
{
    if (!d) return;
    if (write) *write = d->ring_write;
    if (read) *read = d->ring_read;
}

// Moves the indices without touching the frames. A write index behind the read index fails as
// well: 5 - 6 wraps to 0xFFFFFFFF.
bool dsp_ring_set_indices(DspState* d, uint32_t write, uint32_t read)
{
    if (!d || write - read > DSP_RING_FRAMES) return false;
    d->ring_write = write;
    d->ring_read = read;
    return true;
}

// ---- Chunk ----------------------------------------------------------------------

static void u8_bool(StateStream* s, uint8_t& v)
{
    state_u8(s, v);
    // Flags must be exactly 0 or 1. An even_toggle of 2 would alternate between 3 and 2 and count
    // as even on every sample.
    if (state_stream_loading(s)) v = v ? 1 : 0;
}
static void i8(StateStream* s, int8_t& v)
{
    uint8_t u = (uint8_t)v;
    state_u8(s, u);
    v = (int8_t)u;
}
// Writes n zero bytes, or reads and ignores them on loading. n must not exceed 4, the size of z.
static void reserved(StateStream* s, uint32_t n)
{
    uint8_t z[4] = {0, 0, 0, 0};
    state_bytes(s, z, n);
}

// The same calls save and load, so their order and widths are the format itself. The reserved
// bytes keep the 16-bit fields at even offsets, and a voice takes 86 bytes.
static void voice_transfer(StateStream* s, DspVoice& v)
{
    state_u16(s, v.pitch);
    state_u16(s, v.pitch_counter);
    u8_bool(s, v.pitch_mod);
    reserved(s, 1);
    for (int k = 0; k < 19; k++) state_i16(s, v.buffer[k]);
    state_u8(s, v.srcn);
    reserved(s, 1);
    state_u16(s, v.brr_address);
    state_u8(s, v.end_loop);
    reserved(s, 1);
    state_i16(s, v.prev[0]);
    state_i16(s, v.prev[1]);
    u8_bool(s, v.noise_on);
    reserved(s, 1);
    state_u16(s, v.attack_period);
    state_u16(s, v.decay_period);
    state_u16(s, v.sustain_period);
    state_u16(s, v.gain_period);
    state_u16(s, v.env_counter);
    state_u8(s, v.env_state);
    reserved(s, 1);
    state_u16(s, v.sustain_boundary);
    u8_bool(s, v.gain_mode);
    state_u8(s, v.gain_kind);
    u8_bool(s, v.direct_gain);
    reserved(s, 1);
    state_u16(s, v.direct_gain_level);
    state_u16(s, v.envelope);
    u8_bool(s, v.key_on);
    u8_bool(s, v.key_off);
    state_i16(s, v.output);
    i8(s, v.vol_left);
    i8(s, v.vol_right);
    u8_bool(s, v.echo_on);
    reserved(s, 1);
}

// Used only where the host's frame layout differs from the stream's. It is shared, so two
// transfers must not overlap.
static uint8_t s_ring_bytes[DSP_RING_FRAMES * 4];

// Loading writes straight into d without any checks, which is why dsp_serialize hands it a scratch
// state. The RAM and shadow pointers are not part of the stream.
void dsp_chunk_transfer(DspState* d, StateStream* s)
{
    bool loading = state_stream_loading(s);
    state_bytes(s, d->regs, 128);
    for (int v = 0; v < 8; v++) voice_transfer(s, d->voice[v]);
    state_u16(s, d->dir_base);
    u8_bool(s, d->even_toggle);
    u8_bool(s, d->mute);
    u8_bool(s, d->soft_reset);
    i8(s, d->mvol_left);
    i8(s, d->mvol_right);
    reserved(s, 1);
    state_u16(s, d->noise);
    state_u16(s, d->noise_period);
    state_u16(s, d->noise_counter);
    u8_bool(s, d->echo_write);
    i8(s, d->evol_left);
    i8(s, d->evol_right);
    i8(s, d->efb);
    state_u16(s, d->echo_base);
    state_u16(s, d->echo_length);
    state_u16(s, d->echo_countdown);
    state_u16(s, d->echo_offset);
    state_u8(s, d->fir_pos);
    for (int k = 0; k < 8; k++) i8(s, d->fir_coef[k]);
    reserved(s, 1);
    for (int k = 0; k < 8; k++) state_i16(s, d->fir_left[k]);
    for (int k = 0; k < 8; k++) state_i16(s, d->fir_right[k]);
    if (RING_IS_BYTES) {
        state_bytes(s, d->ring, sizeof d->ring);
    } else {
        if (!loading) ring_to_bytes(d, s_ring_bytes);
        state_bytes(s, s_ring_bytes, sizeof s_ring_bytes);
        if (loading) ring_from_bytes(d, s_ring_bytes);
    }
    state_u32(s, d->ring_write);
    state_u32(s, d->ring_read);
    reserved(s, 4);
}

// Checks the loaded values that the sample code relies on. pitch_counter needs no test, as its top
// four bits cannot index past the buffer.
bool dsp_chunk_valid(const DspState* d)
{
    if (d->fir_pos > 7) return false;
    if (d->ring_write - d->ring_read > DSP_RING_FRAMES) return false;
    if (d->echo_length != 1 && (d->echo_length % 512 != 0 || d->echo_length > 15 * 512)) return false;
    // A zero length would be loaded into the countdown at the next wrap, and a zero countdown
    // would underflow.
    if (d->echo_length == 0 || d->echo_countdown == 0 || d->echo_countdown > 15 * 512) return false;
    if (d->echo_offset > 15 * 512) return false;
    for (const DspVoice& v : d->voice) {
        if (v.env_state != DSP_ENV_ATTACK && v.env_state != DSP_ENV_DECAY && v.env_state != DSP_ENV_SUSTAIN &&
            v.env_state != DSP_ENV_RELEASE)
            return false;
        if (v.envelope > 0x7FF || v.pitch > 0x3FFF || v.gain_kind > 3 || v.end_loop > 3) return false;
        if (v.direct_gain_level > 0x7F0) return false;
        // Zero is accepted because dsp_reset leaves the boundary at 0 until register 6 of the
        // voice is written.
        if (v.sustain_boundary < 256 && v.sustain_boundary != 0) return false;
        if (v.sustain_boundary > 2048 || v.sustain_boundary % 256 != 0) return false;
    }
    return true;
}

// The pointers are put back after the copy, so d keeps its own RAM and shadow whatever src points
// to.
void dsp_chunk_commit(DspState* d, const DspState* src)
{
    uint8_t* ram = d->ram;
    DspShadow* shadow = d->shadow;
    std::memcpy(d, src, sizeof *d);
    d->ram = ram;
    d->shadow = shadow;
}

static DspState s_scratch;

bool dsp_serialize(DspState* d, StateStream* s)
{
    if (!state_stream_loading(s)) {
        dsp_chunk_transfer(d, s);
        return !s->error;
    }
    // Loading goes through the scratch copy, so a short or invalid chunk leaves d unchanged.
    // Failed validation also sets the stream's error for the caller to see. The scratch is static,
    // so loads must not overlap.
    s_scratch = *d;
    dsp_chunk_transfer(&s_scratch, s);
    if (s->error || !dsp_chunk_valid(&s_scratch)) {
        s->error = 1;
        return false;
    }
    dsp_chunk_commit(d, &s_scratch);
    return true;
}
