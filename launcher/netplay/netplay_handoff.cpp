// The match hand-off and its status reply.
//
// Owns: OZMAR_NETPLAY_LAUNCH (consumed by the first call), the launch record
// read and the "%s.status" reply. Never: opens a window, follows a symbolic
// link to the record, cuts a path to fit a buffer, or lets a failure look
// like a normal quit.
#include "launcher/netplay/netplay_handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/desktop_config.h"
#include "launcher/launcher_descriptor.h"
#include "launcher/netplay/netplay_file.h"
#include "launcher/netplay/netplay_hooks.h"
#include "launcher/netplay/netplay_mod_prepare.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/oui.h"
#include "launcher/rom_verify.h"
#include "runtime/state/safe_file.h"

static const char k_env[] = "OZMAR_NETPLAY_LAUNCH";

// ============================================================================
// [SECTION] Status reply
// ============================================================================

void netplay_handoff_escape(const char* reason, char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    char clean[2048];
    // Broken UTF-8 and control bytes are settled first; what is left is
    // escaped for the JSON text.
    netplay_copy_peer_text(clean, sizeof clean, reason ? reason : "");
    size_t o = 0;
    for (const char* p = clean; *p; p++) {
        const char c = *p;
        size_t need = (c == '"' || c == '\\') ? 2 : 1;
        if (o + need >= out_size) break;
        if (need == 2) out[o++] = '\\';
        out[o++] = c;
    }
    out[o] = 0;
}

bool netplay_write_handoff_status(const char* record_path, bool ok, const char* reason)
{
    if (!record_path || !*record_path) return false;
    const std::string path = std::string(record_path) + ".status";
    const std::string tmp = path + ".tmp";
    std::string text;
    if (ok) {
        text = "{\"ok\":true}\n";
    } else {
        char why[4200];
        netplay_handoff_escape(reason, why, sizeof why);
        text = std::string("{\"ok\":false,\"why\":\"") + why + "\"}\n";
    }
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        std::remove(tmp.c_str());
        return false;
    }
    // One write of the whole line: a reader never sees it in pieces.
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    written = safe_file_commit(f) && written;
    written = std::fclose(f) == 0 && written;
    if (!written || !safe_file_publish(tmp.c_str(), path.c_str())) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// ============================================================================
// [SECTION] The game a match runs on
// ============================================================================

bool netplay_content_verified(const LauncherDescriptor* desc, const char* path)
{
    if (!desc || !path || !*path) return false;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    RomExpectedDigests expect;
    std::memset(&expect, 0, sizeof expect);
    expect.expected_crc32 = desc->expected_crc32;
    expect.has_expected_crc32 = desc->has_expected_crc32;
    expect.expected_sha256 = desc->expected_sha256;
    expect.expected_sha256_count = desc->expected_sha256_count;
    expect.expected_sha1 = desc->expected_sha1;
    expect.expected_sha1_count = desc->expected_sha1_count;
    // Disc media are identified by the media pages, not by one file's
    // digest: here a disc title only needs its file to be there.
    if (desc->disc_count > 0 && !rom_verify_has_digests(&expect)) return true;
    static RomGameBlock game;   // large (paths and texts); one hand-off per process
    std::memset(&game, 0, sizeof game);
    rom_verify_select(&game, &expect, path, false);
    return rom_verify_verified(&game, &expect);
}

// ============================================================================
// [SECTION] The hand-off
// ============================================================================

namespace {
struct Handoff {
    char record_path[NETPLAY_HANDOFF_PATH_MAX + 1] = "";
    std::string status_path_source;   // the full record path, even when refused for length
    std::string reason;
};
}   // namespace

static void set_reason(Handoff* h, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void set_reason(Handoff* h, const char* format, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    h->reason = buf;
}

// Reads the record whole; false with a reason on failure (text is then
// not to be used).
static bool read_record(Handoff* h, std::string* text)
{
    const char* path = h->record_path;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        set_reason(h, "cannot read the launch record %s", path);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        set_reason(h, "the launch record %s is not a regular file", path);
        return false;
    }
    if (st.st_size <= 0 || st.st_size > NETPLAY_HANDOFF_RECORD_MAX) {
        close(fd);
        set_reason(h, "the launch record %s is empty or too large", path);
        return false;
    }
    text->assign(static_cast<size_t>(st.st_size), '\0');
    const size_t got = netplay_read_fd(fd, text);
    close(fd);
    if (got != static_cast<size_t>(st.st_size)) {
        set_reason(h, "cannot read the launch record %s", path);
        return false;
    }
    if (!netplay_utf8_valid(text->data(), text->size())) {
        set_reason(h, "the launch record %s is not UTF-8 text without NUL bytes", path);
        return false;
    }
    return true;
}

static bool run_handoff(Handoff* h, DesktopConfig* config, const LauncherDescriptor* desc, const char* content,
                        char* out_path, size_t out_size)
{
    const NetplayHooks* hooks = desc ? desc->netplay_hooks : nullptr;
    if (!hooks || !hooks->accept_launch_record || !hooks->get_match) {
        h->reason = "this build of the game cannot start a match it did not negotiate itself; update the game";
        return false;
    }
    if (!desc->netplay_enabled) {
        h->reason = "netplay is switched off in this build of the game";
        return false;
    }
    std::string text;
    if (!read_record(h, &text)) return false;

    // The match needs a game to run on, and the host's answer must be the
    // path itself, never a cut one.
    if (!content || !*content) {
        h->reason = "no game is selected for the match; select your copy of the game first";
        return false;
    }
    if (out_path && out_size && std::strlen(content) >= out_size) {
        h->reason = "the game's path is too long to hand to the host";
        return false;
    }
    if (!netplay_content_verified(desc, content)) {
        set_reason(h, "%s is not a verified copy of %s", content,
                   desc->display_title && *desc->display_title ? desc->display_title : "this game");
        return false;
    }

    char error[512];
    std::memset(error, 0, sizeof error);
    if (hooks->accept_launch_record(hooks->context, text.c_str(), error, sizeof error) != 0) {
        netplay_clean_field(error, sizeof error);
        h->reason = error[0] ? error : "the game refused the launch record";
        return false;
    }
    NetplayMatchRecord match;
    if (!netplay_read_match(hooks, &match) || !match.settled) {
        char code[256];
        netplay_read_text(hooks, hooks->last_error_code, code, sizeof code);
        set_reason(h, "the game could not settle the match%s%s", code[0] ? ": " : "", code);
        return false;
    }
    if (netplay_mods_prepare_match(desc->mod_provider, content) == NETPLAY_PREPARE_REFUSED) {
        h->reason = "the game's mods could not be cleared for the match";
        return false;
    }
    if (hooks->consume_match) hooks->consume_match(hooks->context);
    if (config) std::memcpy(&config->netplay_match_record, &match, sizeof match);
    if (out_path && out_size) std::memcpy(out_path, content, std::strlen(content) + 1);
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", h->record_path,
                 static_cast<unsigned>(match.session_id), static_cast<int>(match.local_seat));
    return true;
}

int32_t netplay_handoff(DesktopConfig* config, const LauncherDescriptor* desc, const char* current_content,
                        char* out_path, size_t out_size, int32_t* result)
{
    const char* value = std::getenv(k_env);
    if (!value || !*value) return 0;
    Handoff h;
    h.status_path_source = value;
    // Consumed at once: a later start or a child process never sees it.
    unsetenv(k_env);
    if (result) *result = LAUNCHER_FAILED;
    bool ok = false;
    if (h.status_path_source.size() > NETPLAY_HANDOFF_PATH_MAX) {
        set_reason(&h, "the launch record path is too long (%zu characters; at most %d)", h.status_path_source.size(),
                   NETPLAY_HANDOFF_PATH_MAX);
    } else {
        std::memcpy(h.record_path, h.status_path_source.c_str(), h.status_path_source.size() + 1);
        ok = run_handoff(&h, config, desc, current_content, out_path, out_size);
    }
    if (ok) {
        netplay_write_handoff_status(h.record_path, true, nullptr);
        if (result) *result = LAUNCHER_PLAY;
        return 1;
    }
    // No match survives a failed hand-off.
    if (config) std::memset(&config->netplay_match_record, 0, sizeof config->netplay_match_record);
    if (out_path && out_size) out_path[0] = 0;
    char shown[2048];
    netplay_copy_peer_text(shown, sizeof shown, h.reason.c_str());
    std::fprintf(stderr, "netplay handoff: %s\n", shown);
    if (!netplay_write_handoff_status(h.status_path_source.c_str(), false, h.reason.c_str()))
        std::fprintf(stderr, "netplay handoff: no status reply could be written beside the launch record\n");
    return 1;
}
