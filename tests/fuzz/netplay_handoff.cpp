// The netplay launch record (OZMAR_NETPLAY_LAUNCH): the input is the record
// file, handed over to the in-process fake provider, whose records are
// lines of "key=value" (session=, seat=, refuse=, refuse_silently=,
// unsettled=). Whatever the record, the hand-off answers with a status reply
// beside it and never leaves a half-settled match.
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/desktop_config.h"
#include "launcher/launcher_descriptor.h"
#include "launcher/netplay/netplay_handoff.h"
#include "launcher/oui.h"
#include "runtime/hash.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_netplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DesktopConfig config;
    static uint8_t digest[32];
    static std::string game;
    if (game.empty()) {
        game = fuzz_path("game.sfc");
        std::string rom(4096, '\0');
        for (size_t i = 0; i < rom.size(); i++) rom[i] = (char)(i * 7 + 3);
        fuzz_write(game, rom);
        sha256_digest(rom.data(), rom.size(), digest);
    }
    FakeNetplay fake;
    NetplayHooks hooks = fake_netplay_hooks(&fake);
    LauncherDescriptor desc = {};
    desc.display_title = "Fuzz Title";
    desc.netplay_enabled = 1;
    desc.netplay_hooks = &hooks;
    desc.expected_sha256 = digest;
    desc.expected_sha256_count = 1;
    std::memset(&config, 0, sizeof config);

    const std::string record = fuzz_path("match.launch");
    fuzz_write(record, data, size);
    setenv("OZMAR_NETPLAY_LAUNCH", record.c_str(), 1);
    char out[512];
    int32_t result = -1;
    int32_t taken = netplay_handoff(&config, &desc, game.c_str(), out, sizeof out, &result);
    fuzz_check(taken == 1, "a named record is always taken");
    fuzz_check(getenv("OZMAR_NETPLAY_LAUNCH") == nullptr, "the variable is consumed");
    if (result != LAUNCHER_PLAY) fuzz_check(config.netplay_match_record.settled == 0, "a refusal settles nothing");
    unsetenv("OZMAR_NETPLAY_LAUNCH");
    return 0;
}
