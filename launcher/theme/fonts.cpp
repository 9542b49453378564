// Font atlas, font files and the ImGui style (see the header). The atlas is
// rebuilt only when the display density changes or the emoji cache grew,
// never per frame. A missing font file is skipped (one log line per role
// and process), and so is a file that is not a font ImGui can read (ImGui
// stops the program on one); without the main font the built-in ImGui font
// is used.
#include "launcher/theme/fonts.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/emoji/emoji_cache.h"
#include "launcher/emoji/emoji_raster.h"
#include "launcher/emoji/flag_sheet.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

bool g_oui_fonts_dirty;

namespace {

bool s_logged_backend;
bool s_missing_logged[OUI_FONT_ROLES];

const char* const kAssetNames[OUI_FONT_ROLES] = {
    "assets/fonts/LatoLatin-Regular.ttf",
    "assets/fonts/NotoSansJP-Subset.ttf",
    "assets/fonts/NotoSansSymbols2-Regular.ttf",
    "assets/fonts/OpenMoji-black-glyf.ttf",
};
// Debian's packages (fonts-lato, fonts-noto-cjk, fonts-noto-core,
// fonts-symbola): the same coverage under their own names.
const char* const kSystemNames[OUI_FONT_ROLES][2] = {
    {"/usr/share/fonts/truetype/lato/Lato-Regular.ttf", nullptr},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc"},
    {"/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf", nullptr},
    {"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", "/usr/share/fonts/truetype/ancient-scripts/Symbola.ttf"},
};
const char* const kRoleNames[OUI_FONT_ROLES] = {"main", "Japanese", "symbol", "emoji"};

bool readable(const std::string& path)
{
    if (path.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Big-endian reads from a file at an offset; false past the end.
bool read_at(FILE* f, long offset, void* out, size_t n)
{
    return offset >= 0 && std::fseek(f, offset, SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

// True when the font at this offset names a family (name id 1) containing "JP".
bool face_is_jp(FILE* f, uint32_t font_offset)
{
    uint8_t head[12];
    if (!read_at(f, (long)font_offset, head, sizeof head)) return false;
    uint16_t tables = be16(head + 4);
    if (tables > 64) return false;
    uint32_t name_offset = 0;
    for (uint16_t t = 0; t < tables; t++) {
        uint8_t rec[16];
        if (!read_at(f, (long)font_offset + 12 + 16L * t, rec, sizeof rec)) return false;
        if (std::memcmp(rec, "name", 4) == 0) name_offset = be32(rec + 8);
    }
    if (!name_offset) return false;
    uint8_t nh[6];
    if (!read_at(f, (long)name_offset, nh, sizeof nh)) return false;
    uint16_t count = be16(nh + 2), strings = be16(nh + 4);
    if (count > 512) count = 512;
    for (uint16_t i = 0; i < count; i++) {
        uint8_t r[12];
        if (!read_at(f, (long)name_offset + 6 + 12L * i, r, sizeof r)) return false;
        uint16_t platform = be16(r), name_id = be16(r + 6), len = be16(r + 8), off = be16(r + 10);
        if (name_id != 1 || len == 0 || len > 256) continue;
        uint8_t text[256];
        if (!read_at(f, (long)name_offset + strings + off, text, len)) continue;
        // Windows names are UTF-16BE: look at the low bytes.
        char ascii[129];
        size_t n = 0;
        if (platform == 3 || platform == 0) {
            for (size_t k = 1; k < len && n < 128; k += 2) ascii[n++] = (char)text[k];
        } else {
            for (size_t k = 0; k < len && n < 128; k++) ascii[n++] = (char)text[k];
        }
        ascii[n] = 0;
        if (std::strstr(ascii, "JP")) return true;
    }
    return false;
}

// The table directory of the face at face_offset: every table inside the
// file, and the tables ImGui's rasteriser reads (it trusts them; a missing
// one or a record past the end is a damaged file).
bool face_directory_usable(FILE* f, long file_size, uint32_t face_offset)
{
    uint8_t head[12];
    if (!read_at(f, (long)face_offset, head, sizeof head)) return false;
    const uint32_t version = be32(head);
    if (version != 0x00010000u && std::memcmp(head, "true", 4) != 0 && std::memcmp(head, "OTTO", 4) != 0) return false;
    const uint16_t tables = be16(head + 4);
    if (tables == 0 || tables > 256) return false;
    bool cmap = false, head_ok = false, hhea = false, hmtx = false, loca = false, glyf = false, cff = false;
    uint32_t cmap_offset = 0, cmap_length = 0;
    for (uint16_t t = 0; t < tables; t++) {
        uint8_t rec[16];
        if (!read_at(f, (long)face_offset + 12 + 16L * t, rec, sizeof rec)) return false;
        const uint32_t offset = be32(rec + 8), length = be32(rec + 12);
        if ((uint64_t)offset + length > (uint64_t)file_size) return false;
        if (!std::memcmp(rec, "cmap", 4)) {
            cmap = length >= 4;
            cmap_offset = offset;
            cmap_length = length;
        } else if (!std::memcmp(rec, "head", 4)) {
            uint8_t magic[4];
            head_ok = length >= 54 && read_at(f, (long)offset + 12, magic, sizeof magic) && be32(magic) == 0x5F0F3CF5u;
        } else if (!std::memcmp(rec, "hhea", 4)) {
            hhea = length >= 36;
        } else if (!std::memcmp(rec, "hmtx", 4)) {
            hmtx = true;
        } else if (!std::memcmp(rec, "loca", 4)) {
            loca = true;
        } else if (!std::memcmp(rec, "glyf", 4)) {
            glyf = true;
        } else if (!std::memcmp(rec, "CFF ", 4)) {
            cff = true;
        }
    }
    if (!cmap || !head_ok || !hhea || !hmtx || !((loca && glyf) || cff)) return false;
    // A Unicode character map, as the rasteriser looks for one.
    uint8_t ch[4];
    if (!read_at(f, (long)cmap_offset, ch, sizeof ch)) return false;
    const uint16_t maps = be16(ch + 2);
    if (4 + 8ull * maps > cmap_length) return false;
    for (uint16_t i = 0; i < maps; i++) {
        uint8_t r[8];
        if (!read_at(f, (long)cmap_offset + 4 + 8L * i, r, sizeof r)) return false;
        const uint16_t platform = be16(r), encoding = be16(r + 2);
        const uint32_t sub = be32(r + 4);
        if (sub >= cmap_length) continue;
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) return true;
    }
    return false;
}

const ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// The monochrome emoji font's planes above U+FFFF cannot be addressed by a
// 16-bit glyph index; it serves the emoji-like symbols of the BMP that the
// symbol font lacks (the first merged font that has a glyph keeps it).
const ImWchar kEmojiRanges[] = {0x2190, 0x21FF, 0x2300, 0x23FF, 0x2600, 0x27BF, 0x2B00, 0x2BFF, 0};

}  // namespace

bool oui_font_usable(const char* path, int face)
{
    FILE* f = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    bool ok = false;
    uint8_t head[12];
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size >= 12 && read_at(f, 0, head, sizeof head)) {
            if (std::memcmp(head, "ttcf", 4) == 0) {
                uint8_t off[4];
                ok = face >= 0 && (uint32_t)face < be32(head + 8) && read_at(f, 12 + 4L * face, off, sizeof off) &&
                     face_directory_usable(f, size, be32(off));
            } else {
                ok = face == 0 && face_directory_usable(f, size, 0);
            }
        }
    }
    std::fclose(f);
    return ok;
}

// A candidate file of a role that opens and that the atlas can take; a
// damaged one is named once and the next candidate is tried.
static bool font_candidate(OuiFontRole role, const std::string& path)
{
    if (!readable(path)) return false;
    const int face = role == OUI_FONT_EXTRA ? oui_font_collection_jp_index(path.c_str()) : 0;
    if (oui_font_usable(path.c_str(), face)) return true;
    std::fprintf(stderr, "[oui] %s is not a font the launcher can read (damaged or cut short); it is not used\n",
                 path.c_str());
    return false;
}

std::string oui_font_file(OuiFontRole role)
{
    if (role < 0 || role >= OUI_FONT_ROLES) return "";
    std::string asset = oui_asset_path(kAssetNames[role]);
    if (font_candidate(role, asset)) return asset;
    for (const char* sys : kSystemNames[role])
        if (sys && font_candidate(role, sys)) return sys;
    if (!s_missing_logged[role]) {
        s_missing_logged[role] = true;
        std::fprintf(stderr, "[oui] no %s font found (%s); its glyphs are not drawn\n", kRoleNames[role],
                     kAssetNames[role]);
    }
    return "";
}

int oui_font_collection_jp_index(const char* path)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return 0;
    int index = 0;
    uint8_t head[12];
    if (read_at(f, 0, head, sizeof head) && std::memcmp(head, "ttcf", 4) == 0) {
        uint32_t fonts = be32(head + 8);
        if (fonts > 64) fonts = 64;
        for (uint32_t i = 0; i < fonts; i++) {
            uint8_t off[4];
            if (!read_at(f, 12 + 4L * i, off, sizeof off)) break;
            if (face_is_jp(f, be32(off))) {
                index = (int)i;
                break;
            }
        }
    }
    std::fclose(f);
    return index;
}

void oui_add_font_if_present(const char* path, float size, float density, const ImWchar* ranges)
{
    if (!path || !*path || !ranges) return;
    FILE* f = std::fopen(path, "rb");
    if (!f) return;
    std::fclose(f);
    if (!(density > 0)) density = 1.0f;
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    cfg.PixelSnapH = true;
    ImGui::GetIO().Fonts->AddFontFromFileTTF(path, size * density, &cfg, ranges);
}

void oui_apply_theme(const ThemePalette* p)
{
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    const float* m = p->metrics;
    style.WindowPadding = ImVec2(m[THEME_M_WINDOW_PADDING], m[THEME_M_WINDOW_PADDING]);
    style.WindowRounding = m[THEME_M_WINDOW_ROUNDING];
    style.ChildRounding = m[THEME_M_WINDOW_ROUNDING];
    style.ChildBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    style.FramePadding = ImVec2(m[THEME_M_ITEM_SPACING_X], m[THEME_M_ITEM_SPACING_Y]);
    style.ItemSpacing = ImVec2(m[THEME_M_ITEM_SPACING_X], m[THEME_M_ITEM_SPACING_Y]);
    style.FrameRounding = m[THEME_M_FRAME_ROUNDING];
    style.GrabRounding = m[THEME_M_FRAME_ROUNDING];
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = oui_palette_colour(p, THEME_TEXT);
    c[ImGuiCol_TextDisabled] = oui_palette_colour(p, THEME_TEXT_MUTED);
    c[ImGuiCol_WindowBg] = oui_palette_colour(p, THEME_BG);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = oui_palette_colour(p, THEME_PANEL);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = oui_palette_colour(p, THEME_BORDER);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = oui_palette_colour(p, THEME_CONTROL);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
        c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = oui_palette_colour(p, THEME_CONTROL_HOVER);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = oui_palette_colour(p, THEME_ACCENT_A);
    c[ImGuiCol_NavHighlight] = oui_palette_colour(p, THEME_FOCUS);
    // What ImGui's dark style would leave in its own blue: a dialog's title
    // bar, a slider's grab, selected text, the progress bar.
    ImVec4 accent = oui_palette_colour(p, THEME_ACCENT_A);
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgCollapsed] = oui_palette_colour(p, THEME_CONTROL);
    // A dialog's title bar is solid: the accent tint is mixed into the dialog's
    // own background here, since a see-through bar lets whatever stands
    // behind the dialog (a heading, a list, a picture) show through it.
    const ImVec4 under = oui_palette_colour(p, THEME_PANEL);
    const float tint = 0.45f * accent.w;
    c[ImGuiCol_TitleBgActive] = ImVec4(under.x + (accent.x - under.x) * tint, under.y + (accent.y - under.y) * tint,
                                       under.z + (accent.z - under.z) * tint, 1.0f);
    c[ImGuiCol_SliderGrab] = c[ImGuiCol_SliderGrabActive] = c[ImGuiCol_PlotHistogram] = accent;
    c[ImGuiCol_TextSelectedBg] = ImVec4(accent.x, accent.y, accent.z, accent.w * 0.35f);
    c[ImGuiCol_ResizeGrip] = c[ImGuiCol_ResizeGripHovered] = c[ImGuiCol_ResizeGripActive] =
        oui_palette_colour(p, THEME_BORDER);
    ImGui::GetStyle() = style;
}

void oui_build_font_atlas(const ThemePalette* palette, float density, const char* main_font, const char* extra_font,
                          const char* symbol_font, const char* emoji_font)
{
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    if (!(density > 0)) density = 1.0f;
    const float size = palette->metrics[THEME_M_FONT_SIZE];
    // 1-2. The main font, or ImGui's own at the same size.
    atlas->Clear();
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    ImFont* font = nullptr;
    if (main_font && *main_font) font = atlas->AddFontFromFileTTF(main_font, size * density, &cfg, kMainRanges);
    if (!font) {
        ImFontConfig def;
        def.SizePixels = size * density;
        font = atlas->AddFontDefault(&def);
    }
    // 3. Japanese (a collection: its Japanese face).
    if (extra_font && *extra_font) {
        if (FILE* f = std::fopen(extra_font, "rb")) {
            std::fclose(f);
            ImFontConfig jp;
            jp.MergeMode = true;
            jp.OversampleH = 2;
            jp.OversampleV = 2;
            jp.FontNo = oui_font_collection_jp_index(extra_font);
            atlas->AddFontFromFileTTF(extra_font, size * density, &jp, atlas->GetGlyphRangesJapanese());
        }
    }
    // 4. Symbols, monochrome emoji.
    oui_add_font_if_present(symbol_font, size, density, kSymbolRanges);
    oui_add_font_if_present(emoji_font, size, density, kEmojiRanges);
    // 5. Colour emoji as custom glyphs of the main font.
    oui_emoji_bake_glyphs(atlas, font, size * density);
    // 6. Build; the provider copies its pixels into the packed rectangles.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    if (pixels) oui_emoji_copy_pixels(atlas, pixels, w, h);
    io.FontGlobalScale = 1.0f / density;
    io.FontDefault = font;
    // 7.
    if (!s_logged_backend) {
        s_logged_backend = true;
        std::fprintf(stderr, "[oui] color emoji backend: %s; flags: %s\n", oui_emoji_backend_name(),
                     oui_flag_atlas_loaded() ? "bundled sheet" : "provider");
    }
    // 8.
    g_oui_fonts_dirty = false;
    oui_emoji_clear_fonts_dirty();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    // 9.
    oui_apply_theme(palette);
}
