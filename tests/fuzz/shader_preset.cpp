// Shader presets (.glslp): the input is the preset text, parsed as text and
// from a file beside two pass sources; every pass, parameter and texture
// count stays in its range and every path ends inside its field.
#include <cstring>
#include <string>

#include "desktop/shader_preset.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool sources = fuzz_write(fuzz_path("pass0.glsl"), std::string("#version 330\nvoid main() {}\n")) &&
                          fuzz_write(fuzz_path("pass1.glsl"), std::string("#pragma parameter G \"G\" 1 0 2 0.1\n"));
    (void)sources;
    const std::string text((const char*)data, size);
    ShaderPreset* p = shader_preset_create();
    shader_parse_preset_text(p, "fuzz.glslp", text.c_str());
    fuzz_check(p->pass_count >= 0 && p->pass_count <= SHADER_MAX_PASSES, "the pass count is in range");
    fuzz_check(p->parameter_count >= 0 && p->parameter_count <= SHADER_MAX_PARAMETERS, "the parameters fit");
    fuzz_check(p->lut_count >= 0 && p->lut_count <= SHADER_MAX_LUTS, "the textures fit");
    shader_clamp_parameters(p);
    for (int i = 1; i <= p->pass_count; i++) {
        uint16_t w = 0, h = 0;
        shader_pass_output_size(&p->passes[i], 256, 224, 1920, 1080, i == p->pass_count, 8192, &w, &h);
    }
    shader_preset_destroy(p);

    const std::string path = fuzz_path("fuzz.glslp");
    fuzz_write(path, data, size);
    ShaderPreset* q = shader_preset_create();
    if (shader_parse_preset(q, path.c_str())) {
        fuzz_check(std::memchr(q->base_dir, 0, sizeof q->base_dir) != nullptr, "the base folder ends");
        for (int i = 1; i <= q->pass_count; i++) {
            ShaderSourceText s = {};
            char joined[SHADER_PATH_MAX];
            if (shader_join_path(q->base_dir, q->passes[i].shader_path, joined, sizeof joined))
                shader_read_source(q, joined, &s);
            shader_source_free(&s);
        }
    }
    shader_preset_destroy(q);
    return 0;
}
