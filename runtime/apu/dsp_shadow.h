// The S-DSP shadow: an optional floating-point rendition of the dry voice mix,
// computed from the same voice records as the canonical mix, plus a
// self-check that keeps comparing the two. While they agree for long enough
// the shadow's sample replaces the canonical one (engaged); when they drift
// apart it disengages, prints why, and needs twice as many good checks before
// it engages again (16 at most).
//
// It hangs off DspState::shadow; dsp_sample offers it every dry sample under
// the audio lock. Whoever attaches one creates, enables and frees it; it is
// not part of any save state and dsp_reset leaves it alone. Per sample it
// does the float render and four smoothing updates; the correlation search
// runs once every 65,536 samples. Nothing here allocates after create.
#pragma once
#include <cstdint>

struct DspState;

enum : uint32_t {
    DSP_SHADOW_HISTORY = 1024,        // level entries per measurement
    DSP_SHADOW_DECIMATION = 64,       // samples per level entry
    DSP_SHADOW_MAX_THRESHOLD = 16,
    DSP_SHADOW_REASON_SIZE = 160,
};

struct DspShadowLevels {
    float left, right;
};

struct DspShadow {
    float level_canon_left, level_canon_right;      // smoothed |value|, full scale 1.0
    float level_shadow_left, level_shadow_right;
    DspShadowLevels canon_history[DSP_SHADOW_HISTORY];   // one entry per 64 samples
    DspShadowLevels shadow_history[DSP_SHADOW_HISTORY];
    uint32_t history_fill;            // entries stored, 0-1,023
    uint32_t decimation_counter;      // samples since the last stored entry
    uint32_t bad_checks;              // bad verdicts while engaged, less good ones
    float gain;                       // on the shadow output, 0.25-4.0 once calibrated
    uint8_t calibrated;
    float calibration_ratios[3];      // the last three qualifying level ratios
    uint32_t calibration_count;       // qualifying ratios seen, at most 6 used
    uint8_t engaged;                  // the shadow sample replaces the canonical one
    uint32_t engage_threshold;        // good checks in a row needed to engage
    uint32_t good_checks;             // consecutive good verdicts while not engaged
    uint64_t degrade_count;
    char reason[DSP_SHADOW_REASON_SIZE];  // last degrade, emptied once printed
    float last_correlation, last_level_ratio;
    uint8_t low_correlation;          // last verdict: low correlation, plausible level
    int32_t enabled;                  // nonzero turns the shadow on
};

// Fresh shadow: gain 1.0, engage threshold (at least 1), disabled.
void dsp_shadow_init(DspShadow* shadow, uint32_t engage_threshold);
// Heap shadow through dsp_shadow_init; null when out of memory.
DspShadow* dsp_shadow_create(uint32_t engage_threshold);
void dsp_shadow_destroy(DspShadow* shadow);

// Called by dsp_sample with the dry pair after the main volume. The outputs
// start as the inputs; with an enabled shadow it renders, checks, prints a
// pending degrade, and while engaged hands back the shadow pair.
void dsp_shadow_filter(DspShadow* shadow, const DspState* dsp, int32_t left, int32_t right, int32_t* out_left,
                       int32_t* out_right);
// The float mix of the current voice state (no state changes).
void dsp_shadow_render(const DspShadow* shadow, const DspState* dsp, float* left, float* right);
// Smoothing and history; true when a new measurement is ready.
bool dsp_shadow_measure(DspShadow* shadow, float canon_left, float canon_right, float shadow_left,
                        float shadow_right, float* correlation, float* level_ratio);
// The measurement and, when one is ready, the verdict.
void dsp_shadow_check(DspShadow* shadow, float canon_left, float canon_right, float shadow_left, float shadow_right);
