// BIOS choice and verdict (see the header). The host's hooks are the only
// judges of an image; the launcher only checks that a chosen path is a
// regular file it could hand over.
#include "launcher/media/bios_select.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/media/media_file.h"
#include "launcher/widgets/text_utils.h"

// Settles which BIOS path is in force and keeps the host's verdict on it in the caller's
// BiosBlock. A choice enters through bios_select, which makes the path full, tries it on the
// host's hook and then stores it, refuses it or marks it as pending. Each path stored here is
// followed by bios_verify, which rebuilds the verdict fields so that they describe that path.
// Inside the first-run setup a path still to be prepared is stored at once, and
// bios_restore_previous can take it back. The bios_path buffer must hold 512 bytes.
bool bios_full_path(const char* path, char* out, size_t out_size)
{
    if (!out || out_size == 0) return false;
    out[0] = 0;
    if (!path || !path[0]) return true;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    // Normalising works on the text alone: /a/b/../c.bin becomes /a/c.bin without following links.
    // If absolute fails, the path is kept as it was given.
    std::string text = ec ? std::string(path) : full.lexically_normal().string();
    // One byte goes to the terminator, so a 512-byte buffer takes at most 511 characters. On
    // refusal out is already the empty string.
    if (text.size() > MEDIA_PATH_MAX || text.size() >= out_size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Asks the host: 1 passed, 0 failed, -1 no verifier.
static int ask_host(const BiosHooks* h, const char* bios_path, const char* game_path, BiosCheckResult* r)
{
    // Cleared first, so a hook that fills only some fields, or no hook at all, leaves zeros and an
    // empty message.
    std::memset(r, 0, sizeof *r);
    // When both hooks are set only verify is asked.
    if (h->verify) return h->verify(h->context, bios_path, game_path ? game_path : "", r) ? 1 : 0;
    if (h->check) return h->check(bios_path, r) ? 1 : 0;
    return -1;
}

static void take_message(BiosBlock* b, const BiosCheckResult& r)
{
    char msg[sizeof r.message + 1];
    std::memcpy(msg, r.message, sizeof r.message);
    msg[sizeof r.message] = 0;  // the host's text may fill its field
    oui_copy_text(b->bios_message, sizeof b->bios_message, msg);
}

void bios_verify(BiosBlock* b, const BiosHooks* h, const char* bios_path, const char* game_path)
{
    if (!b || !h) return;
    // Only the verdict is cleared. The pending path and the saved previous path survive, and the
    // setup branch of bios_select relies on that when it verifies after setting the pending path.
    b->bios_ready = b->bios_warn = b->bios_needs_prepare = b->bios_built_in = b->bios_rejected = false;
    b->bios_message[0] = 0;
    if (!h->bios_used) {
        b->bios_ready = true;
        return;
    }
    const char* path = bios_path ? bios_path : "";
    BiosCheckResult r;
    int answer = ask_host(h, path, game_path, &r);
    if (path[0]) {
        if (answer < 0) {
            // Without a hook the content is not examined: a regular file is enough to be ready.
            b->bios_ready = media_is_regular_file(path);
            if (!b->bios_ready) oui_copy_text(b->bios_message, sizeof b->bios_message, "BIOS file not found.");
        } else if (answer == 0) {
            oui_copy_text(b->bios_message, sizeof b->bios_message, "BIOS verification failed.");
        } else {
            b->bios_built_in = r.built_in != 0;
            // An image the build carries counts as ready even when the host leaves usable at 0.
            b->bios_ready = r.usable || r.built_in;
            b->bios_warn = r.warn != 0;
            b->bios_needs_prepare = r.needs_prepare != 0;
            take_message(b, r);
        }
        return;
    }
    // No path: OpenBIOS, or the BIOS the build carries.
    if (answer < 0) {
        b->bios_ready = true;
        oui_copy_text(b->bios_message, sizeof b->bios_message, "Using OpenBIOS.");
    } else if (answer == 0) {
        oui_copy_text(b->bios_message, sizeof b->bios_message, "BIOS verification failed.");
    } else {
        b->bios_built_in = r.built_in != 0;
        b->bios_ready = r.usable || r.built_in;
        b->bios_warn = r.warn != 0;
        take_message(b, r);
        // The default text needs three things: a silent host, a ready verdict and a title that
        // names no BIOS of its own.
        if (!b->bios_message[0] && b->bios_ready && !(h->bios_name && h->bios_name[0]))
            oui_copy_text(b->bios_message, sizeof b->bios_message, "Using OpenBIOS.");
    }
}

bool bios_commit(BiosBlock* b, const BiosHooks* h, char* bios_path, const char* game_path, const char* path)
{
    if (!b || !h || !bios_path) return false;
    char full[512];
    if (!bios_full_path(path, full, sizeof full)) return false;
    oui_copy_text(bios_path, 512, full);
    // A committed path ends a trial begun in the setup, so bios_restore_previous then finds
    // nothing to put back.
    b->bios_previous_saved = false;
    b->bios_pending_path[0] = 0;
    bios_verify(b, h, bios_path, game_path);
    return true;
}

// Leaves bios_ready and its companions alone, because bios_path still holds the earlier choice
// they describe. The flag stays set until bios_verify clears it.
static void reject(BiosBlock* b, const char* message)
{
    oui_copy_text(b->bios_message, sizeof b->bios_message, message);
    b->bios_rejected = true;
}

BiosSelectOutcome bios_select(BiosBlock* b, const BiosHooks* h, char* bios_path, const char* game_path,
                              const char* path, bool in_setup)
{
    if (!b || !h || !bios_path) return BIOS_SELECT_NOTHING;
    char full[512];
    if (!bios_full_path(path, full, sizeof full)) {
        reject(b, "That path is too long for a BIOS file.");
        return BIOS_SELECT_REJECTED;
    }
    if (!bios_path[0] && !full[0]) return BIOS_SELECT_NOTHING;
    if (bios_path[0] && full[0] && strcasecmp(bios_path, full) == 0) return BIOS_SELECT_NOTHING;
    // A directory or a FIFO is never handed to the host as a BIOS image.
    if (full[0] && !media_is_regular_file(full)) {
        reject(b, "BIOS file not found.");
        return BIOS_SELECT_REJECTED;
    }
    if (!h->verify && !h->check) {
        bios_commit(b, h, bios_path, game_path, full);
        return BIOS_SELECT_COMMITTED;
    }
    BiosCheckResult r;
    if (ask_host(h, full, game_path, &r) == 0) {
        std::memset(&r, 0, sizeof r);
        oui_copy_text(r.message, sizeof r.message, "BIOS verification failed.");
        r.needs_prepare = full[0] ? 1 : 0;
    }
    // The empty path is stored whatever the hook answered, and the check inside bios_commit
    // reports a failure. A file must be usable as it stands: usable 1 with needs_prepare 1 goes on
    // to the pending branch.
    if (!full[0] || (r.usable && !r.needs_prepare)) {
        bios_commit(b, h, bios_path, game_path, full);
        return BIOS_SELECT_COMMITTED;
    }
    if (!r.usable && !r.needs_prepare) {
        take_message(b, r);
        if (!b->bios_message[0]) oui_copy_text(b->bios_message, sizeof b->bios_message, "That file is not a usable BIOS.");
        b->bios_rejected = true;
        return BIOS_SELECT_REJECTED;
    }
    // A retail BIOS that is not compiled into this build.
    oui_copy_text(b->bios_pending_path, sizeof b->bios_pending_path, full);
    take_message(b, r);
    if (!b->bios_message[0])
        oui_copy_text(b->bios_message, sizeof b->bios_message,
                  "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
                  "OpenBIOS).");
    // Outside the setup bios_path keeps the old choice, and the new one is held only in the
    // pending path.
    if (!in_setup) {
        b->bios_switch_request = true;
        return BIOS_SELECT_SWITCH;
    }
    // Saved once per trial: going from A to B and then to C, both still to be prepared, keeps A,
    // so a restore returns to the path before the first trial.
    if (!b->bios_previous_saved) oui_copy_text(b->bios_previous_path, sizeof b->bios_previous_path, bios_path);
    oui_copy_text(bios_path, 512, full);
    b->bios_previous_saved = true;
    // bios_verify empties bios_message, so the text is set aside and comes back only if the new
    // verdict brings none.
    char kept[256];
    oui_copy_text(kept, sizeof kept, b->bios_message);
    bios_verify(b, h, bios_path, game_path);
    if (!b->bios_message[0]) oui_copy_text(b->bios_message, sizeof b->bios_message, kept);
    return BIOS_SELECT_SETUP;
}

bool bios_restore_previous(BiosBlock* b, const BiosHooks* h, char* bios_path, const char* game_path)
{
    // The saved path may itself be empty, so the flag, not the text, tells whether there is one.
    if (!b || !h || !bios_path || !b->bios_previous_saved) return false;
    oui_copy_text(bios_path, 512, b->bios_previous_path);
    b->bios_previous_saved = false;
    b->bios_pending_path[0] = 0;
    bios_verify(b, h, bios_path, game_path);
    return true;
}

bool bios_missing(const BiosBlock* b, const BiosHooks* h)
{
    return b && h && h->bios_used && !b->bios_built_in && !b->bios_ready;
}
