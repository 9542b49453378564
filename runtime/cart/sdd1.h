// The S-DD1: ROM bank controller and graphics decompressor of map type 8.
//
// The S-CPU reaches it through $4800-$4807, through DMA (channels the game
// arms in $4800/$4801 take decompressed bytes instead of ROM bytes) and
// through plain ROM reads of banks $C0-$FF, which go through four 1 MB bank
// registers. A DMA transfer is decompressed whole, into a buffer, on its
// first byte; the buffer then feeds the transfer byte by byte.
//
// One record exists at a time (the machine's): the machine teardown frees
// the cartridge without its chips, so the record is static and create
// releases whatever buffers the previous cartridge left behind.
#pragma once
#include <cstdint>

struct StateStream;

struct Sdd1Channel {
    uint8_t armed;      // next DMA transfer comes from the decompressor
    uint32_t source;    // 24-bit ROM address of the compressed data
    uint32_t cursor;    // decompressor position after decoding
    uint32_t remaining; // bytes still to deliver (1-65,536 while armed)
    uint8_t decoded;    // buffer holds this transfer's output
    uint8_t* buffer;    // decompressed bytes, owned by the channel
    uint32_t length;
    uint32_t position;
};

struct Sdd1Stream {
    uint32_t dma_address; // mirror of $43x2-$43x4
    uint16_t dma_count;   // mirror of $43x5-$43x6
    uint8_t open;
    uint8_t* buffer;      // decompressed bytes for CPU reads
    uint32_t length;
    uint32_t position;
};

struct Sdd1State {
    uint8_t dma_enable;     // $4800
    uint8_t decomp_enable;  // $4801
    uint8_t mmc_bank[4];    // $4804-$4807, stored as value & $8F
    // reg[0] and reg[1] mirror dma_enable and decomp_enable for the DMA
    // module's trace line; the rest are unused.
    uint8_t reg[16];
    const uint8_t* rom;
    uint32_t rom_size;
    Sdd1Channel channels[8];
    Sdd1Stream streams[8];
};

// Byte source of the decompressor: the byte at a 24-bit address.
typedef uint8_t (*Sdd1ByteSource)(void* ctx, uint32_t address24);

struct Sdd1Generator {
    uint8_t mps_count;
    uint8_t lps;
};

struct Sdd1Context {
    uint8_t status; // index into the evolution table
    uint8_t mps;
};

struct Sdd1Decoder {
    Sdd1ByteSource source;
    void* source_ctx;
    uint32_t address;   // input manager: byte address (24 bits)
    uint8_t bit_count;  // 0-7
    Sdd1Generator gen[8];
    Sdd1Context ctx[32];
    uint8_t bitplane_type; // header & $C0
    uint8_t context_kind;  // header & $30
    uint8_t bitplane;
    uint16_t history[8];
    uint16_t bit_number;
    uint32_t output_length; // 1-65,536
};

Sdd1State* sdd1_create();
void sdd1_destroy(Sdd1State* s);
uint8_t sdd1_read_register(Sdd1State* s, uint16_t addr);
void sdd1_write_register(Sdd1State* s, uint16_t addr, uint8_t value);
void sdd1_dma_register_write(Sdd1State* s, uint16_t addr, uint8_t value);
void sdd1_dma_begin(Sdd1State* s, int channel, uint32_t source, uint32_t count);
bool sdd1_channel_armed(const Sdd1State* s, int channel);
uint8_t sdd1_dma_read(Sdd1State* s, int channel);
bool sdd1_cpu_read(Sdd1State* s, uint32_t address24, uint8_t* out);
// ROM offsets of the two S-DD1 mappings, or -1.
int64_t sdd1_lorom_offset(Sdd1State* s, uint8_t bank, uint16_t addr);
int64_t sdd1_map_address(Sdd1State* s, uint32_t address24);
uint8_t sdd1_mmc_read(Sdd1State* s, uint32_t address24);

// Decoder set-up for a stream at address24 producing output_length bytes
// (0 or above 65,536 mean 65,536): reads the header byte.
void sdd1_decoder_init(Sdd1Decoder* d, Sdd1ByteSource source, void* source_ctx, uint32_t address24,
                       uint32_t output_length);
// Writes output_length bytes to out.
void sdd1_decompress(Sdd1Decoder* d, uint8_t* out);
// Input manager: the next Golomb codeword for generator code_num.
uint8_t getRunCount(Sdd1Decoder* d, uint8_t code_num);

void sdd1_reset(Sdd1State* s);
// The 118-byte S-DD1 chunk. A loaded chunk with out-of-range values is
// refused (stream error flag set) and changes nothing.
void sdd1_serialize(Sdd1State* s, StateStream* st);
