// The launcher's pictures of one run, loaded by the frame loop's set-up and
// deleted at its end; pages draw them. An id of 0 means the picture is
// missing (pages then draw their placeholders).
#pragma once
#include "launcher/platform/launcher_platform.h"

enum { OUI_VERDICT_OK, OUI_VERDICT_WARN, OUI_VERDICT_BAD, OUI_VERDICT_NONE, OUI_VERDICTS };
enum { OUI_CART_EMPTY, OUI_CART_RED, OUI_CART_BLUE, OUI_CART_YELLOW, OUI_CART_GREEN, OUI_CARTS };

struct LauncherTextures {
    LauncherTexture box_art;
    LauncherTexture pad;
    LauncherTexture pad_analog;
    LauncherTexture pad_digital;
    LauncherTexture brand;
    bool brand_from_profile;   // the profile named its own brand picture
    LauncherTexture wordmark;
    LauncherTexture cart[OUI_CARTS];
    LauncherTexture tpak_empty;
    LauncherTexture verdict[OUI_VERDICTS];
    LauncherTexture memcard;
};

LauncherTextures* oui_textures();
