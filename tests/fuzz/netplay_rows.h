// The provider's member rows of the netplay targets: raw NetplayMemberRow
// records, one after another, read into the fake provider (at most 64).
#pragma once
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_netplay.h"

inline void fuzz_member_rows(FuzzReader* r, FakeNetplay* fake)
{
    while (r->left() > 0 && fake->members.size() < 64) {
        NetplayMemberRow row;
        std::memset(&row, 0, sizeof row);
        const std::string b = r->bytes(sizeof row);
        std::memcpy(&row, b.data(), b.size());
        fake->members.push_back(row);
    }
}
