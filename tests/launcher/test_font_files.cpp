// Font files handed to the atlas: only a file whose table directory lies
// inside it and names the tables and the Unicode map the rasteriser reads
// (ImGui stops the program on anything else). The cases start from the
// Debian packages' fonts the program uses and damage copies of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/theme/fonts.h"
#include "tests/support/child_process.h"

namespace {

const char* const k_lato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
const char* const k_cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

TEST(FontFiles, OnlyAWholeFontReachesTheAtlas)
{
    if (!std::filesystem::exists(k_lato)) GTEST_SKIP() << "fonts-lato is not installed";
    const std::string dir = fresh_test_dir();
    const std::string lato = read_whole_file(k_lato);
    std::string bad_magic = lato, no_tables = lato;
    // The head table's magic number, and the table count.
    size_t head = 0;
    for (size_t t = 0; t < (size_t)((uint8_t)lato[4] << 8 | (uint8_t)lato[5]); t++)
        if (lato.compare(12 + 16 * t, 4, "head") == 0)
            head = (size_t)(uint8_t)lato[12 + 16 * t + 8] << 24 | (size_t)(uint8_t)lato[12 + 16 * t + 9] << 16 |
                   (size_t)(uint8_t)lato[12 + 16 * t + 10] << 8 | (uint8_t)lato[12 + 16 * t + 11];
    ASSERT_GT(head, 0u);
    bad_magic[head + 12] ^= 0x55;
    no_tables[4] = no_tables[5] = 0;
    std::string random(4000, '\0');
    uint32_t seed = 12345;
    for (char& c : random) c = (char)((seed = seed * 1103515245u + 12345u) >> 24);
    struct Case {
        const char* name;
        std::string bytes;
        bool usable;
    } cases[] = {
        {"whole.ttf", lato, true},
        {"cut_in_half.ttf", lato.substr(0, lato.size() / 2), false},
        {"directory_only.ttf", lato.substr(0, 12 + 16 * 18), false},
        {"random.ttf", random, false},
        {"empty.ttf", "", false},
        {"bad_head.ttf", bad_magic, false},
        {"no_tables.ttf", no_tables, false},
        {"collection_header_only.ttc", std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\20", 16), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        write_whole_file(path, c.bytes);
        EXPECT_EQ(oui_font_usable(path.c_str(), 0), c.usable);
    }
    // A single font has only face 0; a missing file or a folder is no font.
    EXPECT_FALSE(oui_font_usable((dir + "/whole.ttf").c_str(), 1));
    EXPECT_FALSE(oui_font_usable((dir + "/missing.ttf").c_str(), 0));
    EXPECT_FALSE(oui_font_usable(dir.c_str(), 0));
    EXPECT_FALSE(oui_font_usable(nullptr, 0));
}

TEST(FontFiles, ACollectionServesTheFacesItHolds)
{
    if (!std::filesystem::exists(k_cjk)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
    const int jp = oui_font_collection_jp_index(k_cjk);
    EXPECT_TRUE(oui_font_usable(k_cjk, jp));
    EXPECT_TRUE(oui_font_usable(k_cjk, 0));
    EXPECT_FALSE(oui_font_usable(k_cjk, 4096));
    EXPECT_FALSE(oui_font_usable(k_cjk, -1));
}

}  // namespace
