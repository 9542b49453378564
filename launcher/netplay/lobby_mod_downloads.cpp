// Consent and installation of the host's mods.
//
// Owns: which lobby mod rows the player agreed to fetch. Never: starts a
// download without a yes, installs a file for a row without one, or
// replaces an installed copy without the second yes.
#include "launcher/netplay/lobby_mod_downloads.h"

#include <cstdio>
#include <cstring>

#include "launcher/netplay/netplay_hooks.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_text.h"
#include "mods/provider.h"

// The status field is the caller's size: a long mod name is cut there on a
// character boundary, never inside one.
static void set_status(char* status, size_t size, const char* text)
{
    if (status && size) netplay_copy_peer_text(status, size, text);
}

static void append_name(char* out, size_t size, const LobbyModRow& row)
{
    char piece[128];
    std::snprintf(piece, sizeof piece, "%s%s%s", row.name[0] ? row.name : row.package_id, row.version[0] ? " " : "",
                  row.version);
    const size_t n = std::strlen(out);
    if (n + 2 + std::strlen(piece) >= size) return;
    std::snprintf(out + n, size - n, "%s%s", n ? ", " : "", piece);
}

void netplay_downloads_ask(NetplayDownloads* d, const NetplayHooks* h, int32_t index)
{
    if (!d || !h) return;
    d->stage = NETPLAY_DOWNLOAD_IDLE;
    d->index = index;
    d->replaces = false;
    d->what[0] = 0;
    const int32_t n = netplay_count(h, h->lobby_mod_count);
    bool any = false;
    for (int32_t i = 0; i < n && i < NETPLAY_LOBBY_MOD_MAX; i++) {
        if (index >= 0 && i != index) continue;
        LobbyModRow row;
        if (!netplay_read_lobby_mod(h, i, &row)) continue;
        // "Download All" fetches the missing mods only.
        if (index < 0 && row.installed) continue;
        if (row.installed) d->replaces = true;
        append_name(d->what, sizeof d->what, row);
        any = true;
    }
    if (any) d->stage = NETPLAY_DOWNLOAD_ASK;
}

static void start(NetplayDownloads* d, const NetplayHooks* h, char* status, size_t size)
{
    const int32_t n = netplay_count(h, h->lobby_mod_count);
    for (int32_t i = 0; i < n && i < NETPLAY_LOBBY_MOD_MAX; i++) {
        if (d->index >= 0 && i != d->index) continue;
        LobbyModRow row;
        if (!netplay_read_lobby_mod(h, i, &row)) continue;
        if (d->index < 0 && row.installed) continue;
        d->approved[i] = true;
        d->replace_ok[i] = row.installed != 0;
    }
    char text[512];
    if (d->index >= 0) {
        int32_t r = h->download_mod ? h->download_mod(h->context, d->index) : 1;
        if (r == -2) {
            std::snprintf(text, sizeof text, "Already downloading \xE2\x80\x94 let it finish, then get %s.", d->what);
            set_status(status, size, text);
        } else if (r != 0) {
            std::snprintf(text, sizeof text, "Could not start the download for %s.", d->what);
            set_status(status, size, text);
            d->approved[d->index] = false;
        } else {
            set_status(status, size, "");
        }
    } else {
        int32_t r = h->download_all_mods ? h->download_all_mods(h->context) : 1;
        set_status(status, size,
                   r != 0 ? "The download did not start. Leave and re-join to be offered these mods, or install them "
                            "yourself."
                          : "");
    }
}

void netplay_downloads_answer(NetplayDownloads* d, const NetplayHooks* h, bool yes, char* status, size_t size)
{
    if (!d || !h || d->stage == NETPLAY_DOWNLOAD_IDLE) return;
    if (!yes) {
        d->stage = NETPLAY_DOWNLOAD_IDLE;
        return;
    }
    if (d->stage == NETPLAY_DOWNLOAD_ASK && d->replaces) {
        d->stage = NETPLAY_DOWNLOAD_ASK_REPLACE;
        return;
    }
    d->stage = NETPLAY_DOWNLOAD_IDLE;
    start(d, h, status, size);
}

static void provider_error(const ModProviderOps* m, char* status, size_t size)
{
    const char* e = m && m->last_error ? m->last_error(m->context) : nullptr;
    char text[512];
    netplay_copy_peer_text(text, sizeof text, e && *e ? e : "The mod operation failed.");
    set_status(status, size, text);
}

int32_t netplay_downloads_install(NetplayDownloads* d, const NetplayHooks* h, const ModProviderOps* m, char* status,
                                  size_t size)
{
    if (!d || !h || !h->take_downloaded_mod) return 0;
    const int32_t n = netplay_count(h, h->lobby_mod_count);
    int32_t installed = 0;
    for (int32_t i = 0; i < n && i < NETPLAY_LOBBY_MOD_MAX; i++) {
        char path[4096];
        std::memset(path, 0, sizeof path);
        if (!h->take_downloaded_mod(h->context, i, path, sizeof path)) continue;
        path[sizeof path - 1] = 0;
        if (!d->approved[i]) continue;   // the player never agreed to this one
        d->approved[i] = false;
        LobbyModRow row;
        netplay_read_lobby_mod(h, i, &row);
        if (!m || !m->install_package) {
            set_status(status, size, "This build cannot install mods; install them yourself to play.");
            continue;
        }
        bool ok = m->install_package(m->context, path) != 0;
        // The installer never overwrites a version that is already there:
        // replacing the player's copy is a removal and a fresh install, and
        // happens only when they said yes to replacing it.
        if (!ok && d->replace_ok[i] && row.installed && m->remove_version && row.version[0]) {
            if (m->remove_version(m->context, row.package_id, row.version))
                ok = m->install_package(m->context, path) != 0;
        }
        d->replace_ok[i] = false;
        if (!ok) {
            provider_error(m, status, size);
            continue;
        }
        installed++;
        if (h->local_mods_changed) h->local_mods_changed(h->context);
        char text[512];
        std::snprintf(text, sizeof text, "%s installed from the host. Changes apply on PLAY.",
                      row.name[0] ? row.name : row.package_id);
        set_status(status, size, text);
    }
    return installed;
}
