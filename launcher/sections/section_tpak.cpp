// The "tpak" dashboard card: one accessory panel per pad port that carries
// an accessory, laid out in as many columns of at least 300 units as fit;
// and the Transfer Pak panel itself: the inserted Game Boy cartridge with its
// picture, title and save status as the host reports them, "Insert" or
// "Change", "Remove", and the cartridge's battery-save file.
#include <imgui.h>

#include <cstdio>

#include "launcher/media/file_picker.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/media_file.h"
#include "launcher/sections/section_registry.h"
#include "launcher/shell/launcher_textures.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// Finds the pad ports whose accessory can draw itself and lays their cards out in a grid, or
// reports that there is nothing to show. The visibility test and the drawing loop use the same
// condition, an accessory kind with a draw function. The cartridge panel reads the port's settings
// and media record afresh on each draw and keeps no state of its own. Its buttons pass changes to
// the launcher's setters, and chosen files arrive through callbacks given to the file request.
int32_t oui_section_tpak_visible(LauncherState* s)
{
    if (!s || !s->desc.accessory_ports) return 0;
    for (int port = 0; port < oui_pad_port_count(s); port++) {
        const AccessoryKind* k = oui_accessory_kind(s, port);
        if (k && k->draw) return 1;
    }
    return 0;
}

static void fitted_line(const char* text, float width, int colour)
{
    char shown[256];
    oui_fit_text_ellipsis(text, width, shown, sizeof shown);
    oui_text_coloured(colour, shown);
}

void oui_accessory_transfer_pak_draw(LauncherState* s, const ThemePalette*, int port)
{
    // Must come first: the port indexes several settings and media arrays below.
    if (!oui_tpak_port_valid(s, port)) return;
    char id[32];
    float W = ImGui::GetContentRegionAvail().x;
    if (W > 420) W = 420;
    // The picture column takes 100 units and the rest goes to text and buttons, but never less
    // than 80. A width of 300 gives 200, the cap of 420 gives 320, and 150 gives 80.
    float H = W - 100 > 80 ? W - 100 : 80;
    const char* cart = s->settings.transfer_pak_rom[port];
    bool has_cart = cart[0] != 0;
    const PakInfo& info = s->media.pak_info[port];
    bool loaded = s->media.pak_valid[port];
    LauncherTextures* tex = oui_textures();
    ImVec2 top = ImGui::GetCursorPos();
    oui_draw_image_contain(has_cart ? &tex->cart[OUI_CART_RED] : &tex->tpak_empty, 88, 112);
    // Status picture: the host's value 1..4, else the neutral one.
    int icon = has_cart && loaded && info.status_icon >= 1 && info.status_icon <= 4 ? info.status_icon : 0;
    // Indexed by the checked status: a loaded record with status 3 gives yellow, while a status of
    // 7 or a record not yet loaded gives entry 0.
    static const int k_status_cart[] = {OUI_CART_EMPTY, OUI_CART_RED, OUI_CART_BLUE, OUI_CART_YELLOW, OUI_CART_GREEN};
    ImGui::SetCursorPos(ImVec2(top.x + 100, top.y));
    oui_draw_image_contain(&tex->cart[k_status_cart[icon]], 28, 28);
    ImGui::SetCursorPos(ImVec2(top.x + 132, top.y + 2));
    // Until the record is loaded, or when it has no title, the last component of the cartridge
    // path stands in.
    const char* title = !has_cart ? "Empty" : loaded && info.cart_title[0] ? info.cart_title : media_last_component(cart);
    fitted_line(title, H - 32, has_cart ? THEME_TEXT : THEME_TEXT_MUTED);
    ImGui::SetCursorPos(ImVec2(top.x + 132, top.y + 6 + ImGui::GetTextLineHeightWithSpacing()));
    char status[96];
    // The ID appears only beside a save status. A record with an ID but no status ends at "No save
    // data".
    if (!has_cart) std::snprintf(status, sizeof status, "No cartridge");
    else if (loaded && info.save_status[0] && info.cart_id[0])
        std::snprintf(status, sizeof status, "%s  \xC2\xB7  ID %s", info.save_status, info.cart_id);
    else if (loaded && info.save_status[0]) std::snprintf(status, sizeof status, "%s", info.save_status);
    else std::snprintf(status, sizeof status, "No save data");
    fitted_line(status, H - 32, THEME_TEXT_MUTED);
    // The buttons keep their places below the picture's top unless the font
    // pushes the two lines further down.
    float button_y = ImGui::GetCursorPosY() + 4;
    if (button_y < top.y + 48) button_y = top.y + 48;
    ImGui::SetCursorPos(ImVec2(top.x + 100, button_y));
    // The port in the hidden part of the label keeps the buttons of several panels apart in ImGui.
    // The longest label with a one-digit port takes 27 of the 32 bytes.
    std::snprintf(id, sizeof id, "%s##tpak%d", has_cart ? "Change cartridge..." : "Insert cartridge...", port);
    if (ImGui::Button(id, ImVec2(H, 28)))
        oui_request_open_file(s, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                              [s, port](const char* path) {
                                  if (path) oui_set_tpak_rom(s, port, path);
                              });
    if (has_cart) {
        ImGui::SetCursorPos(ImVec2(top.x + 100, button_y + 32));
        std::snprintf(id, sizeof id, "Remove##tpak%d", port);
        if (ImGui::Button(id, ImVec2(H, 26))) {
            // The clear comes first, so the test after it sees the port as the clear left it.
            oui_clear_tpak(s, port);
            // The pak stays in the port, empty.
            if (!tpak_is_on(&s->settings, port)) s->settings.battery_save_switch[port] = 1;
        }
    }
    // Space for the Remove button is counted even when it is not drawn, so this part keeps its
    // height. With button_y at top.y + 48 this gives top.y + 116, and the minimum of 122 wins.
    float second = button_y + 32 + 26 + 10;
    ImGui::SetCursorPos(ImVec2(top.x, second > top.y + 122 ? second : top.y + 122));
    // Reads the setting again instead of has_cart, which is out of date if Remove was clicked in
    // this same draw.
    if (s->settings.transfer_pak_rom[port][0]) {
        oui_text_coloured(THEME_TEXT_MUTED, "Battery save");
        const char* save = s->settings.battery_save_path[port];
        fitted_line(save[0] ? media_last_component(save) : "Default (runtime chooses)", W, THEME_TEXT);
        float bw = (W - ImGui::GetStyle().ItemSpacing.x) / 2;
        std::snprintf(id, sizeof id, "Browse save...##tpak%d", port);
        if (ImGui::Button(id, ImVec2(bw, 26)))
            oui_request_open_file(s, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                                  [s, port](const char* path) {
                                      if (path) oui_set_tpak_save(s, port, path);
                                  });
        ImGui::SameLine();
        std::snprintf(id, sizeof id, "Use default##tpak%d", port);
        if (ImGui::Button(id, ImVec2(bw, 26))) oui_set_tpak_save(s, port, "");
    } else {
        // An empty item makes ImGui count the moved cursor in the size of the content.
        ImGui::Dummy(ImVec2(0, 0));
    }
}

void oui_section_tpak_draw(LauncherState* s, const ThemePalette* theme)
{
    int ports[4], n = 0;
    for (int port = 0; port < oui_pad_port_count(s) && n < 4; port++) {
        const AccessoryKind* k = oui_accessory_kind(s, port);
        if (k && k->draw) ports[n++] = port;
    }
    // Also guards the arithmetic below: with no ports, columns would be clamped to 0 and then used
    // as a divisor.
    if (n == 0) return;
    const float spacing = theme->metrics[THEME_M_ITEM_SPACING_X];
    const float avail = ImGui::GetContentRegionAvail().x;
    // One spacing is added to the width because n columns have n - 1 gaps. With spacing 10, a
    // width of 920 gives 930 / 310 = 3 columns of 300, while 919 gives 2 columns of 454.5.
    int columns = static_cast<int>((avail + spacing) / (300 + spacing));
    if (columns < 1) columns = 1;
    if (columns > n) columns = n;
    float panel = (avail - (columns - 1) * spacing) / columns;
    if (panel < 1) panel = avail;
    for (int i = 0; i < n; i++) {
        // With three ports in two columns, the second card joins the first row and the third
        // starts a new row below a gap.
        if (i % columns != 0) ImGui::SameLine(0, spacing);
        else if (i) ImGui::Dummy(ImVec2(0, spacing));
        oui_accessory_card(s, theme, ports[i], panel);
    }
}
