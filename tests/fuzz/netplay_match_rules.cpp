// The provider's texts and numbers the match rules turn into what the
// lobby shows. Input layout:
//   offset 0  u8   size of the text field the message goes into (0 is 1)
//          1  u8   flags: bit 0 the host carries the match
//          2  i32  highest latency the provider reports, in ms
//          6  ...  the error code, NUL, the matchmaking error, NUL, then raw
//                  NetplayMemberRow records for the local seat
// The message must be well-formed UTF-8 that fits its field, and the delay
// and prediction in their ranges.
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/netplay/netplay_match_rules.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/netplay_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader r = {data, size, 0};
    size_t out_size = r.u8();
    if (out_size == 0) out_size = 1;
    const bool carried = r.u8() & 1;
    const int32_t latency = r.i32();
    const std::string code = r.text();
    const std::string matchmaking = r.text();

    std::vector<char> out(out_size + 1, 'X');
    netplay_lobby_error_text(code.c_str(), matchmaking.c_str(), carried, out.data(), out_size);
    fuzz_check(std::memchr(out.data(), 0, out_size) != nullptr, "the message is terminated inside its field");
    fuzz_check(out[out_size] == 'X', "the message stays inside its field");
    fuzz_check(fuzz_utf8_valid(out.data()), "the message is cut between characters");
    oui_netplay_start_refusal_text(code.c_str(), carried);

    for (bool rollback : {false, true}) {
        int32_t delay = netplay_auto_input_delay(rollback, latency);
        fuzz_check(delay >= NETPLAY_DELAY_MIN && delay <= NETPLAY_DELAY_MAX, "the input delay is in range");
        int32_t prediction = netplay_auto_prediction(delay);
        fuzz_check(prediction >= NETPLAY_PREDICTION_MIN && prediction <= NETPLAY_PREDICTION_MAX,
                   "the prediction is in range");
    }

    FakeNetplay fake;
    fake.in_room = true;
    fuzz_member_rows(&r, &fake);
    NetplayHooks hooks = fake_netplay_hooks(&fake);
    netplay_local_seat_from(&hooks);
    netplay_highest_peer_latency(&hooks);
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    std::vector<FuzzSeed> seeds;
    auto text_seed = [&](const char* name, uint8_t field, uint8_t flags, int32_t latency, const std::string& code,
                         const std::string& mm) {
        FuzzSeed s = {name, {field, flags}};
        for (int i = 0; i < 4; i++) s.bytes.push_back((uint8_t)((uint32_t)latency >> (8 * i)));
        s.bytes.insert(s.bytes.end(), code.begin(), code.end());
        s.bytes.push_back(0);
        s.bytes.insert(s.bytes.end(), mm.begin(), mm.end());
        s.bytes.push_back(0);
        NetplayMemberRow m;
        std::memset(&m, 0, sizeof m);
        m.seat = 1;
        m.is_me = 1;
        m.latency_ms = latency;
        std::snprintf(m.name, sizeof m.name, "Me");
        const uint8_t* b = (const uint8_t*)&m;
        s.bytes.insert(s.bytes.end(), b, b + sizeof m);
        seeds.push_back(s);
    };
    text_seed("cooldown", 40, 0, 120, "cooldown", "Wait 30 s \xe2\x80\x94 declined twice");
    text_seed("unknown-code", 160, 1, -1, "weird_\xc3\xa9rror", "");
    text_seed("known-code", 255, 0, 900, "peer_needs_mods", "");
    text_seed("refusal", 200, 1, 33, "relay_unavailable", "");
    return seeds;
}
