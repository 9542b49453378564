// The save-folder notices (see the header).
//
// Owns the texts and the two questions. Never: writes anything but the
// battery save and probe files in the save folder and the current
// directory, which it removes.
#include "desktop/save_notices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "desktop/desktop_main.h"
#include "desktop/paths.h"
#include "desktop/video.h"
#include "runtime/state/battery_save.h"
#include "runtime/state/host_log.h"
#include "runtime/state/osd.h"
#include "runtime/state/savestate.h"

// The save folder as the player finds it: absolute.
static std::string save_folder()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(g_save_dir, ec);
    return ec ? std::string(g_save_dir) : p.lexically_normal().string();
}

// The player answered the question at start with "Play without saving":
// the exit question is then one more chance, not news.
static bool s_played_without_saving;

bool desktop_saves_writable(char* why, size_t size)
{
    if (why && size) why[0] = 0;
    savestate_ensure_dirs();
    std::error_code ec;
    if (!std::filesystem::is_directory(g_save_dir, ec)) {
        // Say why the folder is not there (creating it failed).
        std::filesystem::create_directories(g_save_dir, ec);
        if (ec) {
            if (why && size) std::snprintf(why, size, "%s", ec.message().c_str());
            return false;
        }
    }
    std::string probe = std::string(g_save_dir) + "/.korvane_write_probe";
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (why && size) std::snprintf(why, size, "%s", std::strerror(errno));
        return false;
    }
    close(fd);
    std::remove(probe.c_str());
    return true;
}

bool desktop_saves_check_at_start()
{
    char why[160];
    if (desktop_saves_writable(why, sizeof why)) return true;
    const std::string folder = save_folder();
    host_log("saves: %s cannot be written (%s)", folder.c_str(), why);
    char text[2400];
    // Neither the program's folder nor the current one takes a file: the
    // keys and settings of this run are lost as well, which the player
    // would otherwise learn only from the standard error stream.
    char cwd_why[160];
    const bool nowhere = desktop_writes_nowhere(cwd_why, sizeof cwd_why);
    if (nowhere) {
        std::error_code ec;
        const std::string here = std::filesystem::current_path(ec).string();
        std::snprintf(text, sizeof text,
                      "Nothing this run changes will be written: %s, and neither can the current directory %s (%s)."
                      "\n\nThe battery save, the save states and the keys and settings changed in this run would be "
                      "lost when the game ends. Quit now and start the game from a folder you can write to, or play "
                      "without saving.",
                      desktop_working_dir_reason(), ec ? "." : here.c_str(), cwd_why);
    } else {
        std::snprintf(text, sizeof text,
                      "Saves cannot be written to %s (%s).\n\nThe battery save and the save states of this session "
                      "would be lost when the game ends. Quit now and make that folder writable (or start the game "
                      "from a folder you can write to), or play without saving.",
                      folder.c_str(), why);
    }
    int answer = desktop_question_box(DESKTOP_MSG_WARNING, g_window,
                                      nowhere ? "Nothing will be written" : "Saves cannot be written", text,
                                      "Play without saving", "Quit");
    s_played_without_saving = answer != 0;
    if (answer == 0) {
        host_log("exit: the player quit at the saves warning");
        return false;
    }
    // The game window keeps saying it for a while, whatever else it says.
    osd_toast_warning(nowhere ? "NOTHING WILL BE SAVED" : "SAVES CANNOT BE WRITTEN", 10000);
    return true;
}

void desktop_save_folder_notice()
{
    const char* reason = desktop_working_dir_reason();
    if (!reason[0] || !desktop_saves_writable(nullptr, 0)) return;
    const std::string folder = save_folder();
    host_log("saves: kept in %s, not beside the program", folder.c_str());
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    char text[2400];
    std::snprintf(text, sizeof text,
                  "This run keeps its battery save and save states in %s, and the keys and settings it changes in %s, "
                  "not beside the program: %s.\n\nStart the game from the same folder to find them again.",
                  folder.c_str(), ec ? "the current directory" : here.c_str(), reason);
    desktop_message_box(DESKTOP_MSG_INFO, "Saves are kept in another folder", text);
    osd_toast_warning("SAVES IN ANOTHER FOLDER", 8000);
}

void desktop_battery_load_notice()
{
    const char* notice = sram_load_notice();
    if (!notice[0]) return;
    host_log("saves: the battery save could not be read");
    char text[1400];
    std::snprintf(text, sizeof text, "%s\n\nThe save folder is %s.", notice,
                  save_folder().c_str());
    desktop_message_box(DESKTOP_MSG_WARNING, "Battery save could not be read", text);
    osd_toast_warning("BATTERY SAVE COULD NOT BE READ", 10000);
}

void desktop_battery_save_at_exit()
{
    while (!sram_save()) {
        // The game changed nothing in it since the start: the next start
        // reads the same battery save, and there is nothing to ask about.
        if (sram_unchanged_since_load()) {
            host_log("exit: the battery save was not written; the game changed nothing in it");
            return;
        }
        // A folder that cannot be made says more than the file it would hold.
        char why[320];
        if (desktop_saves_writable(why, sizeof why))
            std::snprintf(why, sizeof why, "%s", sram_last_error()[0] ? sram_last_error() : "unknown error");
        const std::string folder = save_folder();
        char text[1400];
        if (s_played_without_saving)
            std::snprintf(text, sizeof text,
                          "You chose to play without saving: the battery save could not be written to %s (%s).\n\n"
                          "If you have made that folder writable since, try again now to keep what the game saved in "
                          "this run; otherwise quit without saving.",
                          folder.c_str(), why);
        else
            std::snprintf(text, sizeof text,
                          "The battery save could not be written to %s (%s).\n\nWhat the game saved since it started "
                          "is lost unless it can be written. Make that folder writable and try again, or quit without "
                          "saving.",
                          folder.c_str(), why);
        int answer = desktop_question_box(DESKTOP_MSG_ERROR, g_window,
                                          s_played_without_saving ? "Played without saving" : "Battery save not written",
                                          text, "Try again", "Quit without saving");
        if (answer != 1) {
            host_log("exit: the battery save was not written");
            return;
        }
    }
}
