// Keyboard navigation of the launcher (see key_nav.cpp): Tab and Shift+Tab
// walk the focus through every enabled control, Enter presses the focused
// one like Space, and Escape closes the top dialog or list, leaves a text
// field, or goes back a page. Dear ImGui draws the focus and moves it with
// the arrow keys; this module fills in what its 1.86 release lacks.
#pragma once
#include <SDL.h>

// Frame loop: every event the binding capture did not take. True when the
// event is held over to the next frame instead of reaching Dear ImGui now.
bool oui_keynav_hold_event(const SDL_Event* event);
// Frame loop: after the events of a frame, hands the held events back to SDL.
void oui_keynav_release_held();
// Frame loop: in place of ImGui::NewFrame().
void oui_keynav_new_frame();
// Frame loop: before ImGui::Render().
void oui_keynav_end_frame();

// Escape of this frame, for the window being drawn: true once, when Escape
// was pressed with nothing else to take it (no text field being edited, no
// list open) and the current window is the dialog on top (or the main
// window when no dialog is open). A dialog's Cancel and the page's "back"
// ask for it; the first to ask takes it.
bool oui_keynav_take_escape();
// The main window's page changed; called in the page's panel before its
// first control: the focus moves to that control (to the bottom bar's on a
// page without any), still shown when the keyboard moved it.
void oui_keynav_page_changed();
// After a control: it is the page's default focus. It takes the focus on
// the frame of a page change instead of the page's first control (ImGui's
// SetItemDefaultFocus acts only when a window first appears), and later
// too while no key or click came since the page opened (a control that
// becomes pressable after a moment, as PLAY does once the ROM is verified).
void oui_keynav_default_focus();
