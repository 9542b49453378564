// moderation.ini: the input is the file. It is loaded, every entry read
// back, one entry set (its id, label and state picked from the input), and
// the list saved and loaded again; what was read must survive the round.
#include <cstring>

#include "launcher/netplay/moderation.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_write(fuzz_path("moderation.ini"), data, size);
    moderation_load(fuzz_dir().c_str());
    const int32_t n = moderation_count();
    for (int32_t i = 0; i < n; i++) {
        char id[MODERATION_ID_SIZE], label[MODERATION_LABEL_SIZE];
        int32_t state = 0;
        fuzz_check(moderation_entry(i, id, sizeof id, label, sizeof label, &state), "a counted entry reads");
        fuzz_check(state == MODERATION_IGNORED || state == MODERATION_BLOCKED, "an entry's state is a known one");
        fuzz_check(moderation_state(id) == state, "an entry is found by its id");
    }
    char list[4096];
    moderation_blocked_list(list, sizeof list);

    const uint32_t h = fuzz_hash(data, size);
    char id[MODERATION_ID_SIZE] = "";
    size_t take = size < 12 ? size : 12;
    std::memcpy(id, data, take);
    id[take] = 0;
    moderation_set(id, "label", (int32_t)(h % 3));
    if (moderation_save() == 0) {
        const int32_t count = moderation_count();
        moderation_load(fuzz_dir().c_str());
        fuzz_check(moderation_count() == count, "a saved list reads back whole");
    }
    return 0;
}
