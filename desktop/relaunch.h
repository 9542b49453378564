// Starting this program again (the in-game launcher's restart).
#pragma once
#include <cstddef>

// Appends one argument to a command-line text, quoted the way Windows
// programs split their command line (the text is what the restart logs, and
// what a Windows build would hand to CreateProcess): a blank first unless
// *pos is 0, an opening quote, backslash runs doubled only where they precede
// a quote or the closing quote, quotes escaped, the closing quote and a NUL.
// Returns false as soon as a character would not fit with the terminator;
// *pos then stays where the text ends so far.
bool desktop_quote_arg(char* buffer, size_t capacity, size_t* pos, const char* arg);

// Starts this executable (from /proc/self/exe, never argv[0]) with the given
// arguments (not including the program name), in the current directory and
// environment, without a shell and without inheriting descriptors beyond
// stdin/stdout/stderr. Returns true when the child was started.
bool desktop_relaunch_self(int count, const char* const* args);
