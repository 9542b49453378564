// A pass source with its #include chain: the input is a bundle (see
// fuzz_support.h) whose first file is "main.glsl", with the files it
// includes after it ("@@ inc/common.inc"). The source is read whole with
// its includes and "#pragma parameter" lines; an include loop or a chain
// too deep ends with a message, and the text length is the text's.
#include <cstring>
#include <string>

#include "desktop/shader_preset.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_clear_dir();
    const std::string dir = fuzz_path("shaders");
    fuzz_write_bundle(dir, fuzz_split_bundle(data, size, "main.glsl"));
    ShaderPreset* p = shader_preset_create();
    shader_parse_preset_text(p, "t", "shaders = 1\nparameters = GAIN;FREE\nGAIN = 2.0\nFREE = 7\n");
    ShaderSourceText s = {};
    if (shader_read_source(p, (dir + "/main.glsl").c_str(), &s)) {
        fuzz_check(s.length == 0 || (s.text != nullptr && std::strlen(s.text) == s.length), "the length is the text's");
    }
    fuzz_check(p->parameter_count >= 0 && p->parameter_count <= SHADER_MAX_PARAMETERS, "the parameters fit");
    shader_clamp_parameters(p);
    shader_source_free(&s);
    shader_preset_destroy(p);
    return 0;
}
