// The "tpak" dashboard card: one accessory panel per pad port that carries
// an accessory, laid out in as many columns of at least 300 units as fit.
// The Transfer Pak panel's own contents (cartridge, save, verdict) are the
// game pages'; its minimal form names the port's cartridge.
#include <imgui.h>

#include <cstdio>

#include "launcher/sections/section_registry.h"
#include "launcher/shell/launcher_textures.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

int32_t oui_section_tpak_visible(LauncherState* s)
{
    if (!s || !s->desc.accessory_ports) return 0;
    for (int port = 0; port < oui_pad_port_count(s); port++) {
        const AccessoryKind* k = oui_accessory_kind(s, port);
        if (k && k->draw) return 1;
    }
    return 0;
}

void oui_accessory_transfer_pak_draw(LauncherState* s, const ThemePalette*, int port, float width)
{
    char id[32];
    std::snprintf(id, sizeof id, "tpak_%d", port);
    if (oui_card_begin_ex(id, width, true, 0, true)) {
        char header[32];
        std::snprintf(header, sizeof header, "PORT %d  TRANSFER PAK", port + 1);
        oui_section_header(header);
        oui_draw_image_contain(&oui_textures()->tpak_empty, 64, 64);
        const char* cart = s->settings.transfer_pak_rom[port][0] ? s->settings.transfer_pak_rom[port] : "No cartridge";
        char shown[128];
        oui_fit_text_ellipsis(cart, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
    }
    oui_card_end(id);
}

void oui_section_tpak_draw(LauncherState* s, const ThemePalette* theme)
{
    int ports[4], n = 0;
    for (int port = 0; port < oui_pad_port_count(s) && n < 4; port++) {
        const AccessoryKind* k = oui_accessory_kind(s, port);
        if (k && k->draw) ports[n++] = port;
    }
    if (n == 0) return;
    const float spacing = theme->metrics[THEME_M_ITEM_SPACING_X];
    const float avail = ImGui::GetContentRegionAvail().x;
    int columns = static_cast<int>((avail + spacing) / (300 + spacing));
    if (columns < 1) columns = 1;
    if (columns > n) columns = n;
    float panel = (avail - (columns - 1) * spacing) / columns;
    if (panel < 1) panel = avail;
    for (int i = 0; i < n; i++) {
        if (i % columns != 0) ImGui::SameLine(0, spacing);
        else if (i) ImGui::Dummy(ImVec2(0, spacing));
        oui_accessory_kind(s, ports[i])->draw(s, theme, ports[i], panel);
    }
}
