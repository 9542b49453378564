// The command line: option parsing, the unknown-option check and the usage
// text. Every message here is exact: scripts and tests match them.
#include "desktop/cmdline.h"

#include <cstdio>
#include <cstring>

#include "desktop/paths.h"
#include "runtime/coverage.h"

// Splits the command line in two steps. The parse pass records the options it knows in a
// DesktopOptions, slides everything else to the front of argv and turns the recorded paths
// absolute. The check pass then walks what is left and rejects the first argument that still looks
// like an option, so it has to run after the parse, on the shortened argv. Both report errors on
// stderr and return 0, mostly with the usage text, which is printed from a table.
struct UsageLine {
    const char* option;
    const char* text;
    const char* more;  // continuation line, or null
};

static const UsageLine kUsage[] = {
    {"<rom>", "ROM to run. Optional: the launcher or a", "cached rom.cfg supplies one otherwise."},
    {"--rom <path>", "the same thing under a flag, for callers", "that build a command line programmatically."},
    {"--no-launcher", "boot straight into the game.", nullptr},
    {"--launcher", "force the launcher even with a ROM given.", nullptr},
    {"--config <path>", "use this config.ini instead of anchoring to", "the executable's directory."},
    {"--expose-coverage-mod", "show the optional Coverage Capture mod.", nullptr},
    {"--coverage-capture=on|off", "override capture for this run.", nullptr},
    {"--paused", "start paused.", nullptr},
    {"--script <path>", "run an input script.", nullptr},
    {"--framedump <dir>", "write frames to this directory.", nullptr},
    {"--resume-state <path>", "load this save state before the first frame,",
     "then delete it (the in-game launcher's restart)."},
    {"--help, -h", "this message.", nullptr},
};

void desktop_print_usage(const char* program, const char* extra)
{
    if (!program || !*program) program = "<game>";
    std::fprintf(stderr, "usage: %s [options] [<rom>]\n\n", program);
    for (const UsageLine& u : kUsage) {
        // The option column is 22 wide; an option that fills it gets one blank.
        int pad = 22 - static_cast<int>(std::strlen(u.option));
        // "--rom <path>" is 12 long and gets 10 blanks; "--coverage-capture=on|off" is 25 long and
        // gives -3, which printf would take as a left-justified width of 3.
        if (pad < 1) pad = 1;
        std::fprintf(stderr, "  %s%*s%s\n", u.option, pad, "", u.text);
        // 24 is the two leading blanks plus the 22-wide column, so the continuation lines up under
        // the text.
        if (u.more) std::fprintf(stderr, "%24s%s\n", "", u.more);
    }
    if (extra && *extra) std::fputs(extra, stderr);
}

// Falls back to the path as given when it cannot be resolved, so the result points either into buf
// or at the caller's string, and both must outlive its use. Null stays null, meaning the option
// was not given.
static const char* make_absolute(const char* path, char* buf, size_t size)
{
    if (!path) return nullptr;
    if (desktop_full_path(path, buf, size)) return buf;
    return path;
}

int desktop_parse_command_line(int* argc, char*** argv_io, DesktopOptions* o)
{
    char** argv = *argv_io;
    const char* program = *argc > 0 && argv[0] ? argv[0] : nullptr;
    std::memset(o, 0, sizeof *o);
    // The zeroed record would read as "off", so "not given" needs its own value.
    o->coverage_capture = -1;
    const char* rom_flag = nullptr;
    const char* positional = nullptr;
    int kept = *argc > 0 ? 1 : 0;
    for (int i = 1; i < *argc; i++) {
        char* a = argv[i];
        if (!a) continue;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            o->help = 1;
        } else if (!std::strcmp(a, "--no-launcher")) {
            o->no_launcher = 1;
        } else if (!std::strcmp(a, "--launcher")) {
            o->launcher = 1;
        } else if (!std::strcmp(a, "--paused")) {
            o->paused = 1;
        } else if (!std::strcmp(a, "--expose-coverage-mod")) {
            o->expose_coverage_mod = 1;
        } else if (!std::strncmp(a, "--coverage-capture=", 19)) {
            // 19 is the length of "--coverage-capture=", so v starts right after the equals sign.
            const char* v = a + 19;
            if (!std::strcmp(v, "on")) {
                o->coverage_capture = 1;
            } else if (!std::strcmp(v, "off")) {
                o->coverage_capture = 0;
            } else {
                std::fprintf(stderr, "--coverage-capture requires on or off\n");
                return 0;
            }
        } else if (!std::strcmp(a, "--rom") || !std::strcmp(a, "--config") || !std::strcmp(a, "--script") ||
                   !std::strcmp(a, "--framedump") || !std::strcmp(a, "--resume-state")) {
            if (i + 1 >= *argc || !argv[i + 1]) {
                std::fprintf(stderr, "%s requires a path\n\n", a);
                desktop_print_usage(program, nullptr);
                return 0;
            }
            // The next argument is taken whatever it looks like: "--rom --paused" names a ROM
            // called "--paused".
            const char* v = argv[++i];
            if (!std::strcmp(a, "--rom")) rom_flag = v;
            else if (!std::strcmp(a, "--config")) o->config = v;
            else if (!std::strcmp(a, "--script")) o->script = v;
            else if (!std::strcmp(a, "--framedump")) o->framedump = v;
            else o->resume_state = v;
        } else if (*a && *a != '-' && !positional) {
            // Only the first plain argument becomes the ROM; later ones, empty strings and a lone
            // "-" are kept for the caller.
            positional = a;
        } else {
            // kept never passes i, so compacting in place overwrites no unread argument. "game
            // --paused --foo a.sfc" leaves "game --foo" and a count of 2.
            argv[kept++] = a;
        }
    }
    argv[kept] = nullptr;
    *argc = kept;
    // Help wins over the launcher conflict below, and returns with rom still null and the other
    // paths as typed.
    if (o->help) return 1;
    if (o->launcher && o->no_launcher) {
        std::fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
        desktop_print_usage(program, nullptr);
        return 0;
    }
    // Compares the spellings as typed, before they are made absolute; a difference only prints a
    // note.
    if (rom_flag && positional && std::strcmp(rom_flag, positional) != 0)
        std::fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", rom_flag, positional);
    o->rom = make_absolute(rom_flag ? rom_flag : positional, o->rom_buf, sizeof o->rom_buf);
    o->config = make_absolute(o->config, o->config_buf, sizeof o->config_buf);
    o->script = make_absolute(o->script, o->script_buf, sizeof o->script_buf);
    o->framedump = make_absolute(o->framedump, o->framedump_buf, sizeof o->framedump_buf);
    o->resume_state = make_absolute(o->resume_state, o->resume_state_buf, sizeof o->resume_state_buf);
    tier2_set_config(o->expose_coverage_mod != 0, -1, o->coverage_capture);
    return 1;
}

int desktop_check_options(int argc, char** argv, const char* program, const char* extra)
{
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // A lone "-" passes, since it has no character after the dash.
        if (a && a[0] == '-' && a[1]) {
            std::fprintf(stderr, "unknown option: %s\n\n", a);
            desktop_print_usage(program, extra);
            return 0;
        }
    }
    return 1;
}
