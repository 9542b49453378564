// The OpenGL back end and the shader chain on a real GL 3.3 core context.
//
// Each test that needs a display runs itself again in a child process on a
// private Xvfb server (started with -displayfd, so parallel runs never pick
// the same display), and skips when no server or no GL context can be had.
// Pictures are read back through the back end's own screenshot path.
#include <SDL.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "desktop/config.h"
#include "desktop/config_internal.h"
#include "desktop/desktop_main.h"
#include "desktop/main_loop.h"
#include "desktop/shader_chain.h"
#include "desktop/title.h"
#include "desktop/video.h"
#include "desktop/video_gl.h"
#include "runtime/game_info.h"
#include "runtime/game_module.h"
#include "runtime/machine.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

// Drives the OpenGL output from window creation to saved pixels: a picture of known colours goes
// in, a screenshot comes out, and fixed points of it are compared with the colours expected. The
// fixture owns the window and swaps the global configuration and output table for the length of a
// case. A case writes small presets into its own folder, selects one through g_config.shader,
// presents a picture and reads the saved BMP. One further test runs the whole main loop with a
// stub game, and the last group calls functions that need no display.
extern char** environ;

namespace {

// ---------------------------------------------------------------------------
// A window with the OpenGL back end (child side).
// ---------------------------------------------------------------------------
constexpr int k_win_w = 160, k_win_h = 140;
// One tenth of the window in both directions, so a source pixel covers a 10 x 10 block of the
// window and no sample point has to fall on a blended edge.
constexpr int k_pic_w = 16, k_pic_h = 14;

// g_config.shader is a bare pointer into this string, so the string has to outlive each use of the
// setting; a local in a test would not do.
std::string g_shader_text;  // what g_config.shader points at

void set_shader(const std::string& path)
{
    // Assign first, take the pointer second: the assignment may move the string's buffer, which
    // would leave a pointer taken earlier dangling.
    g_shader_text = path;
    g_config.shader = g_shader_text.c_str();
}

// Channels are plain ints from 0 to 255, so tests can subtract them and compare them with a
// tolerance without wrapping.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Lets GoogleTest print a colour such as (255, 0, 0) in a failed comparison instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Packs a colour as 0x00RRGGBB, so k_br (255, 255, 0) becomes 0x00FFFF00. A channel outside 0 to
// 255 would spill into its neighbours.
uint32_t word(Rgb c) { return (uint32_t)c.r << 16 | (uint32_t)c.g << 8 | (uint32_t)c.b; }

// The test picture: four quadrants of distinct colours.
const Rgb k_tl = {255, 0, 0}, k_tr = {0, 255, 0}, k_bl = {0, 0, 255}, k_br = {255, 255, 0};

std::vector<uint32_t> quadrant_picture()
{
    std::vector<uint32_t> px(k_pic_w * k_pic_h);
    for (int y = 0; y < k_pic_h; y++)
        for (int x = 0; x < k_pic_w; x++) {
            // The right half starts at x = 8 and the bottom half at y = 7; row 0 is the top of the
            // picture.
            bool right = x >= k_pic_w / 2, bottom = y >= k_pic_h / 2;
            px[y * k_pic_w + x] = word(bottom ? (right ? k_br : k_bl) : (right ? k_tr : k_tl));
        }
    return px;
}

std::vector<uint32_t> flat_picture(Rgb c) { return std::vector<uint32_t>(k_pic_w * k_pic_h, word(c)); }

// A decoded screenshot. It starts out 0 x 0, which is what capture() hands back when it finds no
// single usable file, so tests assert the size before they read pixels.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> bgra;  // top row first
    Rgb at(int x, int y) const
    {
        // Pixels are stored blue first, hence the reversed indices. In a 160-wide shot, at(40, 35)
        // starts at byte (35 * 160 + 40) * 4 = 22560. There is no bounds check.
        const uint8_t* p = &bgra[((size_t)y * w + x) * 4];
        return {p[2], p[1], p[0]};
    }
};

// Gives each case a window of known size with the back end running on it, and puts the process
// globals back afterwards. Cases change the shader with select_shader(), then draw with present()
// or capture().
class GlWindow : public ::testing::Test {
protected:
    SDL_Window* window_ = nullptr;
    // Copy of the whole configuration. Restoring it also takes the pointer into g_shader_text out
    // of g_config.
    Config saved_config_;
    std::filesystem::path saved_cwd_;

    // GoogleTest still calls TearDown after a skip here, so a skip at any of the later steps may
    // leave window_ null or the back end not started, and TearDown has to cope with that.
    void SetUp() override
    {
        if (!std::getenv(k_xvfb_child_env)) return;  // the parent only dispatches
        // The presets, shaders and screenshots these cases write go into a
        // folder of the test's own, wherever the program was started.
        saved_cwd_ = std::filesystem::current_path();
        // Only after the old directory has been saved, because TearDown returns there before it
        // deletes this one.
        std::filesystem::current_path(fresh_test_dir("_files"));
        saved_config_ = g_config;
        // The sample points assume a picture that fills the window with hard edges, so aspect
        // correction and smoothing are both turned off.
        g_config.ignore_aspect_ratio = 1;
        g_config.linear_filtering = 0;
        g_config.shader = nullptr;
        std::filesystem::remove_all("screenshots");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        video_gl_install_backend(&g_output);
        video_gl_set_swap_mode(0);
        window_ = SDL_CreateWindow("gl test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, k_win_w, k_win_h,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (!window_) GTEST_SKIP() << "no OpenGL window: " << SDL_GetError();
        if (!g_output.init(window_)) GTEST_SKIP() << "no OpenGL 3.3 core context";
        int w = 0, h = 0;
        g_output.get_output_size(&w, &h);
        // The sample coordinates come from the window constants; if the drawable had another size,
        // they would all point at the wrong pixels, so the case stops here.
        ASSERT_EQ(w, k_win_w);
        ASSERT_EQ(h, k_win_h);
    }

    // Undoes SetUp in reverse: the GL side is shut down while its window still exists, then the
    // window goes, then SDL. The parent changed nothing and so returns at once.
    void TearDown() override
    {
        if (!std::getenv(k_xvfb_child_env)) return;
        video_gl_set_present_hook(nullptr);
        video_gl_shutdown();
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
        g_output = OutputBackend{};
        g_config = saved_config_;
        // Note the folder's path before leaving it; once the old directory is current again, the
        // test's folder can be removed.
        std::filesystem::path own = std::filesystem::current_path();
        std::filesystem::current_path(saved_cwd_);
        std::filesystem::remove_all(own);
    }

    // Sends one frame through the installed output table. pic must hold at least w * h words.
    void present(const std::vector<uint32_t>& pic, int w = k_pic_w, int h = k_pic_h)
    {
        uint32_t* px = nullptr;
        int pitch = 0;
        g_output.begin_draw(w, h, &px, &pitch);
        ASSERT_NE(px, nullptr);
        // Copies row by row because pitch is a byte count chosen by the back end and may be larger
        // than w * 4.
        for (int y = 0; y < h; y++) std::memcpy((uint8_t*)px + (size_t)y * pitch, &pic[(size_t)y * w], (size_t)w * 4);
        g_output.end_draw();
        // GL keeps an error until it is read, so this can also report one raised before this
        // frame, for example while a shader was being loaded.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }

    // Presents pic with a screenshot and reads the BMP back.
    Shot capture(const std::vector<uint32_t>& pic)
    {
        Shot s;
        // Old files are removed first, so that the count of exactly one below proves this present
        // wrote the file. The request has to precede the present, which is what carries it out.
        std::filesystem::remove_all("screenshots");
        video_gl_request_screenshot();
        present(pic);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists("screenshots"))
            for (auto& e : std::filesystem::directory_iterator("screenshots")) files.push_back(e.path());
        EXPECT_EQ(files.size(), 1u);
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // Shot, so each check is an EXPECT followed by an explicit return.
        if (files.size() != 1) return s;
        std::string bmp = read_whole_file(files[0].string());
        std::filesystem::remove_all("screenshots");
        EXPECT_GE(bmp.size(), 54u);
        if (bmp.size() < 54) return s;
        // Reads a little-endian 32-bit field. The cast to uint8_t matters: width 160 is stored as
        // A0 00 00 00, and a signed char A0 would widen to FFFFFFA0.
        auto u32 = [&](size_t o) {
            return (uint32_t)(uint8_t)bmp[o] | (uint32_t)(uint8_t)bmp[o + 1] << 8 |
                   (uint32_t)(uint8_t)bmp[o + 2] << 16 | (uint32_t)(uint8_t)bmp[o + 3] << 24;
        };
        // A BMP keeps its width at byte 18 and its height at byte 22, and the pixels follow 54
        // bytes of headers. At 32 bits a pixel rows need no padding, so a 160 x 140 shot takes 54
        // + 89600 = 89654 bytes.
        s.w = (int)u32(18);
        s.h = (int)u32(22);
        EXPECT_EQ(bmp.size(), 54 + (size_t)s.w * s.h * 4);
        if (bmp.size() != 54 + (size_t)s.w * s.h * 4) return s;
        s.bgra.resize((size_t)s.w * s.h * 4);
        for (int y = 0; y < s.h; y++)  // file rows run bottom-up
            std::memcpy(&s.bgra[(size_t)y * s.w * 4], &bmp[54 + (size_t)(s.h - 1 - y) * s.w * 4], (size_t)s.w * 4);
        return s;
    }

    // Checks the four quadrant centres of a full-window picture.
    void expect_quadrants(const Shot& s, Rgb tl, Rgb tr, Rgb bl, Rgb br)
    {
        ASSERT_EQ(s.w, k_win_w);
        ASSERT_EQ(s.h, k_win_h);
        // The points are (40, 35), (120, 35), (40, 105) and (120, 105). Each quadrant is 80 x 70
        // window pixels, so all four lie far from any border and can be compared exactly.
        EXPECT_EQ(s.at(k_win_w / 4, k_win_h / 4), tl);
        EXPECT_EQ(s.at(3 * k_win_w / 4, k_win_h / 4), tr);
        EXPECT_EQ(s.at(k_win_w / 4, 3 * k_win_h / 4), bl);
        EXPECT_EQ(s.at(3 * k_win_w / 4, 3 * k_win_h / 4), br);
    }

    // The back end looks at g_config.shader again inside video_gl_vsync_changed(), so setting the
    // path alone would not switch presets. An empty path selects the plain picture.
    void select_shader(const std::string& path)
    {
        set_shader(path);
        video_gl_vsync_changed();
    }
};

// A pass source: the usual vertex stage and the given fragment body, which
// sees vTex, Texture and FragColor.
std::string pass_source(const std::string& uniforms, const std::string& body)
{
    // One text serves both stages, with VERTEX or FRAGMENT defined to pick the half. The version
    // directive has to stay the first line, and the uniforms are visible to the fragment half
    // only. The body is pasted into main(), so it may use return.
    return "#version 330\n"
           "#if defined(VERTEX)\n"
           "in vec4 VertexCoord; in vec2 TexCoord; out vec2 vTex; uniform mat4 MVPMatrix;\n"
           "void main() { gl_Position = MVPMatrix * VertexCoord; vTex = TexCoord; }\n"
           "#elif defined(FRAGMENT)\n"
           "in vec2 vTex; out vec4 FragColor; uniform sampler2D Texture;\n" +
           uniforms + "\nvoid main() { " + body +
           " }\n"
           "#endif\n";
}

const char* k_invert_body = "FragColor = vec4(1.0 - texture(Texture, vTex).rgb, 1.0);";

// What k_invert_body does, in 8-bit terms: 1.0 - v / 255 equals (255 - v) / 255, so the result is
// exact. Yellow (255, 255, 0) gives (0, 0, 255).
Rgb inv(Rgb c) { return {255 - c.r, 255 - c.g, 255 - c.b}; }

// ---------------------------------------------------------------------------
// Tests.
// ---------------------------------------------------------------------------
TEST_F(GlWindow, PresentsKnownFrameThroughPresets)
{
    // Has to come before anything else in the case: in the parent, SetUp made no window, so
    // nothing below may run there.
    XVFB_TEST_NEEDS_DISPLAY();
    write_whole_file("invert.glsl", pass_source("", k_invert_body));
    write_whole_file("one.glslp", "shaders = 1\nshader0 = invert.glsl\n");
    // Pass 2 checks the sizes it was handed (magenta when wrong) and mixes
    // pass 1's output, the original frame and its own input.
    write_whole_file("mix.glsl",
                     pass_source("uniform sampler2D Pass1Texture; uniform sampler2D OrigTexture; uniform vec2 "
                                 "InputSize; uniform vec2 OutputSize; uniform vec2 OrigInputSize;",
                                 "if (InputSize != vec2(32.0, 28.0) || OutputSize != vec2(160.0, 140.0) || "
                                 "OrigInputSize != vec2(16.0, 14.0)) { FragColor = vec4(1.0, 0.0, 1.0, 1.0); return; }"
                                 "FragColor = vec4(texture(Pass1Texture, vTex).r, texture(OrigTexture, vTex).g, "
                                 "texture(Texture, vTex).b, 1.0);"));
    // The frame counter reaches shaders that declare it as int or as float.
    const char* frame_body = "FragColor = FrameCount < 0 ? vec4(1.0) : vec4(texture(Texture, vTex).rgb, 1.0);";
    // Setting a float uniform with an integer call, or the reverse, is a GL error. The picture
    // might still look right, but the check at the end of present() would catch it.
    write_whole_file("count_int.glsl", pass_source("uniform int FrameCount; uniform int FrameDirection;", frame_body));
    write_whole_file("count_float.glsl",
                     pass_source("uniform float FrameCount; uniform float FrameDirection;", frame_body));
    write_whole_file("counts.glslp", "shaders = 2\nshader0 = count_int.glsl\nframe_count_mod0 = 3\n"
                                     "shader1 = count_float.glsl\n");
    // Shader paths are resolved from the preset's own folder: ../invert.glsl is found from sub,
    // but would not be from the working directory. Scale 2 makes the first pass 32 x 28, the
    // InputSize that mix.glsl insists on.
    std::filesystem::create_directories("sub");
    write_whole_file("sub/two.glslp", "shaders = 2\nshader0 = ../invert.glsl\nscale_type0 = source\nscale0 = 2\n"
                                      "shader1 = ../mix.glsl\n");
    write_whole_file("float.glslp", "shaders = 2\nshader0 = invert.glsl\nscale_type0 = source\nscale0 = 2\n"
                                    "float_framebuffer0 = true\nshader1 = mix.glsl\nwrap_mode1 = repeat\n");
    write_whole_file("srgb.glslp", "shaders = 2\nshader0 = invert.glsl\nscale_type0 = source\nscale0 = 2\n"
                                   "srgb_framebuffer0 = true\nmipmap_input1 = true\nshader1 = mix.glsl\n");
    const std::vector<uint32_t> pic = quadrant_picture();
    // Red and blue come from the inverted first pass, green from the original frame. Red (255, 0,
    // 0) becomes (0, 0, 255), and green (0, 255, 0) becomes white. None of the four results is the
    // magenta of a size mismatch.
    auto mixed = [](Rgb c) { return Rgb{255 - c.r, c.g, 255 - c.b}; };

    // expect maps a source colour to the one that should reach the window. The table ends with the
    // plain picture again, to show that leaving a preset restores unfiltered output.
    struct Case {
        const char* name;
        std::string shader;
        bool loaded;
        Rgb (*expect)(Rgb);
    } cases[] = {
        {"plain quad", "", false, [](Rgb c) { return c; }},
        {"one-pass preset", "one.glslp", true, inv},
        {"single .glsl file", "invert.glsl", true, inv},
        {"two-pass preset", "sub/two.glslp", true, +mixed},
        {"float framebuffer", "float.glslp", true, +mixed},
        {"sRGB framebuffer, mipmapped input", "srgb.glslp", true, +mixed},
        {"frame counter as int and float", "counts.glslp", true, [](Rgb c) { return c; }},
        {"back to plain", "", false, [](Rgb c) { return c; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loader messages are caught so that they can be shown with a failure. GoogleTest allows
        // one stderr capture at a time, so it must be closed before the next round opens another.
        testing::internal::CaptureStderr();
        select_shader(c.shader);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(video_gl_preset_loaded(), c.loaded) << err;
        Shot s = capture(pic);
        expect_quadrants(s, c.expect(k_tl), c.expect(k_tr), c.expect(k_bl), c.expect(k_br));
        // Twice: the second present replaces the texture's contents in place.
        s = capture(pic);
        expect_quadrants(s, c.expect(k_tl), c.expect(k_tr), c.expect(k_bl), c.expect(k_br));
    }
}

TEST_F(GlWindow, SamePathIsNotReloaded)
{
    XVFB_TEST_NEEDS_DISPLAY();
    write_whole_file("invert.glsl", pass_source("", k_invert_body));
    select_shader("invert.glsl");
    const ShaderPreset* first = video_gl_current_preset();
    ASSERT_NE(first, nullptr);
    // The path has not changed since the last call, so the preset object must be the same one, not
    // a newly built copy.
    video_gl_vsync_changed();
    EXPECT_EQ(video_gl_current_preset(), first);
    select_shader("");
    EXPECT_EQ(video_gl_current_preset(), nullptr);
}

TEST_F(GlWindow, BadPresetsFallBackToThePlainPicture)
{
    XVFB_TEST_NEEDS_DISPLAY();
    write_whole_file("invert.glsl", pass_source("", k_invert_body));
    write_whole_file("good.glslp", "shaders = 1\nshader0 = invert.glsl\n");
    // Uses an undeclared name, so the fragment stage fails to compile; the next source gets past
    // compiling and fails only at linking.
    write_whole_file("broken.glsl", pass_source("", "FragColor = no_such_thing;"));
    // Both stages compile, but the fragment stage has no main.
    write_whole_file("unlinked.glsl", "#version 330\n#if defined(VERTEX)\nin vec4 VertexCoord;\n"
                                      "void main() { gl_Position = VertexCoord; }\n#else\nout vec4 FragColor;\n#endif\n");
    write_whole_file("empty.glsl", "");
    // Each row is one way for loading to fail. message needs to be only a part of what is printed,
    // so the text around it may change freely.
    struct Case {
        const char* name;
        const char* file;
        const char* text;  // null: no file
        const char* message;
    } cases[] = {
        {"missing preset", "absent.glslp", nullptr, "Unable to read file 'absent.glslp'"},
        {"too many passes", "p21.glslp", "shaders = 21\nshader0 = invert.glsl\n", "Unable to read file 'p21.glslp'"},
        {"no pass count", "p0.glslp", "shaders = 0\n", "Unable to read file 'p0.glslp'"},
        {"shaders not first", "late.glslp", "shader0 = invert.glsl\nshaders = 1\n", "Expecting 'shaders'"},
        {"missing pass", "gap.glslp", "shaders = 2\nshader0 = invert.glsl\n", "shader1 attribute missing"},
        {"missing shader file", "lost.glslp", "shaders = 1\nshader0 = lost.glsl\n",
         "Couldn't read shader in file 'lost.glsl'"},
        {"missing .glsl", "gone.glsl", nullptr, "Unable to read file 'gone.glsl'"},
        {"empty source", "empty.glslp", "shaders = 1\nshader0 = empty.glsl\n", "Couldn't read shader in file 'empty.glsl'"},
        {"compile error", "broken.glslp", "shaders = 1\nshader0 = broken.glsl\n",
         "Error compiling fragment shader in file 'broken.glsl'"},
        {"link error", "unlinked.glslp", "shaders = 1\nshader0 = unlinked.glsl\n",
         "Error linking shader in file 'unlinked.glsl'"},
    };
    const std::vector<uint32_t> pic = quadrant_picture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text) write_whole_file(c.file, c.text);
        // Starting from a working preset makes the check stronger: a failed load must also drop
        // the old preset, not just refuse the new one.
        select_shader("good.glslp");
        ASSERT_TRUE(video_gl_preset_loaded());
        testing::internal::CaptureStderr();
        select_shader(c.file);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(video_gl_preset_loaded());
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // The picture must come out unchanged; an inverted one would mean that the good preset was
        // still drawing.
        expect_quadrants(capture(pic), k_tl, k_tr, k_bl, k_br);
    }
}

TEST_F(GlWindow, PreviousFramesRotate)
{
    XVFB_TEST_NEEDS_DISPLAY();
    write_whole_file("prev.glsl", pass_source("uniform sampler2D PrevTexture;",
                                              "FragColor = vec4(texture(PrevTexture, vTex).rgb, 1.0);"));
    write_whole_file("prev.glslp", "shaders = 1\nshader0 = prev.glsl\n");
    write_whole_file("deep.glsl",
                     pass_source("uniform sampler2D Prev3Texture;", "FragColor = texture(Prev3Texture, vTex);"));
    write_whole_file("deep.glslp", "shaders = 2\nshader0 = deep.glsl\nshader1 = prev.glsl\n");

    select_shader("deep.glslp");
    ASSERT_TRUE(video_gl_preset_loaded());
    // The depth is the largest any pass needs. PrevTexture is one frame back, so Prev3Texture is
    // four back, and the second pass, needing only one, does not lower it.
    EXPECT_EQ(video_gl_current_preset()->history_depth, 4);

    select_shader("prev.glslp");
    ASSERT_TRUE(video_gl_preset_loaded());
    EXPECT_EQ(video_gl_current_preset()->history_depth, 1);
    // Neighbouring colours differ, so showing the current frame, or one that is two frames old,
    // would fail.
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    // Only fills the history; there is no earlier frame whose colour could be checked. In the
    // loop, i = 2 then presents blue and expects the green of i = 1.
    present(flat_picture(colours[0]));
    for (int i = 1; i < 5; i++) {
        SCOPED_TRACE(i);
        Shot s = capture(flat_picture(colours[i]));
        expect_quadrants(s, colours[i - 1], colours[i - 1], colours[i - 1], colours[i - 1]);
    }
}

TEST_F(GlWindow, LookUpTexturesAndParameters)
{
    XVFB_TEST_NEEDS_DISPLAY();
    // All four texels are equal, so neither filtering nor row order can affect the result. The 6
    // passed to the writer is the row length in bytes, 2 pixels of 3 channels.
    const uint8_t lut[2 * 2 * 3] = {0, 128, 255, 0, 128, 255, 0, 128, 255, 0, 128, 255};
    ASSERT_NE(stbi_write_png("lut.png", 2, 2, 3, lut, 6), 0);
    // The parameter line has to follow the version line, so the version is written here and
    // substr(13) cuts the same 13 characters, newline included, from pass_source(). If that first
    // line changes length, the 13 must change too. The four numbers are default, minimum, maximum
    // and step.
    write_whole_file("lut.glsl", "#version 330\n#pragma parameter GAIN \"Gain\" 0.5 0.0 1.0 0.1\n" +
                                     pass_source("uniform sampler2D LUT; uniform float GAIN;",
                                                 "FragColor = vec4(texture(LUT, vec2(0.5)).rgb * GAIN, 1.0);")
                                         .substr(13));
    // The colour is the image times GAIN. The default 0.5 turns (0, 128, 255) into (0, 64, 127.5),
    // while 2.0 is held to the maximum 1.0 and leaves it as it is. The last case sets GAIN to 1,
    // so its black comes from the texture and not from the gain.
    struct Case {
        const char* name;
        const char* preset;
        Rgb expect;
    } cases[] = {
        {"default value", "shaders = 1\nshader0 = lut.glsl\ntextures = LUT\nLUT = lut.png\n", {0, 64, 128}},
        {"preset value clamped to the range",
         "shaders = 1\nshader0 = lut.glsl\ntextures = LUT\nLUT = lut.png\nparameters = GAIN\nGAIN = 2.0\n",
         {0, 128, 255}},
        {"missing image leaves an empty texture",
         "shaders = 1\nshader0 = lut.glsl\ntextures = LUT\nLUT = none.png\nparameters = GAIN\nGAIN = 1\n", {0, 0, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case, since selecting the path already in use does not reload the
        // preset.
        std::string name = "lut" + std::to_string(n++) + ".glslp";
        write_whole_file(name, c.preset);
        testing::internal::CaptureStderr();
        select_shader(name);
        std::string err = testing::internal::GetCapturedStderr();
        // Holds for the missing image too: a lost texture does not make the preset fail.
        ASSERT_TRUE(video_gl_preset_loaded()) << err;
        Shot s = capture(quadrant_picture());
        ASSERT_EQ(s.w, k_win_w);
        Rgb got = s.at(k_win_w / 2, k_win_h / 2);
        // Half of 255 is not a whole number and may round either way, hence the tolerance of 1.
        EXPECT_NEAR(got.r, c.expect.r, 1);
        EXPECT_NEAR(got.g, c.expect.g, 1);
        EXPECT_NEAR(got.b, c.expect.b, 1);
    }
}

TEST_F(GlWindow, PresentRectCountsFromTheTop)
{
    XVFB_TEST_NEEDS_DISPLAY();
    // The hook puts the picture into the top half of the window.
    video_gl_set_present_hook([](int32_t, int32_t, int32_t ow, int32_t oh, TitleRect* r) {
        *r = TitleRect{0, 0, ow, oh / 2};
    });
    // GL counts window rows from the bottom, so a rectangle passed on unflipped would land in the
    // lower half. Checked both with the plain picture and with a preset.
    for (const char* shader : {"", "invert.glsl"}) {
        SCOPED_TRACE(shader);
        write_whole_file("invert.glsl", pass_source("", k_invert_body));
        select_shader(shader);
        bool inverted = shader[0] != 0;
        // Red and its inverse, cyan, both differ from the black expected outside the rectangle, so
        // the two samples cannot be confused.
        Shot s = capture(flat_picture(k_tl));
        ASSERT_EQ(s.h, k_win_h);
        EXPECT_EQ(s.at(k_win_w / 2, k_win_h / 4), inverted ? inv(k_tl) : k_tl);
        EXPECT_EQ(s.at(k_win_w / 2, 3 * k_win_h / 4), (Rgb{0, 0, 0}));
    }
}

TEST_F(GlWindow, PictureSizeChanges)
{
    XVFB_TEST_NEEDS_DISPLAY();
    // Growing, shrinking by one line, and the modal frame's double size.
    const int sizes[][2] = {{16, 14}, {16, 13}, {32, 28}, {8, 7}};
    for (const auto& sz : sizes) {
        SCOPED_TRACE(std::to_string(sz[0]) + "x" + std::to_string(sz[1]));
        std::vector<uint32_t> pic(sz[0] * sz[1], word(k_tr));
        // A last row of its own colour shows whether the whole height was used: a lost line, or
        // rows left over from a larger picture, would change the bottom of the window.
        for (int x = 0; x < sz[0]; x++) pic[(size_t)(sz[1] - 1) * sz[0] + x] = word(k_bl);  // last row
        std::filesystem::remove_all("screenshots");
        video_gl_request_screenshot();
        present(pic, sz[0], sz[1]);
        Shot s;
        // Decodes the file here because capture() always presents at the default picture size.
        // With no file, s.w stays 0 and the assertion after the loop fails.
        for (auto& e : std::filesystem::directory_iterator("screenshots")) {
            std::string bmp = read_whole_file(e.path().string());
            ASSERT_EQ(bmp.size(), 54u + k_win_w * k_win_h * 4);
            s.w = k_win_w;
            s.h = k_win_h;
            s.bgra.resize(k_win_w * k_win_h * 4);
            for (int y = 0; y < s.h; y++)
                std::memcpy(&s.bgra[(size_t)y * s.w * 4], &bmp[54 + (size_t)(s.h - 1 - y) * s.w * 4], s.w * 4);
        }
        ASSERT_EQ(s.w, k_win_w);
        EXPECT_EQ(s.at(k_win_w / 2, 1), k_tr);
        // Window row 138 still falls in the last source row at each size: for 13 lines, 138 * 13 /
        // 140 is 12.8, which is row 12.
        EXPECT_EQ(s.at(k_win_w / 2, k_win_h - 2), k_bl);
    }
}

TEST_F(GlWindow, ShippedPresetsBuild)
{
    XVFB_TEST_NEEDS_DISPLAY();
    std::vector<std::string> presets;
    for (auto& e : std::filesystem::directory_iterator(KORVANE_SOURCE_DIR "/assets/shaders"))
        if (e.path().extension() == ".glslp" || e.path().extension() == ".glsl") presets.push_back(e.path().string());
    // Without a minimum, an empty folder would let the loop pass without testing anything.
    ASSERT_GE(presets.size(), 3u);
    const std::vector<uint32_t> pic = quadrant_picture();
    for (const std::string& path : presets) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStderr();
        select_shader(path);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(video_gl_preset_loaded());
        // Being loaded is not enough here; a preset that loads but prints one of these words fails
        // as well.
        EXPECT_EQ(err.find("Error"), std::string::npos) << err;
        EXPECT_EQ(err.find("While"), std::string::npos) << err;
        Shot s = capture(pic);
        ASSERT_EQ(s.w, k_win_w);
        // Scanlines darken, but the top-left quadrant stays reddest.
        Rgb c = s.at(k_win_w / 4, k_win_h / 4 - 2);
        // Loose limits, because presets may alter the colour on purpose. Only a preset whose file
        // name starts with "plain." must reproduce the picture exactly.
        EXPECT_GT(c.r, 100);
        EXPECT_LT(c.g, 40);
        if (path.find("/plain.") != std::string::npos) expect_quadrants(s, k_tl, k_tr, k_bl, k_br);
    }
}

// ---------------------------------------------------------------------------
// The main loop on the OpenGL back end: a fake game fills the picture with
// one colour; the screenshot hotkey saves the window after a present through
// the configured preset.
// ---------------------------------------------------------------------------
const uint32_t k_game_colour = 0x00336699u;

// Stands in for the game's drawing: fills the 256 x 224 frame with one colour, so that any pixel
// of the result can be checked.
void loop_render_pass()
{
    for (int i = 0; i < 256 * 224; i++) g_framebuffer[i] = k_game_colour;
}

// The game logic has nothing to do; the picture comes from the render pass alone.
void loop_frame_entry() {}

TEST(GlMainLoop, PresentsThroughThePresetAndTakesScreenshots)
{
    XVFB_TEST_NEEDS_DISPLAY();
    // Static because g_title and the runtime are given their addresses, which must not point into
    // a finished stack frame.
    static GameInfo info = {};
    info.slug = "gl-loop-test";
    info.frame_entry = loop_frame_entry;
    info.render_pass = loop_render_pass;
    info.save_prefix = "save";
    static TitleDescriptor title = {};
    title.display_name = "GL Loop Test";
    title.window_title = "GL Loop Test";
    title.game_info = &info;
    title.player_count = 2;
    g_title = &title;
    std::snprintf(g_window_title, sizeof g_window_title, "%s", title.window_title);

    write_whole_file("invert.glsl", pass_source("", k_invert_body));
    write_whole_file("invert.glslp", "shaders = 1\nshader0 = invert.glsl\n");
    g_config.autosave = 0;
    g_config.enable_audio = 0;
    g_config.disable_frame_delay = 1;
    g_config.window_scale = 2;
    // No explicit size, so the window size follows from the scale; the file size check at the end
    // expects 640 x 480.
    g_config.window_width = g_config.window_height = 0;
    g_config.output_method = OUTPUT_METHOD_OPENGL;
    set_shader("invert.glslp");
    config_add_key_binding(config_pack_key(SDLK_PRINTSCREEN, 0), CMD_SCREENSHOT);
    // No quit event is pushed, so this frame limit is what lets the loop return on its own.
    setenv("KORVANE_RUN_FRAMES", "3", 1);

    // A zero-filled cartridge is enough, because the game's entry points are the two functions
    // above.
    std::vector<uint8_t> rom(128 * 1024);
    SnesModuleConfig cfg = {};
    cfg.map_type = CART_MAP_LOROM;
    cfg.sram_size = 8192;
    snes_set_game_info(&info);
    ASSERT_NE(snes_module_create_machine(rom.data(), (uint32_t)rom.size(), &cfg), nullptr);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
    {
        // The loop treats a missing context as a start-up failure; here it
        // means the display cannot serve this test.
        video_gl_install_backend(nullptr);
        SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        SDL_GLContext ctx = probe ? SDL_GL_CreateContext(probe) : nullptr;
        // The context goes before its window. Afterwards ctx is only tested for null, never used.
        if (ctx) SDL_GL_DeleteContext(ctx);
        if (probe) SDL_DestroyWindow(probe);
        if (!ctx) GTEST_SKIP() << "no OpenGL 3.3 core context: " << SDL_GetError();
    }
    // SDL copies an event when it is pushed, so the same variable can serve for press and release.
    // Both wait in the queue until the loop polls it.
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_PRINTSCREEN;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);

    testing::internal::CaptureStdout();
    MainLoopOptions opts = {};
    int code = desktop_main_loop_run(&opts);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0);
    EXPECT_NE(out.find("Screenshot saved: screenshots/screenshot_"), std::string::npos) << out;
    std::vector<std::filesystem::path> shots;
    if (std::filesystem::exists("screenshots"))
        for (auto& f : std::filesystem::directory_iterator("screenshots")) shots.push_back(f.path());
    ASSERT_EQ(shots.size(), 1u);
    std::string bmp = read_whole_file(shots[0].string());
    // 640 x 480 at 4:3: the picture fills the window; its colour inverted.
    ASSERT_EQ(bmp.size(), 54u + 640u * 480u * 4u);
    // Row 240, column 320, which is byte 54 + 153920 * 4 = 615734. The picture is one flat colour,
    // so the bottom-up row order makes no difference.
    size_t centre = 54 + ((size_t)240 * 640 + 320) * 4;
    // Bytes run blue, green, red: 0x336699 inverted is 0xCC9966, so 66, 99, CC are expected.
    EXPECT_EQ((uint8_t)bmp[centre + 0], 0xFF - 0x99);
    EXPECT_EQ((uint8_t)bmp[centre + 1], 0xFF - 0x66);
    EXPECT_EQ((uint8_t)bmp[centre + 2], 0xFF - 0x33);
    std::fflush(stdout);
    std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// Without a display.
// ---------------------------------------------------------------------------
TEST(GlBackend, ScreenshotFlashFades)
{
    // The values fit a straight fall from 0.5 that reaches zero near 0.15: at 0.1 a third is left,
    // 0.1667. The result is not clamped, so a caller must expect negative values once the flash is
    // over.
    EXPECT_DOUBLE_EQ(video_gl_flash_alpha(0.0), 0.5);
    EXPECT_NEAR(video_gl_flash_alpha(0.1), 0.1667, 0.001);
    EXPECT_LT(video_gl_flash_alpha(0.15), 0.0);
    EXPECT_LT(video_gl_flash_alpha(1.0), 0.0);
}

TEST(GlBackend, AspectRowsBeyondTheListMeanCrt)
{
    // Row 5 must give the same rectangle as row 0. Row 1 is there as a control: if it matched too,
    // the first comparisons would prove nothing.
    TitleRect crt, five, square;
    video_aspect_viewport(256, 224, 640, 480, 0, false, &crt);
    video_aspect_viewport(256, 224, 640, 480, 5, false, &five);
    video_aspect_viewport(256, 224, 640, 480, 1, false, &square);
    EXPECT_EQ(five.width, crt.width);
    EXPECT_EQ(five.x, crt.x);
    EXPECT_NE(square.width, crt.width);
}

TEST(GlBackend, InstallCopiesTheTable)
{
    OutputBackend t = {};
    video_gl_install_backend(&t);
    EXPECT_EQ(t.init, video_gl_init);
    EXPECT_EQ(t.end_draw, video_gl_end_draw);
    EXPECT_EQ(t.vsync_changed, video_gl_vsync_changed);
    // Without a context there is no surface to draw into.
    uint32_t* px = (uint32_t*)1;
    // px and pitch start with values that begin_draw would not return here, so the checks show
    // that it really overwrites both and does not just leave them alone.
    int pitch = 7;
    t.begin_draw(16, 14, &px, &pitch);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(pitch, 0);
    EXPECT_FALSE(video_gl_active());
}

}  // namespace
