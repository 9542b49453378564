// The GLSL shader chain on the OpenGL back end: builds a preset's programs,
// framebuffers, look-up textures and history ring, and runs its passes once
// per present, the last one into the window's viewport. Each pass source
// holds both stages, selected by the macros VERTEX and FRAGMENT.
//
// Needs a current OpenGL 3.3 core context. Loading allocates GL objects and
// memory; shader_render_passes allocates nothing on the heap (pass textures
// get new storage only when their size changes).
#pragma once
#include <cstdint>

#include "desktop/shader_preset.h"

// Loads and builds everything; null (with a message on stderr) on failure.
ShaderPreset* shader_load_preset(const char* path);
// Deletes every GL object of the preset and frees it; null is ignored.
void shader_free_preset(ShaderPreset* preset);
// Runs the chain for one present into the viewport (x, y from the bottom
// left, as OpenGL counts). frame may be swapped with a history texture.
void shader_render_passes(ShaderPreset* preset, GlFrameTexture* frame, int x, int y, int w, int h);

// Internal steps, exposed for the tests.
bool shader_compile_program(ShaderPass* pass, bool fragment, const char* source, size_t length);
void shader_bind_uniforms(ShaderPreset* preset);
