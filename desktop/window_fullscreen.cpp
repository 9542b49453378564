// Full screen on and off, and SDL's idea of the game window's size kept
// equal to the real window's. Owns the windowed size and place to come back
// to; never draws and never decides when to toggle (the Fullscreen command
// and the start-up setting do).
//
// Why: on an X server without a window manager (a bare X session, Xvfb) no
// one honours SDL's full-screen request. SDL then takes the window to be the
// display's size while the window keeps its old one, and everything laid out
// from SDL's size (the renderer's output, the OpenGL drawable) is cut off;
// leaving full screen does not repair it, as SDL only asks again. Here, with
// no window manager, the window is moved over the display's bounds in full
// screen, and given back its windowed size and place when it leaves; with a
// window manager SDL's own handling stands.
#include "desktop/window_fullscreen.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "desktop/sdl_compat.h"

namespace {

struct WindowedPlace {
    bool known;
    int w, h, x, y;
};
WindowedPlace s_windowed;

bool x11_handles(SDL_Window* window, Display** display, Window* xwindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return *display != nullptr;
}

// A window manager announces itself on the root window.
bool x11_window_manager_present(Display* display)
{
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                &items, &after, &data);
    bool present = rc == Success && type == XA_WINDOW && items == 1;
    if (data) XFree(data);
    return present;
}

}  // namespace

bool window_real_size(SDL_Window* window, int* w, int* h)
{
    *w = *h = 0;
    if (!window) return false;
    Display* display = nullptr;
    Window xwindow = 0;
    if (x11_handles(window, &display, &xwindow)) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, xwindow, &a)) {
            *w = a.width;
            *h = a.height;
            return true;
        }
    }
    SDL_GetWindowSize(window, w, h);
    return *w > 0 && *h > 0;
}

void window_note_windowed_size(int w, int h)
{
    s_windowed.known = w > 0 && h > 0;
    s_windowed.w = w;
    s_windowed.h = h;
    s_windowed.x = s_windowed.y = SDL_WINDOWPOS_CENTERED;
}

void window_sync_size(SDL_Window* window)
{
    Display* display = nullptr;
    Window xwindow = 0;
    if (!x11_handles(window, &display, &xwindow) || x11_window_manager_present(display)) return;
    int sdl_w = 0, sdl_h = 0, real_w = 0, real_h = 0;
    SDL_GetWindowSize(window, &sdl_w, &sdl_h);
    if (!window_real_size(window, &real_w, &real_h) || (sdl_w == real_w && sdl_h == real_h)) return;
    if (sdl_window_is_fullscreen(window)) {
        // Full screen that no one carried out: cover the display ourselves.
        int index = SDL_GetWindowDisplayIndex(window);
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) != 0) return;
        XMoveResizeWindow(display, xwindow, bounds.x, bounds.y, (unsigned)bounds.w, (unsigned)bounds.h);
        XSync(display, False);
    } else {
        // Windowed: SDL takes the window's real size.
        SDL_SetWindowSize(window, real_w, real_h);
    }
}

void window_set_fullscreen(SDL_Window* window, bool on)
{
    if (!window) return;
    bool was = sdl_window_is_fullscreen(window);
    if (on && !was) {
        SDL_GetWindowSize(window, &s_windowed.w, &s_windowed.h);
        SDL_GetWindowPosition(window, &s_windowed.x, &s_windowed.y);
        s_windowed.known = true;
    }
    SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    Display* display = nullptr;
    Window xwindow = 0;
    bool bare_x11 = x11_handles(window, &display, &xwindow) && !x11_window_manager_present(display);
    if (!on && was && s_windowed.known && bare_x11) {
        // No one restores the window: give it its windowed size and place.
        SDL_SetWindowSize(window, s_windowed.w, s_windowed.h);
        SDL_SetWindowPosition(window, s_windowed.x, s_windowed.y);
    }
    window_sync_size(window);
}
