// Match start rules, lobby error texts, the local seat, the room snapshot
// and seat moves, over the fake provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/netplay/netplay_match_rules.h"
#include "launcher/netplay/netplay_room.h"
#include "launcher/netplay/netplay_text.h"
#include "tests/support/fake_netplay.h"

TEST(NetplayMatchRules, AutomaticDelayAndPrediction)
{
    // The rows sit where the answer changes. With rollback 49 gives 4 and 50 gives 5, then 199
    // gives 9 and 200 gives 10, which is the ceiling. Without rollback the ceiling is 20. Zero and
    // negative latency give the floor of 4 on both roads.
    struct Case {
        bool rollback;
        int latency, delay;
    } cases[] = {
        {true, 49, 4},   {true, 50, 5},  {true, 119, 7}, {true, 159, 8}, {true, 199, 9}, {true, 200, 10},
        {true, -5, 4},   {false, 0, 4},  {false, 1, 4},  {false, 100, 7}, {false, 600, 20},
        // A provider's latency near the top of the range.
        {false, INT32_MAX, 20}, {true, INT32_MAX, 10}, {false, INT32_MIN, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(netplay_auto_input_delay(c.rollback, c.latency), c.delay) << c.rollback << " " << c.latency;
    // Prediction is the delay plus 4, held between 6 and 16. Delay 2 gives 6, delay 1 also gives 6
    // instead of 5, and delay 20 gives 16 instead of 24.
    EXPECT_EQ(netplay_auto_prediction(4), 8);
    EXPECT_EQ(netplay_auto_prediction(5), 9);
    EXPECT_EQ(netplay_auto_prediction(9), 13);
    EXPECT_EQ(netplay_auto_prediction(10), 14);
    EXPECT_EQ(netplay_auto_prediction(3), 7);
    EXPECT_EQ(netplay_auto_prediction(2), 6);
    EXPECT_EQ(netplay_auto_prediction(1), 6);
    EXPECT_EQ(netplay_auto_prediction(20), 16);
}

TEST(NetplayMatchRules, HighestPeerLatencyIgnoresMeAndUnmeasured)
{
    FakeNetplay f;
    NetplayHooks h = fake_netplay_hooks(&f);
    // My own 900 must not win, and the -1 of the next row means not measured. With no measured
    // peer the answer is 0, so the delay computed from it is the floor.
    fake_netplay_seat(&f, 0, "Me", "m", true)->latency_ms = 900;
    fake_netplay_seat(&f, 1, "A", "a")->latency_ms = -1;
    EXPECT_EQ(netplay_highest_peer_latency(&h), 0);
    fake_netplay_seat(&f, 2, "B", "b")->latency_ms = 130;
    EXPECT_EQ(netplay_highest_peer_latency(&h), 130);
}

TEST(NetplayMatchRules, LobbyErrorTexts)
{
    char out[512];
    // An empty and a null code both mean there is no error. Only the return value is checked here,
    // as the buffer has not been filled yet.
    EXPECT_EQ(netplay_lobby_error_text("", nullptr, false, out, sizeof out), NETPLAY_ERROR_NONE);
    EXPECT_EQ(netplay_lobby_error_text(nullptr, nullptr, false, out, sizeof out), NETPLAY_ERROR_NONE);
    EXPECT_EQ(netplay_lobby_error_text("name_rejected", nullptr, false, out, sizeof out), NETPLAY_ERROR_NAME_REJECTED);
    EXPECT_STREQ(out, "That name can't be used. Please pick another one.");
    EXPECT_EQ(netplay_lobby_error_text("lobby_name_rejected", nullptr, false, out, sizeof out),
              NETPLAY_ERROR_LOBBY_NAME_REJECTED);
    EXPECT_EQ(netplay_lobby_error_text("version_mismatch", nullptr, false, out, sizeof out), NETPLAY_ERROR_STATUS);
    EXPECT_STREQ(out, "Game version does not match the lobby.");
    // An empty matchmaking text counts as none, so the fixed wording for the code is used. The
    // call after it passes a text, which then replaces that wording behind the same prefix.
    netplay_lobby_error_text("cooldown", "", false, out, sizeof out);
    EXPECT_STREQ(out, "Matchmaking: Cooldown For Declining");
    netplay_lobby_error_text("cooldown", "wait 30 s", false, out, sizeof out);
    EXPECT_STREQ(out, "Matchmaking: wait 30 s");
    netplay_lobby_error_text("relay_unavailable", nullptr, true, out, sizeof out);
    // rfind with position 0 can only match at the start, so this is a starts-with test and the
    // rest of the sentence may change freely.
    EXPECT_EQ(std::string(out).rfind("Couldn't start through the host. A guest has no connection", 0), 0u);
    netplay_lobby_error_text("relay_unavailable", nullptr, false, out, sizeof out);
    EXPECT_EQ(std::string(out).rfind("Couldn't start through the host. A guest can't reach", 0), 0u);
    // An unknown code is shown as text, never used as a format.
    netplay_lobby_error_text("%s%s%n\n", nullptr, false, out, sizeof out);
    // The percent signs come through unchanged, and the newline becomes a space so that the text
    // stays on one line.
    EXPECT_STREQ(out, "Lobby error: %s%s%n ");
    // Null tells the caller that the code is no start refusal, which is different from an empty
    // text.
    EXPECT_EQ(oui_netplay_start_refusal_text("other", false), nullptr);
    EXPECT_EQ(oui_netplay_start_refusal_text("", false), nullptr);
}

// A lobby error is cut between characters whatever the room left for it:
// the peer's part as every peer text is, and the program's own texts too
// (the missing-endpoints text has a dash of three bytes at 29-31).
TEST(NetplayMatchRules, LobbyErrorTextsEndOnACharacter)
{
    // The characters are one, two, three and four bytes long, 17 bytes in all, so the loop over
    // sizes below cuts inside each length at least once.
    const std::string peer = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x8E\xAE \xE3\x83\x9D";  // été €🎮 ポ
    struct Case {
        const char* code;
        const char* matchmaking_error;
        // A prefix means the whole text is known beforehand as prefix plus peer. Null means the
        // text is fixed, and the test first reads it in full through a large buffer.
        const char* prefix;
        bool carried;
    } cases[] = {
        {peer.c_str(), nullptr, "Lobby error: ", false},
        {"cooldown", peer.c_str(), "Matchmaking: ", false},
        // The fixed texts: the two name refusals, the start refusals and
        // the table.
        {"missing_endpoints", nullptr, nullptr, false},
        {"name_rejected", nullptr, nullptr, false},
        {"lobby_name_rejected", nullptr, nullptr, false},
        {"relay_unavailable", nullptr, nullptr, true},
        {"ice_not_connected", nullptr, nullptr, false},
        {"peer_needs_mods", nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        std::string whole = c.prefix ? std::string(c.prefix) + peer : "";
        if (!c.prefix) {
            char all[512];
            netplay_lobby_error_text(c.code, c.matchmaking_error, c.carried, all, sizeof all);
            whole = all;
            // The reference text must not have been cut itself, or the comparisons below would
            // measure against a shortened text. Hence there has to be at least one byte to spare.
            ASSERT_LT(whole.size() + 1, sizeof all) << c.code;
        }
        // Size 1 has room for the terminator alone, and the last size is the first at which the
        // whole text fits.
        for (size_t size = 1; size <= whole.size() + 1; size++) {
            SCOPED_TRACE(std::string(c.code) + " in " + std::to_string(size));
            // The buffer is exactly as long as the size passed on and is filled with 'x', so a
            // terminator found in it was written by the call.
            std::vector<char> out(size, 'x');
            netplay_lobby_error_text(c.code, c.matchmaking_error, c.carried, out.data(), size);
            const size_t n = std::strlen(out.data());
            EXPECT_LT(n, size);
            EXPECT_TRUE(netplay_utf8_valid(out.data(), n));
            EXPECT_EQ(whole.compare(0, n, out.data()), 0) << "a prefix of the whole text";
            // A character has at most four bytes, so a cut may lose at most three bytes of the
            // room. With size 20 there is room for 19 bytes, and n must be 16 or more.
            EXPECT_GT(n + 4, std::min(size - 1, whole.size())) << "no more than a character short";
        }
    }
}

TEST(NetplayMatchRules, LocalSeatComesFromTheIsMeFlagNotTheName)
{
    FakeNetplay f;
    NetplayHooks h = fake_netplay_hooks(&f);
    // Two players called "Sam": only the provider knows which one is us.
    fake_netplay_seat(&f, 0, "Sam", "a", false, true);
    fake_netplay_seat(&f, 3, "Sam", "b", true);
    EXPECT_EQ(netplay_local_seat_from(&h), 3);
    // The seat of a settled match comes before the member rows: the answer is 2 although the
    // flagged row still says 3.
    fake_netplay_settle(&f, 5, 2);
    EXPECT_EQ(netplay_local_seat_from(&h), 2);
    // A seat number out of range is none: the controller page shows it + 1.
    fake_netplay_settle(&f, 6, INT32_MAX);
    // The settled seat is unusable, so the search falls back to the flagged member row.
    EXPECT_EQ(netplay_local_seat_from(&h), 3);
    // Now the flagged row's seat is unusable too. That row was added second, which makes its index
    // 1.
    f.members.back().seat = INT32_MAX;
    EXPECT_EQ(netplay_local_seat_from(&h), 1) << "the member's index";
    NetplayHooks none = {};
    // A table with no hooks set answers seat 0 and must not be called through.
    EXPECT_EQ(netplay_local_seat_from(&none), 0);
}

namespace {
// The tests change f, h or in and then call snap(), which refills v. The drop calls work from v,
// so a test that has changed the seating takes a new snapshot before the next move that depends on
// it.
struct Room : ::testing::Test {
    FakeNetplay f;
    NetplayHooks h = {};
    NetplayRoomView v;
    int32_t room_seats = 0;
    NetplayRoomInputs in = {};
    char status[256] = "";
    void SetUp() override
    {
        h = fake_netplay_hooks(&f);
        f.in_room = true;
        // The snapshot writes the seat count back through this pointer, so room_seats must live as
        // long as the inputs do. It sits in the same fixture for that reason.
        in.room_seat_count = &room_seats;
        // Used when the provider gives no player seat count of its own.
        in.fallback_seat_count = 2;
        in.game_ready = true;
    }
    void snap() { netplay_room_snapshot(&h, &in, &v); }
};
}   // namespace

TEST_F(Room, SeatsAndSpectatorsLandWhereTheyBelong)
{
    f.seat_count = 4;
    f.host = true;
    f.spectators_enabled = true;
    f.spectator_seats = 4;
    f.first_spectator_seat = 8;
    fake_netplay_seat(&f, 0, "Host", "h", true, true);
    fake_netplay_seat(&f, 9, "Watcher", "w");
    NetplayMemberRow* ghost = fake_netplay_seat(&f, 2, "", "g");   // returned, but no name: a free seat
    ghost->ready = 0;
    snap();
    EXPECT_EQ(room_seats, 4);
    EXPECT_EQ(v.seat_count, 4);
    // Spectators are indexed from the first spectator seat: seat 9 with the first at 8 is index 1.
    EXPECT_TRUE(v.spectator_taken[1]);
    EXPECT_STREQ(v.spectators[1].name, "Watcher");
    EXPECT_FALSE(v.player_taken[2]);
    // Only the host counts as seated. The watcher is in the other table, and the row without a
    // name leaves its seat free.
    EXPECT_EQ(v.seated_count, 1);
    EXPECT_TRUE(v.i_am_host);

    // Without spectator seats a row in seat 8 is dropped.
    f.spectators_enabled = false;
    f.members.clear();
    NetplayMemberRow* far = fake_netplay_seat(&f, 8, "Far", "f");
    // The row is marked as a player's, and 8 lies past the four player seats as well, so it may
    // land in neither table.
    far->spectator = 0;
    snap();
    EXPECT_EQ(v.seated_count, 0);
    EXPECT_EQ(v.spectator_seat_count, 0);
}

// Seat numbers come from the provider: outside 0..63 they are no seat, and
// no arithmetic is done on them first.
TEST_F(Room, SeatNumbersOutsideTheRangeAreNoSeats)
{
    // Subtracting the first spectator seat from these values would overflow, which is undefined
    // for signed numbers. INT32_MIN + 3 - 8, for example, falls below the range, so a seat has to
    // be range-checked before any subtraction.
    const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    struct Case {
        const char* name;
        // With the first spectator seat at 60 the four seats are 60 to 63, the last valid numbers,
        // and a member on 63 is index 3. A first seat of 64 lies outside, so the snapshot offers
        // no spectator seats at all.
        int32_t first_spectator_seat;
        int32_t member_seat;
        bool spectator;
        int32_t spectator_seats;   // the snapshot's
        int32_t spectator_taken;   // index taken, -1 none
        int32_t player_taken;      // seat taken, -1 none
    } cases[] = {
        {"spectator row at the bottom of the range", 8, kMin + 3, true, 4, -1, -1},
        {"spectator row at the top of the range", 8, kMax, true, 4, -1, -1},
        {"first spectator seat at the top of the range", kMax - 1, kMax - 1, true, 0, -1, -1},
        {"first spectator seat just past the seat numbers", 64, 65, true, 0, -1, -1},
        {"first spectator seat the last seat number", 60, 63, true, 4, 3, -1},
        {"player row at the top of the range", 8, kMax, false, 4, -1, -1},
        {"player row at the bottom of the range", 8, kMin, false, 4, -1, -1},
        {"player row in range", 8, 3, false, 4, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The snapshot is taken into the same v for each case, so a seat left marked from the case
        // before would fail the loops below.
        f.members.clear();
        f.seat_count = 8;
        f.spectators_enabled = true;
        f.spectator_seats = 4;
        f.first_spectator_seat = c.first_spectator_seat;
        NetplayMemberRow* m = fake_netplay_seat(&f, c.member_seat, "Far", "f");
        m->spectator = c.spectator;
        snap();
        EXPECT_EQ(v.spectator_seat_count, c.spectator_seats);
        // Exactly one index may be taken, or none: an expected value of -1 equals no k, so each
        // entry has to be false.
        for (int32_t k = 0; k < NETPLAY_MAX_SPECTATORS; k++) EXPECT_EQ(v.spectator_taken[k], k == c.spectator_taken) << k;
        for (int32_t s = 0; s < NETPLAY_MAX_SEATS; s++) EXPECT_EQ(v.player_taken[s], s == c.player_taken) << s;
        // Looking a member up by seat must agree with the two tables: a seat that was dropped from
        // both gives null.
        EXPECT_EQ(netplay_room_member(&v, c.member_seat) != nullptr, c.spectator_taken >= 0 || c.player_taken >= 0);
        EXPECT_FALSE(netplay_room_is_spectator_seat(&v, kMin));
        EXPECT_FALSE(netplay_room_is_spectator_seat(&v, kMax));
    }
}

TEST_F(Room, SeatCountRules)
{
    f.in_room = false;   // player_seat_count answers 0
    h.player_seat_count = nullptr;
    // The hook is gone, so the snapshot has only this fallback to go by.
    in.fallback_seat_count = netplay_seat_count_rule(&h, true, false, 3);
    snap();
    EXPECT_EQ(v.seat_count, 3);
    // The title's own count is held between 2 and 8: 1 is raised to 2 and 12 is lowered to 8.
    EXPECT_EQ(netplay_seat_count_rule(&h, true, false, 1), 2);
    EXPECT_EQ(netplay_seat_count_rule(&h, true, false, 12), 8);
    f.room_seat_policy_lan = 4;
    f.room_seat_policy_online = 20;
    // The third argument picks the policy. True takes the LAN value 4, and false takes the online
    // value 20, which is then cut to 8.
    EXPECT_EQ(netplay_seat_count_rule(&h, true, true, 2), 4);
    EXPECT_EQ(netplay_seat_count_rule(&h, true, false, 2), 8);
    // With the second argument false the policies are not applied, so the title's 5 stands
    // although the LAN policy says 4.
    EXPECT_EQ(netplay_seat_count_rule(&h, false, true, 5), 5);
    // Null hooks are allowed, and a count of 0 is raised to the minimum of 2.
    EXPECT_EQ(netplay_seat_count_rule(nullptr, true, true, 0), 2);
}

TEST_F(Room, ReadinessTexts)
{
    f.seat_count = 4;
    fake_netplay_seat(&f, 0, "Host", "h", true, true)->ready = 0;   // the host is never counted
    fake_netplay_seat(&f, 1, "Ann", "a")->ready = 0;
    NetplayMemberRow* bo = fake_netplay_seat(&f, 2, "Bo", "b");
    bo->mods_reported = 1;
    // Missing mods put Bo among those not ready. Missing files, as Cy has, put a player in the
    // separate needs-files list instead, so nobody is named twice.
    bo->missing_mods = 1;
    NetplayMemberRow* cy = fake_netplay_seat(&f, 3, "Cy", "c");
    cy->mods_reported = 1;
    cy->missing_files = 2;
    std::strcpy(cy->missing_mod_ids, "pkg/feat");
    // This hook turns the member's missing ids into readable text, which the snapshot puts in
    // brackets after the player's name.
    in.mod_names = [](void*, const char* ids, char* out, size_t n) { std::snprintf(out, n, "files of %s", ids); };
    in.game_ready = false;
    snap();
    EXPECT_EQ(v.not_ready_count, 2);
    EXPECT_STREQ(v.not_ready_names, "Ann, Bo");
    // This counts players and not files: Cy lacks two files and is still one entry.
    EXPECT_EQ(v.needs_files_count, 1);
    EXPECT_STREQ(v.needs_files_text, "Cy (files of pkg/feat)");
    EXPECT_TRUE(v.need_game);
    EXPECT_FALSE(v.psx_link);
    f.psx_link = true;
    // The link flag is copied when the snapshot is taken, so the change in the provider shows only
    // after this call.
    snap();
    EXPECT_TRUE(v.psx_link);
}

TEST_F(Room, SeatMoves)
{
    f.seat_count = 4;
    f.spectators_enabled = true;
    f.spectator_seats = 2;
    f.first_spectator_seat = 8;
    fake_netplay_seat(&f, 0, "Host", "h", false, true);
    fake_netplay_seat(&f, 1, "Me", "m", true);
    fake_netplay_seat(&f, 2, "Ann", "a");
    // Seat 3 is the one free player seat here, and the drops below use it as the empty source and
    // as the free target.
    snap();
    // Onto itself, or a free seat dragged: nothing.
    EXPECT_EQ(netplay_room_drop(&h, &v, 1, 1, status, sizeof status), NETPLAY_MOVE_NOTHING);
    EXPECT_EQ(netplay_room_drop(&h, &v, 3, 1, status, sizeof status), NETPLAY_MOVE_NOTHING);
    // A guest cannot move someone else.
    EXPECT_EQ(netplay_room_drop(&h, &v, 2, 3, status, sizeof status), NETPLAY_MOVE_NOTHING);
    // My row onto a free seat moves me; onto a taken one asks for a swap.
    EXPECT_EQ(netplay_room_drop(&h, &v, 1, 3, status, sizeof status), NETPLAY_MOVE_DONE);
    EXPECT_EQ(f.called("move_self"), 1);
    // The move changed the provider's rows but not v. Without a new snapshot seat 3 would still
    // look free, and the next drop, which starts from it, would do nothing.
    snap();
    EXPECT_EQ(netplay_room_drop(&h, &v, 3, 2, status, sizeof status), NETPLAY_MOVE_DONE);
    EXPECT_EQ(f.called("request_swap"), 1);
    // Without request_swap: within the players nothing, across the tables
    // "S1 is taken.".
    fake_netplay_seat(&f, 8, "Watcher", "w");
    h.request_swap = nullptr;
    snap();
    EXPECT_EQ(netplay_room_drop(&h, &v, 3, 2, status, sizeof status), NETPLAY_MOVE_NOTHING);
    EXPECT_EQ(netplay_room_drop(&h, &v, 3, 8, status, sizeof status), NETPLAY_MOVE_FAILED);
    // Spectator seats are shown counting from 1, so seat 8 with the first at 8 reads S1.
    EXPECT_STREQ(status, "S1 is taken.");
    // A guest from the spectator table onto the host's seat needs the room
    // to let the host spectate.
    f.members.clear();
    fake_netplay_seat(&f, 0, "Host", "h", false, true);
    fake_netplay_seat(&f, 9, "Me", "m", true);
    snap();
    // A swap would put the host on seat 9. The room has not allowed that, so the drop fails with a
    // reason instead of asking for the swap.
    EXPECT_EQ(netplay_room_drop(&h, &v, 9, 0, status, sizeof status), NETPLAY_MOVE_FAILED);
    EXPECT_STREQ(status, "This room cannot run the match with the host in the spectator table.");
}

TEST_F(Room, HostMoves)
{
    f.host = true;
    f.seat_count = 2;
    f.spectators_enabled = true;
    f.spectator_seats = 2;
    f.first_spectator_seat = 8;
    fake_netplay_seat(&f, 0, "Me", "m", true, true);
    fake_netplay_seat(&f, 1, "Guest", "g");
    snap();
    ASSERT_TRUE(netplay_room_row_draggable(&h, &v, 1));
    EXPECT_EQ(netplay_room_drop(&h, &v, 1, 8, status, sizeof status), NETPLAY_MOVE_DONE);
    // A host moves a guest through move_member, and so the host's own drop further down goes the
    // same way.
    EXPECT_EQ(f.called("move_member"), 1);
    snap();
    // The host into the spectator table needs host_may_spectate.
    EXPECT_EQ(netplay_room_drop(&h, &v, 0, 9, status, sizeof status), NETPLAY_MOVE_FAILED);
    EXPECT_STREQ(status, "This room cannot run the match with the host in the spectator table.");
    // No new snapshot follows, yet the same drop now succeeds, so the permission is read from the
    // provider at the time of the drop and not from v.
    f.host_may_spectate = true;
    EXPECT_EQ(netplay_room_drop(&h, &v, 0, 9, status, sizeof status), NETPLAY_MOVE_DONE);
    // The count is 2 and not 3, because the refused drop never reached the provider.
    EXPECT_EQ(f.called("move_member"), 2);
    // Any result other than 0 from this hook is a refusal.
    h.move_member = [](void*, int32_t, int32_t) -> int32_t { return 1; };
    snap();
    // The guest was moved to seat 8 earlier. Player seats are shown counting from 1 too, so the
    // target seat 1 reads P2.
    EXPECT_EQ(netplay_room_drop(&h, &v, 8, 1, status, sizeof status), NETPLAY_MOVE_FAILED);
    EXPECT_STREQ(status, "Could not move Guest to P2.");
}

// A refused seat move names the player in the room's status line, cut
// between characters whatever room the line has.
TEST_F(Room, RefusedMoveTextsEndOnACharacter)
{
    f.seat_count = 4;
    f.host = true;
    fake_netplay_seat(&f, 0, "Host", "h", true, true);
    // The name starts with a two-byte character and ends with a four-byte one, so cuts can fall
    // inside both.
    fake_netplay_seat(&f, 1, "\xC3\x89lodie \xF0\x9F\x8E\xAE", "e");
    // The hook refuses each time, so the player stays on seat 1 and the one snapshot below stays
    // valid for all the drops in the loop.
    h.move_member = [](void*, int32_t, int32_t) -> int32_t { return 1; };
    snap();
    char whole[256];
    ASSERT_EQ(netplay_room_drop(&h, &v, 1, 3, whole, sizeof whole), NETPLAY_MOVE_FAILED);
    // The text at full length is checked first, since the loop compares the shortened ones with
    // it.
    ASSERT_STREQ(whole, "Could not move \xC3\x89lodie \xF0\x9F\x8E\xAE to P4.");
    const std::string text = whole;
    // The sizes run from room for the terminator alone up to a buffer that holds the whole line.
    for (size_t size = 1; size <= text.size() + 1; size++) {
        SCOPED_TRACE(size);
        std::vector<char> out(size, 'x');
        netplay_room_drop(&h, &v, 1, 3, out.data(), size);
        const size_t n = std::strlen(out.data());
        EXPECT_LT(n, size);
        EXPECT_TRUE(netplay_utf8_valid(out.data(), n));
        EXPECT_EQ(text.compare(0, n, out.data()), 0) << "a prefix of the whole text";
    }
}
