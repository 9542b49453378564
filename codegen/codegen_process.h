// Child processes of the driver: started with posix_spawn from an argument
// vector (never a shell string), in their own process group, with the
// driver's environment, standard input from /dev/null, standard output and
// standard error on pipes, and no other descriptor; waited for with a time
// limit and the cancel request, either of which interrupts the whole group.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

enum CodegenRunStatus {
    CODEGEN_RUN_EXITED = 0,     // exit_code holds its status (128 + signal for a signal death)
    CODEGEN_RUN_NOT_STARTED,    // posix_spawn or a pipe failed; error names it
    CODEGEN_RUN_TIMED_OUT,      // the group was interrupted, then killed
    CODEGEN_RUN_CANCELLED,
};

struct CodegenRun {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string cwd;                // empty: the current directory
    double timeout_seconds = 0;     // 0: none
    // Each complete line of standard output (without "\n" and "\r", cut to
    // 1,023 characters), and a last line without "\n" when the stream ends.
    void (*on_stdout_line)(void* user, const char* line) = nullptr;
    // Standard error exactly as it arrives.
    void (*on_stderr_data)(void* user, const char* data, size_t n) = nullptr;
    void* user = nullptr;
};

struct CodegenRunResult {
    CodegenRunStatus status = CODEGEN_RUN_NOT_STARTED;
    int exit_code = 1;
    std::string error;
};

CodegenRunResult codegen_run(const CodegenRun& run);

// Starts a program that outlives this one: standard input from /dev/null,
// standard output and error inherited, no other descriptor, the driver's
// environment, in cwd (null: the current directory), in a session of its
// own when asked (setsid). Not waited for.
bool codegen_spawn_detached(const std::vector<std::string>& argv, const char* cwd, bool new_session,
                            std::string* error);

// Grace between the interrupt and the kill of a timed-out or cancelled
// group, in seconds (tests shorten it).
extern double g_codegen_kill_grace_seconds;
