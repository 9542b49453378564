// The netplay match record kept inside the desktop settings; the host reads
// only its settled flag.
#pragma once
#include <cstdint>

struct NetplayMatchRecord {
    int32_t settled;         // nonzero when a match was settled
    int32_t local_seat;
    char session_id[64];
    uint8_t opaque[176];
};
static_assert(sizeof(NetplayMatchRecord) == 248, "NetplayMatchRecord is 248 bytes");
