// Full screen on and off for the game window, keeping SDL's idea of the
// window's size equal to the real window's (see window_fullscreen.cpp).
// Main thread only.
#pragma once

struct SDL_Window;

// The size a window created full screen comes back to when it leaves.
void window_note_windowed_size(int w, int h);
// Full screen (the desktop's mode) on or off.
void window_set_fullscreen(SDL_Window* window, bool on);
// After creation and after each size change: where no window manager
// carried out SDL's request, the window or SDL is brought in line.
void window_sync_size(SDL_Window* window);
// The window's size as the display server has it (SDL's where the server
// cannot be asked).
bool window_real_size(SDL_Window* window, int* w, int* h);
