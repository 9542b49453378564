// The launcher's own file browser, used when no desktop dialog can run: a
// folder field with "Up" and "Home", the folder's entries (folders first), a
// file-name field, a message line, and confirm and cancel. One process-wide
// browser; a request that arrives while it is open waits its turn (its
// completion is never dropped), and every opening's completion is called
// exactly once.
//
// This file holds the browser's state and rules; builtin_browser_view.cpp
// draws it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launcher/media/picker_request.h"

struct BuiltinBrowserState {
    bool open = false;
    bool setup_window = false;
    bool focus_file = false;        // focus the file field on the next frame
    int kind = PICKER_OPEN;
    char title[96] = "Select file";
    char folder[1024] = "";         // the folder shown, as typed or navigated
    char file[1024] = "";           // the chosen or typed file
    char message[256] = "";         // the last complaint
    bool overwrite_armed = false;   // told that the save target exists
    std::vector<std::string> patterns;
    std::string filter_description;
    std::function<bool(const char*)> keep_file;  // from the request: null lists every file the patterns take
    // keep_file's answers by path, with the size and time of the file it
    // read: the folder is listed every frame, and a file is opened again
    // only once it has changed.
    struct KeptFile {
        std::uintmax_t size;
        std::filesystem::file_time_type time;
        bool keep;
    };
    std::map<std::string, KeptFile> kept;
    std::function<void(const char*)> completion;
};

struct BrowserEntry {
    std::filesystem::path path;
    bool is_directory = false;
};

extern BuiltinBrowserState g_builtin_browser;

// Opens the browser for the request (or queues it while one is open).
void oui_open_builtin_picker(PickerRequest request, const char* game_path);
// Ends the current opening: resets the state, calls its completion with path
// (null: cancelled), then opens the next queued request, if any.
void oui_builtin_browser_finish(const char* path);
// Requests waiting for the browser.
size_t builtin_browser_queued();
// Drops every request, open or queued, calling each completion with null
// (the launcher closing).
void builtin_browser_cancel_all();

// Where a browser starts: start when it names a file or folder, else the
// selected game, else OZMAR_APPIMAGE_PATH's folder, else HOME, else the
// working directory.
std::filesystem::path oui_default_dialog_folder(const char* game_path, const char* start);
bool oui_browser_filter_match(const std::filesystem::path& path);
bool oui_browser_entry_less(const BrowserEntry& a, const BrowserEntry& b);

// The folder's entries the current kind, patterns and keep_file keep, sorted. False
// when the folder could not be opened (message set unless one is shown).
bool builtin_browser_list(std::vector<BrowserEntry>* out);
// Enter pressed in the folder field.
void builtin_browser_folder_entered();
void builtin_browser_up();
void builtin_browser_home();
void builtin_browser_click(const BrowserEntry& entry);
void builtin_browser_file_edited();
// The confirm button's label for the current kind.
const char* builtin_browser_confirm_label();
// The confirm button: true when the browser finished (the popup closes).
bool builtin_browser_confirm();
// "Cancel": finishes with null.
void builtin_browser_cancel();
