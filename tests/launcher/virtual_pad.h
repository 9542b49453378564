// The virtual game controller the launcher's tests plug in: SDL2's virtual
// joystick with a game controller's 15 buttons and every axis. It owns the
// description only; what a test does with the pad (opening it, moving its
// axes, unplugging it) stays with the test.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

// Plugs one in; identical vendor and product give identical GUIDs. Returns
// its device index (below 0 when SDL refused, which fails the test).
inline int virtual_pad_attach(const char* name, uint16_t product = 0x028e)
{
    SDL_VirtualJoystickDesc d = {};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = 15;
    d.vendor_id = 0x045e;
    d.product_id = product;
    d.name = name;
    int dev = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(dev, 0) << SDL_GetError();
    return dev;
}
