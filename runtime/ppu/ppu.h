// The picture processor: the latched values of the write-only registers, the
// data-port latches, CGRAM/OAM/VRAM, the render target and the working tables
// of the two line renderers (the fast line renderer and the per-pixel one),
// plus the register-write replay log that lets a frame be drawn after the
// guest code of the whole frame has run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct StateStream;

// Render flags of ppu_set_output.
inline constexpr uint32_t PPU_RENDER_FAST = 1u << 0;            // fast line renderer
inline constexpr uint32_t PPU_RENDER_NO_SPRITE_LIMIT = 1u << 3; // every OBJ and sliver of a line is drawn

enum {
    PPU_LINE_ENTRIES = 800,   // x from -272 to 527
    PPU_LINE_ORIGIN = 272,    // index of x = 0 in a line buffer
    PPU_MAX_MARGIN = 272,
    PPU_BACKDROP_WORD = 0x0500,
    PPU_VRAM_WORDS = 32768,
    PPU_CHUNK_SIZE = 66664,   // whole "PPU0" chunk, header included
    PPU_MEMORY_BYTES = 66592, // CGRAM, OAM, OAM high table, VRAM
};

// Latched values of $2100-$2133: the first 64 bytes of PpuState, in the
// stored order of the save chunk.
struct PpuRegisters {
    uint8_t inidisp;      // $2100
    uint8_t obsel;        // $2101
    uint8_t oamaddl;      // $2102
    uint8_t oamaddh;      // $2103
    uint8_t bgmode;       // $2105
    uint8_t mosaic;       // $2106
    uint8_t bgsc[4];      // $2107-$210A
    uint16_t char_base;   // BG12NBA low byte, BG34NBA high byte
    uint8_t m7sel;        // $211A
    uint8_t setini;       // $2133
    uint16_t hofs[4];     // 10 bits
    uint16_t vofs[4];     // 10 bits
    int16_t m7[4];        // M7A-M7D
    uint16_t m7x, m7y;    // 13 bits
    uint16_t m7hofs, m7vofs;
    uint16_t coldata;     // BGR555
    uint32_t wsel;        // W12SEL | W34SEL << 8 | WOBJSEL << 16
    uint8_t wh[4];        // WH0-WH3
    uint16_t wlog;        // WBGLOG | WOBJLOG << 8
    uint8_t tm, ts, tmw, tsw;
    uint8_t cgadsub;      // $2131 (stored before CGWSEL)
    uint8_t cgwsel;       // $2130
};
static_assert(sizeof(PpuRegisters) == 64, "the register block is a 64-byte stored block");
static_assert(offsetof(PpuRegisters, char_base) == 10 && offsetof(PpuRegisters, hofs) == 14 &&
                  offsetof(PpuRegisters, m7) == 30 && offsetof(PpuRegisters, coldata) == 46 &&
                  offsetof(PpuRegisters, wsel) == 48 && offsetof(PpuRegisters, wlog) == 56 &&
                  offsetof(PpuRegisters, cgadsub) == 62,
              "register block offsets");

// An object the game module may add to the OBJ layer of a line.
struct ExtraObjRecord {
    int32_t x, y;          // top-left, in screen pixels
    uint16_t width, height;
    uint16_t stride;       // pixels per source row, at least width
    uint8_t priority;      // 0-3
    uint8_t color_math;    // 1: colour math may apply
    uint8_t rank;          // OAM rank 0-127 it sorts behind
    uint32_t order_key;    // 0 disables the record
    const uint16_t* pixels; // BGR555, bit 15 set = opaque
};

// Per-title widescreen HUD settings (written by the game module, cleared
// only by reset).
struct PpuHudSettings {
    uint8_t flags;               // bit 7: HUD pieces use the x offset; bits 0-6: BG3 HUD line limit
    uint8_t left_bound;          // content left of it moves left
    uint8_t right_bound;         // content from it on moves right
    uint8_t obj_range1_start, obj_range1_count;
    uint8_t obj_line_limit;      // OBJs with Y below it (or 224 and above) are HUD candidates; 0 off
    uint8_t obj_range2_start, obj_range2_count;
    uint8_t bg3_margin_start_line; // 0: BG3 never receives margins
    uint8_t bg_margin_mask;      // non-zero: only BGs whose bit is set receive margins
    uint8_t capture_plane_select; // 0 off, 1 BG1, 2 BG2
};

// One piece of a segment stretch: source [src_start, src_end) of the
// 256-pixel line drawn over target [dst_start, dst_end).
struct PpuStretchSegment {
    int16_t src_start, src_end, dst_start, dst_end;
};

// Margin tables: every line range is [start, end) in output lines and counts
// only when start < end. First index range number, second the BG.
struct PpuWideTables {
    uint8_t no_margin_mask;
    uint8_t mirror_fill_mask;
    uint8_t wrap_fill_mask;
    uint8_t nm_start[3][4], nm_end[3][4]; // sets 1 (none), 2 (wrap at x offset), 3 (stretch)
    uint8_t split_line_start[2][4], split_line_end[2][4];
    uint16_t split_x_start[2][4], split_x_end[2][4];
    uint8_t nudge_left[4], nudge_right[4];
    uint8_t mirror_line_start[2][4], mirror_line_end[2][4];
    uint16_t mirror_low[2][4], mirror_high[2][4];
    uint8_t stretch_line_start[6][4], stretch_line_end[6][4], stretch_count[6][4];
    PpuStretchSegment stretch[6][4][8];
    uint8_t clip_left[4], clip_right[4];   // applies while a screen hook is set
    uint8_t widen_mask;                    // bit per layer 0-5
    uint8_t widen_flags;                   // bit 0 window 1, bit 1 window 2
};

// Capture rectangle of one layer: [x0, x1) x [y0, y1) in screen x and
// 0-based lines, used only when x0 < x1 and y0 < y1.
struct PpuCaptureRect {
    int16_t x0, x1, y0, y1;
    uint8_t flags;      // bit 0: cut the captured pixels out of the picture
    uint8_t first_obj;  // OBJ record only
    uint8_t obj_count;
};

enum {
    PPU_CAPTURE_BG1 = 0,
    PPU_CAPTURE_OBJ = 4,
    PPU_CAPTURE_COUNT = 5,
    PPU_CAPTURE_CUT = 1,
};

// The supersampled mode-7 pass: n x n samples per pixel into its own buffer.
struct PpuHiresPass {
    uint32_t* out;
    uint32_t pitch;      // bytes
    uint32_t width;      // pixels; must equal 2 x x offset + 256
    uint32_t line_limit; // last output line drawn
    uint32_t samples;    // n
};

struct PpuState;
using PpuScreenHook = void (*)(PpuState* ppu, int line, int screen, void* context);

// Window span list of one layer on one line: spans [x[i], x[i+1]), bit i of
// mask marks span i as inside the window combination.
struct PpuWindowSpans {
    int16_t x[8];
    uint8_t count;
    uint8_t mask;
};

struct PpuState {
    PpuRegisters regs;

    // Port and counter latches (not part of the save chunk).
    uint16_t vram_addr;
    uint8_t vram_inc_high;    // VMAIN bit 7
    uint8_t vram_remap;       // VMAIN bits 2-3
    uint8_t vram_step;        // 1, 32 or 128
    uint16_t vram_read_latch;
    uint8_t cgram_addr;
    uint8_t cgram_second;
    uint8_t cgram_latch;
    uint8_t oam_addr;
    uint8_t oam_high;         // accesses go to the high table
    uint8_t oam_second;
    uint8_t oam_latch;
    uint8_t time_over, range_over;
    uint8_t scroll_latch;
    uint8_t hscroll_low_latch;
    uint8_t mosaic_start_line;
    uint8_t m7_latch;
    int32_t m7_line_x, m7_line_y;
    uint8_t interlace_field;
    uint8_t overscan_latch;
    uint8_t interlace_latch;
    uint16_t hcounter_latch, vcounter_latch;
    uint8_t hcounter_toggle, vcounter_toggle;
    uint8_t counters_latched;

    // Widescreen geometry (kept at 0 until the widescreen extension sets it).
    uint16_t left_ext, right_ext, x_offset;

    // Render target.
    uint32_t pitch;           // bytes
    uint32_t* buffer;
    uint32_t render_flags;

    uint32_t vram_changes;
    uint32_t oam_changes;

    // Sprite motion tracking.
    int16_t track_line;
    int16_t track_x[128];
    uint32_t track_id[128];
    uint8_t track_bits[16];
    uint8_t track_countdown[128];

    // Widescreen OBJ settings (set by the game module).
    uint8_t edge_clip_motion;
    uint8_t edge_clip_enable;
    uint8_t edge_clip_exempt[16];
    uint8_t keep_right_enable;
    uint8_t keep_right_bits[16];

    // Extra OBJ list (set by the game module).
    const ExtraObjRecord* extra_objs;
    uint32_t extra_obj_count;
    uint16_t direct_line[PPU_LINE_ENTRIES];
    uint64_t depth_line[PPU_LINE_ENTRIES];

    // Line buffers of the fast renderer and the OBJ line of both.
    uint16_t main_line[PPU_LINE_ENTRIES];
    uint16_t sub_line[PPU_LINE_ENTRIES];
    uint16_t obj_line[PPU_LINE_ENTRIES];
    uint8_t obj_drawn;        // the sprite pass drew something on this line

    // Which OBJs cross each of the 256 sprite lines, built from the OAM,
    // the high table and the OBSEL / SETINI bits copied beside it and
    // rebuilt whenever any of them differs (not part of any saved state).
    uint64_t obj_index[256][2];
    uint16_t obj_index_oam[256];
    uint8_t obj_index_hi[32];
    uint8_t obj_index_sizes;  // OBSEL bits 5-7
    uint8_t obj_index_half;   // SETINI bit 1: OBJs half height
    uint8_t obj_index_valid;

    uint8_t mosaic_table[256];
    uint8_t mosaic_table_size;

    // When set, tilemap and character fetches read these 32768 words.
    const uint16_t* vram_source;

    // Brightness tables: A (32 entries) then B (95 entries).
    uint8_t bright_cached;
    uint8_t bright_table[32 + 95];

    uint8_t frame_started;    // the frame-start step ran for the coming line 1
    uint8_t last_line_fast;   // the last row came from the fast renderer

    // Widescreen extension (set by the game module; the geometry by the host).
    PpuHudSettings hud;
    PpuWideTables wide;
    PpuScreenHook screen_hook;
    void* screen_hook_context;

    // Layer captures, capture planes and the high-resolution mode-7 pass.
    // Outputs and the pass survive reset; the rest is cleared by it.
    PpuCaptureRect capture_rect[PPU_CAPTURE_COUNT];
    uint32_t capture_pitch[PPU_CAPTURE_COUNT];
    uint32_t* capture_out[PPU_CAPTURE_COUNT];
    uint16_t capture_line[PPU_CAPTURE_COUNT][PPU_LINE_ENTRIES];
    uint8_t capture_plane_a[224][256];
    uint8_t capture_plane_b[224][256];
    PpuHiresPass hires;

    // CGRAM, OAM, the OAM high table and VRAM: contiguous, last in the record.
    alignas(8) uint16_t cgram[256];
    uint16_t oam[256];
    uint8_t oam_hi[32];
    uint16_t vram[PPU_VRAM_WORDS];
};
static_assert(sizeof(PpuState) - offsetof(PpuState, cgram) == PPU_MEMORY_BYTES,
              "CGRAM, OAM, high table and VRAM close the record");

// One register write of the trace ring.
struct RegisterWriteRecord {
    uint32_t frame;
    int16_t line;
    uint16_t reg;      // $2100-$2133 or $420C
    uint8_t value;
    uint8_t source;    // 0 CPU, 1 DMA, 2 HDMA, 3 replay
};

enum : uint32_t { PPU_TRACE_RING_SIZE = 131072 };

struct PpuTraceRing {
    RegisterWriteRecord records[PPU_TRACE_RING_SIZE];
    uint32_t write_index; // only grows; slot = index AND $1FFFF
};

enum : uint8_t {
    PPU_SOURCE_CPU = 0,
    PPU_SOURCE_DMA = 1,
    PPU_SOURCE_HDMA = 2,
    PPU_SOURCE_REPLAY = 3,
};

// The PPU part of the run-ahead side block.
struct PpuLatchBlock {
    uint8_t oam_addr;
    uint8_t oam_high;
    uint8_t oam_second;
    uint8_t oam_latch;
    int16_t track_line;
    int16_t track_x[128];
    uint8_t reserved[2];
    uint32_t track_id[128];
    uint8_t track_bits[16];
    uint8_t track_countdown[128];
};
static_assert(sizeof(PpuLatchBlock) == 920, "the PPU latch block is 920 bytes");

// The PPU's port latches, the other PPU part of the run-ahead side block:
// the save chunk leaves them out (a state loaded from a file starts them
// afresh), but a rollback or a rewind to a frame boundary must put them
// back, or an upload that goes on across the boundary lands elsewhere.
struct PpuPortLatches {
    uint16_t vram_addr;
    uint16_t vram_read_latch;
    uint8_t vram_inc_high, vram_remap, vram_step;
    uint8_t cgram_addr, cgram_second, cgram_latch;
    uint8_t scroll_latch, hscroll_low_latch, m7_latch, mosaic_start_line;
    uint8_t time_over, range_over;
    int32_t m7_line_x, m7_line_y;
    uint16_t hcounter_latch, vcounter_latch;
    uint8_t hcounter_toggle, vcounter_toggle, counters_latched;
    uint8_t interlace_field, overscan_latch, interlace_latch;
    uint8_t reserved[6];
};
static_assert(sizeof(PpuPortLatches) == 40, "the PPU port latches are 40 bytes");

// Options record that VRAM writes mark; its use is the game module's.
struct VramWatchOptions {
    std::string path;
    std::string language = "en";
    std::string mode = "off";
    std::map<std::string, std::string> entries;
    std::string note;
    uint8_t scratch[96] = {};
    uint8_t enabled = 0;
    uint8_t armed = 1;
    uint8_t dirty = 1;
    uint64_t counters[3] = {};
};

extern PpuState* g_ppu;
extern uint8_t g_layer_mask;          // bit 0-3 BG1-BG4, bit 4 OBJ
extern PpuTraceRing g_ppu_trace_ring;
extern uint8_t g_ppu_write_source;
extern int32_t g_ppu_line_marker;     // one more than the line last rendered
extern uint32_t g_ppu_line_marker_frame;
extern void (*ppu_vram_write_hook)(uint32_t byte_address, uint8_t value);

// --- Object, registers and ports ---------------------------------------
PpuState* ppu_create();   // allocated with new; the machine deletes it
void ppu_reset(PpuState* ppu);
void ppu_write_register(PpuState* ppu, uint8_t reg, uint8_t value);
uint8_t ppu_read_register(PpuState* ppu, uint8_t reg);
// The bus's 16-bit store to $2118: the whole word at VMADD AND $7FFF, no
// remapping, one step whatever VMAIN bit 7 says.
void ppu_vram_write_word_direct(PpuState* ppu, uint16_t value);
void ppu_set_output(PpuState* ppu, uint32_t* buffer, uint32_t pitch, uint32_t flags);
void ppu_latch_overscan(PpuState* ppu);
void ppu_reload_oam_address(PpuState* ppu);
void ppu_reset_sprite_tracking(PpuState* ppu);
void ppu_latch_block_save(const PpuState* ppu, PpuLatchBlock* out);
void ppu_latch_block_load(PpuState* ppu, const PpuLatchBlock* in);
void ppu_port_latches_save(const PpuState* ppu, PpuPortLatches* out);
void ppu_port_latches_load(PpuState* ppu, const PpuPortLatches* in);
// Save chunk "PPU0" (66,664 bytes). On load a chunk with another tag or size,
// or a short one, is refused: the stream's error flag is set and the PPU is
// left as it was.
void ppu_serialize(PpuState* ppu, StateStream* s);

// --- Register-write trace ring ---------------------------------------
void ppu_trace_log_write(uint16_t reg, uint8_t value);
uint32_t ppu_trace_read_frame(uint32_t frame, RegisterWriteRecord* out, uint32_t capacity, uint8_t* truncated);
void ppu_trace_clear();

// --- VRAM watch options -----------------------------------------------
VramWatchOptions& ppu_vram_watch_options();
void ppu_vram_watch_options_init(VramWatchOptions& o);
void ppu_vram_watch_mark_dirty(uint32_t word_address, uint32_t ignored);

// --- Widescreen extension ----------------------------------------------
// Stores min(margin, 272) as both extensions and the x offset, then clears
// the margin tables (a title that uses them refills them afterwards).
void ppu_set_widescreen_margin(PpuState* ppu, uint16_t margin);
// Zeroes the margin tables, the per-BG clip and the window widening.
void ppu_clear_wide_tables(PpuState* ppu);
// The margin a layer (0-3 BG, 4 OBJ, 5 colour window) may use on a line, or 0.
int ppu_margin_allowed(const PpuState* ppu, int layer, int line, int margin);

// Extension plane of BG1 (index 0) or BG2 (index 1): remembers every tile the
// game wrote to the tilemap at its world position. The game module owns the
// memory behind the pointers and every field; the runtime only writes and
// reads the plane.
enum { WIDEMAP_COLUMNS = 4096, WIDEMAP_ROWS = 512 };
struct WidemapRepeatRow {
    uint8_t valid, start_column, period;
};
struct WidemapPlane {
    uint8_t enabled;
    uint8_t wide_tilemap;        // 64 columns (2048 words), else 32 (1024)
    uint8_t repeat_detection;
    int32_t scroll_direction;    // negative while the view moves left
    uint8_t tile_shift;          // 0 means 3
    uint32_t x_origin;           // pixels: world position of tilemap column 0
    uint32_t y_origin;
    int32_t ref_vscroll;
    uint16_t tilemap_base;       // VRAM word address
    uint16_t* plane;             // WIDEMAP_ROWS x WIDEMAP_COLUMNS entries
    uint8_t* written;            // one bit per plane entry
    uint8_t* cleared_on_write;   // optional second bit set
    int32_t fallback_entry;      // entry + 1, 0 for none
    uint8_t y_relative;
    int32_t frame_stamps_on;
    uint8_t* frame_stamps;       // one byte per plane entry
    const uint16_t* vram_words;  // 32768 words read by repeat detection
    WidemapRepeatRow repeat_cache[32];
};
enum {
    WIDEMAP_LEFT_HITS, WIDEMAP_LEFT_MISSES, WIDEMAP_RIGHT_HITS, WIDEMAP_RIGHT_MISSES,
    WIDEMAP_UNUSED_4, WIDEMAP_UNUSED_5,
    WIDEMAP_LEFT_REPEATS, WIDEMAP_RIGHT_REPEATS, WIDEMAP_LEFT_FALLBACKS, WIDEMAP_RIGHT_FALLBACKS,
    WIDEMAP_LEFT_UNRESOLVED, WIDEMAP_RIGHT_UNRESOLVED,
    WIDEMAP_COUNTERS = 12,
};
extern WidemapPlane g_widemap[2];
extern uint64_t g_widemap_stats[2][WIDEMAP_COUNTERS];

// Called for every VRAM word write.
void ppu_widemap_vram_write(uint32_t word_address, uint16_t word);
uint16_t ppu_widemap_fetch_tile(int bg, int tile_x, int scrolled_y, int hofs, uint32_t map_address, uint16_t entry);
// The same, telling whether the entry came from the plane itself.
uint16_t ppu_widemap_fetch_tile_ex(int bg, int tile_x, int scrolled_y, int hofs, uint32_t map_address,
                                   uint16_t entry, bool* from_plane);
bool ppu_widemap_active(int bg);
int32_t ppu_widemap_y_base(int bg);
int32_t ppu_widemap_y_ref(int bg);
uint32_t ppu_widemap_x_origin(int bg);

// Host side: the fast-renderer mirror flag (fast renderer chosen or a
// widescreen margin in use), kept for the diagnostics that report it.
extern uint8_t g_ppu_fast_renderer_mirror;

// --- Rendering ---------------------------------------------------------
// Line 0 is the frame-start step; lines 1-224 render output row line - 1.
// Line 1 runs the frame-start step itself when no line 0 came before it.
void ppu_render_scanline(PpuState* ppu, int line);
void ppu_render_line_fast(PpuState* ppu, int line);
void ppu_render_line_pixels(PpuState* ppu, int line);
// Whether the fast renderer draws this line exactly; when not, the line goes
// to the per-pixel renderer (unless a widescreen margin needs the fast one).
bool ppu_fast_renderer_can_draw(const PpuState* ppu);
void ppu_render_pixel(PpuState* ppu, int x, int line);
bool ppu_draw_sprite_line(PpuState* ppu, int line);
int ppu_sprite_screen_x(const PpuState* ppu, int obj);
int ppu_sprite_hud_shift(const PpuState* ppu, int obj, int y, int x);
bool ppu_draw_extra_objects(const ExtraObjRecord* list, uint32_t count, int line, int x_min, int entries,
                            int first_obj, uint16_t* obj_line, uint16_t* direct_line, uint64_t* depth_line);
void ppu_build_window_spans(PpuWindowSpans* out, const PpuState* ppu, int layer, int line, int left_margin,
                            int right_margin);
int ppu_window_covers(const PpuState* ppu, int layer, int x);
// ppu_window_covers for the 256 columns of the picture (x 0-255) at once.
void ppu_window_covers_row(const PpuState* ppu, int layer, uint8_t* out);
void ppu_rebuild_brightness(PpuState* ppu);
void ppu_rebuild_mosaic_table(PpuState* ppu);

// --- Register-write replay log -----------------------------------------
// Entries per buffer, sized for the worst frame. The buffers trade roles at
// every start of vblank, so one holds at most a frame of writes, and every
// write takes its bus time on the timeline: nothing writes the PPU faster
// than DMA's byte per 8 master clocks (HDMA shares that bus time, the CPU
// needs at least 12 per write), so a frame of 357,368 clocks holds at most
// 44,671. The rest is room for a frame that ends late by its last
// instruction. A buffer can only fill when something moves many bytes
// without moving the clock (a DMA-timing hook); then the render pass falls
// back to the registers the guest left.
enum { PPU_REPLAY_LOG_CAPACITY = 49152 };

// Where a logged write falls in its line, in master clocks (the machine's
// hpos): the first pixel is drawn at PPU_REPLAY_FIRST_PIXEL_HPOS, pixel x
// 4 x clocks later. A write up to the first pixel's moment counts for the
// whole line, one after the last pixel from the next line, and one in
// between splits the line: the pixels from the first one drawn after it.
enum : uint16_t {
    PPU_REPLAY_FIRST_PIXEL_HPOS = 88,
    PPU_REPLAY_LAST_PIXEL_HPOS = 88 + 4 * 255,
};

// Flags of an entry.
enum : uint8_t {
    PPU_REPLAY_CGRAM_STORE = 1, // a $2122 write that stored a word: index and old hold what it replaced
};

struct PpuReplayEntry {
    uint16_t key;     // V + 37 for V below 225, else V - 225
    uint16_t hpos;    // the machine's hpos at the write
    uint16_t reg;     // $2100-$2133, $213B (a CGRAM read, which moves the CGRAM port) or $420C
    uint16_t old;     // the CGRAM word a $2122 store replaced
    uint8_t value;
    uint8_t index;    // the CGRAM word a $2122 store wrote
    uint8_t flags;
};

struct PpuReplayLog {
    PpuRegisters snapshot;
    uint8_t scroll_latch, hscroll_low_latch, m7_latch;
    uint8_t hdmaen;
    // The CGRAM port when the buffer was opened; CGRAM itself is rebuilt
    // from the live words by undoing the logged stores.
    uint8_t cgram_addr, cgram_second, cgram_latch;
    int32_t count;
    int32_t refused;
    PpuReplayEntry entries[PPU_REPLAY_LOG_CAPACITY];
};

struct PpuReplayState {
    uint8_t capturing;
    uint8_t open_index;
    uint8_t swapped;
    uint8_t replaying;
    int8_t source;        // buffer being replayed, -1 none
    int32_t position;
    uint8_t hdmaen_held;
    uint8_t hdmaen_value;
    uint8_t saved_oam_addr, saved_oam_high, saved_oam_second, saved_oam_latch;
    uint8_t overflow_reported;
    // The live register state when the render pass began: restored at its
    // end when a log of the frame refused writes.
    PpuRegisters saved_regs;
    uint8_t saved_scroll_latch, saved_hscroll_low_latch, saved_m7_latch, saved_mosaic_start;
    uint8_t saved_cgram_addr, saved_cgram_second, saved_cgram_latch;
    uint16_t saved_cgram[256];
};

extern PpuReplayLog g_ppu_replay_log[2];
extern PpuReplayState g_ppu_replay_state;

uint16_t ppu_replay_line_key(uint16_t vpos);
void ppu_replay_begin_capture(PpuState* ppu);
void ppu_replay_swap_at_vblank();
void ppu_replay_log_cpu_write(uint16_t reg, uint16_t vpos, uint8_t value);
void ppu_replay_begin(PpuState* ppu);
void ppu_replay_to_line(PpuState* ppu, int line);
// Applies every write made before hpos `before` of line `line` (all the
// earlier lines' writes included). ppu_replay_to_dot(ppu, L, 0) is
// ppu_replay_to_line(ppu, L - 1).
void ppu_replay_to_dot(PpuState* ppu, int line, uint16_t before);
// The hpos of the next write still to be replayed when it was made on line
// `line`, or -1.
int ppu_replay_next_hpos(int line);
// HDMAEN when the replayed buffer was opened, or -1 when nothing is
// replayed; the buffer's $420C writes are handed over by
// ppu_replay_take_hdmaen as the replay reaches them.
int ppu_replay_frame_hdmaen();
int ppu_replay_take_hdmaen(uint8_t* out);
void ppu_replay_end(PpuState* ppu);
void ppu_replay_reset();
// A machine put back from a snapshot (run-ahead's rollback, a rewind)
// while capture is on: the log goes on from its registers, palette port and
// HDMA channels as they are now, with one empty buffer, and keeps nothing of
// the frames that ran since the snapshot was taken.
void ppu_replay_rebase(PpuState* ppu);
