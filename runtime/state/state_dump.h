// The state-dump bundle: the machine's memories, registers and event traces
// at one moment (the input script's "dump" command), files named base +
// extension in one directory.
#pragma once
#include <cstdint>
#include <cstdio>

// 0 when every memory and picture file was written, -1 when any failed.
int state_dump(const char* dir, const char* base, const uint32_t* fb, int pitch, int x_offset, int fb_height,
               uint32_t frame);
FILE* state_dump_open(const char* dir, const char* base, const char* ext, const char* mode);
int state_dump_write_fb(const char* dir, const char* base, const uint32_t* fb, int pitch, int x_offset, int fb_height);
void state_dump_write_regs(const char* dir, const char* base, uint32_t frame);

struct DmaEventRecord {
    int32_t frame, line;
    uint8_t raster;       // 1: raster (HDMA) phase, 0: CPU
    uint8_t channel;
    uint8_t b_to_a;
    uint8_t src_bank;
    uint16_t src_addr;
    uint8_t breg;
    uint16_t dest;
    uint32_t size;
};
// This program keeps no DMA event log: clears the evicted flag, returns 0.
int dma_event_log_read(uint32_t frame, DmaEventRecord* out, int max, bool* evicted);
