// File picker requests of the launcher's pages (desktop dialogs through the
// host's dialog layer, the built-in browser as the fallback) and the
// picker self-test that OZMAR_UI_PICKER_SELFTEST asks for.
#pragma once

// Runs the picker self-test when OZMAR_UI_PICKER_SELFTEST asks for it; true
// when it ran (the launcher then returns without opening its window).
bool oui_picker_selftest();
