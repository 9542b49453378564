// Network settings file and the local address list.
//
// Owns: "saves/netplay/network settings". Never: hands the provider a lobby
// server address that is not https, or writes the file in place.
#include "launcher/netplay/network_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/netplay/netplay_file.h"
#include "launcher/netplay/netplay_hooks.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_text.h"
#include "runtime/state/safe_file.h"

// Both placeholders are stored in advertised_ip itself, where an address would be.
// netplay_advertised_ip_usable recognises them by their exact text.
static const char k_detecting[] = "Detecting...";
static const char k_unavailable[] = "Unavailable";

// The memset also empties preferred_ip, which the code below reads as "nothing chosen yet", and
// sets lan_count to 0.
void netplay_network_settings_init(NetplayNetworkSettings* s, const NetplayHooks* hooks)
{
    if (!s) return;
    std::memset(s, 0, sizeof *s);
    netplay_read_text(hooks, hooks ? hooks->lobby_server_url : nullptr, s->lobby_url, sizeof s->lobby_url);
    std::strcpy(s->advertised_ip, k_detecting);
    std::strcpy(s->host_port, "7777");
}

bool netplay_network_settings_path(const char* root, char* out, size_t out_size)
{
    const char* r = root && *root ? root : ".";
    int n = std::snprintf(out, out_size, "%s/saves/netplay/network settings", r);
    // snprintf returns the length it needed, so a path that was cut to fit out is reported as
    // false.
    return n > 0 && static_cast<size_t>(n) < out_size;
}

// One "key=value" line of the file; unknown keys, empty values and values
// holding a NUL byte are passed over.
static void take_setting_line(NetplayNetworkSettings* s, const std::string& line)
{
    // The longest useful line is "lobby_url=" with 255 characters, 265 in all. A longer line than
    // this limit is dropped whole, not cut.
    if (line.size() > 319) return;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    // The calls below take C strings and would stop at a NUL, seeing less than the line holds.
    // Skipping an empty value leaves the field as it was.
    if (value.empty() || value.find('\0') != std::string::npos) return;
    if (key == "lobby_url") {
        if (!netplay_server_url_allowed(value.c_str())) {
            std::fprintf(stderr, "[oui] network settings: lobby server address ignored (%s)\n",
                         k_netplay_server_url_error);
            return;
        }
        netplay_copy_peer_text(s->lobby_url, sizeof s->lobby_url, value.c_str());
    } else if (key == "preferred_ip") {
        // Fills both fields, so the saved address replaces "Detecting..." until the address list
        // is next refreshed.
        netplay_copy_peer_text(s->preferred_ip, sizeof s->preferred_ip, value.c_str());
        netplay_copy_peer_text(s->advertised_ip, sizeof s->advertised_ip, value.c_str());
    } else if (key == "preferred_port") {
        netplay_copy_peer_text(s->host_port, sizeof s->host_port, value.c_str());
    }
}

// The file's text when path names a regular file of at most 64 KiB (the
// open never waits on a FIFO); what a failing read left is kept.
static bool read_settings_file(const char* path, std::string* text)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // Checks the opened descriptor, not the path, so the answer is about the very file that is
    // read. The size limit also bounds the allocation below.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 64 * 1024;
    if (ok) {
        text->assign(static_cast<size_t>(st.st_size), '\0');
        netplay_read_fd(fd, text);
    }
    close(fd);
    return ok;
}

// Run netplay_network_settings_init first: only keys found in the file overwrite fields, and a
// missing file leaves the start values.
bool netplay_load_network_settings(NetplayNetworkSettings* s, const NetplayHooks* hooks, const char* root)
{
    if (!s) return false;
    char path[1024];
    std::string text;
    bool read_file = netplay_network_settings_path(root, path, sizeof path) && read_settings_file(path, &text);
    size_t pos = 0;
    while (pos < text.size()) {
        // A CR LF pair ends two lines, the second one empty; take_setting_line drops it for having
        // no '='. A last line without a line end stops at the end of the text.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        take_setting_line(s, text.substr(pos, end - pos));
        pos = end + 1;
    }
    // Runs even when no file was read. The URL is checked again because it may still be the one
    // from init, which never passed through take_setting_line.
    if (s->lobby_url[0] && hooks && hooks->set_lobby_server_url && netplay_server_url_allowed(s->lobby_url))
        hooks->set_lobby_server_url(hooks->context, s->lobby_url);
    return read_file;
}

// An existing directory counts as success; an existing file of that name does not.
static bool make_dir(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0755) == 0) return true;
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool netplay_save_network_settings(const NetplayNetworkSettings* s, const char* root)
{
    if (!s) return false;
    const std::string r = root && *root ? root : ".";
    // mkdir makes one level at a time, so the parent comes first. The results can be ignored:
    // without the folder, opening the temporary file fails and the save returns false.
    make_dir(r + "/saves");
    make_dir(r + "/saves/netplay");
    char path[1024], tmp[1100];
    if (!netplay_network_settings_path(root, path, sizeof path) || !safe_file_tmp_path(path, tmp, sizeof tmp))
        return false;
    const char* ip = s->preferred_ip[0] ? s->preferred_ip : s->advertised_ip;
    char text[512];
    int n = std::snprintf(text, sizeof text, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n", s->lobby_url, ip,
                          s->host_port);
    // Completely filled fields need 255 + 63 + 15 characters plus 41 of fixed text, 374 in all.
    // Growing a field means growing this buffer, or the save is refused.
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) return false;
    // O_TRUNC clears what an interrupted save left behind, and O_NOFOLLOW makes the open fail if
    // the temporary name is a symbolic link.
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        // A failed fdopen leaves the descriptor with this function. Once it succeeds, fclose
        // closes both.
        close(fd);
        std::remove(tmp);
        return false;
    }
    bool ok = std::fwrite(text, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
    // The call stands before "&& ok" on purpose, here and on the fclose: both must run after a
    // short write too, or the stream would leak.
    ok = safe_file_commit(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    // Published only after fclose succeeded, since buffered data can fail to reach the file as
    // late as that. Until then the old file is untouched.
    if (!ok || !safe_file_publish(tmp, path)) {
        std::remove(tmp);
        return false;
    }
    return true;
}

static bool listed(const NetplayNetworkSettings* s, const char* address)
{
    for (int32_t i = 0; i < s->lan_count; i++)
        if (!std::strcmp(s->lan[i].address, address)) return true;
    return false;
}

void netplay_refresh_lan_addresses(NetplayNetworkSettings* s, const NetplayHooks* hooks)
{
    if (!s) return;
    s->lan_count = 0;
    std::memset(s->lan, 0, sizeof s->lan);
    if (NETPLAY_HAS(hooks, get_local_address)) {
        for (int32_t i = 0; i < NETPLAY_LAN_ADDRESS_MAX; i++) {
            NetplayLocalAddressRow row;
            // The first row that cannot be read ends the list. Blank and repeated rows use up an
            // index without adding an entry, so lan_count cannot pass the array's size.
            if (!netplay_read_local_address(hooks, i, &row)) break;
            if (!row.address[0] || listed(s, row.address)) continue;
            NetplayLanAddress& a = s->lan[s->lan_count++];
            netplay_copy_peer_text(a.address, sizeof a.address, row.address);
            netplay_copy_peer_text(a.label, sizeof a.label, row.label);
        }
    }
    // The single-address hook is asked only when the list gave nothing.
    if (s->lan_count == 0 && NETPLAY_HAS(hooks, local_address)) {
        char address[64];
        netplay_read_fill(hooks, hooks->local_address, address, sizeof address);
        if (address[0]) {
            NetplayLanAddress& a = s->lan[s->lan_count++];
            netplay_copy_peer_text(a.address, sizeof a.address, address);
            std::strcpy(a.label, "Local network");
        }
    }
    if (s->lan_count == 0) {
        // preferred_ip is left alone here, so the player's choice can be matched again once
        // addresses return.
        std::strcpy(s->advertised_ip, k_unavailable);
        return;
    }
    // With nothing chosen this may be a placeholder, which matches no entry, so pick stays at 0,
    // the first address.
    const char* want = s->preferred_ip[0] ? s->preferred_ip : s->advertised_ip;
    int32_t pick = 0;
    for (int32_t i = 0; i < s->lan_count; i++)
        if (!std::strcmp(s->lan[i].address, want)) pick = i;
    char chosen[64];
    // All three arrays are 64 bytes and are copied whole; their sizes must stay equal. The pick
    // also becomes the preferred address, so falling back to the first entry replaces the earlier
    // preference.
    std::memcpy(chosen, s->lan[pick].address, sizeof chosen);
    std::memcpy(s->advertised_ip, chosen, sizeof chosen);
    std::memcpy(s->preferred_ip, chosen, sizeof chosen);
}

bool netplay_advertised_ip_usable(const NetplayNetworkSettings* s)
{
    return s && s->advertised_ip[0] && std::strcmp(s->advertised_ip, k_unavailable) != 0 &&
           std::strcmp(s->advertised_ip, k_detecting) != 0;
}
