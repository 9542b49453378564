// The modal screens' rules that need no window (see the header): the
// filmstrip's keys and pad with their auto-repeat, and one modal frame's
// composition. Never reads a clock, polls events or presents.
#include "desktop/modal_screen.h"

#include <SDL.h>

#include <cstring>

#include "desktop/video.h"
#include "runtime/machine.h"
#include "runtime/state/canvas.h"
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

void modal_frame_size(int fw, int fh, int pic_w, int pic_h, int* w, int* h)
{
    *w = 2 * (fw < 1 ? pic_w : fw);
    *h = 2 * (fh < 1 ? pic_h : fh);
}

void modal_frame_compose(uint32_t* px, int pitch, int w, int h, const uint32_t* last, int fw, int fh,
                         const uint32_t* canvas, int cw, int ch, bool browser)
{
    if (!px || w < 1 || h < 1) return;
    if (!last || fw < 1 || fh < 1) {
        for (int y = 0; y < h; y++) std::memset((uint8_t*)px + (size_t)y * pitch, 0, (size_t)w * 4);
    } else {
        osd_blit_nearest(px, pitch, w, h, last, fw * 4, fw, fh);
    }
    const int div = w < 512 ? 2 : 1;
    int x0, y0, fit_w, fit_h;
    if (canvas && browser && osd_fit_rect(w, h, cw, ch, &x0, &y0, &fit_w, &fit_h)) {
        osd_blit_scaled_alpha(px, pitch, w, h, canvas, cw, ch, x0, y0, fit_w, fit_h);
        // The frame-rate readout and the toasts go under the menu's title
        // bar, at the right, where they hide no title.
        const int title = (STATEMENU_TITLE_HEIGHT * fit_h + ch - 1) / ch;
        video_blit_overlays_below(px, pitch, w, h, div, y0 + title + 4 / div);
        return;
    }
    if (canvas && !browser) {
        int band = (ch < 1 || ch > h / 2) ? h / 3 : ch;
        osd_blit_scaled_alpha(px, pitch, w, h, canvas, cw, ch, 0, h - band, w, band);
    }
    video_blit_overlays(px, pitch, w, h, div);
}
