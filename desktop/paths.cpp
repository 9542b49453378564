// The executable's own directory, anchoring the working directory to it,
// the rom.cfg cache, the open dialog, message boxes and the ROM identity
// check.
//
// [SECTION] Executable directory
// [SECTION] Working directory
// [SECTION] Message boxes and the open dialog
// [SECTION] ROM files and identity
// [SECTION] ROM choice
#include "desktop/paths.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/rom_identity.h"
#include "desktop/title.h"
#include "launcher/input/keybinds.h"
#include "launcher/shell/message_window.h"
#include "runtime/bounded_read.h"
#include "runtime/hash.h"
#include "runtime/state/savestate.h"

// Settles which folder the run works in, puts messages and questions to the player, and finds the
// ROM to start. Anchoring probes the program's folder and either moves into it or records why not;
// the keybinds path and the queries about writing read that record later, so anchoring comes
// before them. A ROM comes from the command line, else from rom.cfg, else from a file dialog, and
// passes through a check callback before it is used. The dialogs are child programs whose standard
// output carries the chosen path.
extern char** environ;

// ---------------------------------------------------------------------------
// [SECTION] Executable directory
// ---------------------------------------------------------------------------
int desktop_module_path(char* buf, size_t size)
{
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    ssize_t n = readlink("/proc/self/exe", buf, size);
    // readlink adds no terminator and cuts a long path without an error, so a count equal to size
    // may mean a cut. With size 1024 the longest path accepted is 1023 bytes, which leaves room
    // for the zero below.
    if (n <= 0 || static_cast<size_t>(n) >= size) {
        buf[0] = 0;
        return 0;
    }
    buf[n] = 0;
    return 1;
}

static void copy_out(char* buf, size_t size, const char* text)
{
    if (!buf || size == 0) return;
    std::snprintf(buf, size, "%s", text);
}

// The result keeps its trailing separator, so a file name can be appended directly: /opt/game/play
// gives /opt/game/. When the path cannot be read the result is "./", which exe_dir_unknown
// recognises.
void desktop_exe_dir(char* buf, size_t size)
{
    char path[1024];
    if (!desktop_module_path(path, sizeof path)) {
        copy_out(buf, size, "./");
        return;
    }
    char* sep = nullptr;
    for (char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') sep = p;
    if (!sep) {
        copy_out(buf, size, "./");
        return;
    }
    // Cuts just behind the last separator, dropping the program's name but keeping the separator.
    sep[1] = 0;
    copy_out(buf, size, path);
}

// Matches ".", "./" and ".\" alone. The link in /proc gives an absolute path, so a folder that was
// really found does not look like this.
static bool exe_dir_unknown(const char* dir)
{
    return dir[0] == '.' && (dir[1] == 0 || ((dir[1] == '/' || dir[1] == '\\') && dir[2] == 0));
}

// A null relative gives the folder itself. A result that does not fit is a failure and leaves buf
// empty, so a cut path is never handed out.
int desktop_exe_relative_path(const char* relative, char* buf, size_t size)
{
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    char dir[1024];
    desktop_exe_dir(dir, sizeof dir);
    if (exe_dir_unknown(dir)) return 0;
    int n = std::snprintf(buf, size, "%s%s", dir, relative ? relative : "");
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = 0;
        return 0;
    }
    return 1;
}

int desktop_exe_base_name(char* buf, size_t size)
{
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    char path[1024];
    if (!desktop_module_path(path, sizeof path)) return 0;
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    size_t n = std::strlen(name);
    // Or-ing with 32 folds ASCII capitals to small letters, so "Play.EXE" loses its ending as
    // "play.exe" does. A file named just ".exe" leaves nothing and is refused below.
    if (n >= 4 && name[n - 4] == '.' && (name[n - 3] | 32) == 'e' && (name[n - 2] | 32) == 'x' &&
        (name[n - 1] | 32) == 'e')
        n -= 4;
    if (n == 0 || n >= size) return 0;
    std::memcpy(buf, name, n);
    buf[n] = 0;
    return 1;
}

int desktop_full_path(const char* path, char* buf, size_t size)
{
    if (!path || !*path || !buf || size == 0) return 0;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return 0;
    // The path is tidied as text alone: from /home/p, "roms/../a.sfc" becomes /home/p/a.sfc. The
    // file need not exist and symbolic links are not resolved.
    std::string s = abs.lexically_normal().string();
    // On failure buf is left as it was, so a caller that goes on must fill it itself, as
    // desktop_choose_rom does.
    if (s.size() >= size) return 0;
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return 1;
}

// ---------------------------------------------------------------------------
// [SECTION] Working directory
// ---------------------------------------------------------------------------
static bool s_exe_dir_read_only;
// Why the run's files are not in the program's folder ("" when they are).
static char s_folder_reason[1200];
// The program's folder could not be written: keybinds.ini goes to the
// working directory with the other writes.
static bool s_exe_dir_unwritable;

// stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
static bool is_regular_file(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A config.ini, keybinds.ini or saves folder the player left beside the
// program.
static bool exe_dir_has_player_files(const char* dir)
{
    std::string base = dir;
    struct stat st;
    return is_regular_file((base + "config.ini").c_str()) || is_regular_file((base + "keybinds.ini").c_str()) ||
           (stat((base + "saves").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// Narrower than s_exe_dir_unwritable: it is set only when the unwritable folder also holds the
// player's files, which are then read from there.
bool desktop_exe_dir_read_only() { return s_exe_dir_read_only; }

void desktop_keybinds_path(char* out, size_t size)
{
    if (!out || size == 0) return;
    char cwd[4096];
    // The working directory is asked for at each call, so a later chdir moves the answer. If it
    // cannot be had, the path beside the program is used after all.
    if (s_exe_dir_unwritable && getcwd(cwd, sizeof cwd)) {
        size_t n = std::strlen(cwd);
        // The separator is added only when it is missing, so the root gives /keybinds.ini and not
        // //keybinds.ini.
        std::snprintf(out, size, "%s%skeybinds.ini", cwd, n > 0 && cwd[n - 1] == '/' ? "" : "/");
        return;
    }
    char exe[1024];
    keybinds_path_beside(desktop_module_path(exe, sizeof exe) ? exe : nullptr, out, static_cast<int>(size));
}

// Whether a new file can be made in the current directory; why not in why.
static bool cwd_writable(char* why, size_t size)
{
    int fd = open(".korvane_write_probe", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // A probe left behind by an interrupted run makes the exclusive open fail with EEXIST. It is
    // opened for writing instead, and removed below like a new one.
    if (fd < 0 && errno == EEXIST) fd = open(".korvane_write_probe", O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        // why is filled only on failure; on success the caller's buffer stays untouched.
        std::snprintf(why, size, "%s", std::strerror(errno));
        return false;
    }
    close(fd);
    std::remove(".korvane_write_probe");
    return true;
}

// Where the writes of a run whose program folder cannot be written go: the
// current directory, or nowhere when that cannot be written either.
static std::string writes_go(const char* cwd)
{
    // The probe runs when the message is built, so the sentence tells what the directory allows at
    // that moment.
    char why[160];
    if (cwd_writable(why, sizeof why)) return std::string("what changes is written to '") + cwd + "'";
    return std::string("the current directory '") + cwd + "' cannot be written either (" + why +
           "), so nothing this run changes will be written";
}

// Returns 1 only when the working directory is now the program's folder. In the other cases it
// stays where it was, and the flags and s_folder_reason tell the rest of the program what to do
// about it.
int desktop_anchor_to_exe_dir()
{
    char dir[1024];
    desktop_exe_dir(dir, sizeof dir);
    if (exe_dir_unknown(dir)) {
        std::snprintf(s_folder_reason, sizeof s_folder_reason, "the program's own folder is not known");
        return 0;
    }
    char probe[1024];
    int n = std::snprintf(probe, sizeof probe, "%s.korvane_write_probe", dir);
    if (n < 0 || static_cast<size_t>(n) >= sizeof probe) return 0;
    FILE* f = std::fopen(probe, "wb");
    // Kept at once, because getcwd below may change errno before the message is made. The value is
    // read only when the open failed.
    int probe_err = errno;
    char cwd[4096];
    // The "." only stands in for the name in the messages.
    if (!getcwd(cwd, sizeof cwd)) std::snprintf(cwd, sizeof cwd, ".");
    if (!f) {
        std::snprintf(s_folder_reason, sizeof s_folder_reason, "the program's folder %s cannot be written (%s)", dir,
                      std::strerror(probe_err));
    }
    if (!f && exe_dir_has_player_files(dir)) {
        // Reading still comes from the program's folder; only the writes
        // move to the current directory.
        std::fprintf(stderr,
                     "[Launcher] Executable directory '%s' is not writable; its config.ini, keybinds.ini and saves/ "
                     "are read from there, and %s.\n",
                     dir, writes_go(cwd).c_str());
        std::string base = dir;
        // The base still ends in its separator here, so the name is appended directly. This has to
        // stay ahead of the trimming in the next step.
        if (is_regular_file((base + "config.ini").c_str())) config_set_fallback_source((base + "config.ini").c_str());
        // Turns /opt/game/ into /opt/game for the save states and for the "/keybinds.ini" appended
        // below. The length test keeps a bare "/" from becoming an empty string.
        if (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
        savestate_set_read_fallback(base.c_str());
        keybinds_set_read_fallback((base + "/keybinds.ini").c_str());
        s_exe_dir_read_only = true;
        s_exe_dir_unwritable = true;
        return 0;
    }
    // The folder holds nothing of the player's, so no fallback source is set: reads and writes
    // both use the current directory.
    if (!f) {
        s_exe_dir_unwritable = true;
        char why[160];
        if (cwd_writable(why, sizeof why))
            std::fprintf(stderr,
                         "[Launcher] Executable directory '%s' is not writable; config and saves stay in the "
                         "current directory.\n",
                         dir);
        else
            std::fprintf(stderr,
                         "[Launcher] Executable directory '%s' is not writable, nor is the current directory '%s' "
                         "(%s): nothing this run changes will be written.\n",
                         dir, cwd, why);
        return 0;
    }
    std::fclose(f);
    std::remove(probe);
    // A failed move leaves s_exe_dir_unwritable false, since the probe did succeed. The keybinds
    // path therefore stays beside the program even though the working directory did not change.
    if (chdir(dir) != 0) {
        std::snprintf(s_folder_reason, sizeof s_folder_reason, "the program could not move to its folder %s (%s)", dir,
                      std::strerror(errno));
        std::fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
        return 0;
    }
    // An empty reason means that the run's files are in the program's folder.
    s_folder_reason[0] = 0;
    std::fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
    return 1;
}

const char* desktop_working_dir_reason() { return s_folder_reason; }

bool desktop_writes_nowhere(char* why, size_t size)
{
    char own[160];
    // cwd_writable needs somewhere to put its reason, so a caller that does not want one is given
    // a local buffer.
    if (!why || size == 0) why = own, size = sizeof own;
    why[0] = 0;
    // The current directory is probed only when the program's folder was found unwritable, and
    // again at each call, so a change of permissions during the run is seen.
    return s_exe_dir_unwritable && !cwd_writable(why, size);
}

// Looks in the current directory and up to two levels above it: from /a/b/c it tries /a/b/c, /a/b
// and /a. The working directory changes only when the file is found above the start.
void desktop_find_config_upwards()
{
    char cwd[4064];
    if (!getcwd(cwd, sizeof cwd)) return;
    std::string dir = cwd;
    for (int tries = 0; tries < 3; tries++) {
        std::string probe = dir + "/config.ini";
        if (FILE* f = std::fopen(probe.c_str(), "r")) {
            std::fclose(f);
            if (tries > 0) {
                if (chdir(dir.c_str()) == 0) {
                    std::printf("Found config.ini in %s\n", dir.c_str());
                    std::snprintf(s_folder_reason, sizeof s_folder_reason, "its config.ini was found there");
                }
            }
            return;
        }
        size_t sep = dir.find_last_of("/\\");
        if (sep == std::string::npos) return;
        // The only separator left is the leading one, so the parent of /home is the root, which an
        // empty substring would not name. At the root itself the search ends.
        if (sep == 0) {
            if (dir == "/") return;
            dir = "/";
        } else {
            dir = dir.substr(0, sep);
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Message boxes and the open dialog
// ---------------------------------------------------------------------------
bool desktop_headless()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // The dummy driver counts as headless even when a display is set, so a scripted run does not
    // wait on a box that nobody sees.
    if (driver && !std::strcmp(driver, "dummy")) return true;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as unset. One of X11 and Wayland is enough.
    return !(x && *x) && !(w && *w);
}

static bool s_box_closed;

// Reading the flag clears it, so each closed box is reported once; several boxes closed between
// two calls count as one.
bool desktop_take_box_closed()
{
    const bool closed = s_box_closed;
    s_box_closed = false;
    return closed;
}

// Tries the launcher's own window, then SDL's box, then stderr. The closed flag is set only when a
// window was really shown, so headless runs and failed boxes leave it alone.
void desktop_message_box(DesktopMessageKind kind, const char* title, const char* text)
{
    if (!title) title = "";
    if (!text) text = "";
    if (desktop_headless()) {
        std::fprintf(stderr, "[%s] %s\n", title, text);
        std::fflush(stderr);
        return;
    }
    const int own = kind == DESKTOP_MSG_ERROR     ? OUI_MESSAGE_ERROR
                    : kind == DESKTOP_MSG_WARNING ? OUI_MESSAGE_WARNING
                                                  : OUI_MESSAGE_INFO;
    if (oui_message_window(title, text, own)) {
        s_box_closed = true;
        return;
    }
    uint32_t flags = kind == DESKTOP_MSG_ERROR     ? SDL_MESSAGEBOX_ERROR
                     : kind == DESKTOP_MSG_WARNING ? SDL_MESSAGEBOX_WARNING
                                                   : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(flags, title, text, nullptr) != 0) {
        std::fprintf(stderr, "[%s] %s\n", title, text);
        std::fflush(stderr);
        return;
    }
    s_box_closed = true;
}

static bool program_on_path(const char* name, std::string* out)
{
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all = path;
    size_t start = 0;
    // The test includes the end of the string so that an empty last entry is seen: for "/bin:" the
    // second round starts at 5, the size, and finds "". The next start is 6, which ends the loop.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        // An empty entry in PATH means the current directory, by the POSIX rule.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            *out = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Runs argv (no shell) and collects its standard output. Exit code in *status.
static bool run_capture(const std::string& program, const char* const* argv, std::string* out, int* status)
{
    int fds[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copy made on descriptor 1
    // does not carry the flag and stays open as its output.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid;
    // Takes the full path that was found, so PATH is not searched a second time. The error comes
    // back as the return value and not in errno.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or the read loop below would never see the end of the
    // stream.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buf[1024];
    // The output is drained before the child is waited for. In the other order a child that filled
    // the pipe would block on its write while the parent waited for it to end.
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int st = 0;
    // Waiting also reaps the child. A signal may interrupt the wait, so EINTR tries again.
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return true;
}

// A question in the window of the launcher's look (as the message boxes),
// SDL's own box when that cannot open. The question goes to stderr as well,
// for a player who started the program from a terminal.
int desktop_question_box(DesktopMessageKind kind, SDL_Window* parent, const char* title, const char* text,
                         const char* yes, const char* no)
{
    if (!title) title = "";
    if (!text) text = "";
    std::fprintf(stderr, "[%s] %s\n", title, text);
    std::fflush(stderr);
    // -1 means that no answer could be had, which callers must tell apart from 0 for no and 1 for
    // yes.
    if (desktop_headless()) return -1;
    const int own = kind == DESKTOP_MSG_ERROR     ? OUI_MESSAGE_ERROR
                    : kind == DESKTOP_MSG_WARNING ? OUI_MESSAGE_WARNING
                                                  : OUI_MESSAGE_INFO;
    int answer = oui_question_window(title, text, own, yes, no);
    // A negative answer means that the launcher's window gave none, and the question goes on to
    // SDL's box.
    if (answer >= 0) {
        s_box_closed = true;
        return answer;
    }
    // The button numbers are the function's own answers: Escape gives 0 and Return gives 1.
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, no},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, yes},
    };
    SDL_MessageBoxData box = {};
    box.flags = own == OUI_MESSAGE_ERROR     ? SDL_MESSAGEBOX_ERROR
                : own == OUI_MESSAGE_WARNING ? SDL_MESSAGEBOX_WARNING
                                             : SDL_MESSAGEBOX_INFORMATION;
    box.window = parent;
    box.title = title;
    box.message = text;
    box.numbuttons = 2;
    box.buttons = buttons;
    if (SDL_ShowMessageBox(&box, &answer) != 0) {
        std::fprintf(stderr, "(no dialog could be shown: %s)\n", SDL_GetError());
        std::fflush(stderr);
        return -1;
    }
    s_box_closed = true;
    // Only the yes button counts as yes. SDL reports -1 when the box is closed without a button,
    // and that becomes no.
    return answer == 1 ? 1 : 0;
}

bool desktop_file_dialog_available()
{
    if (desktop_headless()) return false;
    std::string program;
    return program_on_path("zenity", &program) || program_on_path("kdialog", &program);
}

// A filter text goes into one argument; the separators of the dialog's own
// filter syntax are taken out of the description so it cannot split it.
static std::string filter_description(const char* description)
{
    std::string d = description ? description : "";
    // With "ROMs|all" the result is "ROMs/all". Line breaks go too, because kdialog starts a new
    // filter at each one.
    for (char& c : d)
        if (c == '|' || c == '\n' || c == '\r') c = '/';
    return d;
}

// Returns 1 with the path in buf, 0 when the player cancelled or the answer cannot be used, and -1
// when no dialog could run. buf is emptied first, so it holds text only with 1. zenity is
// preferred and kdialog is the second choice.
int desktop_file_dialog(int kind, const char* title, const char* const* patterns, int pattern_count,
                        const char* description, const char* start, char* buf, size_t size, bool offer_all_files)
{
    if (!buf || size == 0) return -1;
    buf[0] = 0;
    if (desktop_headless()) return -1;
    if (!title || !title[0]) title = kind == DESKTOP_DIALOG_SAVE ? "Save file" : kind == DESKTOP_DIALOG_FOLDER ? "Select folder" : "Select file";
    std::string globs;
    // The patterns are joined by spaces, so "*.sfc" and "*.smc" become "*.sfc *.smc". Null and
    // empty ones are skipped, and with none left no filter is passed.
    for (int i = 0; patterns && i < pattern_count; i++) {
        if (!patterns[i] || !patterns[i][0]) continue;
        if (!globs.empty()) globs += ' ';
        globs += patterns[i];
    }
    std::string desc = filter_description(description);
    if (desc.empty()) desc = globs;
    std::string program, out;
    std::vector<std::string> args;
    if (program_on_path("zenity", &program)) {
        // Each entry reaches the program as one argument without a shell, so spaces and quotes in
        // titles and paths need no escaping.
        args = {"zenity", "--file-selection", std::string("--title=") + title};
        if (kind == DESKTOP_DIALOG_SAVE) {
            args.push_back("--save");
            args.push_back("--confirm-overwrite");
        }
        if (kind == DESKTOP_DIALOG_FOLDER) args.push_back("--directory");
        if (start && start[0]) args.push_back(std::string("--filename=") + start);
        // zenity wants the description first: "SNES ROMs | *.sfc *.smc". Each further filter is an
        // argument of its own.
        if (kind != DESKTOP_DIALOG_FOLDER && !globs.empty()) args.push_back("--file-filter=" + desc + " | " + globs);
        if (kind != DESKTOP_DIALOG_FOLDER && !globs.empty() && offer_all_files)
            args.push_back("--file-filter=All Files (*.*) | *");
    } else if (program_on_path("kdialog", &program)) {
        args = {"kdialog", "--title", title};
        args.push_back(kind == DESKTOP_DIALOG_SAVE     ? "--getsavefilename"
                       : kind == DESKTOP_DIALOG_FOLDER ? "--getexistingdirectory"
                                                       : "--getopenfilename");
        // kdialog takes the start folder by position ahead of the filter, so something must stand
        // here even when the caller gave none.
        args.push_back(start && start[0] ? start : ".");
        if (kind != DESKTOP_DIALOG_FOLDER && !globs.empty())
            args.push_back(globs + "|" + desc + (offer_all_files ? "\n*|All Files (*.*)" : ""));
    } else {
        return -1;
    }
    // These pointers look into the strings of args, so args must not change until run_capture has
    // returned. The null at the end marks the end of the list for posix_spawn.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int status = -1;
    if (!run_capture(program, argv.data(), &out, &status)) return -1;
    // Both dialogs exit with 1 when the player cancels; anything else but 0
    // is the dialog failing (no display it can use, a crash, a time-out).
    if (status == 1) return 0;
    if (status != 0) return -1;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // Success with no text is treated as a cancel.
    if (out.empty()) return 0;
    // A path that does not fit is refused rather than cut, since a cut one could name a different
    // file.
    if (out.size() >= size) {
        std::fprintf(stderr, "[Launcher] the chosen path is too long (%zu characters); it was not used\n", out.size());
        return 0;
    }
    std::memcpy(buf, out.c_str(), out.size() + 1);
    return 1;
}

int desktop_open_rom_dialog(char* buf, size_t size)
{
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    static const char* const k_patterns[] = {"*.sfc", "*.smc"};
    // Only 1 is a choice; a cancel and a dialog that could not run both become 0 here.
    if (desktop_file_dialog(DESKTOP_DIALOG_OPEN, "Select SNES ROM", k_patterns, 2, "SNES ROMs (*.sfc;*.smc)", nullptr,
                            buf, size, true) != 1) {
        buf[0] = 0;
        return 0;
    }
    // The file must exist.
    if (access(buf, R_OK) != 0) {
        buf[0] = 0;
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// [SECTION] ROM files and identity
// ---------------------------------------------------------------------------
void desktop_digest_hex(const uint8_t digest[32], char out[65]) { hash_hex_lower(digest, 32, out); }

// On success out owns data, and image points into the same block, so desktop_free_rom_file ends
// both. On failure data stays null and there is nothing to free.
int desktop_read_rom_file(const char* path, DesktopRomFile* out)
{
    std::memset(out, 0, sizeof *out);
    // Measured before it is read: a file larger than any cartridge (and its
    // copier header) is refused at once, whatever its size.
    BoundedRead info;
    size_t size = 0;
    uint8_t* data = bounded_read_file(path, DESKTOP_ROM_FILE_MAX, &size, &info);
    // Set before the failure test, so a caller can still tell the player how large the refused
    // file is.
    out->file_size = info.size;
    out->too_large = info.status == BOUNDED_READ_TOO_LARGE;
    if (!data) {
        if (!out->too_large) std::fprintf(stderr, "[Launcher] Cannot open '%s'\n", path);
        return 0;
    }
    if (size == 0) {
        std::free(data);
        return 0;
    }
    out->data = data;
    out->size = size;
    // A copier header is recognised by size alone.
    size_t skip = out->size % 1024 == 512 ? 512 : 0;
    // A file of 1049088 bytes leaves 512 when divided by 1024, so the image starts 512 bytes in
    // and is 1048576 bytes long. A file of exactly 1048576 bytes is used whole.
    out->image = data + skip;
    out->image_size = out->size - skip;
    return 1;
}

void desktop_free_rom_file(DesktopRomFile* f)
{
    std::free(f->data);
    // Clearing the struct also drops image, which pointed into the freed block, and makes a second
    // call free a null pointer, which does nothing.
    std::memset(f, 0, sizeof *f);
}

int desktop_rom_unreadable(const char* path, char* why, size_t size)
{
    // The kind of file is settled before anything is opened: a directory can be opened for reading
    // on Linux, and opening a pipe could wait for a writer. The open at the end finds what stat
    // does not tell, such as a missing read permission.
    struct stat st;
    const char* reason = nullptr;
    if (!path || !*path) reason = "no path given";
    else if (stat(path, &st) != 0) reason = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) reason = "it is a directory";
    else if (!S_ISREG(st.st_mode)) reason = "it is not a regular file";
    else if (st.st_size == 0) reason = "the file is empty";
    else if (FILE* f = std::fopen(path, "rb")) std::fclose(f);
    else reason = std::strerror(errno);
    if (!reason) return 0;
    std::snprintf(why, size, "%s", reason);
    return 1;
}

// The check. A file that is not a SNES ROM is never a candidate; another
// SNES ROM is refused when it was picked (it can be picked again) and runs
// with saves of its own when it was named on the command line. The box's
// last sentence fits the case.
static int check_rom_identity(const char* path, const uint8_t* expected, bool explicit_rom)
{
    // Refusal is tested before verification, so a file that is no SNES ROM gets its own message
    // and not two digests to compare.
    RomIdentity id;
    char why[256];
    if (!rom_identity_examine_file(path, expected, &id, why, sizeof why)) return DESKTOP_ROM_REFUSED;
    const char* game = g_title ? g_title->display_name : nullptr;
    if (rom_identity_refused(&id)) {
        char text[ROM_IDENTITY_TEXT];
        rom_identity_refusal_text(&id, path, game, text, sizeof text);
        if (explicit_rom) {
            // The start stops with this one message (the caller prints it).
            desktop_rom_set_refusal(text);
            return DESKTOP_ROM_CANNOT_START;
        }
        std::fprintf(stderr, "[Launcher] %s\n", text);
        desktop_message_box(DESKTOP_MSG_WARNING, "Not a SNES ROM", text);
        return DESKTOP_ROM_REFUSED;
    }
    if (id.kind == ROM_IDENTITY_VERIFIED) return DESKTOP_ROM_VERIFIED;
    // The extra 200 bytes hold the fixed words and both digests, 170 characters together, so the
    // closing sentence fits even at its full length.
    char want_hex[65], got_hex[65], last[ROM_IDENTITY_TEXT], text[ROM_IDENTITY_TEXT + 200];
    desktop_digest_hex(expected, want_hex);
    desktop_digest_hex(id.sha256, got_hex);
    if (explicit_rom) rom_identity_other_rom_text(&id, game, last, sizeof last);
    else
        std::snprintf(last, sizeof last, "%s",
                      desktop_file_dialog_available()
                          ? "Please select the correct ROM file."
                          : "This is not the ROM this program was built for; name the right one on the command line.");
    std::snprintf(text, sizeof text, "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\n%s", want_hex, got_hex, last);
    std::fprintf(stderr, "[Launcher] %s\n", text);
    desktop_message_box(DESKTOP_MSG_WARNING, "Wrong ROM", text);
    // Noted only for a ROM named on the command line, since that one goes on to run after the box.
    if (explicit_rom) desktop_rom_note_told(path);
    return DESKTOP_ROM_REFUSED;
}

// Folds the outcomes into yes or no: anything but a verified ROM is 0.
int desktop_check_rom_sha256(const char* path, const uint8_t* expected)
{
    return check_rom_identity(path, expected, false) == DESKTOP_ROM_VERIFIED;
}

// A refusal becomes an acceptance only for a ROM named on the command line. A picked one stays
// refused, so the choice loop asks again, and "cannot start" passes through unchanged.
int desktop_rom_check(const char* path, int explicit_rom, const void* expected)
{
    int result = check_rom_identity(path, static_cast<const uint8_t*>(expected), explicit_rom != 0);
    if (result != DESKTOP_ROM_REFUSED || !explicit_rom) return result;
    std::fprintf(stderr, "[Launcher] Warning: SHA-256 mismatch for '%s' - continuing anyway\n", path);
    return DESKTOP_ROM_ACCEPTED;
}

int desktop_rom_cfg_path(char* buf, size_t size)
{
    char path[512];
    // When the program's folder is unknown or the path is too long, the bare name is used and the
    // file lies in the working directory.
    if (!desktop_exe_relative_path("rom.cfg", path, sizeof path)) std::snprintf(path, sizeof path, "rom.cfg");
    int n = std::snprintf(buf, size, "%s", path);
    return n > 0 && static_cast<size_t>(n) < size;
}

int desktop_read_rom_cfg(char* buf, size_t size)
{
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    char path[512];
    if (!desktop_rom_cfg_path(path, sizeof path)) return 0;
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    // fgets gives null for an empty file; buf is then emptied, and the function returns 0 as for a
    // missing one.
    if (!std::fgets(buf, static_cast<int>(size), f)) buf[0] = 0;
    std::fclose(f);
    size_t n = std::strlen(buf);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
    return n > 0;
}

int desktop_write_rom_cfg(const char* rom_path)
{
    if (!rom_path || !*rom_path) return 0;
    char path[512];
    if (!desktop_rom_cfg_path(path, sizeof path)) return 0;
    FILE* f = std::fopen(path, "w");
    if (!f) return 0;
    bool ok = std::fprintf(f, "%s\n", rom_path) > 0;
    // The text may still be in the stream's buffer until now, so a full disk can show first at the
    // close.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

// ---------------------------------------------------------------------------
// [SECTION] ROM choice
// ---------------------------------------------------------------------------
static int choose_rom_check(int result, const char* path)
{
    // Only a ROM that verified (or any ROM when the title expects no digest)
    // becomes the cached choice: a mismatching one that runs anyway must not
    // be offered again as if it were right.
    if (result == DESKTOP_ROM_VERIFIED) desktop_write_rom_cfg(path);
    std::printf("[Launcher] ROM: %s\n", path);
    // A rom.cfg that could not be written does not stop the start; the next run merely has no new
    // cached choice.
    return 1;
}

// Returns 1 with the path in out, 0 when the player chose nothing, and DESKTOP_ROM_UNREADABLE when
// a ROM named on the command line cannot start. In the last two cases out is empty. A null check
// counts every ROM as verified.
int desktop_choose_rom(int count, char** vector, char* out, size_t size, DesktopRomCheckFn check, const void* data)
{
    if (!out || size == 0) return 0;
    out[0] = 0;
    for (int i = 1; i < count; i++) {
        const char* a = vector[i];
        // The first argument that does not begin with '-' is taken as the ROM, and the ones after
        // it are not looked at, as every path below returns.
        if (!a || !*a || a[0] == '-') continue;
        // Made absolute because the path may go into rom.cfg, where a relative one would depend on
        // the next run's working directory. The text as given serves when that fails.
        if (!desktop_full_path(a, out, size)) std::snprintf(out, size, "%s", a);
        char why[160];
        if (desktop_rom_unreadable(out, why, sizeof why)) {
            char text[1400];
            std::snprintf(text, sizeof text, "Cannot open the ROM '%s': %s.", out, why);
            desktop_rom_set_refusal(text);
            desktop_startup_refusal(text);
            out[0] = 0;
            return DESKTOP_ROM_UNREADABLE;
        }
        int result = check ? check(out, 1, data) : DESKTOP_ROM_VERIFIED;
        if (result == DESKTOP_ROM_CANNOT_START) {
            desktop_startup_refusal(desktop_rom_last_refusal());
            out[0] = 0;
            return DESKTOP_ROM_UNREADABLE;
        }
        // A zero from the check turns into an acceptance: the named ROM runs, but as it is not
        // verified it is not written to rom.cfg.
        return choose_rom_check(result ? result : DESKTOP_ROM_ACCEPTED, out);
    }
    desktop_read_rom_cfg(out, size);
    // A cached path skips the dialog in the first round. When the check turns it down, out is
    // emptied and the next round asks the player, until a ROM passes or the dialog returns none.
    for (;;) {
        if (!out[0] && !desktop_open_rom_dialog(out, size)) break;
        int result = check ? check(out, 0, data) : DESKTOP_ROM_VERIFIED;
        if (result == DESKTOP_ROM_VERIFIED || result == DESKTOP_ROM_ACCEPTED) return choose_rom_check(result, out);
        out[0] = 0;
    }
    out[0] = 0;
    std::fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
    return 0;
}

// Fits desktop_rom_check to the callback's shape; data is the expected digest that
// desktop_resolve_rom passes through.
static int resolve_check(const char* path, int explicit_rom, const void* data)
{
    return desktop_rom_check(path, explicit_rom, data);
}

int desktop_resolve_rom(int count, char** vector, char* out, size_t size, const uint8_t* expected_sha256)
{
    return desktop_choose_rom(count, vector, out, size, resolve_check, expected_sha256);
}

// ---------------------------------------------------------------------------
// [SECTION] Opening a folder in the file manager
// ---------------------------------------------------------------------------
int desktop_open_folder(const char* path, char* error, size_t error_size)
{
    // Each format given to this helper has exactly one %s for detail, which is why the message
    // without a detail still carries one and passes an empty string.
    auto fail = [&](const char* format, const char* detail) {
        if (error && error_size) std::snprintf(error, error_size, format, detail);
        return 0;
    };
    if (error && error_size) error[0] = 0;
    if (!path || !*path) return fail("No folder to open%s.", "");
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return fail("%s is not a folder.", path);
    std::string program;
    if (!program_on_path("xdg-open", &program))
        return fail("xdg-open was not found, so the folder cannot be opened here; it is %s", path);
    // A folder whose name begins with '-' must not read as an option.
    std::string arg = path[0] == '-' ? std::string("./") + path : std::string(path);
    const char* argv[] = {"xdg-open", arg.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closes every descriptor from 3 up in the child, so a file manager that outlives the game
    // does not keep the game's files and devices open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so strerror is given rc and not errno.
    if (rc != 0) return fail("xdg-open could not be started (%s).", std::strerror(rc));
    // xdg-open hands the folder on and ends; it is reaped off the UI thread.
    std::thread([pid] {
        // The pid is captured by value because the function has returned by the time the wait
        // ends. Without the wait the finished child would stay in the process table until the game
        // exits.
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 1;
}

// Asks whether the folder can be written or, if it does not exist yet, made. No file is created
// for the test. full receives the absolute path in either case, so a message can name it.
bool desktop_folder_writable(const char* folder, char* full, size_t full_size, char* why, size_t why_size)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(folder && *folder ? folder : "."), ec).lexically_normal();
    if (full && full_size) std::snprintf(full, full_size, "%s", path.string().c_str());
    if (why && why_size) why[0] = 0;
    // Climbs to the nearest folder that exists: for /home/p/new/sub with only /home/p present,
    // /home/p is asked. The root is its own parent, which ends the climb.
    fs::path probe = path;
    while (!probe.empty() && !fs::exists(probe, ec) && probe != probe.parent_path()) probe = probe.parent_path();
    // Making an entry in a folder needs both the write and the search permission, so both are
    // asked for.
    if (access(probe.c_str(), W_OK | X_OK) == 0) return true;
    if (why && why_size) std::snprintf(why, why_size, "%s", std::strerror(errno));
    return false;
}
