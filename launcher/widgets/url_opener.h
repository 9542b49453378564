// Opening addresses outside the launcher: web links from mod manifests and
// provider rows, and the "file:" URL of a folder the player chose. Both go
// to the desktop's opener, xdg-open, started with an argument vector (the
// address is one argument, never part of a shell command line).
//
// Links come from packages the player installed, so they are untrusted: only
// http and https addresses open as links, and an address with spaces or
// control characters opens nothing. Folder URLs are built by the launcher
// itself (oui_folder_to_url) and are the only "file:" addresses opened.
//
// Never waits for the opener: it is started and reaped in the background.
#pragma once
#include <string>

// An http:// or https:// address (scheme in any case) with a host part and
// no space or control character.
bool oui_url_is_web(const char* url);
// Starts xdg-open on a web address. False (and a reason) for an address
// that is not a web link or when the opener cannot be started.
bool oui_open_web_url(const char* url, std::string* error);
// Starts xdg-open on a "file:" URL of a folder.
bool oui_open_folder_url(const char* file_url, std::string* error);
