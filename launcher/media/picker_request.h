// File picker requests: a page describes the file or folder it wants in a
// PickerRequest, and the request is answered through its completion, either
// at once by the desktop's own dialog (zenity or kdialog through the host's
// dialog layer; the UI thread waits in it) or later by the launcher's
// built-in browser, drawn on the following frames. The built-in browser
// takes over when no desktop dialog exists or when one fails to run.
//
// Also here: the file-type check of a desktop dialog's answer, the game-file
// request shared by the game pickers, and the picker self-test.
#pragma once
#include <functional>
#include <string>
#include <vector>

enum PickerKind { PICKER_OPEN = 0, PICKER_SAVE = 1, PICKER_FOLDER = 2 };

struct PickerRequest {
    int kind = PICKER_OPEN;
    std::string title;                      // empty: the kind's default
    std::vector<std::string> patterns;      // "*.sfc" ...; empty: no filter
    std::string filter_description;
    std::string start_path;                 // a file or folder to start in (the desktop dialog and the built-in browser)
    bool setup_window = false;              // drawn inside the first-run setup
    // The built-in browser lists a file the patterns take only when this
    // says it can be what is asked for (null: every such file). The desktop
    // dialog cannot ask it: the completion still checks what it gets.
    std::function<bool(const char* path)> keep_file;
    std::function<void(const char* path)> completion;  // null path: cancelled
};

// Set once a desktop dialog failed to run; stays set for the run.
extern bool g_native_picker_failed;

// Whether a desktop dialog program and a display are there.
bool oui_native_picker_available();
// Answers the request: the desktop dialog when available (completion called
// before returning), else, or when it fails, the built-in browser (started
// in game_path's folder when the request names none).
void picker_run_request(PickerRequest request, const char* game_path);

// Desktop dialogs: 1 chosen (out holds it), 0 cancelled or refused (out
// empty), -1 no dialog could run (or a null out).
int oui_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                  size_t out_size);
int oui_pick_save_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                       size_t out_size);
int oui_pick_folder(const char* title, char* out, size_t out_size);
// Whether a file name passes one pattern, letter case ignored: "", "*" and
// "*.*" take every name, "*<tail>" a name that ends in tail, any other
// pattern only that very name ("save.srm.bak").
bool picker_pattern_match(const char* name, const char* pattern);
// The file-type check of a desktop dialog's answer: true when refused (a
// warning is shown and path emptied).
bool oui_picker_check_filter(const char* title, const char* const* patterns, int count, char* path);

// The game-file request: title (default "Select game file"), patterns,
// description, the start path (the selected game when it is a file, else
// OZMAR_DISC_HINT when that names a file) and the setup flag; no completion.
PickerRequest picker_game_file_request(const char* game_path, const char* title, const char* const* patterns,
                                       int count, const char* description, bool setup_window);

// Runs the self-test when OZMAR_UI_PICKER_SELFTEST asks for it (set, not
// "0" or "false"): opens one desktop dialog and reports on stdout. True when
// it ran.
bool picker_selftest_run();
