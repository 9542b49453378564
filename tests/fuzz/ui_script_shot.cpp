// The UI script's "shot:" command against a real OpenGL framebuffer (Mesa's
// surfaceless EGL, no display needed). Input layout: u16 width and u16
// height of the framebuffer (taken modulo 513), then the file name (the
// rest). The script "shot:NAME" runs in the target's own folder; a name
// that is absolute or climbs with ".." is not run, since the command writes
// wherever it is told. A screenshot reported written is a PNG of the
// framebuffer's size; one reported failed leaves no file.
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/ui_script.h"
#include "launcher/state/launcher_state.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool make_context()
{
    EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) return false;
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION,       3, EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    return c != EGL_NO_CONTEXT && eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c);
}

// A framebuffer of w x h with a pattern in it, bound for reading.
void framebuffer(int w, int h)
{
    static GLuint fb = 0, rb = 0;
    if (!fb) {
        glGenFramebuffers(1, &fb);
        glGenRenderbuffers(1, &rb);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

bool png_of_size(const std::string& path, int w, int h)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t head[24];
    bool ok = std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
    std::fclose(f);
    auto be32 = [&](int at) { return (int)((uint32_t)head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3]); };
    return ok && be32(16) == w && be32(20) == h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool gl = make_context();
    fuzz_check(gl, "an OpenGL context (Mesa surfaceless EGL) is there");
    static bool in_dir = chdir(fuzz_dir().c_str()) == 0;
    fuzz_check(in_dir, "the target runs in its own folder");
    static std::unique_ptr<LauncherState> state(new LauncherState);
    FuzzReader r = {data, size, 0};
    const int w = r.u16() % 513, h = r.u16() % 513;
    const std::string name = r.rest();
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos || name.find('\0') != std::string::npos ||
        name.find(';') != std::string::npos)
        return 0;
    fuzz_clear_dir();
    if (w > 0 && h > 0) framebuffer(w, h);

    oui_state_init(state.get(), nullptr, nullptr, nullptr);
    LauncherPlatform platform;
    std::memset(&platform, 0, sizeof platform);
    platform.pixel_width = w;
    platform.pixel_height = h;
    platform.pixel_ratio = 1.0f;
    oui_script_load_text(("shot:" + name).c_str());
    oui_script_step(&platform, state.get());
    oui_script_load_text(nullptr);

    // The same shot straight through the screenshot: its answer is the file.
    std::string trimmed = name;
    size_t lead = trimmed.find_first_not_of(" \t");
    trimmed = lead == std::string::npos ? "" : trimmed.substr(lead);
    fuzz_clear_dir();
    const bool ok = oui_script_screenshot(trimmed.c_str(), w, h);
    if (ok) fuzz_check(png_of_size(trimmed, w, h), "a screenshot written is a PNG of the framebuffer's size");
    else fuzz_check(w <= 0 || h <= 0 || access(trimmed.c_str(), F_OK) != 0 || trimmed.empty() ||
                        trimmed.back() == '/',
                    "a screenshot that failed leaves no file");
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    auto seed = [](const char* n, uint16_t w, uint16_t h, const std::string& file) {
        FuzzSeed s = {n, {}};
        for (uint16_t v : {w, h}) {
            s.bytes.push_back((uint8_t)v);
            s.bytes.push_back((uint8_t)(v >> 8));
        }
        for (char c : file) s.bytes.push_back((uint8_t)c);
        return s;
    };
    return {seed("plain", 64, 48, "shot.png"), seed("folder-missing", 32, 32, "no/such/folder/a.png"),
            seed("zero-size", 0, 20, "z.png"), seed("blanks-first", 7, 5, "   spaced name.png")};
}
