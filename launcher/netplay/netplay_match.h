// The netplay match record: what the netplay provider settles for one match
// and the host keeps inside its DesktopConfig until the game starts. The
// launcher tests the settled flag, prints the local seat and the session id,
// and copies the record whole; the rest belongs to the provider and the host.
//
// Byte layout (248 bytes, the provider's own byte order):
//   offset  size  field
//        0     4  settled      u32, non-zero when the record describes a settled match
//        4     4  local_seat   i32, this machine's seat (0-based)
//        8   132  provider_a   opaque
//      140     4  session_id   u32, the match's session number
//      144   104  provider_b   opaque
#pragma once
#include <cstddef>
#include <cstdint>

struct NetplayMatchRecord {
    uint32_t settled;
    int32_t local_seat;
    uint8_t provider_a[132];
    uint32_t session_id;
    uint8_t provider_b[104];
};
static_assert(sizeof(NetplayMatchRecord) == 248, "NetplayMatchRecord is 248 bytes");
static_assert(offsetof(NetplayMatchRecord, session_id) == 140, "session id at byte 140");
