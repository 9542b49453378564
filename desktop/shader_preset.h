// Shader presets: the records of a post-processing chain and the text side of
// loading one: the key = value preset grammar, pass sources with their
// "#include" and "#pragma parameter" lines, path resolution and the per-pass
// output sizing. Nothing here touches OpenGL; the GL side (programs, textures,
// framebuffers, rendering) is in shader_chain.cpp and fills the GL fields of
// these records.
//
// A preset file, e.g. assets/shaders/scanlines.glslp:
//
//   shaders = 2
//   shader0 = plain.glsl          # paths relative to the preset
//   scale_type0 = source
//   scale0 = 2.0
//   shader1 = scanline.glsl
//   filter_linear1 = true
//   parameters = STRENGTH
//   STRENGTH = 0.4
//
// Main thread only; loading allocates, rendering does not.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int32_t {
    SHADER_MAX_PASSES = 20,
    SHADER_MAX_LUTS = 10,
    SHADER_MAX_PARAMETERS = 128,
    SHADER_HISTORY_SLOTS = 8,     // ring of previous frames' textures
    SHADER_MAX_HISTORY = 7,       // "Prev" .. "Prev6"
    SHADER_PATH_MAX = 1024,
    SHADER_NAME_MAX = 64,
    SHADER_INCLUDE_DEPTH_MAX = 16,
};

enum ShaderScaleType : uint8_t {
    SHADER_SCALE_UNSET = 0,
    SHADER_SCALE_SOURCE = 1,
    SHADER_SCALE_VIEWPORT = 2,
    SHADER_SCALE_ABSOLUTE = 3,
};

enum ShaderFilter : uint8_t {
    SHADER_FILTER_UNSET = 0,
    SHADER_FILTER_NEAREST = 1,
    SHADER_FILTER_LINEAR = 2,
};

// Texture wrap words of a preset; shader_chain.cpp maps them to GL enums.
enum ShaderWrap : uint8_t {
    SHADER_WRAP_BORDER = 0,       // anything unknown
    SHADER_WRAP_EDGE = 1,         // "clamp_to_edge"
    SHADER_WRAP_REPEAT = 2,       // "repeat"
    SHADER_WRAP_CLAMP = 3,        // "clamp"
};

// A texture the back end hands to the chain, and each slot of the history
// ring: the sizes are those of its last full allocation (0 = no storage).
struct GlFrameTexture {
    uint32_t name;
    uint16_t width;
    uint16_t height;
};

// Uniform locations of one texture group PREFIX: PREFIX "Texture",
// PREFIX "InputSize", PREFIX "TextureSize" and the attribute PREFIX "TexCoord".
struct ShaderUniformGroup {
    int32_t texture;
    int32_t input_size;
    int32_t texture_size;
    int32_t tex_coord;
};

struct ShaderPassUniforms {
    ShaderUniformGroup input;                       // empty prefix
    ShaderUniformGroup orig;
    ShaderUniformGroup prev[SHADER_MAX_HISTORY];    // "Prev", "Prev1" .. "Prev6"
    ShaderUniformGroup pass[SHADER_MAX_PASSES];     // "Pass" + j (index j)
    ShaderUniformGroup pass_prev[SHADER_MAX_PASSES];// "PassPrev" + j
    int32_t mvp;
    int32_t output_size;
    int32_t frame_count;
    int32_t frame_direction;
    uint8_t frame_count_is_float;                   // declared float, not int
    uint8_t frame_direction_is_float;
    int32_t lut_tex_coord;
    int32_t vertex_coord;
    int32_t lut[SHADER_MAX_LUTS];
};

struct ShaderPass {
    // From the preset.
    char shader_path[SHADER_PATH_MAX];  // as written; empty = missing
    uint8_t scale_type_x, scale_type_y; // ShaderScaleType
    uint8_t float_framebuffer;
    uint8_t srgb_framebuffer;
    uint8_t mipmap_input;
    uint8_t wrap;                       // ShaderWrap
    uint8_t filter;                     // ShaderFilter
    float scale_x, scale_y;
    int32_t frame_count_mod;            // 0 = none
    // GL objects and per-render sizes.
    uint32_t program, framebuffer, texture;
    uint16_t out_width, out_height;
    uint16_t alloc_width, alloc_height; // storage of texture (0 = none yet)
    ShaderPassUniforms uniforms;
};

struct ShaderParameter {
    char name[SHADER_NAME_MAX];
    uint8_t set_by_preset;
    uint8_t declared;             // a "#pragma parameter" gave its range
    float value, minimum, maximum;
    int32_t location[SHADER_MAX_PASSES + 1];  // per pass (index = pass entry)
};

struct ShaderLut {
    char name[SHADER_NAME_MAX];
    char path[SHADER_PATH_MAX];   // empty = no image
    uint8_t filter;               // ShaderFilter (nearest unless "_linear")
    uint8_t wrap;                 // ShaderWrap
    uint8_t mipmap;
    uint32_t texture;
};

struct ShaderPreset {
    char path[SHADER_PATH_MAX];      // the file the preset was read from
    char base_dir[SHADER_PATH_MAX];  // prefix for the passes' relative paths
    int32_t pass_count;              // 0 while the preset has no passes
    // Entry 0 stands for the input; entries 1..pass_count are the passes, so
    // the preset's "shader0" is passes[1].
    ShaderPass passes[SHADER_MAX_PASSES + 1];
    ShaderParameter parameters[SHADER_MAX_PARAMETERS];
    int32_t parameter_count;
    ShaderLut luts[SHADER_MAX_LUTS];
    int32_t lut_count;
    uint32_t vertex_array, vertex_buffer;
    uint32_t frame_counter;
    int32_t history_depth;           // 0..7
    GlFrameTexture history[SHADER_HISTORY_SLOTS];
};

// A growing text buffer for a pass source.
struct ShaderSourceText {
    char* text;        // NUL-terminated while not null
    size_t length;
    size_t capacity;
};

// --- Records ----------------------------------------------------------------
// A zeroed preset with every pass at its defaults (scale 1, clamp to border).
ShaderPreset* shader_preset_create();
// Frees the record only (shader_free_preset also deletes the GL objects).
void shader_preset_destroy(ShaderPreset* p);

// --- Preset grammar ---------------------------------------------------------
// Parses preset text into p (file names the source in messages). Messages go
// to stderr; returns false when the preset ends up with no passes.
bool shader_parse_preset_text(ShaderPreset* p, const char* file, const char* text);
// Reads the file whole and parses it; false when unreadable or no passes.
bool shader_parse_preset(ShaderPreset* p, const char* path);
// Turns a ".glsl" path into a one-pass preset.
void shader_preset_single_pass(ShaderPreset* p, const char* glsl_path);

// Word parsers of the grammar.
bool shader_parse_bool(const char* text);
uint8_t shader_parse_scale_type(const char* text);  // ShaderScaleType
uint8_t shader_parse_wrap(const char* text);        // ShaderWrap

// --- Paths ------------------------------------------------------------------
// "assets/shaders/..." is tried beside the executable first; any other path,
// or one that is not found there, is used as given.
void shader_resolve_preset_path(const char* path, char* out, size_t size);
// The directory part of path, up to and including the last '/' or '\'.
void shader_dir_of(const char* path, char* out, size_t size);
// dir + relative (an absolute relative is kept as it stands); '\' in either
// becomes '/'. False when the result does not fit.
bool shader_join_path(const char* dir, const char* relative, char* out, size_t size);

// --- Pass sources -----------------------------------------------------------
void shader_source_reset(ShaderSourceText* s);
void shader_source_free(ShaderSourceText* s);
// Appends the file at path to s, following "#include" lines (relative to the
// including file, at most SHADER_INCLUDE_DEPTH_MAX deep) and taking
// "#pragma parameter NAME "desc" default min max" lines into p's parameter
// list. False (with a message) when a file cannot be read.
bool shader_read_source(ShaderPreset* p, const char* path, ShaderSourceText* s);
// Clamps every parameter's value to its range.
void shader_clamp_parameters(ShaderPreset* p);
ShaderParameter* shader_find_parameter(ShaderPreset* p, const char* name);

// --- Sizing -----------------------------------------------------------------
// One pass's output size: source = input x scale, viewport = viewport x scale,
// absolute = scale, unset = viewport for the last pass and input x scale
// otherwise; truncated, then kept within 1..max_size (a zero or negative
// scale gives 1, never an empty texture).
void shader_pass_output_size(const ShaderPass* pass, int in_w, int in_h, int vp_w, int vp_h, bool last,
                             int max_size, uint16_t* out_w, uint16_t* out_h);
