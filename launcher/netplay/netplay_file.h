// Reading the netplay files (the launch record, the network settings, the
// moderation list) from a descriptor the caller opened and checked.
//
// Owns: filling a buffer from the descriptor. Never: opens, checks or closes
// a file; each caller keeps its own rules for which files it takes and what a
// short read means.
#pragma once
#include <string>

// Reads up to text->size() bytes from fd into text (interrupted and partial
// reads are continued), then cuts text to what was read and returns that
// count: less than the size asked for at the end of the file or on an error.
size_t netplay_read_fd(int fd, std::string* text);
