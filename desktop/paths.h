// The executable's own directory, the working-directory anchoring, rom.cfg,
// the open dialog and the ROM identity check.
#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_Window;

// Executable-directory helpers: never write past size.
int desktop_module_path(char* buf, size_t size);
void desktop_exe_dir(char* buf, size_t size);
int desktop_exe_relative_path(const char* relative, char* buf, size_t size);
int desktop_exe_base_name(char* buf, size_t size);
int desktop_full_path(const char* path, char* buf, size_t size);

// 1 anchored, 0 declined. A folder that cannot be written but holds the
// player's config.ini or saves/ declines too, and is kept as the place to
// read them from (desktop_exe_dir_read_only): the writes go to the working
// directory.
int desktop_anchor_to_exe_dir();
bool desktop_exe_dir_read_only();
// Why the working directory (where saves, states, mods and keys are
// written) is not the program's folder, in words ("" when it is).
const char* desktop_working_dir_reason();
// The program's folder cannot be written and neither can the working
// directory: nothing this run changes (saves, states, keys, settings) can
// be kept. The working directory's reason (the system's text) in why.
bool desktop_writes_nowhere(char* why, size_t size);
// The keybinds.ini the game reads and the launcher edits: beside the
// program, or in the working directory when the program's folder could not
// be written (a read-only folder's own file is then read until the first
// change is written, keybinds_set_read_fallback).
void desktop_keybinds_path(char* out, size_t size);
// Whether files can be made in folder (relative to the working directory)
// once it exists: the nearest folder of it that exists is tested, so a
// folder not made yet answers for its parent. False with the reason (the
// system's text) in why; full gets the folder's absolute path either way.
bool desktop_folder_writable(const char* folder, char* full, size_t full_size, char* why, size_t why_size);
// Declined anchoring: look for config.ini in the current directory, its
// parent and its grandparent, and move there.
void desktop_find_config_upwards();

// ROM choice. desktop_choose_rom and desktop_resolve_rom answer 1 with a ROM
// in out, 0 when none was chosen (the dialog was cancelled or is not
// available), and DESKTOP_ROM_UNREADABLE when the ROM named on the command
// line cannot start: it cannot be read (missing, a directory, empty, no
// permission) or it is not a SNES ROM at all. That ends the run with its one
// message (desktop_rom_last_refusal, rom_identity.h), as there is nothing to
// pick instead.
enum { DESKTOP_ROM_UNREADABLE = -1 };
typedef int (*DesktopRomCheckFn)(const char* path, int explicit_rom, const void* data);
int desktop_resolve_rom(int count, char** vector, char* out, size_t size, const uint8_t* expected_sha256);
int desktop_choose_rom(int count, char** vector, char* out, size_t size, DesktopRomCheckFn check,
                       const void* data);
// Result of desktop_rom_check: 0 refused, DESKTOP_ROM_VERIFIED when the
// digest matched (or none was expected), DESKTOP_ROM_ACCEPTED when an
// explicit ROM that did not verify runs anyway (with saves of its own),
// DESKTOP_ROM_CANNOT_START when an explicit file is not a SNES ROM. Only a
// verified ROM is remembered in rom.cfg.
enum { DESKTOP_ROM_REFUSED = 0, DESKTOP_ROM_VERIFIED = 1, DESKTOP_ROM_ACCEPTED = 2, DESKTOP_ROM_CANNOT_START = 3 };
int desktop_rom_check(const char* path, int explicit_rom, const void* expected_sha256);
int desktop_check_rom_sha256(const char* path, const uint8_t* expected);
// Why a ROM file cannot be used, into why (at least 128 bytes); 0 when it
// opens as a non-empty regular file.
int desktop_rom_unreadable(const char* path, char* why, size_t size);

struct DesktopRomFile {
    uint8_t* data;        // whole file (free with desktop_free_rom_file)
    size_t size;
    const uint8_t* image; // past a 512-byte copier header when there is one
    size_t image_size;
    uint64_t file_size;   // as measured, also when the file was refused
    int32_t too_large;    // refused unread: larger than DESKTOP_ROM_FILE_MAX
};
// The largest ROM file: the largest cartridge image and a copier header.
enum : uint64_t { DESKTOP_ROM_FILE_MAX = 16u * 1024 * 1024 + 512 };
int desktop_read_rom_file(const char* path, DesktopRomFile* out);
void desktop_free_rom_file(DesktopRomFile* f);
void desktop_digest_hex(const uint8_t digest[32], char out[65]);

int desktop_rom_cfg_path(char* buf, size_t size);
int desktop_read_rom_cfg(char* buf, size_t size);
int desktop_write_rom_cfg(const char* path);

int desktop_open_rom_dialog(char* buf, size_t size);

// The desktop's file dialogs: zenity, else kdialog, started with an argument
// vector (never through a shell). kind: open an existing file, save a file,
// choose a folder. Returns 1 with the chosen path in buf, 0 when the player
// cancelled (or the path does not fit buf: it is refused, never cut), -1
// when no dialog could run (neither program on PATH, no display, or the
// dialog failed), so the caller can offer its own browser. offer_all_files
// adds an "All Files" choice beside the patterns.
enum { DESKTOP_DIALOG_OPEN = 0, DESKTOP_DIALOG_SAVE = 1, DESKTOP_DIALOG_FOLDER = 2 };
int desktop_file_dialog(int kind, const char* title, const char* const* patterns, int pattern_count,
                        const char* description, const char* start, char* buf, size_t size,
                        bool offer_all_files = false);
// True when a desktop dialog program is on PATH and a display is there.
bool desktop_file_dialog_available();

// Opens a folder in the desktop's file manager: xdg-open from PATH, started
// with an argument vector (never through a shell) and not waited for. 1 when
// it was started; 0 with the reason in error (no xdg-open on PATH, no such
// folder, or it could not be started).
int desktop_open_folder(const char* path, char* error, size_t error_size);

// Message boxes: shown in a window of the launcher's look when a display is
// there (SDL's own box when that window cannot open); printed to stderr when
// there is none, when neither can be shown, or when SDL's video driver is the
// dummy one, so a headless run never blocks.
enum DesktopMessageKind { DESKTOP_MSG_ERROR, DESKTOP_MSG_WARNING, DESKTOP_MSG_INFO };
void desktop_message_box(DesktopMessageKind kind, const char* title, const char* text);
bool desktop_headless();
// A question with two answers, in a window of the launcher's look (SDL's box
// over parent when that cannot open), and on stderr. 1 for yes, 0 for no (or
// the window closed), -1 when no box could be shown (no display, the dummy
// driver, none that works): the caller then takes its own default.
int desktop_question_box(DesktopMessageKind kind, SDL_Window* parent, const char* title, const char* text,
                         const char* yes, const char* no);
// True once after a message box or question was shown in a window (and so
// had the keyboard, and has closed): whoever plays next takes the keyboard
// back. Cleared by the call.
bool desktop_take_box_closed();
