// The in-process netplay provider of the tests (see fake_netplay.h).
#include "tests/support/fake_netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Plays the netplay provider in memory: fake_netplay_hooks fills a hook table whose functions read
// and change one FakeNetplay, with no network behind them. The code under test calls the hooks,
// while the test sets the fields directly or through the fake_netplay_ helpers, which several
// hooks also use. Hooks return scripted results, record their arguments and count calls, so a test
// can check both sides. Nothing moves on by itself: a delayed event comes from the test or from
// its on_pump callback. The table holds a plain pointer to the fake, which must outlive it.
static FakeNetplay& F(void* ctx) { return *static_cast<FakeNetplay*>(ctx); }

// The slot name is typed by hand in each hook and must match what the tests look up. Not every
// hook counts: plain getters, pump and setters such as set_rollback do not, so a missing count
// there does not mean the hook was not called.
static void count(void* ctx, const char* slot) { F(ctx).calls[slot]++; }

// N comes from the array itself, so the bound cannot disagree with the field, and a plain pointer
// does not compile. Text longer than N - 1 characters is cut and still ends in a NUL.
template <size_t N>
static void put(char (&dst)[N], const std::string& src)
{
    std::snprintf(dst, N, "%s", src.c_str());
}

// For buffers the caller passes with a size: a null pointer or a size of 0 writes nothing, and
// longer text is cut to fit without any report.
static void put_buf(char* out, size_t size, const std::string& src)
{
    if (out && size) std::snprintf(out, size, "%s", src.c_str());
}

// A row with an empty name counts as a free seat. The result points into members, so it must not
// be kept across a call that adds or removes a row.
static NetplayMemberRow* member_at(FakeNetplay& f, int32_t seat)
{
    for (auto& m : f.members)
        if (m.seat == seat && m.name[0]) return &m;
    return nullptr;
}

// Null when no named row is marked is_me, for example before a room is entered; callers have to
// check. Like member_at, it points into members.
static NetplayMemberRow* me(FakeNetplay& f)
{
    for (auto& m : f.members)
        if (m.is_me && m.name[0]) return &m;
    return nullptr;
}

void fake_netplay_add_lobby(FakeNetplay* f, const char* id, const char* name, int32_t players, int32_t max_players,
                            const char* country, const char* password)
{
    NetplayLobbyRow row = {};
    put(row.id, id);
    put(row.name, name);
    row.players = players;
    row.max_players = max_players;
    // A null and an empty password both mean an open lobby.
    row.locked = password && *password;
    row.latency_ms = 40;
    put(row.country, country ? country : "");
    f->lobbies.push_back(row);
    // Passwords sit at the same index as their lobby, and join_lobby relies on that. A test that
    // adds to lobbies directly must add a password entry as well.
    f->lobby_passwords.push_back(password ? password : "");
}

void fake_netplay_add_online(FakeNetplay* f, const char* name, const char* account, const char* country, bool is_me)
{
    NetplayOnlinePlayer p = {};
    put(p.name, name);
    put(p.account_id, account ? account : "");
    put(p.country, country ? country : "");
    p.is_me = is_me;
    f->online.push_back(p);
}

NetplayMemberRow* fake_netplay_seat(FakeNetplay* f, int32_t seat, const char* name, const char* account, bool is_me,
                                    bool host, const char* country)
{
    // Emptying the seat first keeps one row per seat. The new row goes to the end, so the order of
    // members is the order of arrival, not of seats.
    fake_netplay_leave_seat(f, seat);
    NetplayMemberRow m = {};
    m.seat = seat;
    put(m.name, name);
    put(m.account_id, account ? account : "");
    m.is_me = is_me;
    m.host = host;
    m.ready = 1;
    m.latency_ms = is_me ? -1 : 35;
    // With 2 spectator seats starting at seat 4, seat 3 is a player and seat 4 a spectator. With
    // no spectator seats, nobody is one, whatever first_spectator_seat says.
    m.spectator = f->spectator_seats > 0 && seat >= f->first_spectator_seat;
    put(m.country, country ? country : "");
    f->members.push_back(m);
    // Lets a test adjust the row just added; the pointer is good only until members changes again.
    return &f->members.back();
}

void fake_netplay_leave_seat(FakeNetplay* f, int32_t seat)
{
    for (size_t i = 0; i < f->members.size(); i++)
        if (f->members[i].seat == seat) {
            // Erasing shifts the later rows down, so the loop must end here. A seat nobody holds
            // is left without effect.
            f->members.erase(f->members.begin() + static_cast<long>(i));
            return;
        }
}

void fake_netplay_chat(FakeNetplay* f, bool lobby, const char* sender, const char* account, const char* text,
                       bool from_me, bool notice)
{
    NetplayChatLine line = {};
    put(line.sender, sender ? sender : "");
    put(line.sender_account_id, account ? account : "");
    auto& log = lobby ? f->lobby_chat : f->server_chat;
    // Numbered from the log's size before the line is added, so the first line is msg-1. Each log
    // counts for itself: server and lobby chat can both hold a msg-1, and the lobby's numbers
    // start again after leave_lobby empties it.
    std::snprintf(line.message_id, sizeof line.message_id, "msg-%zu", log.size() + 1);
    put(line.text, text ? text : "");
    line.from_me = from_me;
    line.system_notice = notice;
    // One clock serves both logs and goes up by 1 per line, so times also order lines between
    // server and lobby chat.
    f->clock += 1.0f;
    line.time = f->clock;
    log.push_back(line);
}

// Swaps when the target seat is taken and moves when it is free. Both rows are looked up before
// either seat changes; a lookup after the first change could find the wrong row. An empty from
// seat does nothing, even when somebody sits at to.
void fake_netplay_move(FakeNetplay* f, int32_t from, int32_t to)
{
    NetplayMemberRow* a = member_at(*f, from);
    NetplayMemberRow* b = member_at(*f, to);
    if (!a) return;
    if (b) b->seat = from;
    a->seat = to;
    // The spectator mark depends on the seat, so it has to be worked out again after a move, by
    // the same rule as in fake_netplay_seat.
    for (auto& m : f->members) m.spectator = f->spectator_seats > 0 && m.seat >= f->first_spectator_seat;
}

void fake_netplay_settle(FakeNetplay* f, uint32_t session, int32_t local_seat)
{
    // Clears whatever an earlier match left, so only the fields set below are non-zero.
    std::memset(&f->match, 0, sizeof f->match);
    f->match.settled = 1;
    f->match.local_seat = local_seat;
    f->match.session_id = session;
    // Each byte holds its own index (0, 1, 2 and so on), so a cut or shifted copy of the field
    // shows up in a comparison.
    for (size_t i = 0; i < sizeof f->match.provider_a; i++) f->match.provider_a[i] = static_cast<uint8_t>(i);
    f->match_ready = true;
}

// Reads the record as key=value lines and ignores keys it does not know. For "session=7" and
// "seat=1" it settles a match with session 7 and local seat 1; without those keys it uses session
// 1 and seat 0. Returns 0 when accepted and 1 when refused.
static int32_t accept_record(void* ctx, const char* text, char* error, size_t error_size)
{
    FakeNetplay& f = F(ctx);
    count(ctx, "accept_launch_record");
    f.last_record = text ? text : "";
    uint32_t session = 1;
    int32_t seat = 0;
    std::string line;
    // The loop handles a line only when it meets a newline, so the added one makes sure the last
    // line counts too.
    const std::string all = f.last_record + "\n";
    for (char c : all) {
        if (c != '\n') {
            line += c;
            continue;
        }
        size_t eq = line.find('=');
        // Without an equals sign, substr takes the whole line as the key and the value is empty,
        // so a bare "unsettled" or "refuse_silently" works.
        std::string key = line.substr(0, eq), value = eq == std::string::npos ? "" : line.substr(eq + 1);
        if (key == "session") session = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "seat") seat = std::atoi(value.c_str());
        // The value becomes the error text. Returning here skips the settling below, so a refused
        // record leaves the match as it was.
        if (key == "refuse") {
            put_buf(error, error_size, value);
            return 1;
        }
        // Refuses without touching the error buffer, for callers that must cope with a refusal
        // that gives no reason.
        if (key == "refuse_silently") return 1;
        // The flag is not cleared here, so later records on the same fake stay unsettled too until
        // the test resets it.
        if (key == "unsettled") f.record_unsettled = true;
        line.clear();
    }
    if (!f.record_unsettled) fake_netplay_settle(&f, session, seat);
    return 0;
}

NetplayHooks fake_netplay_hooks(FakeNetplay* fake)
{
    // Slots not assigned below stay null.
    NetplayHooks h = {};
    h.context = fake;
    h.lobby_server_url = [](void* c) -> const char* { return F(c).lobby_url.c_str(); };
    h.set_lobby_server_url = [](void* c, const char* url) {
        count(c, "set_lobby_server_url");
        F(c).lobby_url = url ? url : "";
    };
    // Returns 0 in both cases; the outcome shows in is_connected or is_connecting. With
    // connect_succeeds off, the attempt stays pending until the test changes the flags.
    h.connect = [](void* c) -> int32_t {
        count(c, "connect");
        FakeNetplay& f = F(c);
        if (f.connect_succeeds)
            f.connected = true;
        else
            f.connecting = true;
        return 0;
    };
    h.is_connected = [](void* c) -> int32_t { return F(c).connected; };
    h.pump = [](void* c) {
        FakeNetplay& f = F(c);
        // Counted before the callback, so on_pump sees a number that includes the current pump and
        // can act on, say, the third one.
        f.pump_count++;
        if (f.on_pump) f.on_pump(f);
    };
    h.set_player_name = [](void* c, const char* n) {
        count(c, "set_player_name");
        F(c).player_name = n ? n : "";
    };
    h.default_player_name = [](void* c) -> const char* { return F(c).default_name.c_str(); };
    h.refresh_lobbies = [](void* c) { count(c, "refresh_lobbies"); };
    h.lobby_count = [](void* c) -> int32_t { return static_cast<int32_t>(F(c).lobbies.size()); };
    h.get_lobby = [](void* c, int32_t i, NetplayLobbyRow* row) -> int32_t {
        FakeNetplay& f = F(c);
        // As in the other indexed getters, an index out of range returns 0 and leaves the caller's
        // row untouched.
        if (i < 0 || i >= static_cast<int32_t>(f.lobbies.size())) return 0;
        *row = f.lobbies[static_cast<size_t>(i)];
        return 1;
    };
    h.local_address = [](void*, char* out, size_t n) -> int32_t {
        put_buf(out, n, "127.0.0.1");
        return 1;
    };
    h.public_address = [](void*, char* out, size_t n) -> int32_t {
        put_buf(out, n, "127.0.0.1");
        return 1;
    };
    h.create_lobby = [](void* c, const char* name, const char* endpoint, const char* password,
                        const NetplayMatchSettings* s, int32_t lan, int32_t max_players) -> int32_t {
        count(c, "create_lobby");
        FakeNetplay& f = F(c);
        f.last_create_name = name ? name : "";
        f.last_create_endpoint = endpoint ? endpoint : "";
        f.last_create_password = password ? password : "";
        f.last_create_lan = lan;
        f.last_create_max = max_players;
        if (s) f.last_settings = *s;
        // The arguments are recorded before this check, so a test can examine a refused request as
        // well. The room state changes only after it.
        if (f.create_result != 0) return f.create_result;
        f.in_room = true;
        f.host = true;
        f.seat_count = max_players;
        f.members.clear();
        fake_netplay_seat(&f, 0, f.player_name.empty() ? "Host" : f.player_name.c_str(), "acct-me", true, true);
        return 0;
    };
    h.join_lobby = [](void* c, const char* id, const char* password, const char* endpoint) -> int32_t {
        count(c, "join_lobby");
        FakeNetplay& f = F(c);
        f.last_join_id = id ? id : "";
        f.last_join_password = password ? password : "";
        f.last_join_endpoint = endpoint ? endpoint : "";
        int found = -1;
        // With duplicate ids the last lobby in the list wins.
        for (size_t i = 0; i < f.lobbies.size(); i++)
            if (f.last_join_id == f.lobbies[i].id) found = static_cast<int>(i);
        bool lan_host = false;
        for (const auto& id : f.lan_hosts) lan_host = lan_host || id == f.last_join_id;
        // An unknown id gives -3 when it starts with "lan:" and -1 otherwise.
        if (found < 0 && !lan_host) return f.last_join_id.rfind("lan:", 0) == 0 ? -3 : -1;
        // Only listed lobbies have a password to compare; a host known only from lan_hosts skips
        // this. An open lobby stores an empty password, so sending any text to it also gives -2.
        if (found >= 0 && f.lobby_passwords[static_cast<size_t>(found)] != f.last_join_password) return -2;
        // Comes last, so a scripted join_result shows only when the id and password were accepted.
        if (f.join_result != 0) return f.join_result;
        f.in_room = true;
        f.host = false;
        f.members.clear();
        // The joined room starts with the host in seat 0 and the local player in seat 1.
        fake_netplay_seat(&f, 0, "Hostess", "acct-host", false, true, "FR");
        fake_netplay_seat(&f, 1, f.player_name.empty() ? "Me" : f.player_name.c_str(), "acct-me", true, false);
        return 0;
    };
    h.leave_lobby = [](void* c) {
        count(c, "leave_lobby");
        FakeNetplay& f = F(c);
        f.in_room = false;
        f.host = false;
        f.members.clear();
        // Only the room's chat goes; server_chat outlives the room.
        f.lobby_chat.clear();
    };
    h.in_room = [](void* c) -> int32_t { return F(c).in_room; };
    h.is_host = [](void* c) -> int32_t { return F(c).host; };
    h.member_count = [](void* c) -> int32_t { return static_cast<int32_t>(F(c).members.size()); };
    h.get_member = [](void* c, int32_t i, NetplayMemberRow* row) -> int32_t {
        FakeNetplay& f = F(c);
        if (i < 0 || i >= static_cast<int32_t>(f.members.size())) return 0;
        *row = f.members[static_cast<size_t>(i)];
        return 1;
    };
    h.move_member = [](void* c, int32_t from, int32_t to) -> int32_t {
        count(c, "move_member");
        fake_netplay_move(&F(c), from, to);
        return 0;
    };
    h.report_mods_ready = [](void* c, int32_t ready) { F(c).mods_ready = ready; };
    h.start_match = [](void* c, const NetplayMatchSettings* s) -> int32_t {
        count(c, "start_match");
        FakeNetplay& f = F(c);
        if (s) f.last_settings = *s;
        if (f.start_result != 0) return f.start_result;
        // With start_settles off, the start is accepted but no match appears until the test calls
        // fake_netplay_settle.
        if (f.start_settles) {
            NetplayMemberRow* m = me(f);
            fake_netplay_settle(&f, 4242, m ? m->seat : 0);
        }
        return 0;
    };
    h.match_ready = [](void* c) -> int32_t { return F(c).match_ready; };
    h.consume_match = [](void* c) {
        count(c, "consume_match");
        // Only the ready flag drops. The record stays, and get_match can still read it because it
        // checks settled instead.
        F(c).match_ready = false;
    };
    h.get_match = [](void* c, NetplayMatchRecord* out) -> int32_t {
        count(c, "get_match");
        FakeNetplay& f = F(c);
        if (!f.match.settled) return 0;
        *out = f.match;
        return 1;
    };
    h.get_local_address = [](void*, int32_t i, NetplayLocalAddressRow* row) -> int32_t {
        if (i == 0) {
            put(row->address, "127.0.0.1");
            put(row->label, "Loopback");
            return 1;
        }
        return 0;
    };
    h.kick_member = [](void* c, int32_t seat) -> int32_t {
        count(c, "kick_member");
        fake_netplay_leave_seat(&F(c), seat);
        return 0;
    };
    h.last_error_code = [](void* c) -> const char* { return F(c).error_code.c_str(); };
    h.clear_error = [](void* c) {
        count(c, "clear_error");
        F(c).error_code.clear();
    };
    h.input_delay = [](void* c) -> int32_t { return F(c).input_delay; };
    h.set_input_delay = [](void* c, int32_t v) {
        count(c, "set_input_delay");
        F(c).input_delay = v;
    };
    // seat_count keeps its value after leaving a room, so the room check is what makes this 0
    // outside one.
    h.player_seat_count = [](void* c) -> int32_t { return F(c).in_room ? F(c).seat_count : 0; };
    h.rollback_enabled = [](void* c) -> int32_t { return F(c).rollback; };
    h.set_rollback = [](void* c, int32_t v) { F(c).rollback = v; };
    h.input_prediction = [](void* c) -> int32_t { return F(c).input_prediction; };
    h.set_input_prediction = [](void* c, int32_t v) {
        count(c, "set_input_prediction");
        F(c).input_prediction = v;
    };
    h.match_multitap_analog = [](void* c) -> int32_t { return F(c).multitap_analog; };
    h.set_match_multitap_analog = [](void* c, int32_t v) { F(c).multitap_analog = v; };
    h.is_connecting = [](void* c) -> int32_t { return F(c).connecting; };
    h.cancel_mod_downloads = [](void* c) {
        count(c, "cancel_mod_downloads");
        F(c).download_overall = -1;
    };
    h.mod_download_overall = [](void* c) -> int32_t { return F(c).download_overall; };
    h.last_transfer_failure = [](void* c, char* out, size_t n) -> int32_t {
        put_buf(out, n, F(c).transfer_failure);
        return !F(c).transfer_failure.empty();
    };
    h.take_downloaded_mod = [](void* c, int32_t i, char* path, size_t n) -> int32_t {
        FakeNetplay& f = F(c);
        auto it = f.downloaded.find(i);
        if (it == f.downloaded.end()) return 0;
        // Must copy the path before the erase, which destroys the string. A second call for the
        // same index then returns 0.
        put_buf(path, n, it->second);
        f.downloaded.erase(it);
        return 1;
    };
    h.psx_link_available = [](void* c) -> int32_t { return F(c).psx_link; };
    h.lobby_type = [](void* c) -> int32_t { return F(c).lobby_type; };
    h.set_lobby_type = [](void* c, int32_t t) { F(c).lobby_type = t; };
    h.local_mods_changed = [](void* c) { count(c, "local_mods_changed"); };
    h.lobby_mod_count = [](void* c) -> int32_t { return static_cast<int32_t>(F(c).lobby_mods.size()); };
    h.get_lobby_mod = [](void* c, int32_t i, LobbyModRow* row) -> int32_t {
        FakeNetplay& f = F(c);
        if (i < 0 || i >= static_cast<int32_t>(f.lobby_mods.size())) return 0;
        *row = f.lobby_mods[static_cast<size_t>(i)];
        return 1;
    };
    h.missing_mod_count = [](void* c) -> int32_t { return F(c).missing_mods; };
    h.download_all_mods = [](void* c) -> int32_t {
        count(c, "download_all_mods");
        // Progress starts at 10 and stays there until the test changes it or cancel_mod_downloads
        // sets it to -1.
        F(c).download_overall = 10;
        return 0;
    };
    h.mod_downloads_offered = [](void* c) -> int32_t { return F(c).downloads_offered; };
    h.download_mod = [](void* c, int32_t) -> int32_t {
        count(c, "download_mod");
        return F(c).download_result;
    };
    h.mod_download_progress = [](void* c, int32_t i) -> int32_t {
        FakeNetplay& f = F(c);
        // An index without an entry gives -1, which stays distinct from a download at 0.
        return i >= 0 && i < static_cast<int32_t>(f.download_progress.size()) ? f.download_progress[static_cast<size_t>(i)]
                                                                              : -1;
    };
    h.move_self = [](void* c, int32_t seat) -> int32_t {
        count(c, "move_self");
        FakeNetplay& f = F(c);
        NetplayMemberRow* m = me(f);
        // fake_netplay_move would swap with whoever sits there, so a taken seat has to be refused
        // first. Asking for one's own seat is refused as well.
        if (!m || member_at(f, seat)) return 1;
        fake_netplay_move(&f, m->seat, seat);
        return 0;
    };
    h.request_swap = [](void* c, int32_t) -> int32_t {
        count(c, "request_swap");
        // Only the status changes; nobody moves until the test plays the other side's answer.
        F(c).swap_status = 1;
        return 0;
    };
    h.pending_swap_request = [](void* c, char* name, size_t n, int32_t* seat) -> int32_t {
        FakeNetplay& f = F(c);
        if (f.swap_from.empty()) return 0;
        put_buf(name, n, f.swap_from);
        if (seat) *seat = f.swap_seat;
        return 1;
    };
    h.answer_swap_request = [](void* c, int32_t accept) {
        FakeNetplay& f = F(c);
        f.swap_answers.push_back(accept);
        if (accept) {
            NetplayMemberRow* m = me(f);
            // The asker moves to the local player's seat, and the local player gets the asker's.
            // This has to happen before swap_seat is reset to -1 below.
            if (m) fake_netplay_move(&f, f.swap_seat, m->seat);
        }
        f.swap_from.clear();
        f.swap_seat = -1;
    };
    h.swap_request_status = [](void* c) -> int32_t { return F(c).swap_status; };
    h.clear_swap_request_status = [](void* c) { F(c).swap_status = 0; };
    h.spectators_allowed = [](void* c) -> int32_t { return F(c).spectators_allowed; };
    h.set_spectators_allowed = [](void* c, int32_t v) { F(c).spectators_allowed = v; };
    h.spectators_enabled = [](void* c) -> int32_t { return F(c).spectators_enabled; };
    h.spectator_seat_count = [](void* c) -> int32_t { return F(c).spectator_seats; };
    h.first_spectator_seat = [](void* c) -> int32_t { return F(c).first_spectator_seat; };
    h.report_memory_card = [](void* c, int32_t, int32_t) { count(c, "report_memory_card"); };
    h.guest_memory_cards_allowed = [](void* c) -> int32_t { return F(c).guest_cards; };
    h.set_guest_memory_cards = [](void* c, int32_t v) { F(c).guest_cards = v; };
    h.send_lobby_chat = [](void* c, const char* text) -> int32_t {
        count(c, "send_lobby_chat");
        FakeNetplay& f = F(c);
        // A scripted failure returns before the line is logged, so a rejected message does not
        // appear in the chat.
        if (f.chat_send_result != 0) return f.chat_send_result;
        fake_netplay_chat(&f, true, f.player_name.empty() ? "Me" : f.player_name.c_str(), "acct-me", text, true);
        return 0;
    };
    h.lobby_chat_count = [](void* c) -> int32_t { return static_cast<int32_t>(F(c).lobby_chat.size()); };
    h.get_lobby_chat_line = [](void* c, int32_t i, NetplayChatLine* line) -> int32_t {
        FakeNetplay& f = F(c);
        if (i < 0 || i >= static_cast<int32_t>(f.lobby_chat.size())) return 0;
        *line = f.lobby_chat[static_cast<size_t>(i)];
        return 1;
    };
    h.host_may_spectate = [](void* c) -> int32_t { return F(c).host_may_spectate; };
    h.online_player_count = [](void* c) -> int32_t { return static_cast<int32_t>(F(c).online.size()); };
    h.get_online_player = [](void* c, int32_t i, NetplayOnlinePlayer* row) -> int32_t {
        FakeNetplay& f = F(c);
        if (i < 0 || i >= static_cast<int32_t>(f.online.size())) return 0;
        *row = f.online[static_cast<size_t>(i)];
        return 1;
    };
    h.send_server_chat = [](void* c, const char* text) -> int32_t {
        count(c, "send_server_chat");
        FakeNetplay& f = F(c);
        if (f.chat_send_result != 0) return f.chat_send_result;
        fake_netplay_chat(&f, false, f.player_name.empty() ? "Me" : f.player_name.c_str(), "acct-me", text, true);
        return 0;
    };
    h.server_chat_count = [](void* c) -> int32_t { return static_cast<int32_t>(F(c).server_chat.size()); };
    h.get_server_chat_line = [](void* c, int32_t i, NetplayChatLine* line) -> int32_t {
        FakeNetplay& f = F(c);
        if (i < 0 || i >= static_cast<int32_t>(f.server_chat.size())) return 0;
        *line = f.server_chat[static_cast<size_t>(i)];
        return 1;
    };
    h.name_rejected = [](void* c, const char* name) -> int32_t {
        // The comparison is exact, including case, and a null name is not rejected.
        // display_name_rejected uses the same list.
        for (const auto& r : F(c).rejected_names)
            if (name && r == name) return 1;
        return 0;
    };
    h.signin_available = [](void* c) -> int32_t { return F(c).signin_offered; };
    h.start_signin = [](void* c) -> int32_t {
        count(c, "start_signin");
        FakeNetplay& f = F(c);
        // State 2 means the sign-in finished at once, 1 that it is still waiting. A name the test
        // set beforehand is kept.
        f.signin_state = f.signin_completes ? 2 : 1;
        if (f.signin_completes && f.signed_in_name.empty()) f.signed_in_name = "Signed Sam";
        return 0;
    };
    h.signin_state = [](void* c) -> int32_t { return F(c).signin_state; };
    h.signed_in_name = [](void* c) -> const char* { return F(c).signed_in_name.c_str(); };
    h.signed_in_handle = [](void* c) -> const char* { return F(c).signed_in_handle.c_str(); };
    h.signin_error = [](void* c) -> const char* { return F(c).signin_error.c_str(); };
    h.sign_out = [](void* c) {
        count(c, "sign_out");
        F(c).signin_state = 0;
    };
    h.display_name_rejected = [](void* c, const char* name) -> int32_t {
        for (const auto& r : F(c).rejected_names)
            if (name && r == name) return 1;
        return 0;
    };
    h.report_message = [](void* c, const char* const* ids, int32_t n, const char* reason, const char* note) -> int32_t {
        count(c, "report_message");
        std::string r = n > 0 && ids && ids[0] ? ids[0] : "";
        // Joined with bars for easy comparison: ids starting with "msg-2", reason "spam" and a
        // null note give "msg-2|spam|". Only the first id is kept.
        F(c).reports.push_back(r + "|" + (reason ? reason : "") + "|" + (note ? note : ""));
        return 0;
    };
    h.publish_blocked_accounts = [](void* c, const char* ids) {
        F(c).published_blocked.push_back(ids ? ids : "");
    };
    h.set_list_mode = [](void* c, int32_t m) { F(c).list_mode = m; };
    h.automatch_available = [](void* c) -> int32_t { return !F(c).queues.empty(); };
    h.queue_count = [](void* c) -> int32_t { return static_cast<int32_t>(F(c).queues.size()); };
    h.get_queue = [](void* c, int32_t i, NetplayQueueRow* row) -> int32_t {
        FakeNetplay& f = F(c);
        if (i < 0 || i >= static_cast<int32_t>(f.queues.size())) return 0;
        *row = f.queues[static_cast<size_t>(i)];
        return 1;
    };
    h.join_queue = [](void* c, const char* id) -> int32_t {
        count(c, "join_queue");
        // The id is stored without being checked against queues, and leave_queue does not clear
        // it.
        F(c).queued_on = id ? id : "";
        F(c).automatch = 1;
        return 0;
    };
    h.leave_queue = [](void* c) {
        count(c, "leave_queue");
        F(c).automatch = 0;
    };
    h.automatch_state = [](void* c) -> int32_t { return F(c).automatch; };
    h.queue_seconds = [](void* c) -> int32_t { return F(c).queue_seconds; };
    h.queue_waiting_players = [](void* c) -> int32_t { return F(c).queue_waiting; };
    h.get_match_offer = [](void* c, NetplayMatchOffer* o) -> int32_t {
        if (!F(c).has_offer) return 0;
        *o = F(c).offer;
        return 1;
    };
    h.answer_match_offer = [](void* c, int32_t accept) {
        F(c).offer_answers.push_back(accept);
        // Accepting moves automatch to 3 and declining to 0. The offer itself stays readable until
        // the test clears has_offer.
        F(c).automatch = accept ? 3 : 0;
    };
    h.matchmaking_error = [](void* c) -> const char* { return F(c).matchmaking_error.c_str(); };
    h.connection_type_count = [](void*) -> int32_t { return 2; };
    // The value is separate from the index: index 1 gives 5. Past the last entry the result is
    // null and value is not written.
    h.connection_type_name = [](void*, int32_t i, int32_t* value) -> const char* {
        if (i == 0) {
            *value = 0;
            return "Direct";
        }
        if (i == 1) {
            *value = 5;
            return "Relay";
        }
        return nullptr;
    };
    h.connection_type = [](void* c) -> int32_t { return F(c).connection; };
    h.set_connection_type = [](void* c, int32_t v) { F(c).connection = v; };
    h.room_seat_policy = [](void* c, int32_t lan) -> int32_t {
        return lan ? F(c).room_seat_policy_lan : F(c).room_seat_policy_online;
    };
    // Depends only on the player count, not on the rollback field: 4 players give -1 and 5 give 0.
    h.rollback_for_players = [](void*, int32_t players) -> int32_t { return players > 4 ? 0 : -1; };
    h.accept_launch_record = accept_record;
    h.lobby_list_switch_1 = [](void* c, int32_t on) { F(c).list_switch_1 = on; };
    h.relay_description = [](void* c, char* out, size_t n) -> int32_t {
        put_buf(out, n, F(c).relay);
        return !F(c).relay.empty();
    };
    h.report_local_ready = [](void* c, int32_t r) { F(c).local_ready = r; };
    h.host_carries_match = [](void* c) -> int32_t { return F(c).host_carries; };
    h.lobby_list_switch_2 = [](void* c, int32_t on) { F(c).list_switch_2 = on; };
    return h;
}
