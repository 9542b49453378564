// The text side of shader presets: grammar, pass sources, paths, sizing.
// Every message names the file (and line, where there is one) so that a
// broken preset can be mended from the log alone.
#include "desktop/shader_preset.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "desktop/paths.h"

// A preset or pass source larger than this is not a shader.
static const long k_max_file_bytes = 16L * 1024 * 1024;

// ---------------------------------------------------------------------------
// Records.
// ---------------------------------------------------------------------------
ShaderPreset* shader_preset_create()
{
    // Zeroed memory already stands for unset filters and scale types, no passes, no textures and
    // no GL objects, so only defaults that differ from that need setting.
    ShaderPreset* p = (ShaderPreset*)std::calloc(1, sizeof(ShaderPreset));
    if (!p) return nullptr;
    // The bound is inclusive because entry 0 stands for the input and the array holds
    // SHADER_MAX_PASSES + 1 entries. Left at scale 0, a pass without scale keys that is not the
    // last would shrink to 1x1.
    for (int i = 0; i <= SHADER_MAX_PASSES; i++) {
        p->passes[i].scale_x = 1.0f;
        p->passes[i].scale_y = 1.0f;
        p->passes[i].wrap = SHADER_WRAP_BORDER;
    }
    return p;
}

void shader_preset_destroy(ShaderPreset* p) { std::free(p); }

// ---------------------------------------------------------------------------
// Small text helpers.
// ---------------------------------------------------------------------------
static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Trims blanks in place; returns the new start.
static char* trim(char* s)
{
    while (is_blank(*s)) s++;
    // Measured after the leading blanks are skipped, so a text of blanks only ends up empty. The
    // result points into the caller's buffer and must not be freed by itself.
    size_t n = std::strlen(s);
    while (n > 0 && is_blank(s[n - 1])) s[--n] = 0;
    return s;
}

// Copies src only if it fits with its terminator: a 64-byte field takes 63 characters and refuses
// 64. On false dst keeps its old text, so callers that must not use that text clear it themselves.
static bool copy_text(char* dst, size_t size, const char* src)
{
    size_t n = std::strlen(src);
    if (n >= size) return false;
    std::memcpy(dst, src, n + 1);
    return true;
}

// Reads a whole file into a NUL-terminated malloc'd buffer; null on failure.
static char* read_whole_file(const char* path, size_t* length)
{
    // Binary mode keeps the measured size equal to the number of bytes fread delivers; text mode
    // may translate line ends on some platforms.
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    char* buf = nullptr;
    // Stays -1 when the seek fails, and ftell also reports failure as -1, so the one range test
    // below covers both.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size >= 0 && size <= k_max_file_bytes && std::fseek(f, 0, SEEK_SET) == 0) {
        buf = (char*)std::malloc((size_t)size + 1);
        // A short read counts as a failure, so callers get the entire file or nothing.
        if (buf && std::fread(buf, 1, (size_t)size, f) != (size_t)size) {
            std::free(buf);
            buf = nullptr;
        }
        if (buf) {
            // The extra byte of the allocation holds this terminator; length does not count it.
            buf[size] = 0;
            if (length) *length = (size_t)size;
        }
    }
    std::fclose(f);
    return buf;
}

// ---------------------------------------------------------------------------
// Words.
// ---------------------------------------------------------------------------
bool shader_parse_bool(const char* text)
{
    static const char* const k_true[] = {"1", "true", "yes", "on"};
    for (const char* t : k_true)
        if (strcasecmp(text, t) == 0) return true;
    // "0", "false", "no", "off" and anything else.
    return false;
}

// Unset doubles as the answer for an unknown word. scale_type_word reports it, and pass_axis then
// sizes the axis as if no type had been given.
uint8_t shader_parse_scale_type(const char* text)
{
    if (strcasecmp(text, "source") == 0) return SHADER_SCALE_SOURCE;
    if (strcasecmp(text, "viewport") == 0) return SHADER_SCALE_VIEWPORT;
    if (strcasecmp(text, "absolute") == 0) return SHADER_SCALE_ABSOLUTE;
    return SHADER_SCALE_UNSET;
}

uint8_t shader_parse_wrap(const char* text)
{
    if (strcasecmp(text, "repeat") == 0) return SHADER_WRAP_REPEAT;
    if (strcasecmp(text, "clamp_to_edge") == 0) return SHADER_WRAP_EDGE;
    if (strcasecmp(text, "clamp") == 0) return SHADER_WRAP_CLAMP;
    return SHADER_WRAP_BORDER;
}

// ---------------------------------------------------------------------------
// Parameters.
// ---------------------------------------------------------------------------
ShaderParameter* shader_find_parameter(ShaderPreset* p, const char* name)
{
    for (int i = 0; i < p->parameter_count; i++)
        if (std::strcmp(p->parameters[i].name, name) == 0) return &p->parameters[i];
    return nullptr;
}

static ShaderParameter* add_parameter(ShaderPreset* p, const char* name, const char* where)
{
    // Looked up first so that a name in both the preset and a pass source shares one record, and
    // so that a known name is still found once the list is full.
    if (ShaderParameter* known = shader_find_parameter(p, name)) return known;
    if (!name[0]) return nullptr;
    if (p->parameter_count >= SHADER_MAX_PARAMETERS || std::strlen(name) >= SHADER_NAME_MAX) {
        std::fprintf(stderr, "%s: parameter '%s' ignored (more than %d, or a name of %d characters or more)\n",
                     where, name, (int)SHADER_MAX_PARAMETERS, (int)SHADER_NAME_MAX);
        return nullptr;
    }
    ShaderParameter* q = &p->parameters[p->parameter_count++];
    std::memset(q, 0, sizeof *q);
    copy_text(q->name, sizeof q->name, name);
    // 0 is a valid uniform location, while -1 is what OpenGL uses for "not found" and silently
    // ignores when a uniform is set.
    for (int32_t& loc : q->location) loc = -1;
    return q;
}

// Only a parameter whose range was declared by a "#pragma parameter" line is
// clamped: one named only by the preset has no range, and clamping it to
// 0..0 would throw the preset's value away.
void shader_clamp_parameters(ShaderPreset* p)
{
    for (int i = 0; i < p->parameter_count; i++) {
        ShaderParameter* q = &p->parameters[i];
        if (!q->declared) continue;
        if (q->value < q->minimum) q->value = q->minimum;
        else if (q->value > q->maximum) q->value = q->maximum;
    }
}

// ---------------------------------------------------------------------------
// Preset grammar.
// ---------------------------------------------------------------------------
// The pass index of key when it is name followed by a decimal index below
// count and nothing else; -1 otherwise.
static int pass_key_index(const char* key, const char* name, int count)
{
    size_t n = std::strlen(name);
    if (std::strncmp(key, name, n) != 0) return -1;
    const char* d = key + n;
    // The bare name without an index is not a pass key.
    if (!*d) return -1;
    int v = 0;
    for (int i = 0; d[i]; i++) {
        // At most three digits are taken, so v cannot exceed 999 or overflow. The cast is needed
        // because isdigit is undefined for negative char values.
        if (!std::isdigit((unsigned char)d[i]) || i >= 3) return -1;
        v = v * 10 + (d[i] - '0');
    }
    // With count 2 only the indexes 0 and 1 pass; "shader2" gives -1 and goes on to be tried as
    // another kind of key.
    return v < count ? v : -1;
}

// The order must match k_pass_keys entry for entry: try_pass_key uses one number both as the index
// into that table and as the case for set_pass_key.
enum PassKey {
    KEY_FILTER_LINEAR,
    KEY_SCALE_TYPE,
    KEY_SCALE_TYPE_X,
    KEY_SCALE_TYPE_Y,
    KEY_SCALE,
    KEY_SCALE_X,
    KEY_SCALE_Y,
    KEY_SHADER,
    KEY_WRAP_MODE,
    KEY_MIPMAP_INPUT,
    KEY_FRAME_COUNT_MOD,
    KEY_FLOAT_FRAMEBUFFER,
    KEY_SRGB_FRAMEBUFFER,
    KEY_ALIAS,
    KEY_COUNT
};

// Tried in this order, so that "scale_type_x0" reaches scale_type_x after
// failing as scale_type.
static const char* const k_pass_keys[KEY_COUNT] = {
    "filter_linear", "scale_type", "scale_type_x",     "scale_type_y",      "scale",
    "scale_x",       "scale_y",    "shader",           "wrap_mode",         "mipmap_input",
    "frame_count_mod", "float_framebuffer", "srgb_framebuffer", "alias",
};

// An unknown word is reported but not fatal; the axis falls back to unset and parsing goes on.
static uint8_t scale_type_word(const char* file, int line, const char* value)
{
    uint8_t t = shader_parse_scale_type(value);
    if (t == SHADER_SCALE_UNSET)
        std::fprintf(stderr, "%s:%d: Unknown scale type '%s' (expected source, viewport or absolute)\n", file, line,
                     value);
    return t;
}

// Stores one value in its pass record. Keys without an axis suffix write both axes, so a later
// "_x" or "_y" line overrides one of them, and the last line wins.
static void set_pass_key(ShaderPass* pass, int key, const char* file, int line, const char* value)
{
    switch (key) {
    case KEY_FILTER_LINEAR: pass->filter = shader_parse_bool(value) ? SHADER_FILTER_LINEAR : SHADER_FILTER_NEAREST; break;
    case KEY_SCALE_TYPE: pass->scale_type_x = pass->scale_type_y = scale_type_word(file, line, value); break;
    case KEY_SCALE_TYPE_X: pass->scale_type_x = scale_type_word(file, line, value); break;
    case KEY_SCALE_TYPE_Y: pass->scale_type_y = scale_type_word(file, line, value); break;
    // strtof gives 0 for text that is not a number, which pass_axis later turns into a size of 1.
    case KEY_SCALE: pass->scale_x = pass->scale_y = std::strtof(value, nullptr); break;
    case KEY_SCALE_X: pass->scale_x = std::strtof(value, nullptr); break;
    case KEY_SCALE_Y: pass->scale_y = std::strtof(value, nullptr); break;
    case KEY_SHADER:
        if (!copy_text(pass->shader_path, sizeof pass->shader_path, value)) {
            std::fprintf(stderr, "%s:%d: Shader path too long\n", file, line);
            // copy_text leaves the old path in place when it refuses, so it is cleared here; an
            // empty path means the shader is missing.
            pass->shader_path[0] = 0;
        }
        break;
    case KEY_WRAP_MODE: pass->wrap = shader_parse_wrap(value); break;
    case KEY_MIPMAP_INPUT: pass->mipmap_input = shader_parse_bool(value); break;
    case KEY_FRAME_COUNT_MOD: {
        long v = std::strtol(value, nullptr, 10);
        // Zero, negative, non-numeric and out-of-range values all become 0, which means no
        // modulus.
        pass->frame_count_mod = v > 0 && v <= 0x7FFFFFFF ? (int32_t)v : 0;
        break;
    }
    case KEY_FLOAT_FRAMEBUFFER: pass->float_framebuffer = shader_parse_bool(value); break;
    case KEY_SRGB_FRAMEBUFFER: pass->srgb_framebuffer = shader_parse_bool(value); break;
    default: break;  // alias: accepted and ignored
    }
}

// Returns true once the key is recognised, even if its value was bad, so that the caller does not
// also report an unknown key. It depends on pass_count, which the "shaders" line sets first.
static bool try_pass_key(ShaderPreset* p, const char* file, int line, const char* key, const char* value)
{
    for (int k = 0; k < KEY_COUNT; k++) {
        int index = pass_key_index(key, k_pass_keys[k], p->pass_count);
        if (index < 0) continue;
        // Preset indexes start at 0 but entry 0 is the input, so "scale1" lands in passes[2].
        set_pass_key(&p->passes[index + 1], k, file, line, value);
        return true;
    }
    return false;
}

// Calls fn for every non-empty blank-trimmed ';'-separated item of list.
template <typename Fn>
static void for_each_item(const char* list, Fn fn)
{
    char item[SHADER_PATH_MAX];
    const char* s = list;
    while (*s) {
        const char* e = std::strchr(s, ';');
        size_t n = e ? (size_t)(e - s) : std::strlen(s);
        // An item that does not fit the buffer is skipped without a message.
        if (n < sizeof item) {
            std::memcpy(item, s, n);
            item[n] = 0;
            char* t = trim(item);
            if (*t) fn(t);
        }
        // s now stands on the ';' or on the end of the list. Stepping over one ';' at a time lets
        // "a;;b" yield "a" and "b", the empty item between them being dropped.
        s += n;
        if (*s == ';') s++;
    }
}

// Registers the names of a "textures" list with their defaults; paths and options come from later
// lines through try_lut_key. That makes the order matter, since a texture's own keys are
// recognised only after this list.
static void add_textures(ShaderPreset* p, const char* file, int line, const char* value)
{
    if (p->lut_count != 0) return;  // the first list holds
    for_each_item(value, [&](const char* name) {
        if (p->lut_count >= SHADER_MAX_LUTS) return;  // further names are ignored
        if (std::strlen(name) >= SHADER_NAME_MAX) {
            std::fprintf(stderr, "%s:%d: Texture name '%s' too long\n", file, line, name);
            return;
        }
        ShaderLut* t = &p->luts[p->lut_count++];
        std::memset(t, 0, sizeof *t);
        copy_text(t->name, sizeof t->name, name);
        t->filter = SHADER_FILTER_NEAREST;
        t->wrap = SHADER_WRAP_BORDER;
    });
}

// Handles NAME itself, whose value is the image path, and NAME with the suffix "_wrap_mode",
// "_mipmap" or "_linear".
static bool try_lut_key(ShaderPreset* p, const char* file, int line, const char* key, const char* value)
{
    for (int i = 0; i < p->lut_count; i++) {
        ShaderLut* t = &p->luts[i];
        size_t n = std::strlen(t->name);
        if (std::strncmp(key, t->name, n) != 0) continue;
        const char* rest = key + n;
        if (!*rest) {
            if (!copy_text(t->path, sizeof t->path, value)) {
                std::fprintf(stderr, "%s:%d: Texture path too long\n", file, line);
                t->path[0] = 0;
            }
        } else if (std::strcmp(rest, "_wrap_mode") == 0) {
            t->wrap = shader_parse_wrap(value);
        } else if (std::strcmp(rest, "_mipmap") == 0) {
            t->mipmap = shader_parse_bool(value);
        } else if (std::strcmp(rest, "_linear") == 0) {
            t->filter = shader_parse_bool(value) ? SHADER_FILTER_LINEAR : SHADER_FILTER_NEAREST;
        } else {
            // One texture name may begin another. With textures NOISE and NOISE2, the key "NOISE2"
            // first matches NOISE with "2" left over, so the search must go on to reach the
            // second.
            continue;
        }
        return true;
    }
    return false;
}

// Works line by line on a private copy, because cutting and trimming write into the text. The
// first line with a key must be "shaders"; if it is missing or bad, parsing stops, while later
// faulty lines are reported and skipped.
bool shader_parse_preset_text(ShaderPreset* p, const char* file, const char* text)
{
    size_t len = std::strlen(text);
    char* copy = (char*)std::malloc(len + 1);
    if (!copy) return false;
    std::memcpy(copy, text, len + 1);
    bool first = true;
    bool stop = false;
    int line_no = 0;
    char where[SHADER_PATH_MAX + 16];
    for (char* line = copy; line && !stop; line_no++) {
        char* next = std::strchr(line, '\n');
        // The line feed is replaced and the next line remembered before anything else is cut, so
        // each continue below moves on correctly.
        if (next) *next++ = 0;
        // Comments are removed before quotes are looked at, so a '#' inside a quoted value also
        // ends the line.
        char* hash = std::strchr(line, '#');
        if (hash) *hash = 0;
        char* s = trim(line);
        line = next;
        if (!*s) continue;
        char* eq = std::strchr(s, '=');
        if (!eq) {
            std::fprintf(stderr, "%s:%d: Expecting key=value\n", file, line_no + 1);
            continue;
        }
        *eq = 0;
        char* key = trim(s);
        char* value = trim(eq + 1);
        // Takes the text between the quotes and drops what follows the closing one; without a
        // closing quote the rest of the line is the value.
        if (*value == '"') {
            value++;
            if (char* q = std::strchr(value, '"')) *q = 0;
        }
        if (first) {
            first = false;
            if (std::strcmp(key, "shaders") != 0) {
                std::fprintf(stderr, "%s:%d: Expecting 'shaders'\n", file, line_no + 1);
                stop = true;
                continue;
            }
            char* end = nullptr;
            long n = std::strtol(value, &end, 10);
            // end == value means that no digits were read. The range test protects the fixed
            // passes array, which pass_count indexes from here on.
            if (end == value || n < 1 || n > SHADER_MAX_PASSES) {
                std::fprintf(stderr, "%s:%d: 'shaders' must be a pass count from 1 to %d, not '%s'\n", file,
                             line_no + 1, (int)SHADER_MAX_PASSES, value);
                stop = true;
                continue;
            }
            p->pass_count = (int32_t)n;
            continue;
        }
        // Pass keys are tried first, then the two list keys, then textures, then parameters, so a
        // texture or parameter whose name equals a valid pass key cannot be set here.
        if (try_pass_key(p, file, line_no + 1, key, value)) continue;
        if (std::strcmp(key, "textures") == 0) {
            add_textures(p, file, line_no + 1, value);
            continue;
        }
        if (std::strcmp(key, "parameters") == 0) {
            std::snprintf(where, sizeof where, "%s:%d", file, line_no + 1);
            for_each_item(value, [&](const char* name) { add_parameter(p, name, where); });
            continue;
        }
        if (try_lut_key(p, file, line_no + 1, key, value)) continue;
        // Only names already in the list are accepted, so "parameters = STRENGTH" has to come
        // before "STRENGTH = 0.4".
        if (ShaderParameter* q = shader_find_parameter(p, key)) {
            q->value = std::strtof(value, nullptr);
            // Keeps take_pragma_parameter from replacing this value with the default declared in
            // the source.
            q->set_by_preset = 1;
            continue;
        }
        std::fprintf(stderr, "%s:%d: Unknown key '%s'\n", file, line_no + 1, key);
    }
    std::free(copy);
    // Unknown keys and bad values do not fail the preset; what counts is whether a pass count was
    // accepted.
    return p->pass_count > 0;
}

bool shader_parse_preset(ShaderPreset* p, const char* path)
{
    char* text = read_whole_file(path, nullptr);
    if (!text) return false;
    bool ok = shader_parse_preset_text(p, path, text);
    std::free(text);
    return ok;
}

// Only the pass count and path are set, so the pass keeps the defaults of shader_preset_create:
// with its scale type unset, being the last pass, it fills the viewport.
void shader_preset_single_pass(ShaderPreset* p, const char* glsl_path)
{
    p->pass_count = 1;
    if (!copy_text(p->passes[1].shader_path, sizeof p->passes[1].shader_path, glsl_path))
        p->passes[1].shader_path[0] = 0;
    p->base_dir[0] = 0;  // the pass path is the file itself
}

// ---------------------------------------------------------------------------
// Paths.
// ---------------------------------------------------------------------------
void shader_resolve_preset_path(const char* path, char* out, size_t size)
{
    static const char k_prefix[] = "assets/shaders/";
    if (std::strncmp(path, k_prefix, sizeof k_prefix - 1) == 0) {
        char beside[SHADER_PATH_MAX * 2];
        if (desktop_exe_relative_path(path, beside, sizeof beside)) {
            // Opened only to learn whether the file exists and can be read.
            if (FILE* f = std::fopen(beside, "rb")) {
                std::fclose(f);
                if (copy_text(out, size, beside)) return;
            }
        }
    }
    // Also reached when the path beside the executable does not fit in out. If the given path does
    // not fit either, out becomes empty.
    if (!copy_text(out, size, path) && size) out[0] = 0;
}

void shader_dir_of(const char* path, char* out, size_t size)
{
    if (!size) return;
    const char* slash = nullptr;
    for (const char* s = path; *s; s++)
        if (*s == '/' || *s == '\\') slash = s;
    // The separator is kept so that shader_join_path can simply put the two parts together:
    // "a/b.glsl" gives "a/", and a bare file name gives an empty directory.
    size_t n = slash ? (size_t)(slash - path) + 1 : 0;
    // A directory that does not fit is dropped whole, not cut, since a cut path would name some
    // other place.
    if (n >= size) n = 0;
    std::memcpy(out, path, n);
    out[n] = 0;
}

// dir must end with a separator or be empty, as shader_dir_of leaves it; none is added here.
bool shader_join_path(const char* dir, const char* relative, char* out, size_t size)
{
    if (!size) return false;
    bool absolute = relative[0] == '/' || relative[0] == '\\';
    int n = absolute ? std::snprintf(out, size, "%s", relative) : std::snprintf(out, size, "%s%s", dir, relative);
    // snprintf returns the length it needed, so n >= size means the text was cut. out is emptied
    // so that no partial path is left behind.
    if (n < 0 || (size_t)n >= size) {
        out[0] = 0;
        return false;
    }
    // Presets written on Windows separate with backslashes.
    for (char* c = out; *c; c++)
        if (*c == '\\') *c = '/';
    return true;
}

// ---------------------------------------------------------------------------
// Pass sources.
// ---------------------------------------------------------------------------
void shader_source_reset(ShaderSourceText* s)
{
    // The storage and its capacity are kept, so one buffer can serve several sources without
    // allocating again.
    s->length = 0;
    if (s->text) s->text[0] = 0;
}

void shader_source_free(ShaderSourceText* s)
{
    std::free(s->text);
    *s = ShaderSourceText{};
}

static bool source_append(ShaderSourceText* s, const char* text, size_t n)
{
    // The extra 1 is for the terminator. With 4000 bytes held and 200 to add, 4201 exceeds a
    // capacity of 4096, so the buffer doubles to 8192.
    if (s->length + n + 1 > s->capacity) {
        size_t cap = s->capacity ? s->capacity : 4096;
        while (cap < s->length + n + 1) cap *= 2;
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // valid; s still owns it and shader_source_free can release it.
        char* grown = (char*)std::realloc(s->text, cap);
        if (!grown) return false;
        s->text = grown;
        s->capacity = cap;
    }
    std::memcpy(s->text + s->length, text, n);
    s->length += n;
    s->text[s->length] = 0;
    return true;
}

// The next token of s: a quoted text without its quotes, or a run of
// non-blanks. Returns the position after it.
static const char* next_token(const char* s, char* out, size_t size)
{
    while (is_blank(*s)) s++;
    const char* b = s;
    const char* e;
    if (*s == '"') {
        b = s + 1;
        e = std::strchr(b, '"');
        // Without a closing quote the token runs to the end of the text, and s must then stay on
        // the terminator.
        if (!e) e = b + std::strlen(b);
        s = *e ? e + 1 : e;
    } else {
        while (*s && !is_blank(*s)) s++;
        e = s;
    }
    size_t n = (size_t)(e - b);
    // Long tokens are cut to the buffer, but the returned position lies after the whole token, so
    // the following ones stay in step.
    if (n >= size) n = size - 1;
    std::memcpy(out, b, n);
    out[n] = 0;
    return s;
}

// Expects name, description, default, minimum and maximum in that order and ignores anything after
// them. A missing number is an empty word, which strtof reads as 0.
static void take_pragma_parameter(ShaderPreset* p, const char* path, const char* args)
{
    // The buffer is twice the allowed length so that an overlong name is still too long after
    // next_token cuts it; add_parameter then refuses it, where a 64-byte buffer would have
    // shortened it silently.
    char name[SHADER_NAME_MAX * 2], word[256];
    args = next_token(args, name, sizeof name);
    args = next_token(args, word, sizeof word);  // the description
    args = next_token(args, word, sizeof word);
    float def = std::strtof(word, nullptr);
    args = next_token(args, word, sizeof word);
    float lo = std::strtof(word, nullptr);
    next_token(args, word, sizeof word);
    float hi = std::strtof(word, nullptr);
    ShaderParameter* q = add_parameter(p, name, path);
    if (!q) return;
    // The preset's value wins over the declared default, but the range is always taken from here
    // for shader_clamp_parameters.
    if (!q->set_by_preset) q->value = def;
    q->minimum = lo;
    q->maximum = hi;
    q->declared = 1;
}

// Copies the file into s line by line, with each "#include" line replaced by that file's text and
// each parameter line left out. Failure at any depth stops all levels, and s then holds only part
// of the source.
static bool read_source_at(ShaderPreset* p, const char* path, ShaderSourceText* s, int depth)
{
    char* text = read_whole_file(path, nullptr);
    if (!text) {
        std::fprintf(stderr, "Unable to read file '%s'\n", path);
        return false;
    }
    char dir[SHADER_PATH_MAX];
    shader_dir_of(path, dir, sizeof dir);
    bool ok = true;
    for (char* line = text; line && ok;) {
        char* next = std::strchr(line, '\n');
        size_t n = next ? (size_t)(next - line) : std::strlen(line);
        if (!next && n == 0) break;  // nothing after the last line feed
        if (next) *next = 0;
        // Matched at the very start of the line only; an indented "#include" is copied as ordinary
        // text.
        if (n > 7 && std::strncmp(line, "#include", 8) == 0) {
            char name[SHADER_PATH_MAX], full[SHADER_PATH_MAX];
            next_token(line + 8, name, sizeof name);
            // The top file has depth 0, so 16 levels may nest below it. This is also what ends a
            // file that includes itself.
            if (depth >= SHADER_INCLUDE_DEPTH_MAX) {
                std::fprintf(stderr, "%s: #include \"%s\" nested more than %d deep\n", path, name,
                             (int)SHADER_INCLUDE_DEPTH_MAX);
                ok = false;
            } else if (!shader_join_path(dir, name, full, sizeof full)) {
                std::fprintf(stderr, "Unable to read file '%s%s'\n", dir, name);
                ok = false;
            } else {
                ok = read_source_at(p, full, s, depth + 1);
            }
        } else if (n > 16 && std::strncmp(line, "#pragma parameter", 17) == 0) {
            take_pragma_parameter(p, path, line + 17);
        } else {
            // Adding the line feed here also ends a last line that had none, so the text of an
            // included file cannot run into the line after the "#include".
            ok = source_append(s, line, n) && source_append(s, "\n", 1);
        }
        line = next ? next + 1 : nullptr;
    }
    // Freed only after the loop, because line and next point into it, also while an included file
    // is being read.
    std::free(text);
    return ok;
}

bool shader_read_source(ShaderPreset* p, const char* path, ShaderSourceText* s)
{
    return read_source_at(p, path, s, 0);
}

// ---------------------------------------------------------------------------
// Sizing.
// ---------------------------------------------------------------------------
static uint16_t pass_axis(uint8_t type, float scale, int in, int vp, bool last, int max_size)
{
    double v;
    switch (type) {
    case SHADER_SCALE_SOURCE: v = (double)in * scale; break;
    case SHADER_SCALE_VIEWPORT: v = (double)vp * scale; break;
    case SHADER_SCALE_ABSOLUTE: v = scale; break;
    // Unset type: the last pass fills the viewport and ignores its scale, while an earlier pass
    // scales its input, so 256 at scale 2 gives 512.
    default: v = last ? (double)vp : (double)in * scale; break;
    }
    // Sizes are stored in 16 bits, so a larger limit would wrap in the casts below.
    if (max_size > 0xFFFF) max_size = 0xFFFF;
    if (max_size < 1) max_size = 1;
    // Written as a negated test because every comparison with NaN is false; v < 1.0 would let NaN
    // through to the cast.
    if (!(v >= 1.0)) return 1;  // also NaN
    if (v >= (double)max_size) return (uint16_t)max_size;
    return (uint16_t)v;
}

void shader_pass_output_size(const ShaderPass* pass, int in_w, int in_h, int vp_w, int vp_h, bool last,
                             int max_size, uint16_t* out_w, uint16_t* out_h)
{
    *out_w = pass_axis(pass->scale_type_x, pass->scale_x, in_w, vp_w, last, max_size);
    *out_h = pass_axis(pass->scale_type_y, pass->scale_y, in_h, vp_h, last, max_size);
}
