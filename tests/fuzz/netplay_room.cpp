// The provider's member rows as the lobby room reads them. Input layout:
//   offset 0  u8   player seat count the provider reports
//          1  u8   spectator seat count
//          2  i32  first spectator seat (little-endian)
//          6  u8   flags: bit 0 spectators enabled, bit 1 this machine hosts
//          7  u8   seat dragged from, 8 u8 seat dropped on
//          9  ...  raw NetplayMemberRow records, one after another (at most 64)
// The snapshot, every seat's row and label, and one seat move are made.
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/netplay/netplay_room.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/netplay_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader r = {data, size, 0};
    FakeNetplay fake;
    fake.in_room = true;
    fake.seat_count = (int8_t)r.u8();
    fake.spectator_seats = (int8_t)r.u8();
    fake.first_spectator_seat = r.i32();
    const uint8_t flags = r.u8();
    fake.spectators_enabled = flags & 1;
    fake.host = (flags & 2) != 0;
    const int32_t from = (int8_t)r.u8(), to = (int8_t)r.u8();
    fuzz_member_rows(&r, &fake);
    NetplayHooks hooks = fake_netplay_hooks(&fake);

    int32_t seats = 0;
    NetplayRoomInputs in = {};
    in.room_seat_count = &seats;
    in.fallback_seat_count = 2;
    in.game_ready = true;
    NetplayRoomView v;
    netplay_room_snapshot(&hooks, &in, &v);
    fuzz_check(v.seat_count >= 2 && v.seat_count <= NETPLAY_MAX_SEATS, "the seat count is in range");
    fuzz_check(v.spectator_seat_count >= 0 && v.spectator_seat_count <= NETPLAY_MAX_SPECTATORS,
               "the spectator seat count is in range");
    const int32_t total = v.seat_count + v.spectator_seat_count + 2;
    for (int32_t seat = -1; seat < total; seat++) {
        netplay_room_member(&v, seat);
        netplay_room_is_spectator_seat(&v, seat);
        char label[64];
        netplay_room_seat_label(&v, seat, label, sizeof label);
        netplay_room_row_draggable(&hooks, &v, seat);
    }
    char status[160];
    netplay_room_drop(&hooks, &v, from, to, status, sizeof status);
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    auto row = [](int32_t seat, const char* name, int32_t spectator, int32_t host, int32_t me) {
        NetplayMemberRow m;
        std::memset(&m, 0, sizeof m);
        m.seat = seat;
        std::snprintf(m.name, sizeof m.name, "%s", name);
        std::snprintf(m.account_id, sizeof m.account_id, "id-%s", name);
        m.spectator = spectator;
        m.host = host;
        m.is_me = me;
        m.ready = 1;
        m.latency_ms = 40;
        m.mods_reported = 1;
        m.missing_mods = 1;
        std::snprintf(m.missing_mod_ids, sizeof m.missing_mod_ids, "pack.a;pack.b/feature");
        std::snprintf(m.country, sizeof m.country, "se");
        return m;
    };
    std::vector<FuzzSeed> seeds;
    const uint8_t heads[][9] = {{4, 2, 4, 0, 0, 0, 3, 1, 2}, {2, 0, 0, 0, 0, 0, 0, 0, 1}};
    for (int k = 0; k < 2; k++) {
        FuzzSeed s = {k == 0 ? "host-with-watching-seats" : "guest-two-seats", {}};
        s.bytes.assign(heads[k], heads[k] + 9);
        NetplayMemberRow rows[] = {row(0, "Ann", 0, 1, k == 0), row(1, "Bob", 0, 0, k == 1), row(4, "Cy", 1, 0, 0)};
        for (const NetplayMemberRow& m : rows) {
            const uint8_t* b = (const uint8_t*)&m;
            s.bytes.insert(s.bytes.end(), b, b + sizeof m);
        }
        seeds.push_back(s);
    }
    return seeds;
}
