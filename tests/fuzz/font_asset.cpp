// Font files the launcher loads: the input is the file. The launcher's own
// check decides whether ImGui may have it (ImGui stops the program on a
// font it cannot parse); a file that passes is built into an atlas, and the
// colour-emoji rasterizer (FreeType) reads it too.
#include <imgui.h>

#include <string>

#include "launcher/emoji/emoji_raster.h"
#include "launcher/emoji/flag_sheet.h"
#include "launcher/theme/fonts.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_path((size && data[0] == 't') ? "font.ttc" : "font.ttf");
    fuzz_write(path, data, size);
    const int face = oui_font_collection_jp_index(path.c_str());
    fuzz_check(face >= 0, "a face index is not negative");
    if (oui_font_usable(path.c_str(), face)) {
        ImFontAtlas atlas;
        ImFontConfig cfg;
        cfg.FontNo = face;
        atlas.AddFontFromFileTTF(path.c_str(), 16.0f, &cfg, atlas.GetGlyphRangesDefault());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    }
    oui_emoji_set_font_path(path.c_str());
    EmojiBitmap b = {};
    if (oui_emoji_render_font("\xF0\x9F\x98\x80", 4, 32, &b)) oui_emoji_bitmap_free(&b);
    oui_emoji_set_font_path(nullptr);
    return 0;
}
