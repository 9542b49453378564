// The modal screens' rules that need no window (see the header): the
// filmstrip's keys and pad with their auto-repeat, and one modal frame's
// composition. Never reads a clock, polls events or presents.
#include "desktop/modal_screen.h"

#include <SDL.h>

#include <cstring>

#include "desktop/video.h"
#include "runtime/machine.h"
#include "runtime/state/canvas.h"
#include "runtime/state/osd.h"
#include "runtime/state/rewind.h"
#include "runtime/state/statemenu.h"

const FilmstripActions g_filmstrip_rewind_actions = {rewind_step, rewind_commit, rewind_cancel};

void filmstrip_key(const FilmstripActions* act, int keycode, bool repeat)
{
    if (repeat) return;
    if (keycode == SDLK_RETURN || keycode == SDLK_SPACE) act->commit();
    else if (keycode == SDLK_ESCAPE) act->cancel();
    else if (keycode == SDLK_RIGHT) act->step(1);
    else if (keycode == SDLK_LEFT) act->step(-1);
}

void filmstrip_pad_begin(FilmstripPad* p, uint32_t pad, uint32_t keys)
{
    *p = FilmstripPad{};
    p->prev = pad;
    p->keys_before = keys;
}

void filmstrip_pad_update(FilmstripPad* p, const FilmstripActions* act, uint32_t pad, uint32_t keys, uint32_t now_ms)
{
    uint32_t pressed = pad & ~p->prev;
    p->prev = pad;
    if (pressed & SNES_BTN_LEFT) act->step(-1);
    if (pressed & SNES_BTN_RIGHT) act->step(1);
    if (pressed & SNES_BTN_A) act->commit();
    if (pressed & SNES_BTN_B) act->cancel();
    p->keys_before &= keys;
    const uint32_t held = pad | (keys & ~p->keys_before);
    bool left = (held & SNES_BTN_LEFT) != 0, right = (held & SNES_BTN_RIGHT) != 0;
    int dir = left == right ? 0 : left ? -1 : 1;
    if (dir != p->held_dir) {
        p->held_dir = dir;
        p->hold_start = p->last_repeat = now_ms;
    } else if (dir != 0 && now_ms - p->hold_start >= FILMSTRIP_REPEAT_DELAY_MS &&
               now_ms - p->last_repeat >= FILMSTRIP_REPEAT_EVERY_MS) {
        act->step(dir);
        p->last_repeat = now_ms;
    }
}

void modal_frame_size(int fw, int fh, int pic_w, int pic_h, bool browser, int* w, int* h)
{
    *w = 2 * (fw < 1 ? pic_w : fw);
    *h = 2 * (fh < 1 ? pic_h : fh);
    if (!browser || *h < 1) return;
    // The browser fills the doubled width and its band is scaled alike; the
    // width grows with the height so that the frame keeps the picture's
    // shape in the window (a 256 x 224 game: 549 x 480, the window's own
    // height at scale 2).
    const int tall = *h + MODAL_BROWSER_BAND * *w / STATEMENU_WIDTH;
    *w = (int)(((int64_t)*w * tall + *h / 2) / *h);
    *h = tall;
}

bool modal_browser_place(int w, int h, int cw, int ch, ModalBrowserPlace* out)
{
    int x0, y0, fit_w, fit_h;
    if (cw < 1 || ch < 1 || !osd_fit_rect(w, h, cw, ch + MODAL_BROWSER_BAND, &x0, &y0, &fit_w, &fit_h)) return false;
    const int menu_h = (int)((int64_t)fit_h * ch / (ch + MODAL_BROWSER_BAND));
    if (menu_h < 1) return false;
    *out = ModalBrowserPlace{x0, y0, fit_w, menu_h, fit_h - menu_h};
    return true;
}

// The browser's colour of its title and button bars: the band reads as part
// of the bar above it.
static const uint32_t k_browser_band_colour = 0xFF171B25u;

static void fill_span(uint32_t* row, int x0, int x1, uint32_t colour)
{
    for (int x = x0; x < x1; x++) row[x] = colour;
}

// The browser canvas (cw x ch) with its band under it; around them each row
// goes on in the colour of the canvas's edge (its bars and background reach
// the frame's edges; above: the top row's, below: the band's), so nothing of
// the game shows beside the menu. The toasts stand in the band at the
// right, at half their size on a browser shown at its own size (the menu's
// 8-pixel letters), scaled as it is.
static bool compose_browser(uint32_t* px, int pitch, int w, int h, const uint32_t* canvas, int cw, int ch)
{
    ModalBrowserPlace p;
    if (!modal_browser_place(w, h, cw, ch, &p)) return false;
    const int band_top = p.y + p.menu_h;
    for (int y = 0; y < h; y++) {
        uint32_t* row = (uint32_t*)((uint8_t*)px + (size_t)y * pitch);
        if (y < p.y) {
            fill_span(row, 0, w, canvas[0] | 0xFF000000u);
        } else if (y >= band_top) {
            fill_span(row, 0, w, k_browser_band_colour);
        } else {
            const uint32_t* src = canvas + (size_t)((int64_t)(y - p.y) * ch / p.menu_h) * cw;
            fill_span(row, 0, p.x, src[0] | 0xFF000000u);
            fill_span(row, p.x + p.w, w, src[cw - 1] | 0xFF000000u);
        }
    }
    osd_blit_scaled_alpha(px, pitch, w, h, canvas, cw, ch, p.x, p.y, p.w, p.menu_h);
    const uint32_t* toast = nullptr;
    int tw = 0, th = 0;
    // The band holds up to three lines across the menu's whole width:
    // lines are not broken there.
    osd_set_toast_line_chars(0);
    if (osd_get_toast_canvas(&toast, &tw, &th) && toast) {
        const int64_t den = 2 * (int64_t)cw;
        int ow = (int)((int64_t)tw * p.w / den), oh = (int)((int64_t)th * p.w / den);
        if (ow > p.w) ow = p.w;
        if (oh > p.band_h) oh = p.band_h;
        // 4 pixels from the band's top and right (at the browser's own
        // size), less when three lines leave less.
        const int margin = (int)(4 * (int64_t)p.w / cw), slack = (p.band_h - oh) / 2;
        const int top = band_top + (margin < slack ? margin : slack);
        int x = p.x + p.w - margin - ow;
        if (x < p.x) x = p.x;
        if (ow > 0 && oh > 0) osd_blit_scaled_alpha(px, pitch, w, h, toast, tw, th, x, top, ow, oh);
    }
    // No volume gauge: the browser's keys leave the volume alone, and one
    // still shown as it opens would stand over a slot row.
    osd_ack_toast_expired();
    return true;
}

void modal_frame_compose(uint32_t* px, int pitch, int w, int h, const uint32_t* last, int fw, int fh,
                         const uint32_t* canvas, int cw, int ch, bool browser)
{
    if (!px || w < 1 || h < 1) return;
    // The browser covers the whole frame.
    if (canvas && browser && compose_browser(px, pitch, w, h, canvas, cw, ch)) return;
    if (!last || fw < 1 || fh < 1) {
        for (int y = 0; y < h; y++) std::memset((uint8_t*)px + (size_t)y * pitch, 0, (size_t)w * 4);
    } else {
        osd_blit_nearest(px, pitch, w, h, last, fw * 4, fw, fh);
    }
    const int div = w < 512 ? 2 : 1;
    if (canvas && !browser) {
        int band = (ch < 1 || ch > h / 2) ? h / 3 : ch;
        osd_blit_scaled_alpha(px, pitch, w, h, canvas, cw, ch, 0, h - band, w, band);
    }
    video_blit_overlays(px, pitch, w, h, div);
}
