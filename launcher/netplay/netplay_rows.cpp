// Provider rows and texts, read defensively.
//
// Owns: the zero-call-clean pattern for every row the provider fills. Never:
// keeps anything between calls, or trusts a field to be terminated.
#include "launcher/netplay/netplay_rows.h"

#include <cstring>

#include "launcher/netplay/netplay_text.h"

// Shows the pattern of the row readers here: zero the row, call the hook, then clean each text
// field. Fields the provider leaves alone read as 0 or empty. A row may be used only when the
// result is true, since a hook that fails may have written part of it and the cleaning is skipped.
bool netplay_read_lobby(const NetplayHooks* h, int32_t index, NetplayLobbyRow* row)
{
    if (!row) return false;
    std::memset(row, 0, sizeof *row);
    // The tests run left to right, so the hook is called only when it exists and the index is not
    // negative.
    if (!NETPLAY_HAS(h, get_lobby) || index < 0 || !h->get_lobby(h->context, index, row)) return false;
    NETPLAY_CLEAN(row->id);
    NETPLAY_CLEAN(row->name);
    NETPLAY_CLEAN(row->country);
    return true;
}

bool netplay_read_member(const NetplayHooks* h, int32_t index, NetplayMemberRow* row)
{
    if (!row) return false;
    std::memset(row, 0, sizeof *row);
    if (!NETPLAY_HAS(h, get_member) || index < 0 || !h->get_member(h->context, index, row)) return false;
    // Replaces an unusable number with -1, which no seat range in the room snapshot accepts, so
    // the member is left out there instead of indexing an array.
    if (!netplay_seat_number_ok(row->seat)) row->seat = -1;
    NETPLAY_CLEAN(row->name);
    NETPLAY_CLEAN(row->account_id);
    NETPLAY_CLEAN(row->country);
    NETPLAY_CLEAN(row->missing_mod_ids);
    return true;
}

bool netplay_read_online_player(const NetplayHooks* h, int32_t index, NetplayOnlinePlayer* row)
{
    if (!row) return false;
    std::memset(row, 0, sizeof *row);
    if (!NETPLAY_HAS(h, get_online_player) || index < 0 || !h->get_online_player(h->context, index, row))
        return false;
    NETPLAY_CLEAN(row->name);
    NETPLAY_CLEAN(row->account_id);
    NETPLAY_CLEAN(row->country);
    NETPLAY_CLEAN(row->lobby_name);
    return true;
}

bool netplay_read_lobby_mod(const NetplayHooks* h, int32_t index, LobbyModRow* row)
{
    if (!row) return false;
    std::memset(row, 0, sizeof *row);
    if (!NETPLAY_HAS(h, get_lobby_mod) || index < 0 || !h->get_lobby_mod(h->context, index, row)) return false;
    NETPLAY_CLEAN(row->package_id);
    NETPLAY_CLEAN(row->version);
    NETPLAY_CLEAN(row->name);
    NETPLAY_CLEAN(row->status);
    // The host-runs note keeps its line feeds: they separate its lines.
    netplay_clean_field_lines(row->host_runs, sizeof row->host_runs);
    NETPLAY_CLEAN(row->feature_ids);
    return true;
}

bool netplay_read_queue(const NetplayHooks* h, int32_t index, NetplayQueueRow* row)
{
    if (!row) return false;
    std::memset(row, 0, sizeof *row);
    if (!NETPLAY_HAS(h, get_queue) || index < 0 || !h->get_queue(h->context, index, row)) return false;
    NETPLAY_CLEAN(row->id);
    NETPLAY_CLEAN(row->name);
    NETPLAY_CLEAN(row->description);
    NETPLAY_CLEAN(row->release);
    return true;
}

bool netplay_read_match_offer(const NetplayHooks* h, NetplayMatchOffer* offer)
{
    if (!offer) return false;
    std::memset(offer, 0, sizeof *offer);
    // There is a single offer, so no index is passed or checked.
    if (!NETPLAY_HAS(h, get_match_offer) || !h->get_match_offer(h->context, offer)) return false;
    NETPLAY_CLEAN(offer->opponent);
    NETPLAY_CLEAN(offer->handle);
    NETPLAY_CLEAN(offer->country);
    NETPLAY_CLEAN(offer->queue);
    return true;
}

bool netplay_read_local_address(const NetplayHooks* h, int32_t index, NetplayLocalAddressRow* row)
{
    if (!row) return false;
    std::memset(row, 0, sizeof *row);
    if (!NETPLAY_HAS(h, get_local_address) || index < 0 || !h->get_local_address(h->context, index, row))
        return false;
    NETPLAY_CLEAN(row->address);
    NETPLAY_CLEAN(row->label);
    return true;
}

bool netplay_read_chat_line(const NetplayHooks* h, NetplayChatLineFn fn, int32_t index, NetplayChatLine* line)
{
    if (!line) return false;
    std::memset(line, 0, sizeof *line);
    // The hook comes in as an argument, so one reader can serve different chat sources. That is
    // why h and fn are tested directly here.
    if (!h || !fn || index < 0 || !fn(h->context, index, line)) return false;
    NETPLAY_CLEAN(line->sender);
    NETPLAY_CLEAN(line->message_id);
    NETPLAY_CLEAN(line->sender_account_id);
    NETPLAY_CLEAN(line->text);
    return true;
}

bool netplay_read_match(const NetplayHooks* h, NetplayMatchRecord* out)
{
    if (!out) return false;
    std::memset(out, 0, sizeof *out);
    // Without the hook the record stays all zero and the result is false.
    return NETPLAY_HAS(h, get_match) && h->get_match(h->context, out) != 0;
}

size_t netplay_read_text(const NetplayHooks* h, NetplayTextFn fn, char* out, size_t out_size)
{
    if (!out || out_size == 0) return 0;
    // Ends the string before the hook is looked at, so the caller has a valid empty text even when
    // there is no hook.
    out[0] = 0;
    if (!h || !fn) return 0;
    return netplay_copy_peer_text(out, out_size, fn(h->context));
}

int32_t netplay_read_fill(const NetplayHooks* h, NetplayFillFn fn, char* out, size_t out_size)
{
    if (!out || out_size == 0) return 0;
    // The hook writes straight into the caller's buffer, so all of it is zeroed first and cleaned
    // afterwards. The hook's own result is returned unchanged and says nothing about the text
    // being non-empty, which is why callers test both.
    std::memset(out, 0, out_size);
    if (!h || !fn) return 0;
    int32_t r = fn(h->context, out, out_size);
    netplay_clean_field(out, out_size);
    return r;
}

int32_t netplay_count(const NetplayHooks* h, NetplayCountFn fn)
{
    if (!h || !fn) return 0;
    int32_t n = fn(h->context);
    // A negative count becomes 0, so a loop over the rows simply does not run.
    return n < 0 ? 0 : n;
}

// Any nonzero answer is true, negative ones too. The hook argument is evaluated before h is tested
// here, so a caller whose h may be null has to guard that read itself, as netplay_room_snapshot
// does.
bool netplay_truth(const NetplayHooks* h, NetplayCountFn fn) { return h && fn && fn(h->context) != 0; }
