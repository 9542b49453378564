// BIOS selection: the host's answer about a BIOS file is outside input to
// the launcher. Input layout: i32 the verify hook's return, then the
// 176-byte BiosCheckResult it fills, then the path the player chose (up to
// a NUL; written as a file in the target's folder when it is a bare name)
// and one flag byte (bit 0: inside the first-run setup). The choice is
// made, put back and checked; every message ends inside its field.
#include <cstring>
#include <string>

#include "launcher/media/bios_select.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct HookAnswer {
    int32_t status;
    BiosCheckResult result;
};

int32_t verify(void* context, const char*, const char*, BiosCheckResult* result)
{
    const HookAnswer* a = (const HookAnswer*)context;
    std::memcpy(result, &a->result, sizeof *result);
    return a->status;
}

void check_block(const BiosBlock& b)
{
    fuzz_check(std::memchr(b.bios_message, 0, sizeof b.bios_message) != nullptr, "the message ends");
    fuzz_check(std::memchr(b.bios_pending_path, 0, sizeof b.bios_pending_path) != nullptr, "the pending path ends");
    fuzz_check(std::memchr(b.bios_previous_path, 0, sizeof b.bios_previous_path) != nullptr, "the previous path ends");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader r = {data, size, 0};
    HookAnswer answer;
    answer.status = r.i32();
    std::string rec = r.bytes(sizeof answer.result);
    std::memset(&answer.result, 0, sizeof answer.result);
    std::memcpy(&answer.result, rec.data(), rec.size());
    std::string chosen = r.text();
    const bool in_setup = r.u8() & 1;
    if (!chosen.empty() && chosen.find('/') == std::string::npos) {
        fuzz_write(fuzz_path(chosen), std::string("BIOS"));
        chosen = fuzz_path(chosen);
    }
    BiosHooks hooks = {};
    hooks.bios_used = true;
    hooks.bios_name = "SCPH-1001";
    hooks.context = &answer;
    hooks.verify = verify;
    BiosBlock block = {};
    char bios_path[512] = "";
    const char* game = "/nonexistent/game.cue";
    bios_verify(&block, &hooks, bios_path, game);
    check_block(block);
    bios_select(&block, &hooks, bios_path, game, chosen.c_str(), in_setup);
    check_block(block);
    fuzz_check(std::memchr(bios_path, 0, sizeof bios_path) != nullptr, "the BIOS path ends");
    bios_missing(&block, &hooks);
    bios_restore_previous(&block, &hooks, bios_path, game);
    bios_commit(&block, &hooks, bios_path, game, chosen.c_str());
    check_block(block);
    char full[512];
    bios_full_path(chosen.c_str(), full, sizeof full);
    return 0;
}
