// The GL side of the shader chain: building a preset's programs and objects
// once per load, and running its passes once per present.
//
// Coordinates: a pass draws the unit square through MVPMatrix. Intermediate
// passes take their texture coordinates from the positions, so every
// intermediate texture keeps the picture's first row at t = 0 like the frame
// texture; the last pass, which draws into the window, takes the vertically
// flipped half so the first row lands at the top.
#include "desktop/shader_chain.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/config.h"
#include "desktop/gl_png.h"

// Positions (0, 0), (1, 0), (0, 1), (1, 1), then the flipped coordinates.
static const float k_vertices[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
// Byte offset, 8 floats or 32 bytes, where the flipped coordinates start in the vertex buffer.
// Position (0, 0) pairs there with (0, 1), so the bottom of the window samples the picture's last
// row.
static const GLsizeiptr k_flipped_offset = 8 * sizeof(float);
// Column-major, as glUniformMatrix4fv reads it without transposing: x becomes 2x - 1 and y becomes
// 2y - 1, so (0, 0) goes to (-1, -1) and (1, 1) to (1, 1), filling the viewport.
static const float k_mvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};

// Limits of the context, read at each load.
static GLint s_max_texture_size = 4096;
// Once a pass has used up this many units, its remaining samplers are skipped rather than bound to
// a unit that does not exist.
static GLint s_max_texture_units = 16;

// ---------------------------------------------------------------------------
// GL words.
// ---------------------------------------------------------------------------
static GLint gl_wrap(uint8_t wrap)
{
    switch (wrap) {
    case SHADER_WRAP_REPEAT: return GL_REPEAT;
    // A core context has no GL_CLAMP; clamping to the edge is what it meant.
    case SHADER_WRAP_EDGE:
    case SHADER_WRAP_CLAMP: return GL_CLAMP_TO_EDGE;
    // Any other value lands here. The border colour is not set in this code, so GL's default,
    // transparent black, applies outside the picture.
    default: return GL_CLAMP_TO_BORDER;
    }
}

// A mipmap filter makes the texture incomplete until its whole mip chain exists, so callers that
// pass mipmap must also run glGenerateMipmap.
static GLint gl_min_filter(bool linear, bool mipmap)
{
    if (!mipmap) return linear ? GL_LINEAR : GL_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// Works on the texture bound to the active unit. The settings are stored in the texture object, so
// they hold until the next call for that texture. Magnification has no mipmap modes, hence the
// plain filter there.
static void set_texture_sampling(bool linear, bool mipmap, GLint wrap)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_min_filter(linear, mipmap));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// A texture without storage that samples complete (no mipmaps expected).
static GLuint new_texture()
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // GL's default minification filter expects mipmaps, which would leave a texture with just
    // level 0 incomplete.
    set_texture_sampling(false, false, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// ---------------------------------------------------------------------------
// Compiling.
// ---------------------------------------------------------------------------
bool shader_compile_program(ShaderPass* pass, bool fragment, const char* source, size_t length)
{
    // GLSL wants #version ahead of everything but comments and blank space, so the defines cannot
    // simply be put in front. The source goes in as three pieces: version line, defines, rest.
    // "#version 130\n..." gives a first piece of 13 bytes and a rest that starts at byte 13; a
    // source without the line gets version 330.
    const char* pieces[3];
    GLint lengths[3];
    const char* rest = source;
    size_t rest_len = length;
    if (length >= 8 && std::strncmp(source, "#version", 8) == 0) {
        const char* lf = (const char*)std::memchr(source, '\n', length);
        size_t first = lf ? (size_t)(lf - source) + 1 : length;
        pieces[0] = source;
        lengths[0] = (GLint)first;
        rest = source + first;
        rest_len = length - first;
    } else {
        pieces[0] = "#version 330\n";
        lengths[0] = (GLint)std::strlen(pieces[0]);
    }
    pieces[1] = fragment ? "#define FRAGMENT\n#define PARAMETER_UNIFORM\n" : "#define VERTEX\n#define PARAMETER_UNIFORM\n";
    lengths[1] = (GLint)std::strlen(pieces[1]);
    pieces[2] = rest;
    lengths[2] = (GLint)rest_len;

    GLuint sh = glCreateShader(fragment ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
    glShaderSource(sh, 3, pieces, lengths);
    glCompileShader(sh);
    GLint ok = GL_FALSE;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    char log[257];
    GLsizei log_len = 0;
    glGetShaderInfoLog(sh, 256, &log_len, log);
    // The buffer is uninitialised, so an empty log must be terminated by hand; log[0] then tells
    // whether there is anything to print.
    log[log_len > 0 && log_len <= 256 ? log_len : 0] = 0;
    // A log that comes with a successful compile holds warnings, which are printed too, worded
    // "While" instead of "Error".
    if (!ok || log[0])
        std::fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error",
                     fragment ? "fragment" : "vertex", pass->shader_path, log);
    // The program object stays in the pass on failure; shader_free_preset deletes it.
    if (!ok) {
        glDeleteShader(sh);
        return false;
    }
    glAttachShader(pass->program, sh);
    glDeleteShader(sh);  // the program keeps it
    return true;
}

// ---------------------------------------------------------------------------
// Uniforms.
// ---------------------------------------------------------------------------
static void locate_group(GLuint program, ShaderUniformGroup* g, const char* prefix)
{
    // Builds the names from the prefix: "" gives "InputSize", "PassPrev2" gives
    // "PassPrev2InputSize". A name the linked program does not use yields -1, which the drawing
    // code reads as "skip". The texture coordinate is a vertex attribute, so it is looked up by a
    // different call.
    char name[96];
    std::snprintf(name, sizeof name, "%sTexture", prefix);
    g->texture = glGetUniformLocation(program, name);
    std::snprintf(name, sizeof name, "%sInputSize", prefix);
    g->input_size = glGetUniformLocation(program, name);
    std::snprintf(name, sizeof name, "%sTextureSize", prefix);
    g->texture_size = glGetUniformLocation(program, name);
    std::snprintf(name, sizeof name, "%sTexCoord", prefix);
    g->tex_coord = glGetAttribLocation(program, name);
}

// Whether the active uniform name is declared as a float (shaders declare
// FrameCount and FrameDirection as int or float).
static uint8_t uniform_is_float(GLuint program, const char* name)
{
    // The type matters because GL rejects glUniform1f on an int uniform and glUniform1i on a float
    // one, leaving the value unset.
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, &name, &index);
    if (index == GL_INVALID_INDEX) return 0;
    GLint type = 0;
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_TYPE, &type);
    return type == GL_FLOAT;
}

// Location 0 is valid, so absence has to be marked with -1.
static void clear_group(ShaderUniformGroup* g) { g->texture = g->input_size = g->texture_size = g->tex_coord = -1; }

// Needs linked programs. Besides the locations it works out history_depth, which
// shader_load_preset uses to create the history textures. Passes count from 1 because entry 0
// stands for the incoming frame.
void shader_bind_uniforms(ShaderPreset* p)
{
    int depth = 0;
    for (int i = 1; i <= p->pass_count; i++) {
        ShaderPass* pass = &p->passes[i];
        ShaderPassUniforms* u = &pass->uniforms;
        GLuint prog = pass->program;
        // glUniform calls act on the program in use. The matrix is constant and uniform values
        // persist in a program, so this single upload serves later draws.
        glUseProgram(prog);
        u->mvp = glGetUniformLocation(prog, "MVPMatrix");
        if (u->mvp >= 0) glUniformMatrix4fv(u->mvp, 1, GL_FALSE, k_mvp);
        locate_group(prog, &u->input, "");
        u->output_size = glGetUniformLocation(prog, "OutputSize");
        u->frame_count = glGetUniformLocation(prog, "FrameCount");
        u->frame_direction = glGetUniformLocation(prog, "FrameDirection");
        u->frame_count_is_float = u->frame_count >= 0 ? uniform_is_float(prog, "FrameCount") : 0;
        u->frame_direction_is_float = u->frame_direction >= 0 ? uniform_is_float(prog, "FrameDirection") : 0;
        u->lut_tex_coord = glGetAttribLocation(prog, "LUTTexCoord");
        u->vertex_coord = glGetAttribLocation(prog, "VertexCoord");
        locate_group(prog, &u->orig, "Orig");
        char prefix[32];
        for (int k = 0; k < SHADER_MAX_HISTORY; k++) {
            if (k == 0) std::snprintf(prefix, sizeof prefix, "Prev");
            else std::snprintf(prefix, sizeof prefix, "Prev%d", k);
            locate_group(prog, &u->prev[k], prefix);
            // The depth is the oldest picture sampled plus one: a shader that reads just Prev3
            // gives 4, since the pictures in between must be kept until they reach that age. Size
            // or coordinate names without the texture do not count.
            if (u->prev[k].texture >= 0 && depth < k + 1) depth = k + 1;
        }
        for (int j = 0; j < SHADER_MAX_PASSES; j++) {
            if (j < p->pass_count) {
                std::snprintf(prefix, sizeof prefix, "Pass%d", j);
                locate_group(prog, &u->pass[j], prefix);
                std::snprintf(prefix, sizeof prefix, "PassPrev%d", j);
                locate_group(prog, &u->pass_prev[j], prefix);
            } else {
                // Passes the preset does not have are marked absent, so no slot keeps a stale
                // location.
                clear_group(&u->pass[j]);
                clear_group(&u->pass_prev[j]);
            }
        }
        for (int t = 0; t < SHADER_MAX_LUTS; t++)
            u->lut[t] = t < p->lut_count ? glGetUniformLocation(prog, p->luts[t].name) : -1;
        // The same parameter can sit at a different location in each program, so locations are
        // stored per pass.
        for (int k = 0; k < p->parameter_count; k++)
            p->parameters[k].location[i] = glGetUniformLocation(prog, p->parameters[k].name);
    }
    glUseProgram(0);
    p->history_depth = depth;
}

// ---------------------------------------------------------------------------
// Loading.
// ---------------------------------------------------------------------------
static bool ends_with(const char* s, const char* tail)
{
    // The length test comes first so that s + n - m cannot point before the start of s. The
    // comparison is case-sensitive.
    size_t n = std::strlen(s), m = std::strlen(tail);
    return n >= m && std::strcmp(s + n - m, tail) == 0;
}

// Returns false at the first problem and leaves the objects made so far in the pass; the caller
// then releases the whole preset.
static bool build_pass(ShaderPreset* p, int i, ShaderSourceText* src)
{
    ShaderPass* pass = &p->passes[i];
    if (!pass->shader_path[0]) {
        // Preset files number shaders from 0, so pass 1 is reported as shader0.
        std::fprintf(stderr, "shader%d attribute missing\n", i - 1);
        return false;
    }
    char full[SHADER_PATH_MAX];
    // One text buffer serves all passes, so the previous pass's source has to go before the next
    // is read.
    shader_source_reset(src);
    bool read = shader_join_path(p->base_dir, pass->shader_path, full, sizeof full);
    if (!read) std::fprintf(stderr, "Unable to read file '%s%s'\n", p->base_dir, pass->shader_path);
    else read = shader_read_source(p, full, src);
    if (!read || src->length == 0) {
        std::fprintf(stderr, "Couldn't read shader in file '%s'\n", pass->shader_path);
        return false;
    }
    pass->program = glCreateProgram();
    // Both stages come from the same text; the VERTEX or FRAGMENT define selects the part that
    // each compiles.
    if (!shader_compile_program(pass, false, src->text, src->length)) return false;
    if (!shader_compile_program(pass, true, src->text, src->length)) return false;
    glLinkProgram(pass->program);
    GLint ok = GL_FALSE;
    glGetProgramiv(pass->program, GL_LINK_STATUS, &ok);
    char log[257];
    GLsizei log_len = 0;
    glGetProgramInfoLog(pass->program, 256, &log_len, log);
    log[log_len > 0 && log_len <= 256 ? log_len : 0] = 0;
    if (!ok || log[0])
        std::fprintf(stderr, "%s linking shader in file '%s':\n%s\n", ok ? "While" : "Error", pass->shader_path, log);
    if (!ok) return false;
    glGenFramebuffers(1, &pass->framebuffer);
    // The texture has no storage yet: its size depends on the frame and window, so
    // allocate_pass_texture supplies it at draw time.
    pass->texture = new_texture();
    return true;
}

// A picture that cannot be loaded or exceeds the texture size limit is reported but does not fail
// the preset, unlike a broken shader.
static void build_lut(ShaderPreset* p, ShaderLut* t)
{
    glGenTextures(1, &t->texture);
    glBindTexture(GL_TEXTURE_2D, t->texture);
    set_texture_sampling(t->filter == SHADER_FILTER_LINEAR, t->mipmap != 0, gl_wrap(t->wrap));
    if (t->path[0]) {
        char full[SHADER_PATH_MAX];
        int w = 0, h = 0;
        uint8_t* px = nullptr;
        if (shader_join_path(p->base_dir, t->path, full, sizeof full)) px = gl_png_load_rgba(full, &w, &h);
        if (px && w <= s_max_texture_size && h <= s_max_texture_size) {
            // Unpack alignment is context-wide state that another upload may have changed. RGBA
            // rows are multiples of 4 bytes, so 4 fits any width.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        } else {
            std::fprintf(stderr, "Unable to read PNG '%s'\n", full[0] ? full : t->path);
        }
        gl_png_free(px);
    }
    // Mip levels are derived from level 0, so this has to follow the upload.
    if (t->mipmap) glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Needs a current GL context. Returns null on failure with everything released; otherwise the
// caller owns the preset and gives it back through shader_free_preset.
ShaderPreset* shader_load_preset(const char* path_in)
{
    if (!path_in || !path_in[0]) return nullptr;
    ShaderPreset* p = shader_preset_create();
    if (!p) return nullptr;
    shader_resolve_preset_path(path_in, p->path, sizeof p->path);
    // A bare .glsl file is treated as a preset of one pass; any other file is parsed as a preset,
    // with its directory as the base for the relative paths inside.
    if (ends_with(p->path, ".glsl")) {
        shader_preset_single_pass(p, p->path);
    } else {
        shader_dir_of(p->path, p->base_dir, sizeof p->base_dir);
        if (!shader_parse_preset(p, p->path)) {
            std::fprintf(stderr, "Unable to read file '%s'\n", p->path);
            // No GL objects exist at this point, so destroying the preset is enough; later
            // failures go through shader_free_preset.
            shader_preset_destroy(p);
            return nullptr;
        }
    }
    // Read before the tables are built, because build_lut checks picture sizes against the limit.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &s_max_texture_size);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &s_max_texture_units);
    if (s_max_texture_size < 64) s_max_texture_size = 64;

    ShaderSourceText src = {};
    bool ok = true;
    for (int i = 1; i <= p->pass_count && ok; i++) ok = build_pass(p, i, &src);
    shader_source_free(&src);
    if (!ok) {
        shader_free_preset(p);
        return nullptr;
    }
    for (int t = 0; t < p->lut_count; t++) build_lut(p, &p->luts[t]);
    shader_clamp_parameters(p);
    shader_bind_uniforms(p);
    // These textures go into the slots that the first presents hand out. With a depth of 2 they
    // take the last two slots, which are what counter values 0 and 1 minus 2 select after masking.
    // This must follow shader_bind_uniforms, which sets the depth.
    for (int k = 0; k < p->history_depth; k++) p->history[SHADER_HISTORY_SLOTS - 1 - k].name = new_texture();

    // A core context does not draw without a vertex array object. The attribute pointers are set
    // per draw instead, as locations differ between programs.
    glGenVertexArrays(1, &p->vertex_array);
    glGenBuffers(1, &p->vertex_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, p->vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof k_vertices, k_vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    p->frame_counter = 0;
    return p;
}

// Accepts null and half-built presets, since names of 0 are skipped. Entry 0 is left out because
// its texture belongs to the caller's frame.
void shader_free_preset(ShaderPreset* p)
{
    if (!p) return;
    for (int i = 1; i <= p->pass_count; i++) {
        ShaderPass* pass = &p->passes[i];
        if (pass->program) glDeleteProgram(pass->program);
        if (pass->texture) glDeleteTextures(1, &pass->texture);
        if (pass->framebuffer) glDeleteFramebuffers(1, &pass->framebuffer);
    }
    for (int t = 0; t < p->lut_count; t++)
        if (p->luts[t].texture) glDeleteTextures(1, &p->luts[t].texture);
    // Rendering swaps names between the caller's frame and this array, so this may delete a
    // texture the caller created, while the caller's frame holds one created here.
    for (GlFrameTexture& h : p->history)
        if (h.name) glDeleteTextures(1, &h.name);
    if (p->vertex_buffer) glDeleteBuffers(1, &p->vertex_buffer);
    if (p->vertex_array) glDeleteVertexArrays(1, &p->vertex_array);
    shader_preset_destroy(p);
}

// ---------------------------------------------------------------------------
// Rendering.
// ---------------------------------------------------------------------------
// Attribute arrays enabled for the pass being drawn, disabled after it.
struct EnabledAttribs {
    GLint loc[64];
    int count;
};

// Describes tightly packed pairs of floats in the buffer bound to GL_ARRAY_BUFFER, so that binding
// must be in place. The offset is in bytes and is cast to a pointer only because the GL call takes
// one.
static void enable_attrib(EnabledAttribs* e, GLint loc, GLsizeiptr offset)
{
    if (loc < 0) return;
    glEnableVertexAttribArray((GLuint)loc);
    glVertexAttribPointer((GLuint)loc, 2, GL_FLOAT, GL_FALSE, 0, (const void*)offset);
    // Recorded so the array can be disabled after the draw; the next program may use other
    // locations.
    if (e->count < 64) e->loc[e->count++] = loc;
}

// Next free texture unit, counted from 0 again for each pass and shared by its frame, history,
// table and pass textures.
struct UnitCursor {
    GLint next;
};

static void bind_group(const ShaderUniformGroup* g, GLuint texture, int w, int h, GLsizeiptr tc_offset,
                       UnitCursor* units, EnabledAttribs* attribs)
{
    // A unit is consumed only when the program samples the texture, so unused groups do not eat
    // into the limit.
    if (g->texture >= 0 && units->next < s_max_texture_units) {
        glActiveTexture(GL_TEXTURE0 + (GLenum)units->next);
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(g->texture, units->next);
        units->next++;
    }
    if (g->input_size >= 0) glUniform2f(g->input_size, (float)w, (float)h);
    // Pictures fill their textures without padding, so both sizes are the same.
    if (g->texture_size >= 0) glUniform2f(g->texture_size, (float)w, (float)h);
    enable_attrib(attribs, g->tex_coord, tc_offset);
}

// Expects the pass's program in use and the vertex buffer bound. The input is bound first and so
// gets unit 0 if sampled.
static void set_pass_uniforms(ShaderPreset* p, int i, bool last, EnabledAttribs* attribs)
{
    const ShaderPass* pass = &p->passes[i];
    const ShaderPass* in = &p->passes[i - 1];
    const ShaderPassUniforms* u = &pass->uniforms;
    GLsizeiptr tc = last ? k_flipped_offset : 0;
    UnitCursor units = {0};

    bind_group(&u->input, in->texture, in->out_width, in->out_height, tc, &units, attribs);
    if (u->output_size >= 0) glUniform2f(u->output_size, (float)pass->out_width, (float)pass->out_height);
    uint32_t fc = p->frame_counter;
    // With a modulus of 60, counter 125 is passed as 5; a modulus of 0 leaves the counter as it
    // is.
    if (pass->frame_count_mod > 0) fc %= (uint32_t)pass->frame_count_mod;
    if (u->frame_count >= 0) {
        if (u->frame_count_is_float) glUniform1f(u->frame_count, (float)fc);
        else glUniform1i(u->frame_count, (GLint)fc);
    }
    if (u->frame_direction >= 0) {
        if (u->frame_direction_is_float) glUniform1f(u->frame_direction, 1.0f);
        else glUniform1i(u->frame_direction, 1);
    }
    enable_attrib(attribs, u->lut_tex_coord, tc);
    enable_attrib(attribs, u->vertex_coord, 0);

    const ShaderPass* orig = &p->passes[0];
    bind_group(&u->orig, orig->texture, orig->out_width, orig->out_height, tc, &units, attribs);
    for (int k = 0; k < p->history_depth; k++) {
        // k = 0 is the previous present: at counter 10 it reads the slot written at counter 9. At
        // counter 0 the unsigned subtraction wraps and the mask picks the last slot, which works
        // because the slot count is a power of two.
        const GlFrameTexture* h = &p->history[(p->frame_counter - 1u - (uint32_t)k) & (SHADER_HISTORY_SLOTS - 1)];
        // A width of 0 marks a slot that has not received a picture yet, as during the first
        // presents.
        if (h->width != 0) bind_group(&u->prev[k], h->name, h->width, h->height, tc, &units, attribs);
    }
    for (int t = 0; t < p->lut_count; t++) {
        if (u->lut[t] < 0 || units.next >= s_max_texture_units) continue;
        glActiveTexture(GL_TEXTURE0 + (GLenum)units.next);
        glBindTexture(GL_TEXTURE_2D, p->luts[t].texture);
        glUniform1i(u->lut[t], units.next);
        units.next++;
    }
    // Stops before i: pass i is being drawn, and later passes have not run yet in this present.
    for (int j = 1; j < i; j++) {
        const ShaderPass* q = &p->passes[j];
        bind_group(&u->pass[j], q->texture, q->out_width, q->out_height, tc, &units, attribs);
    }
    for (int j = 1; j < i; j++) {
        // Counts backwards from the current pass: for i = 4, PassPrev1 is pass 3 and PassPrev3 is
        // pass 1.
        const ShaderPass* q = &p->passes[i - j];
        bind_group(&u->pass_prev[j], q->texture, q->out_width, q->out_height, tc, &units, attribs);
    }
    // Sent on every draw, so a changed parameter value shows at the next present.
    for (int k = 0; k < p->parameter_count; k++) {
        GLint loc = p->parameters[k].location[i];
        if (loc >= 0) glUniform1f(loc, p->parameters[k].value);
    }
    glActiveTexture(GL_TEXTURE0);
}

// Gives a pass's output texture storage of its current size (only when the
// size changed) and attaches it to the pass's framebuffer.
static void allocate_pass_texture(ShaderPass* pass)
{
    // Bound even when the size is unchanged; the early return below skips only the reallocation
    // and the attachment.
    glBindTexture(GL_TEXTURE_2D, pass->texture);
    if (pass->alloc_width == pass->out_width && pass->alloc_height == pass->out_height) return;
    // The sRGB flag wins when a preset sets both formats.
    if (pass->srgb_framebuffer)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, pass->out_width, pass->out_height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    else if (pass->float_framebuffer)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, pass->out_width, pass->out_height, 0, GL_RGBA, GL_FLOAT, nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pass->out_width, pass->out_height, 0, GL_RGBA,
                     GL_UNSIGNED_INT_8_8_8_8, nullptr);
    pass->alloc_width = pass->out_width;
    pass->alloc_height = pass->out_height;
    glBindFramebuffer(GL_FRAMEBUFFER, pass->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pass->texture, 0);
}

// Draws frame through the passes into the rectangle x, y, w, h of the framebuffer bound on entry.
// With history in use, frame comes back naming another texture with its size reset, so the caller
// must upload the next picture to the name it finds there.
void shader_render_passes(ShaderPreset* p, GlFrameTexture* frame, int x, int y, int w, int h)
{
    if (!p || !frame || p->pass_count < 1) return;
    ShaderPass* entry = &p->passes[0];
    // The frame poses as the output of pass 0, so pass 1 finds its input the same way as the
    // others.
    entry->texture = frame->name;
    entry->out_width = frame->width;
    entry->out_height = frame->height;
    // Saved because intermediate passes bind their own framebuffers, while the last one draws into
    // this one.
    GLint entry_fb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &entry_fb);
    glBindVertexArray(p->vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, p->vertex_buffer);

    for (int i = 1; i <= p->pass_count; i++) {
        ShaderPass* pass = &p->passes[i];
        const ShaderPass* in = &p->passes[i - 1];
        bool last = i == p->pass_count;
        // Recomputed at each present, since the frame and the window rectangle may have changed
        // size.
        shader_pass_output_size(pass, in->out_width, in->out_height, w, h, last, s_max_texture_size,
                                &pass->out_width, &pass->out_height);
        if (last) {
            glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)entry_fb);
            glViewport(x, y, w, h);
        } else {
            allocate_pass_texture(pass);
            // Makes GL encode to sRGB on writing. It is switched off after the draw so that it
            // does not affect later passes or the window.
            if (pass->srgb_framebuffer) glEnable(GL_FRAMEBUFFER_SRGB);
            glViewport(0, 0, pass->out_width, pass->out_height);
            glBindFramebuffer(GL_FRAMEBUFFER, pass->framebuffer);
        }

        // The pass input.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, in->texture);
        // Without a filter in the preset, intermediate passes sample nearest and the last one
        // follows the user's setting.
        bool linear = pass->filter == SHADER_FILTER_LINEAR ||
                      (pass->filter == SHADER_FILTER_UNSET && last && g_config.linear_filtering);
        set_texture_sampling(linear, pass->mipmap_input != 0, gl_wrap(pass->wrap));
        // The input was redrawn or uploaded anew since the last present, so its smaller levels are
        // stale.
        if (pass->mipmap_input) glGenerateMipmap(GL_TEXTURE_2D);

        glUseProgram(pass->program);
        EnabledAttribs attribs;
        attribs.count = 0;
        set_pass_uniforms(p, i, last, &attribs);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        for (int k = 0; k < attribs.count; k++) glDisableVertexAttribArray((GLuint)attribs.loc[k]);
        if (pass->srgb_framebuffer) glDisable(GL_FRAMEBUFFER_SRGB);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)entry_fb);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);

    // History: the texture that receives the next picture is the one no
    // longer needed; pixels are never copied.
    int d = p->history_depth;
    // Example with depth 2: at counter 5 the frame goes into slot 5 and slot 3 is handed back,
    // since the next present reads slots 5 and 4. The depth must stay below the slot count, or the
    // slot handed back would be the one just written. Clearing it leaves each texture name with
    // one holder, so none is deleted twice.
    if (d > 0) {
        uint32_t mask = SHADER_HISTORY_SLOTS - 1;
        p->history[p->frame_counter & mask] = *frame;
        GlFrameTexture* give = &p->history[(p->frame_counter - (uint32_t)d) & mask];
        *frame = *give;
        *give = GlFrameTexture{};
    }
    // Advances after the swap, because both the history reads and the slot exchange of one present
    // rely on the same value.
    p->frame_counter++;
}
