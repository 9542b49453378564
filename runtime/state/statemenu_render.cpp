// The save-state menu's 512 x 448 picture: title bar, three slot cards with
// thumbnail, label and date, the button bar and the result line. Redrawn
// only when something changed (the dirty flag).
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "runtime/state/canvas.h"
#include "runtime/state/savestate.h"
#include "runtime/state/statemenu.h"

// Filled by statemenu_load_thumbs. A row's pixels count only while its thumb_loaded flag is true,
// since a failed read leaves the earlier contents in place.
extern uint32_t g_statemenu_thumbs[STATEMENU_ENTRIES][STATEMENU_THUMB_PIXELS];

static uint32_t s_canvas[STATEMENU_WIDTH * STATEMENU_HEIGHT];

enum : int32_t { CARD_THUMB_W = 116, CARD_THUMB_H = 100 };

static OsdCanvas menu_canvas() { return OsdCanvas{s_canvas, STATEMENU_WIDTH, STATEMENU_HEIGHT}; }

// Nearest-neighbour shrink from 128 x 112 to 116 x 100, clipped per pixel so a card partly off the
// canvas writes nothing outside s_canvas.
static void draw_thumb(const uint32_t* thumb, int x0, int y0)
{
    for (int r = 0; r < CARD_THUMB_H; r++) {
        int y = y0 + r;
        if (y < 0 || y >= STATEMENU_HEIGHT) continue;
        // Multiplying before dividing keeps the integer scale exact enough and inside the source:
        // r = 50 reads row 56, and the last, r = 99, reads row 110 of 0 to 111.
        const uint32_t* src = thumb + (r * STATEMENU_THUMB_HEIGHT / CARD_THUMB_H) * STATEMENU_THUMB_WIDTH;
        for (int x = 0; x < CARD_THUMB_W; x++) {
            int px = x0 + x;
            if (px < 0 || px >= STATEMENU_WIDTH) continue;
            s_canvas[y * STATEMENU_WIDTH + px] = src[x * STATEMENU_THUMB_WIDTH / CARD_THUMB_W] | 0xFF000000u;
        }
    }
}

// "%Y-%m-%d %H:%M" of the slot file's modification time; false when absent.
static bool slot_date(int slot, char* out, size_t size)
{
    // An empty state file counts as absent here too, so such a slot gets no date.
    if (!statemenu_slot_exists(slot)) return false;
    char path[512];
    savestate_slot_path(slot, path, sizeof path);
    char fallback[1100];
    struct stat st;
    // The file can vanish after the check above, so this second stat is tested as well.
    if (stat(savestate_read_path(path, fallback, sizeof fallback), &st) != 0) return false;
    time_t t = st.st_mtime;
    struct tm tmv;
    if (!localtime_r(&t, &tmv) || std::strftime(out, size, "%Y-%m-%d %H:%M", &tmv) == 0) return false;
    return true;
}

// The y argument is an offset, not the card's top: the box starts at y + 52. With a step of 112
// and a height of 106, cards sit 6 pixels apart, and the third ends at 382, above the button bar
// at 388.
static void draw_card(int j, int y, bool sel)
{
    OsdCanvas c = menu_canvas();
    osd_fill_rect(c, 20, y + 52, 472, 106, sel ? 0xFF2B2830u : 0xFF191D27u);
    osd_rect_outline(c, 20, y + 52, 472, 106, sel ? 0xFFFFD24Du : 0xFF303746u);
    char label[24];
    statemenu_entry_name(j, true, label, sizeof label);
    osd_draw_text(c, 32, y + 66, label, sel ? 0xFFFFD24Du : 0xFFE2E5EBu, 1);
    char date[32];
    // When this is false, date may be unset, so it must be read only under exists.
    bool exists = slot_date(j, date, sizeof date);
    // Picture and state file are checked separately: a state without a readable thumbnail shows
    // "SAVED" in the box and still gets its date.
    if (g_statemenu.thumb_loaded[j]) {
        draw_thumb(g_statemenu_thumbs[j], 108, y + 55);
        osd_rect_outline(c, 108, y + 55, CARD_THUMB_W, CARD_THUMB_H, 0xFF3A4352u);
    } else {
        osd_fill_rect(c, 108, y + 55, CARD_THUMB_W, CARD_THUMB_H, 0xFF242A35u);
        osd_rect_outline(c, 108, y + 55, CARD_THUMB_W, CARD_THUMB_H, 0xFF3A4352u);
        osd_draw_text(c, 142, y + 98, exists ? "SAVED" : "NEW", exists ? 0xFF9AA3B2u : 0xFF707887u, 1);
    }
    osd_draw_text(c, 242, y + 94, exists ? date : "NEW SLOT", sel ? 0xFFFFFFFFu : 0xFFB2B8C2u, 1);
    if (sel) osd_draw_text(c, 420, y + 136, "SELECT", 0xFFFFD24Du, 1);
}

// Repaints the whole canvas from back to front, so nothing of the previous picture needs erasing.
// Thumbnails are read from disk only on the first draw after opening; a save reloads them itself.
void statemenu_render()
{
    StateMenuState& m = g_statemenu;
    OsdCanvas c = menu_canvas();
    int count = statemenu_entry_count();
    // 1
    osd_fill_rect(c, 0, 0, STATEMENU_WIDTH, STATEMENU_HEIGHT, 0xFF0F1118u);
    osd_fill_rect(c, 0, 0, 512, STATEMENU_TITLE_HEIGHT, 0xFF171B25u);
    osd_draw_text(c, 20, 12, "SAVE STATES", 0xFFFFD24Du, 2);
    osd_draw_text(c, 384, 16, "SELECT+R MENU", 0xFFB8BDC8u, 1);
    // 2
    if (!m.thumbs_loaded) statemenu_load_thumbs();
    // 3
    int first = m.selection - 1;
    if (first < 0) first = 0;
    // The selection sits in the middle card except at the ends. With 13 entries, selection 0 shows
    // entries 0 to 2, 5 shows 4 to 6, and 12 is pulled back from 11 to show 10 to 12.
    if (first > count - 3) first = count - 3;
    char line[48];
    // These are positions counted from 1, not slot numbers: first = 4 prints "05-07 / 13" above
    // the cards for SLOT 04 to SLOT 06.
    std::snprintf(line, sizeof line, "%02d-%02d / %02d", first + 1, first + 3, count);
    osd_draw_text(c, 20, 42, line, 0xFF7F8796u, 1);
    // 4
    for (int j = first; j < first + 3; j++) draw_card(j, 112 * (j - first), j == m.selection);
    // 5
    osd_fill_rect(c, 0, 388, 512, 60, 0xFF171B25u);
    osd_draw_button(c, 20, 398, 'A', 0xFF6BE06Bu);
    osd_draw_text(c, 44, 402, "LOAD", 0xFFE2E5EBu, 1);
    osd_draw_button(c, 116, 398, 'X', 0xFF5FA8FFu);
    osd_draw_text(c, 140, 402, "SAVE", 0xFFE2E5EBu, 1);
    osd_draw_button(c, 212, 398, 'B', 0xFFFF6B6Bu);
    osd_draw_text(c, 236, 402, "BACK", 0xFFE2E5EBu, 1);
    osd_draw_text(c, 316, 402, "UP DOWN SLOT", 0xFF7F8796u, 1);
    // 6
    osd_draw_text(c, 20, 422,
                  m.host_controls ? "NETPLAY: THE HOST CONTROLS THIS MENU" : statemenu_key_hint(),
                  0xFFB8BDC8u, 1);
    // 7
    if (m.result[0]) osd_draw_text(c, 20, 436, m.result, 0xFFFFD24Du, 1);
    // 8
    m.dirty = false;
}

int statemenu_get_canvas(const uint32_t** pixels, int* width, int* height)
{
    if (!g_statemenu.open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    // While the menu is closed the flag stays set, so the redraw waits until the canvas is next
    // asked for with the menu open.
    if (g_statemenu.dirty) statemenu_render();
    if (pixels) *pixels = s_canvas;
    if (width) *width = STATEMENU_WIDTH;
    if (height) *height = STATEMENU_HEIGHT;
    return 1;
}
