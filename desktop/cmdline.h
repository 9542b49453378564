// The command line: options, their messages and the usage text.
#pragma once
#include <cstdint>

struct DesktopOptions {
    const char* rom;            // --rom or the positional ROM, absolute; null when none
    const char* config;         // --config, absolute
    const char* script;         // --script, absolute
    const char* framedump;      // --framedump directory, absolute
    const char* resume_state;   // --resume-state, absolute
    int32_t paused;             // --paused: only keeps the launcher from running
    int32_t launcher;           // --launcher
    int32_t no_launcher;        // --no-launcher
    int32_t expose_coverage_mod;
    int32_t coverage_capture;   // -1 not given, 0 off, 1 on
    int32_t help;               // --help / -h
    char rom_buf[1024];
    char config_buf[1024];
    char script_buf[1024];
    char framedump_buf[1024];
    char resume_state_buf[1024];
};

// Recognises the options, moves the arguments it does not consume to the
// front (after argv[0]), null-terminates argv and sets argc. 1 success, 0
// failure (message already printed).
int desktop_parse_command_line(int* argc, char*** argv, DesktopOptions* opts);
// 0 (with the report and the usage) when a remaining argument looks like an
// option.
int desktop_check_options(int argc, char** argv, const char* program, const char* extra);
void desktop_print_usage(const char* program, const char* extra);
