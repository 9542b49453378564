// PNG pictures the program loads: the launcher's images, the shader chain's
// look-up textures and the flag sheet. The input is the file; each loader
// reads it, and a picture that loads is keyed and, as a flag sheet, cut
// into flags.
#include <string>

#include "desktop/gl_png.h"
#include "launcher/emoji/flag_sheet.h"
#include "launcher/platform/launcher_platform.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_path("picture.png");
    fuzz_write(path, data, size);
    int w = 0, h = 0;
    if (uint8_t* px = oui_image_load_rgba(path.c_str(), &w, &h)) {
        fuzz_check(w > 0 && h > 0, "a loaded picture has a size");
        oui_image_key(px, w, h, 8);
        oui_image_free(px);
    }
    if (uint8_t* px = gl_png_load_rgba(path.c_str(), &w, &h)) gl_png_free(px);
    if (oui_flag_atlas_load(path.c_str())) {
        EmojiBitmap b = {};
        if (oui_flag_atlas_extract('S', 'E', 24, &b)) oui_emoji_bitmap_free(&b);
        oui_flag_atlas_has('U', 'S');
        oui_flag_atlas_unload();
    }
    return 0;
}
