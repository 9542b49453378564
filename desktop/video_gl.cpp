// OpenGL back end: one frame texture, a plain quad program, a flash program
// for the screenshot flash, and the current shader preset.
#include "desktop/video_gl.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/screenshot.h"
#include "desktop/shader_chain.h"
#include "desktop/title.h"
#include "runtime/state/host_log.h"
#include "runtime/state/osd.h"

// Draws each composed picture with OpenGL and swaps the window. A present is begin_draw, which
// lends out a CPU buffer, then the caller's drawing, then end_draw, which uploads the buffer,
// draws it through the preset or the plain program and swaps. Nearly all state sits in s_gl: init
// fills it, shutdown empties it, and without a context drawing, shader switching and shutdown do
// nothing. The swap mode and the present hook live outside it, so they can be set before init and
// outlast a shutdown.
const OutputBackend g_gl_output_backend = {
    video_gl_init, video_gl_destroy, video_gl_get_output_size, video_gl_begin_draw, video_gl_end_draw,
    video_gl_vsync_changed,
};

static const char k_vertex_src[] =
    "#version 330 core\n"
    "layout(location = 0) in vec3 aPos; layout(location = 1) in vec2 aTexCoord; out vec2 TexCoord; void main(void) "
    "{ gl_Position = vec4(aPos, 1.0); TexCoord = vec2(aTexCoord.x, aTexCoord.y); }";
static const char k_plain_src[] =
    "#version 330 core\n"
    "out vec4 FragColor; in vec2 TexCoord; uniform sampler2D texture1; void main(void) { FragColor = "
    "texture(texture1, TexCoord); }";
// Linked with the same vertex stage as the plain program; it leaves TexCoord unread, which OpenGL
// allows.
static const char k_flash_src[] =
    "#version 330 core\n"
    "out vec4 FragColor; uniform vec4 color; void main(void) { FragColor = color; }";

// Position (x, y, z) and texture coordinate (u, v): the first picture row
// (t = 0) at the top.
static const float k_quad[20] = {
    -1, 1, 0, 0, 0,  -1, -1, 0, 0, 1,  1, 1, 0, 1, 0,  1, -1, 0, 1, 1,
};

static const double k_flash_seconds = 0.15;

// Settings handed over before init.
static int s_swap_mode;
// Tells a mode of 0 that was asked for from no request at all, where g_config decides.
static bool s_swap_given;
static VideoPresentRectHook s_present_hook;

// The default value means "no back end running". flash_start needs its own initialiser, as 0 would
// count as a flash under way.
struct GlBackendState {
    SDL_Window* window;
    SDL_GLContext context;
    // The surface begin_draw hands out.
    uint32_t* pixels;
    // Grows but never shrinks before shutdown, so a smaller picture reuses the buffer.
    size_t capacity;             // in pixels
    int pic_w, pic_h;
    // While false, end_draw skips the upload and draws the texture's former picture again.
    bool surface_out;            // begin_draw handed out a surface this present
    GlFrameTexture frame;
    GLuint plain_program, flash_program;
    GLint plain_sampler, flash_color;
    GLuint quad_vao, quad_vbo;
    GLint max_texture_size;
    ShaderPreset* preset;
    char preset_path[SHADER_PATH_MAX];
    // preset_path may hold a cut copy, so the full length is needed to tell a long path from a
    // shorter one with the same beginning.
    size_t preset_path_len;      // full length of the applied text
    bool path_applied;
    bool screenshot_pending;
    double flash_start = -1;     // -1 = none
};
static GlBackendState s_gl;

// ---------------------------------------------------------------------------
// Set-up.
// ---------------------------------------------------------------------------
void video_gl_install_backend(OutputBackend* dest)
{
    // SDL reads these attributes when it creates the window and the context, so this has to run
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    if (dest) *dest = g_gl_output_backend;
}

void video_gl_install_backend() { video_gl_install_backend(&g_output); }

void video_gl_set_swap_mode(int mode)
{
    s_swap_mode = mode;
    s_swap_given = true;
}

void video_gl_set_present_hook(VideoPresentRectHook hook) { s_present_hook = hook; }

void video_gl_request_screenshot() { s_gl.screenshot_pending = true; }

// Both tests count: the table can be installed before init has made a context, and a context can
// outlive a change of g_output.
bool video_gl_active() { return s_gl.context != nullptr && g_output.end_draw == video_gl_end_draw; }

bool video_gl_preset_loaded() { return s_gl.preset != nullptr; }

const ShaderPreset* video_gl_current_preset() { return s_gl.preset; }

static void apply_swap_interval()
{
    int mode = s_swap_given ? s_swap_mode : (g_config.disable_frame_delay ? 0 : 1);
    // Only a refused negative mode falls back to 1; doing so for a refused 0 would turn on the
    // very wait the caller declined.
    if (SDL_GL_SetSwapInterval(mode) != 0 && mode < 0) SDL_GL_SetSwapInterval(1);
}

static GLuint compile_stage(GLenum type, const char* src)
{
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = GL_FALSE;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[513];
        GLsizei n = 0;
        glGetShaderInfoLog(sh, 512, &n, log);
        // The buffer has one byte more than the 512 passed to OpenGL, so even n = 512 leaves room
        // for the terminator; any length outside 1..512 gives an empty text.
        log[n > 0 && n <= 512 ? n : 0] = 0;
        std::printf("%s\n", log);
    }
    return sh;
}

static GLuint link_program(GLuint vs, GLuint fs)
{
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    GLint ok = GL_FALSE;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[513];
        GLsizei n = 0;
        glGetProgramInfoLog(prog, 512, &n, log);
        log[n > 0 && n <= 512 ? n : 0] = 0;
        std::printf("%s\n", log);
    }
    return prog;
}

bool video_gl_init(SDL_Window* window)
{
    s_gl.window = window;
    s_gl.context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!s_gl.context) {
        std::printf("Failed to create OpenGL context: %s\n", SDL_GetError());
        std::fflush(stdout);
        s_gl.window = nullptr;
        return false;
    }
    SDL_GL_MakeCurrent(window, s_gl.context);
    apply_swap_interval();
    // epoxy reports ten times the major version plus the minor, so 3.3 is 33. The query needs the
    // context made current above.
    if (epoxy_gl_version() < 33) desktop_fatal_error("You need OpenGL 3.3");
    const GLubyte* version = glGetString(GL_VERSION);
    host_log("opengl context: %s", version ? reinterpret_cast<const char*>(version) : "(unknown)");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &s_gl.max_texture_size);
    // A limit of 0 would make begin_draw refuse every picture. The upper bound is there because
    // end_draw stores the picture size in 16-bit fields, where 65,536 would become 0.
    if (s_gl.max_texture_size < 64) s_gl.max_texture_size = 64;
    if (s_gl.max_texture_size > 0xFFFF) s_gl.max_texture_size = 0xFFFF;

    glGenTextures(1, &s_gl.frame.name);
    glBindTexture(GL_TEXTURE_2D, s_gl.frame.name);
    // OpenGL's default minifying filter expects mipmaps; this texture has only level 0 and would
    // be incomplete with it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    // No picture has size 0, so the first upload takes the glTexImage2D path and allocates
    // storage.
    s_gl.frame.width = s_gl.frame.height = 0;

    glGenVertexArrays(1, &s_gl.quad_vao);
    glGenBuffers(1, &s_gl.quad_vbo);
    glBindVertexArray(s_gl.quad_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_gl.quad_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof k_quad, k_quad, GL_STATIC_DRAW);
    // A vertex is five floats, 20 bytes, with the texture coordinate after the first three, at
    // byte 12. The vertex array remembers both layouts and their buffer, so draw_quad binds
    // nothing else.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, (const void*)0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (const void*)12);
    glEnableVertexAttribArray(1);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    GLuint vs = compile_stage(GL_VERTEX_SHADER, k_vertex_src);
    GLuint plain = compile_stage(GL_FRAGMENT_SHADER, k_plain_src);
    GLuint flash = compile_stage(GL_FRAGMENT_SHADER, k_flash_src);
    s_gl.plain_program = link_program(vs, plain);
    s_gl.flash_program = link_program(vs, flash);
    // The linked programs keep what they need; deleting the stages here only drops the separate
    // names.
    glDeleteShader(vs);
    glDeleteShader(plain);
    glDeleteShader(flash);
    s_gl.plain_sampler = glGetUniformLocation(s_gl.plain_program, "texture1");
    s_gl.flash_color = glGetUniformLocation(s_gl.flash_program, "color");
    glUseProgram(s_gl.plain_program);
    // A uniform can only be set this way while its program is in use. Unit 0 matches the
    // GL_TEXTURE0 that end_draw selects.
    if (s_gl.plain_sampler >= 0) glUniform1i(s_gl.plain_sampler, 0);
    glUseProgram(0);
    std::fflush(stdout);

    s_gl.flash_start = -1;
    // Makes the switch below load the configured preset even if the path text equals a remembered
    // one.
    s_gl.path_applied = false;
    video_gl_switch_shader();
    return true;
}

void video_gl_destroy() {}

// The context is made current first, since the GL deletions act on the current one. Resetting s_gl
// last makes a second call return at once and lets init run again.
void video_gl_shutdown()
{
    if (!s_gl.context) return;
    SDL_GL_MakeCurrent(s_gl.window, s_gl.context);
    shader_free_preset(s_gl.preset);
    s_gl.preset = nullptr;
    if (s_gl.frame.name) glDeleteTextures(1, &s_gl.frame.name);
    glDeleteProgram(s_gl.plain_program);
    glDeleteProgram(s_gl.flash_program);
    glDeleteBuffers(1, &s_gl.quad_vbo);
    glDeleteVertexArrays(1, &s_gl.quad_vao);
    SDL_GL_DeleteContext(s_gl.context);
    std::free(s_gl.pixels);
    s_gl = GlBackendState{};
}

// ---------------------------------------------------------------------------
// Shader presets.
// ---------------------------------------------------------------------------
void video_gl_switch_shader()
{
    // Loading needs the context; init applies the path once it exists.
    if (!s_gl.context) return;
    const char* want = g_config.shader ? g_config.shader : "";
    size_t len = std::strlen(want);
    // The comparison stops at size - 1 characters, all that the stored copy can hold. A path that
    // failed to load counts as applied too, so it is not tried again until the setting changes.
    if (s_gl.path_applied && len == s_gl.preset_path_len &&
        std::strncmp(want, s_gl.preset_path, sizeof s_gl.preset_path - 1) == 0)
        return;
    shader_free_preset(s_gl.preset);
    s_gl.preset = nullptr;
    std::snprintf(s_gl.preset_path, sizeof s_gl.preset_path, "%s", want);
    s_gl.preset_path_len = len;
    s_gl.path_applied = true;
    // An empty path selects the plain quad; the old preset is already gone by now.
    if (!want[0]) return;
    if (len >= sizeof s_gl.preset_path) {
        std::fprintf(stderr, "Unable to read file '%s' (path too long)\n", want);
        return;
    }
    s_gl.preset = shader_load_preset(want);
    if (s_gl.preset) host_log("shader preset loaded: %s (%d passes)", want, (int)s_gl.preset->pass_count);
    else host_log("shader preset FAILED: %s; drawing the plain picture", want);
}

// ---------------------------------------------------------------------------
// Drawing.
// ---------------------------------------------------------------------------
void video_gl_get_output_size(int* w, int* h)
{
    *w = 0;
    *h = 0;
    // The drawable size is in pixels and can exceed the window size on high-density displays.
    if (s_gl.window) SDL_GL_GetDrawableSize(s_gl.window, w, h);
}

void video_gl_begin_draw(int w, int h, uint32_t** pixels, int* pitch)
{
    *pixels = nullptr;
    *pitch = 0;
    // Cleared before the checks, so a refused size or failed allocation cannot make end_draw
    // upload a stale buffer.
    s_gl.surface_out = false;
    if (!s_gl.context || w < 1 || h < 1 || w > s_gl.max_texture_size || h > s_gl.max_texture_size) return;
    size_t need = (size_t)w * (size_t)h;
    // The old pixels are not needed, so free and malloc avoid a copy. Going from 256 x 224 (57,344
    // pixels) to 512 x 224 (114,688) allocates 458,752 bytes. After a failure capacity is 0, so
    // the next call tries again.
    if (need > s_gl.capacity) {
        std::free(s_gl.pixels);
        s_gl.pixels = (uint32_t*)std::malloc(need * 4);
        s_gl.capacity = s_gl.pixels ? need : 0;
        if (!s_gl.pixels) return;
    }
    s_gl.pic_w = w;
    s_gl.pic_h = h;
    s_gl.surface_out = true;
    *pixels = s_gl.pixels;
    *pitch = w * 4;
}

void video_aspect_viewport(int pic_w, int pic_h, int out_w, int out_h, int aspect_row, bool ignore_aspect,
                           TitleRect* out)
{
    video_aspect_rect(pic_w, pic_h, out_w, out_h, aspect_row, ignore_aspect, out);
}

double video_gl_flash_alpha(double elapsed)
{
    if (elapsed >= k_flash_seconds) return -1.0;
    if (elapsed < 0) elapsed = 0;
    // Fades evenly from half white: 0.5 at 0 s, 0.25 at 0.075 s, and the -1 above from 0.15 s on.
    return (1.0 - elapsed / k_flash_seconds) * 0.5;
}

// Reads the whole output, black bars included, from the back buffer. It must run before the swap,
// after which that buffer's content is undefined.
static void save_screenshot(int w, int h)
{
    if (w < 1 || h < 1) return;
    uint8_t* buf = (uint8_t*)std::malloc((size_t)w * (size_t)h * 4);
    if (!buf) return;  // no memory: silently no screenshot
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, buf);
    char path[SCREENSHOT_PATH_MAX];
    // The flash starts only once the file is saved. On failure errno is read straight away, before
    // the free below could change it.
    if (screenshot_save_bgra(buf, w * 4, w, h, true, path, sizeof path)) s_gl.flash_start = desktop_seconds();
    else osd_toast(screenshot_failure_toast(errno), 3000);
    std::free(buf);
}

// The quad spans the full -1..1 range, so the caller's viewport decides where it lands; the caller
// also chooses the program.
static void draw_quad()
{
    glBindVertexArray(s_gl.quad_vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}

void video_gl_end_draw()
{
    if (!s_gl.context) return;
    int ow = 0, oh = 0;
    video_gl_get_output_size(&ow, &oh);
    int pw = s_gl.pic_w, ph = s_gl.pic_h;
    int aspect = g_config.display_aspect >= 3 ? 0 : g_config.display_aspect;
    TitleRect r;
    video_aspect_viewport(pw, ph, ow, oh, aspect, g_config.ignore_aspect_ratio != 0, &r);
    // The hook may change the rectangle, so it runs before the flip below. With an output 480
    // high, r.y = 20 and a height of 400, gl_y is 480 - 20 - 400 = 60.
    if (s_present_hook) s_present_hook(pw, ph, ow, oh, &r);
    // The rectangle counts from the top like the SDL back end's; OpenGL's
    // viewport counts from the bottom.
    int gl_y = oh - r.y - r.height;

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_gl.frame.name);
    if (s_gl.surface_out) {
        // Pixel-store settings belong to the whole context, so they are set again here. Row length
        // 0 means rows lie back to back, as begin_draw's pitch of w * 4 promises.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // An unchanged size refills the existing storage; a new one reallocates it. The format
        // pair reads each uint32_t as 0xAARRGGBB whatever the machine's byte order.
        if (pw == s_gl.frame.width && ph == s_gl.frame.height) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pw, ph, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, s_gl.pixels);
        } else {
            s_gl.frame.width = (uint16_t)pw;
            s_gl.frame.height = (uint16_t)ph;
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pw, ph, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, s_gl.pixels);
        }
        s_gl.surface_out = false;
    }

    glViewport(0, 0, ow, oh);
    // The rectangle may leave bars at the edges, and a swap leaves the back buffer undefined, so
    // everything is blackened first.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    if (s_gl.preset) {
        shader_render_passes(s_gl.preset, &s_gl.frame, r.x, gl_y, r.width, r.height);
    } else {
        glViewport(r.x, gl_y, r.width, r.height);
        glUseProgram(s_gl.plain_program);
        // Set at each present, so a changed setting shows with the next picture. These calls act
        // on the frame texture still bound from the upload.
        GLint filter = g_config.linear_filtering ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        // A preset may have left another wrap mode on this texture; the
        // plain picture must not blend in the opposite edge or a border.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        draw_quad();
        glUseProgram(0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    // Taken after the picture and before the flash, so the flash never appears in the file.
    // Clearing the request first means a failed save is not repeated at each present.
    if (s_gl.screenshot_pending) {
        s_gl.screenshot_pending = false;
        save_screenshot(ow, oh);
    }

    if (s_gl.flash_start >= 0) {
        // Back to the full output, so the flash covers the bars too. A shot saved just above
        // starts its flash in this same present.
        glViewport(0, 0, ow, oh);
        double a = video_gl_flash_alpha(desktop_seconds() - s_gl.flash_start);
        if (a < 0) {
            s_gl.flash_start = -1;
        } else {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(s_gl.flash_program);
            glUniform4f(s_gl.flash_color, 1.0f, 1.0f, 1.0f, (float)a);
            draw_quad();
            glUseProgram(0);
            // Left on, blending would also apply to the next present's picture.
            glDisable(GL_BLEND);
        }
    }
    SDL_GL_SwapWindow(s_gl.window);
}

// The swap interval applies to the current context, hence the order. The shader switch returns
// early when the path is unchanged.
void video_gl_vsync_changed()
{
    if (s_gl.context && s_gl.window) SDL_GL_MakeCurrent(s_gl.window, s_gl.context);
    if (s_gl.context) apply_swap_interval();
    video_gl_switch_shader();
}
