// The code-generation driver's two entries that the desktop host calls.
#pragma once

struct LauncherDescriptor;

void codegen_setup_for_title(LauncherDescriptor* desc, const char* title);
[[noreturn]] void codegen_relaunch_after_build(const char* rom_path);
