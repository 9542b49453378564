// GameInfo: the game module's table of 20 pointer-sized slots through which
// the runtime calls into it. Every pointer is optional; a null slot's step is
// skipped. The twelfth slot holds two u32 values.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

struct GameInfo {
    const char* slug;                                        // 1
    const void* reserved_a;                                  // 2, never read by the runtime
    void (*frame_entry)();                                   // 3
    void (*render_pass)();                                   // 4
    const void* reserved_b;                                  // 5, never read by the runtime
    const char* save_prefix;                                 // 6
    void (*state_ext_write)(StateStream* s);                 // 7
    void (*state_ext_read)(StateStream* s, uint32_t version);// 8
    void (*post_load)(uint32_t version);                     // 9
    void (*interp_restart)();                                // 10
    void (*reset_hook)();                                    // 11
    uint32_t tier2_default;                                  // 12a
    uint32_t min_state_version;                              // 12b
    size_t (*runahead_ext_size)();                           // 13
    size_t (*runahead_ext_write)(uint8_t* dst, size_t cap);  // 14
    bool (*runahead_ext_read)(const uint8_t* src, size_t n); // 15
    const char* (*variant_id)();                             // 16
    bool (*state_validator)(const uint8_t* data, size_t n);  // 17
    bool (*state_io_allowed)();                              // 18
    bool (*input_filter)(uint32_t* input);                   // 19
    void (*post_frame)();                                    // 20
};
static_assert(sizeof(GameInfo) == 20 * sizeof(void*), "GameInfo is 20 pointer-sized slots");
